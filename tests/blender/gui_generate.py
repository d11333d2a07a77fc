"""Generate as a button runs it, in Blender's window under a virtual display: the render runs in the
background with its progress shown, Esc cancels it and nothing changes, and an uncancelled one loads
its image. Run by run_in_blender.cmake with GUI set; ends Blender with status 0 when every check held.

Blender's event loop only turns once this script has returned, so the checks are steps of a timer, each
waiting on a condition with a deadline."""

import os
import sys
import time
import traceback

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conftest import install_addon  # noqa: E402

DEADLINE = 120  # seconds for any one condition


def wait_for(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting after {DEADLINE} s for {what}")
        yield 0.05


def press(window, key):
    for value in ("PRESS", "RELEASE"):
        window.event_simulate(type=key, value=value, x=window.width // 2, y=window.height // 2)


def steps():
    install_addon()
    from ripplesmith import operators

    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(os.environ["TMPDIR"], "scene.blend"))
    folder = os.path.join(os.environ["TMPDIR"], "ripplesmith")
    window = bpy.context.window_manager.windows[0]
    area = max(window.screen.areas, key=lambda area: area.width * area.height)
    settings = bpy.context.scene.ripplesmith
    yield 0.5
    press(window, "ESC")  # Blender's splash greets a new user and takes the keys
    yield 0.5

    # Long enough to be running still when Esc comes, however fast the machine.
    settings.size, settings.frames = "512", "5000"
    with bpy.context.temp_override(window=window, area=area):
        assert bpy.ops.ripplesmith.generate("INVOKE_DEFAULT") == {"RUNNING_MODAL"}
    task = operators.running
    assert task is not None
    yield from wait_for(lambda: task.progress() is not None, "the progress")
    assert not task.finished()
    assert not bpy.ops.ripplesmith.generate.poll(), "a second Generate waits for the first"
    press(window, "ESC")
    yield from wait_for(lambda: operators.running is None, "the cancel")
    assert task.finished(), "the renderer has stopped"
    assert not os.path.exists(task.staging.path)
    assert "Ripplesmith" not in bpy.data.images
    assert not os.path.exists(folder) or os.listdir(folder) == []

    settings.size, settings.frames = "32", "3"
    with bpy.context.temp_override(window=window, area=area):
        assert bpy.ops.ripplesmith.generate("INVOKE_DEFAULT") == {"RUNNING_MODAL"}
    yield from wait_for(lambda: operators.running is None, "the render")
    image = bpy.data.images["Ripplesmith"]
    assert (image.source, image.size[:], image.colorspace_settings.name) == ("SEQUENCE", (32, 32), "Non-Color")
    assert sorted(os.listdir(folder)) == [f"Ripplesmith_{n:04d}.exr" for n in range(3)]


def run(step_iterator):
    try:
        return next(step_iterator)
    except StopIteration:
        print("gui_generate: 1 passed, 0 failed", flush=True)
        os._exit(0)
    except Exception:
        traceback.print_exc()
        print("gui_generate: 0 passed, 1 failed", flush=True)
        os._exit(1)


_steps = steps()
bpy.app.timers.register(lambda: run(_steps), first_interval=1.0)
