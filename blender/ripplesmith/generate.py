"""One Generate: the renderer run in the background for a scene's settings, then its files shown.

Nothing in Blender's data changes until the render has finished and its files are in place, so a
render that fails or is cancelled leaves the scene as it was.
"""

import os

import bpy

from . import output_files, renderer, temporary_folders, unsaved
from .images import show_height_map
from .properties import settings_texts


def addon_preferences(context):
    return context.preferences.addons[__package__].preferences


def _whole_number(text):
    """The frame count a text plainly writes ("32", "$20"), or None: the renderer's conversion is the
    one that counts, this only helps to show the progress."""
    text = text.strip()
    try:
        return int(text[1:], 16) if text.startswith("$") else int(text)
    except ValueError:
        return None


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
        self.frames = _whole_number(texts["frames"])
        self.failures_to_move = []  # of a render that ends after the .blend was first saved
        unsaved.remove_unused_folders()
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
        """(label, percent) of the work done, or None before there is any to tell.

        The renderer's progress line says nothing in its first second, and moves little while it renders
        many frames of a loop at once; the frames it has written then tell how far it is."""
        shown = self.job.progress()
        if self.frames is None or self.frames < 2:
            return shown
        written = self.staging.frames_written()
        percent = written * 100 // self.frames
        # By more than a frame, so that the label does not go back and forth between the two.
        if written and (shown is None or percent > shown[1] + 100 // self.frames):
            return f"Frame {written} of {self.frames} written", percent
        return shown

    def warnings(self):
        return self.job.warnings()

    def wait(self):
        self.job.wait()

    def cancel(self):
        self.job.cancel()
        self.staging.discard()

    def finish(self):
        """Puts the finished render's files in place and shows them. Returns the image; raises
        RendererError with the renderer's message when it failed, having changed nothing.

        A render begun before the .blend was first saved ends beside it all the same."""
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
        image = show_height_map(self.image_name, first_file, frames, self.tile, scene)
        if bpy.data.filepath and temporary_folders.folder_of(first_file) is not None:
            _, self.failures_to_move = unsaved.move_beside_blend()
        return image

    def where(self, image):
        """Where the image's files are, for the report."""
        return unsaved.where(os.path.dirname(unsaved.image_files(image)))
