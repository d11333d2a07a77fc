"""Generate as a button runs it, in Blender's window under a virtual display: the render runs in the
background with its progress shown, Esc cancels it and nothing changes, and an uncancelled one loads
its image; an Image Editor opened afterwards plays the loop; saving the .blend moves its files beside
it. Run by run_in_blender.cmake with GUI set; ends Blender with status 0 when every check held.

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


def info_reports(window, area):
    """The reports of this session, as the Info editor in `area` lists them."""
    region = next(region for region in area.regions if region.type == "WINDOW")
    with bpy.context.temp_override(window=window, area=area, region=region):
        bpy.ops.info.select_all(action="SELECT")
        bpy.ops.info.report_copy()
    return bpy.context.window_manager.clipboard


def steps():
    install_addon()
    from ripplesmith import operators
    from ripplesmith.images import plays_loop

    window = bpy.context.window_manager.windows[0]
    area = max(window.screen.areas, key=lambda area: area.width * area.height)
    info = min(window.screen.areas, key=lambda area: area.width * area.height)
    info.type = "INFO"
    settings = bpy.context.scene.ripplesmith
    scene = bpy.context.scene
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
    assert [name for name in os.listdir(task.staging.folder) if not name.startswith(".")] == []

    # Unsaved, the loop waits in a temporary folder.
    settings.size, settings.frames = "32", "3"
    with bpy.context.temp_override(window=window, area=area):
        assert bpy.ops.ripplesmith.generate("INVOKE_DEFAULT") == {"RUNNING_MODAL"}
    yield from wait_for(lambda: operators.running is None, "the render")
    image = bpy.data.images["Ripplesmith"]
    assert (image.source, image.size[:], image.colorspace_settings.name) == ("SEQUENCE", (32, 32), "Non-Color")
    temporary = os.path.dirname(image.filepath)
    assert os.path.dirname(temporary) == os.environ["TMPDIR"]

    # An Image Editor opened after Generate, the image chosen in it, plays the loop from its frame 0.
    area.type = "IMAGE_EDITOR"
    space = area.spaces.active
    space.image = image
    yield from wait_for(lambda: plays_loop(space.image_user, 3), "the Image Editor to play the loop")
    shown = []
    for frame in range(scene.frame_start, scene.frame_start + 4):
        scene.frame_set(frame)
        shown.append(os.path.basename(image.filepath_from_user(image_user=space.image_user)))
    assert shown == ["Ripplesmith_0000.exr", "Ripplesmith_0001.exr", "Ripplesmith_0002.exr", "Ripplesmith_0000.exr"]
    scene.frame_set(scene.frame_start)

    # Saved, the .blend keeps its files beside it, and says so.
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(os.environ["TMPDIR"], "scene.blend"))
    folder = os.path.join(os.environ["TMPDIR"], "ripplesmith")
    assert image.filepath == "//ripplesmith/Ripplesmith_0000.exr"
    assert sorted(os.listdir(folder)) == [f"Ripplesmith_{n:04d}.exr" for n in range(3)]
    assert not os.path.exists(temporary)
    yield from wait_for(lambda: "moved from the temporary folder beside the .blend" in info_reports(window, info),
                        "the report of the move")
    assert not bpy.data.is_dirty

    settings.frames = "4"
    with bpy.context.temp_override(window=window, area=area):
        assert bpy.ops.ripplesmith.generate("INVOKE_DEFAULT") == {"RUNNING_MODAL"}
    yield from wait_for(lambda: operators.running is None, "the render")
    assert sorted(os.listdir(folder)) == [f"Ripplesmith_{n:04d}.exr" for n in range(4)]
    yield from wait_for(lambda: plays_loop(space.image_user, 4), "the Image Editor to play the new loop")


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
