"""A Generate that fails or is cancelled reports why and leaves images, materials and files as they were."""

import os
import re
import subprocess

import bpy
import pytest

from conftest import RENDERER, files_in, image_state, set_settings, wait_for
from test_material import tree_state


def scene_state(folder):
    return ([image_state(image) for image in bpy.data.images],
            [tree_state(material) for material in bpy.data.materials],
            files_in(folder))


@pytest.fixture
def generated(scene, tmp_path):
    """A scene with a still generated and added to a plane's material."""
    set_settings(scene, size="24", wave1_center_x="5", wave1_wavelength="4")
    bpy.ops.ripplesmith.generate()
    bpy.ops.mesh.primitive_plane_add()
    bpy.ops.ripplesmith.add_to_material()
    return tmp_path / "ripplesmith"


def renderer_message(folder, key, text, also=()):
    """What the command line says for the setting (and the keys and texts `also` sets), writing where
    Generate writes."""
    sets = [argument for pair in [(key, text), *also] for argument in ("--set", "=".join(pair))]
    result = subprocess.run([RENDERER, "-q", "--decimal-separator", ".", "--set", "size=24", *sets,
                             "-o", str(folder / "Ripplesmith_####.exr")], capture_output=True, text=True)
    assert result.returncode != 0
    return result.stderr.strip().removeprefix("ripplesmith-render: ")


def without_file_names(message):
    # Generate writes into a staging folder first, so the file a message names is there.
    return re.sub(r'"[^"]*"( \(\d+ characters\))?', '"FILE"', message)


@pytest.mark.parametrize("name, key, text, field", [
    ("wave1_wavelength", "wave1.wavelength", "1e+x", "Wave1 WaveLength (wave1.wavelength)"),  # does not convert
    ("wave1_wavelength", "wave1.wavelength", "abc", "Wave1 WaveLength (wave1.wavelength)"),
    ("wave2_center_y", "wave2.center_y", "$", "Wave2 Center Y (wave2.center_y)"),
    ("rain_radius", "rain.radius", "abc", "Rain Radius (rain.radius)"),
    ("wave1_wavelength", "wave1.wavelength", "0", None),  # an arithmetic fault
    ("frames", "frames", "0", "Frames (frames)"),
    ("size", "size", "0", None),  # nothing to write
])
def test_an_invalid_setting_reports_the_renderers_message_and_changes_nothing(generated, scene, name, key, text,
                                                                               field):
    rain = [("rain.drops", "3")] if key.startswith("rain.") else []  # rain's fields are read when it rains
    expected = renderer_message(generated, key, text, rain)
    before = scene_state(generated)
    set_settings(scene, **{name: text}, **{other.replace(".", "_"): value for other, value in rain})
    with pytest.raises(RuntimeError) as error:
        bpy.ops.ripplesmith.generate()
    assert without_file_names(str(error.value).strip()) == without_file_names(f"Error: {expected}")
    # A field's fault names the field, and the key the add-on set it by.
    assert field is None or f"{field}: '{text}' is not a valid" in str(error.value)
    assert scene_state(generated) == before


def test_a_renderer_that_cannot_be_run_is_named(generated):
    preferences = bpy.context.preferences.addons["ripplesmith"].preferences
    before = scene_state(generated)
    preferences.renderer_path = str(generated / "no-such-renderer")
    try:
        with pytest.raises(RuntimeError, match="no-such-renderer.*is not a program that can be run"):
            bpy.ops.ripplesmith.generate()
    finally:
        preferences.renderer_path = RENDERER
    assert scene_state(generated) == before


def test_a_cancelled_generate_stops_the_renderer_and_changes_nothing(generated, scene):
    from ripplesmith.generate import GenerateTask

    before = scene_state(generated)
    # Long enough that it is still running when cancelled, however fast the machine.
    set_settings(scene, size="512", frames="5000")
    task = GenerateTask(bpy.context)
    try:
        wait_for(lambda: any(name.startswith("Ripplesmith_0") for name in os.listdir(task.staging.path)),
                 "the first frame")
        wait_for(lambda: task.progress() is not None, "the progress line")
        assert not task.finished()
    finally:
        task.cancel()
    assert task.finished()
    assert not os.path.exists(task.staging.path)
    assert scene_state(generated) == before


def test_a_failure_after_a_warning_reports_the_failure_alone(generated, scene, fake_renderer):
    before = scene_state(generated)
    fake_renderer("echo 'ripplesmith-render: warning: Rings strobe.' >&2\n"
                  "printf 'Frame 1 of 3  10%%\\r' >&2\n"
                  "echo 'ripplesmith-render: Cannot write file \"x.exr\": No space left on device' >&2\n"
                  "exit 3\n")
    with pytest.raises(RuntimeError) as error:
        bpy.ops.ripplesmith.generate()
    assert str(error.value).strip() == 'Error: Cannot write file "x.exr": No space left on device'
    assert scene_state(generated) == before
