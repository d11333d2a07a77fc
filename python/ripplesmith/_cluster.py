"""A loop's frames spread over a Dask cluster: each task writes its own frames, as one process would."""

import os

import ripplesmith._core as _core


def _write_frames(settings, path, depth, first, stop, options):
    """One task: frames first to stop - 1 of the loop, written as write() writes them."""
    _core.write(settings, path, depth, frames=range(first, stop), **options)
    return stop - first


def write_on_cluster(client, settings, path, depth=None, *, frames=None, frames_per_task=8, **options):
    """Writes a loop's numbered sequence with the tasks of a dask.distributed Client, frames_per_task frames
    a task, each task one write(settings, path, depth, frames=range(a, b), **options) on a worker; the
    files are byte for byte those write() makes in one process. path is a name with a run of # (a list of
    them writes several sequences at once), frames the range of frames (the whole loop by default); the
    other options are write()'s. The workers must be able to import ripplesmith and write to the path.

    Returns the number of frames written once every task is done. The first task's error is raised as
    write() raises it; Ctrl+C cancels the tasks not yet done. Frames already written stay, each complete."""
    names = [os.fspath(path)] if isinstance(path, (str, os.PathLike)) else [os.fspath(p) for p in path]
    for name in names:
        if "#" not in name:
            raise ValueError(
                f"{name!r} has no run of # for the frame number: a loop spreads over a cluster as a numbered "
                "sequence, each task writing its own frames"
            )
    if frames is None:
        frames = range(_core.frame_count(settings))
    if not isinstance(frames, range) or frames.step != 1:
        raise TypeError("frames= is a range of consecutive frames, such as range(0, 64)")
    if isinstance(frames_per_task, bool) or not isinstance(frames_per_task, int) or frames_per_task < 1:
        raise ValueError(f"frames_per_task is a whole number of 1 or more, not {frames_per_task!r}")
    target = names[0] if isinstance(path, (str, os.PathLike)) else names
    futures = [
        client.submit(
            _write_frames, settings, target, depth, first, min(first + frames_per_task, frames.stop), options,
            pure=False,
        )
        for first in range(frames.start, frames.stop, frames_per_task)
    ]
    try:
        return sum(client.gather(futures))
    except BaseException:
        client.cancel(futures)
        raise
