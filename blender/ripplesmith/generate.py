"""One Generate: the renderer run in the background for a scene's settings, then its files shown.

Nothing in Blender's data changes until the render has finished and its files are in place, so a
render that fails or is cancelled leaves the scene as it was.
"""

import bpy

from . import output_files, renderer
from .images import show_height_map
from .properties import settings_texts


def addon_preferences(context):
    return context.preferences.addons[__package__].preferences


class GenerateTask:
    """Starts the renderer for `context.scene`'s settings; raises RendererError when it cannot start.

    Poll `finished()`, then call `finish()`, or `cancel()` at any time before."""

    def __init__(self, context):
        scene = context.scene
        settings = scene.ripplesmith
        if not settings.image_name:
            raise renderer.RendererError("Give the image a name first.")
        preferences = addon_preferences(context)
        program = renderer.find_renderer(bpy.path.abspath(preferences.renderer_path))
        # Everything the render depends on is read now: edits while it runs count for the next one.
        self.scene_name = scene.name
        self.image_name = settings.image_name
        self.tile = settings.tile
        texts = settings_texts(settings)
        folder = output_files.output_folder(bpy.data.filepath)
        try:
            self.staging = output_files.Staging(folder, output_files.file_stem(self.image_name))
        except OSError as error:
            raise renderer.RendererError(f'Could not write into "{folder}": {error.strerror}.') from error
        arguments = [program, "-q"]
        arguments += renderer.settings_arguments(texts, preferences.decimal_separator or ".")
        arguments += ["-o", self.staging.output_pattern()]
        try:
            self.job = renderer.RenderJob(arguments)
        except renderer.RendererError:
            self.staging.discard()
            raise

    def finished(self):
        return self.job.finished()

    def progress(self):
        return self.job.progress()

    def wait(self):
        self.job.wait()

    def cancel(self):
        self.job.cancel()
        self.staging.discard()

    def finish(self):
        """Puts the finished render's files in place and shows them. Returns the image; raises
        RendererError with the renderer's message when it failed, having changed nothing."""
        if not self.job.succeeded():
            self.staging.discard()
            raise renderer.RendererError(self.job.message())
        scene = bpy.data.scenes.get(self.scene_name)
        if scene is None:
            self.staging.discard()
            raise renderer.RendererError(f'The scene "{self.scene_name}" is gone; its height map was not kept.')
        try:
            first_file, frames = self.staging.commit()
        except OSError as error:
            self.staging.discard()
            raise renderer.RendererError(f"The height map could not be put in place: {error}") from error
        return show_height_map(self.image_name, first_file, frames, self.tile, scene)
