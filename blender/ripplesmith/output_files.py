"""Where a height map's files go, and how a finished render takes the place of the files before it.

The renderer writes into a staging folder beside the final files; only a complete render is moved into
place, so a failure or a cancel leaves the files (and the images that show them) as they were. This
module does not import bpy.
"""

import os
import re
import shutil
import tempfile

from . import temporary_folders
from .renderer import frame_number_width

FOLDER_NAME = "ripplesmith"


def output_folder(blend_path):
    """The folder beside the saved .blend, or this session's temporary folder for an unsaved one."""
    if blend_path:
        return os.path.join(os.path.dirname(os.path.abspath(blend_path)), FOLDER_NAME)
    return temporary_folders.session_folder()


def file_stem(image_name):
    """A file name for the image: its name, with anything that is not safe in a file name (a path
    separator, a "#" the renderer would take for a frame number) replaced."""
    stem = re.sub(r"[^A-Za-z0-9._-]", "_", image_name).strip(".")
    return stem or "ripplesmith"


def stem_of(file_name, frames):
    """The stem of a height map's file: "Pond.exr" of a still, "Pond_0000.exr" of a loop."""
    base = os.path.splitext(os.path.basename(file_name))[0]
    return re.sub(r"_\d{4,}$", "", base) if frames > 1 else base


def _frame_names(folder, stem):
    """Numbered frame files of `stem` in `folder`: frame number -> file name."""
    pattern = re.compile(re.escape(stem) + r"_(\d{4,})\.exr")
    frames = {}
    for name in os.listdir(folder):
        match = pattern.fullmatch(name)
        if match:
            frames[int(match.group(1))] = name
    return frames


class Staging:
    """A render's files on their way in: written to a hidden folder inside the output folder (the same
    file system, so moving them in is a rename), then put in place of the stem's old files."""

    def __init__(self, folder, stem):
        self.folder = folder
        self.stem = stem
        self._made_folder = not os.path.isdir(folder)
        os.makedirs(folder, exist_ok=True)
        self.path = tempfile.mkdtemp(prefix=f".{stem}-", dir=folder)

    def output_pattern(self):
        """The renderer's output name: numbered for a loop; a still keeps the "#" run as written."""
        return os.path.join(self.path, f"{self.stem}_####.exr")

    def frames_written(self):
        """How many frames of a loop the renderer has written in full so far."""
        try:
            return len(_frame_names(self.path, self.stem))
        except OSError:
            return 0

    def commit(self):
        """Moves the rendered files in place of the stem's old ones. Returns (first file, frame count).

        Raises OSError when they cannot be moved; the old files are then back where they were."""
        # A still as the renderer names it, or as moved in from another folder.
        stills = [os.path.join(self.path, f"{self.stem}{suffix}.exr") for suffix in ("_####", "")]
        still = next((path for path in stills if os.path.exists(path)), None)
        if still is not None:
            new = {still: os.path.join(self.folder, f"{self.stem}.exr")}
            first = os.path.join(self.folder, f"{self.stem}.exr")
            frames = 1
        else:
            numbered = _frame_names(self.path, self.stem)
            frames = len(numbered)
            if frames == 0 or sorted(numbered) != list(range(frames)):
                raise OSError(f"the renderer did not write the frames of {self.stem} it was asked for")
            # Past frame 9999 the renderer writes wider numbers; an image sequence needs one width.
            width = frame_number_width(frames)
            new = {
                os.path.join(self.path, name): os.path.join(self.folder, f"{self.stem}_{number:0{width}d}.exr")
                for number, name in numbered.items()
            }
            first = os.path.join(self.folder, f"{self.stem}_{0:0{width}d}.exr")

        old_names = list(_frame_names(self.folder, self.stem).values())
        if os.path.exists(os.path.join(self.folder, f"{self.stem}.exr")):
            old_names.append(f"{self.stem}.exr")
        aside = os.path.join(self.path, "old")
        os.makedirs(aside)
        moved_aside, moved_in = [], []
        try:
            for name in old_names:
                os.replace(os.path.join(self.folder, name), os.path.join(aside, name))
                moved_aside.append(name)
            for source, target in new.items():
                os.replace(source, target)
                moved_in.append((source, target))
        except OSError:
            for source, target in reversed(moved_in):
                os.replace(target, source)
            for name in moved_aside:
                os.replace(os.path.join(aside, name), os.path.join(self.folder, name))
            raise
        self.discard()
        return first, frames

    def discard(self):
        """Removes the staging folder and whatever is in it, and the output folder when it was made for
        this render and nothing else is in it."""
        shutil.rmtree(self.path, ignore_errors=True)
        if self._made_folder:
            try:
                os.rmdir(self.folder)
            except OSError:
                pass


def move_height_map(source_folder, stem, folder):
    """Moves the stem's height map (a still or a loop's frames) from `source_folder` into `folder`, in place
    of the stem's files there. Returns (first file, frame count).

    Raises OSError when it cannot; both folders are then as they were."""
    names = list(_frame_names(source_folder, stem).values())
    if os.path.exists(os.path.join(source_folder, f"{stem}.exr")):
        names.append(f"{stem}.exr")
    if not names:
        raise FileNotFoundError(f'there are no files of "{stem}" in "{source_folder}"')
    staging = Staging(folder, stem)
    try:
        for name in names:
            source, target = os.path.join(source_folder, name), os.path.join(staging.path, name)
            try:
                os.link(source, target)  # on the same file system: no copy
            except OSError:
                shutil.copyfile(source, target)
        result = staging.commit()
    except OSError:
        staging.discard()
        raise
    # Only once the files are in place are the old ones let go.
    for name in names:
        try:
            os.remove(os.path.join(source_folder, name))
        except OSError:
            pass
    return result
