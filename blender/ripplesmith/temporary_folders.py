"""The temporary folders that hold an unsaved .blend's height maps, and their removal once nothing uses them.

This Blender keeps a lock on a file in each folder it made for as long as it runs, so that another Blender
can tell a folder whose maker has ended (or crashed, and never removed it) from one still in use, and
remove it. A folder without that file is never removed by anyone but its maker. This module does not
import bpy.
"""

import atexit
import os
import shutil
import tempfile
import time

try:
    import fcntl
except ImportError:  # not on Windows: there, only this session's own folders are removed
    fcntl = None

PREFIX = "ripplesmith-"
LOCK_NAME = ".in-use"
# A folder just made by another Blender may not hold its lock yet; one this young is left alone.
_YOUNG_SECONDS = 60

_folders = {}  # this session's folders: path -> its open, locked lock file (None without fcntl)
_current = None


def session_folder():
    """The folder for this session's unsaved height maps: made on first use, and again after a removal."""
    global _current
    if _current is None or not os.path.isdir(_current):
        path = tempfile.mkdtemp(prefix=PREFIX)
        _folders[path] = _lock(path)
        _current = path
    return _current


def _lock(folder):
    if fcntl is None:
        return None
    file = open(os.path.join(folder, LOCK_NAME), "wb")
    fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return file


def folder_of(path):
    """This session's temporary folder that holds `path`, or None."""
    path = os.path.abspath(path)
    for folder in _folders:
        if os.path.commonpath([folder, path]) == folder:
            return folder
    return None


def keep(folder):
    """Never removes `folder`: a saved .blend points into it. It keeps no lock file either, so no other
    Blender removes it."""
    global _current
    if folder == _current:
        _current = None
    lock = _folders.pop(folder, None)
    if lock is not None:
        lock.close()
    try:
        os.remove(os.path.join(folder, LOCK_NAME))
    except OSError:
        pass


def remove_unused(used_paths):
    """Removes this session's folders that hold none of `used_paths` (files and folders in use), and the
    folders of Blenders that have ended."""
    used = [os.path.abspath(path) for path in used_paths]
    for folder in list(_folders):
        if not any(os.path.commonpath([folder, path]) == folder for path in used):
            _remove(folder)
    _remove_abandoned()


def remove_all():
    """This session's folders go when it ends: an unsaved .blend's height maps go with it."""
    for folder in list(_folders):
        _remove(folder)


def _remove(folder):
    lock = _folders.pop(folder)
    shutil.rmtree(folder, ignore_errors=True)
    if lock is not None:
        lock.close()


def _remove_abandoned():
    if fcntl is None:
        return
    base = tempfile.gettempdir()
    try:
        names = os.listdir(base)
    except OSError:
        return
    for name in names:
        folder = os.path.join(base, name)
        if not name.startswith(PREFIX) or folder in _folders:
            continue
        try:
            if os.lstat(folder).st_uid != os.getuid() or os.path.islink(folder):
                continue
            lock_path = os.path.join(folder, LOCK_NAME)
            if time.time() - os.stat(lock_path).st_mtime < _YOUNG_SECONDS:
                continue
            with open(lock_path, "rb") as lock:
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except OSError:
                    continue  # its Blender runs still
                shutil.rmtree(folder, ignore_errors=True)
        except OSError:
            continue  # no lock file (kept, or not ours), or gone meanwhile


atexit.register(remove_all)
