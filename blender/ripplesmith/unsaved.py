"""Height maps of an unsaved .blend: they wait in a temporary folder, move beside the .blend when it is saved,
and their folder goes once nothing uses it.

Blender 3.4 does not tell a save's handlers where the file goes until it has been written, so the move
happens after the save, and the .blend is written once more to point at the moved files.
"""

import os

import bpy
from bpy.app.handlers import persistent

from . import output_files, temporary_folders
from .images import FRAMES_PROPERTY

# The handler's own second save must not move anything again.
_saving_again = False


def image_files(image):
    """The file an image data-block reads, as an absolute path, or None."""
    if image.source not in {"FILE", "SEQUENCE"} or not image.filepath:
        return None
    return os.path.abspath(bpy.path.abspath(image.filepath, library=image.library))


def remove_unused_folders(*busy_paths):
    """Removes the temporary folders that no image reads from (nor any of `busy_paths`, a render's staging
    folder for instance), and those of Blenders that have ended."""
    used = [path for path in map(image_files, bpy.data.images) if path]
    temporary_folders.remove_unused(used + [path for path in busy_paths if path])


def where(folder):
    """Where a height map's files are, for a report: the folder beside the .blend as Blender writes it
    ("//ripplesmith/"), or the temporary folder, with what happens to it."""
    if temporary_folders.folder_of(folder) is None and bpy.data.filepath:
        return f'in "{bpy.path.relpath(folder)}{os.sep}"'
    return (f'in the temporary folder "{folder}{os.sep}" until the .blend is saved; they then move beside it, '
            f'into "{output_files.FOLDER_NAME}{os.sep}"')


def move_beside_blend():
    """Moves the height maps that images read from this session's temporary folders into the folder beside
    the saved .blend, and points the images at them. Returns (the names of the images moved, messages of
    the ones that could not be, whose folders are kept)."""
    moved, failures = [], []
    if not bpy.data.filepath:
        return moved, failures
    target = output_files.output_folder(bpy.data.filepath)
    # Images that read the same files move them once.
    groups = {}
    for image in bpy.data.images:
        path = image_files(image)
        folder = temporary_folders.folder_of(path) if path and image.library is None else None
        if folder is not None:
            stem = output_files.stem_of(path, int(image.get(FRAMES_PROPERTY, 2 if image.source == "SEQUENCE" else 1)))
            groups.setdefault((folder, os.path.dirname(path), stem), []).append(image)
    for (folder, source, stem), images in groups.items():
        try:
            first, _ = output_files.move_height_map(source, stem, target)
        except OSError as error:
            temporary_folders.keep(folder)
            names = ", ".join(f'"{image.name}"' for image in images)
            failures.append(f'The height map of {names} could not be moved beside the .blend ({error}); it stays '
                            f'in "{source}", which is kept.')
            continue
        for image in images:
            image.filepath = bpy.path.relpath(first)
            moved.append(image.name)
    return moved, failures


def _save_again():
    global _saving_again
    file_paths = bpy.context.preferences.filepaths
    versions = file_paths.save_version
    # The backup (.blend1) stays the file as it was before this save, not the first half of it.
    file_paths.save_version = 0
    _saving_again = True
    try:
        bpy.ops.wm.save_mainfile()
    finally:
        _saving_again = False
        file_paths.save_version = versions


def _tell(kind, message):
    """Reports `message` in the status bar once the save is over; without a window, in the terminal."""
    window_manager = bpy.context.window_manager
    if bpy.app.background or window_manager is None or not window_manager.windows:
        print(f"Ripplesmith: {message}")
        return

    def report():
        windows = bpy.context.window_manager.windows  # of the file open now
        if windows:
            with bpy.context.temp_override(window=windows[0]):
                bpy.ops.ripplesmith.report("INVOKE_DEFAULT", kind=kind, message=message)

    bpy.app.timers.register(report, first_interval=0.01)


@persistent
def _after_save(*_):
    if _saving_again:
        return
    moved, failures = move_beside_blend()
    if moved:
        _save_again()
        names = ", ".join(f'"{name}"' for name in moved)
        folder = bpy.path.relpath(output_files.output_folder(bpy.data.filepath))
        _tell("INFO", f"the height maps of {names} moved from the temporary folder beside the .blend, into "
                      f'"{folder}{os.sep}"')
    for failure in failures:
        _tell("ERROR", failure)
    remove_unused_folders(_folder_in_use())


def _nothing_in_use():
    return None


# The folder a Generate still running writes into, which no clean-up may take; told by register.
_folder_in_use = _nothing_in_use


def register(folder_in_use=_nothing_in_use):
    """Cleans up after each save; `folder_in_use()` names the folder a running Generate writes into."""
    global _folder_in_use
    _folder_in_use = folder_in_use
    bpy.app.handlers.save_post.append(_after_save)


def unregister():
    if _after_save in bpy.app.handlers.save_post:
        bpy.app.handlers.save_post.remove(_after_save)
