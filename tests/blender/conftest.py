"""Fixtures for tests that run inside Blender, with the add-on installed from its zip as a user installs it.

ctest gives each test its own Blender user folders (BLENDER_USER_SCRIPTS, BLENDER_USER_CONFIG), the
built renderer (RIPPLESMITH_RENDER) and the packed add-on (RIPPLESMITH_ADDON_ZIP)."""

import ctypes
import os
import shlex
import subprocess
import time

import bpy
import numpy as np
import pytest

from float_tiff import read_heights

RENDERER = os.environ["RIPPLESMITH_RENDER"]
ADDON_ZIP = os.environ["RIPPLESMITH_ADDON_ZIP"]


def install_addon():
    bpy.ops.preferences.addon_install(filepath=ADDON_ZIP, overwrite=True)
    bpy.ops.preferences.addon_enable(module="ripplesmith")
    bpy.context.preferences.addons["ripplesmith"].preferences.renderer_path = RENDERER


@pytest.fixture(scope="session")
def addon():
    install_addon()
    yield
    bpy.ops.preferences.addon_disable(module="ripplesmith")


@pytest.fixture
def scene(addon, tmp_path):
    """An empty scene saved as tmp_path/scene.blend, so Generate writes into tmp_path/ripplesmith."""
    bpy.ops.wm.read_homefile(use_empty=True)
    bpy.ops.wm.save_as_mainfile(filepath=str(tmp_path / "scene.blend"))
    return bpy.context.scene


def set_settings(scene, **texts):
    for name, value in texts.items():
        setattr(scene.ripplesmith, name, value)


def cli_heights(tmp_path, texts, frames=1):
    """The float heights the command line writes for `texts` (property name -> value), each frame as
    rows from the top, read from its float TIFF."""
    from ripplesmith.settings_table import SETTINGS

    keys = {setting.name: setting.key for setting in SETTINGS}
    arguments = [RENDERER, "-q", "--decimal-separator", ".", "--depth", "float"]
    for name, value in texts.items():
        key = keys[name]
        text = ("true" if value else "false") if isinstance(value, bool) else value
        arguments += ["--set", f"{key}={text}"]
    folder = tmp_path / "cli"
    folder.mkdir(exist_ok=True)
    arguments += ["-o", str(folder / "height_####.tif")]
    subprocess.run(arguments, check=True)
    if frames == 1:
        return [read_heights(folder / "height_####.tif")]
    return [read_heights(folder / f"height_{frame:04d}.tif") for frame in range(frames)]


def image_heights(image):
    """The image's red channel as rows from the top (Blender keeps the bottom row first), after checking
    that it is gray: green and blue equal to red, alpha 1."""
    width, height = image.size
    pixels = np.empty(width * height * 4, np.float32)
    image.pixels.foreach_get(pixels)
    pixels = pixels.reshape(height, width, 4)[::-1]
    assert np.array_equal(pixels[..., 1], pixels[..., 0]) and np.array_equal(pixels[..., 2], pixels[..., 0])
    assert np.all(pixels[..., 3] == 1.0)
    return pixels[..., 0]


def assert_same_bits(actual, expected):
    assert actual.shape == expected.shape
    differing = np.flatnonzero(actual.view(np.uint32) != expected.view(np.uint32))
    assert differing.size == 0, f"{differing.size} samples differ, the first at {np.unravel_index(differing[0], actual.shape)}"


def image_state(image):
    """What a failed or cancelled Generate must leave as it was."""
    return (image.name, image.filepath, image.source, image.colorspace_settings.name, image.size[:],
            image_heights(image).tobytes())


def files_in(folder):
    """Every file under `folder` with its content."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder)] = file.read()
    return found


def reported(capfd):
    """What Blender printed since the last call: a headless Blender prints an operator's reports
    ("Info: ...", "Warning: ...") with C's stdio, which is flushed first."""
    ctypes.CDLL(None).fflush(None)
    return capfd.readouterr().out


def wait_for(condition, what, seconds=120):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"still waiting after {seconds} s for {what}"
        time.sleep(0.02)


@pytest.fixture
def fake_renderer(addon, tmp_path):
    """Sets a shell script as the add-on's renderer, for what the real one cannot be made to do on cue.
    Call it with the script's body, which has at hand $output (the -o name, "#" runs and all) and
    `wait_for NAME`, which waits (two minutes at most) until the test makes the file NAME in tmp_path."""
    preferences = bpy.context.preferences.addons["ripplesmith"].preferences

    def make(body):
        script = tmp_path / "fake-renderer"
        script.write_text(
            "#!/bin/sh\n"
            'output=; while [ $# -gt 0 ]; do [ "$1" = -o ] && output=$2; shift; done\n'
            f"here={shlex.quote(str(tmp_path))}\n"
            "wait_for() {\n"
            '  n=0; while [ ! -e "$here/$1" ] && [ $n -lt 12000 ]; do sleep 0.01; n=$((n+1)); done\n'
            "}\n" + body)
        script.chmod(0o755)
        preferences.renderer_path = str(script)

    yield make
    preferences.renderer_path = RENDERER
