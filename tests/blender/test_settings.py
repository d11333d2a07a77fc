"""Load Settings: the texts of a settings file or of a picture carrying its settings, exactly as typed."""

import os
import subprocess

import bpy
import pytest

from conftest import RENDERER, set_settings

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")

TEXTS = {
    "size": "40",
    "gain": "1.250",
    "wave1.center_x": "$1F",
    "wave1.wavelength": "1e1",
    "wave2.amplitude": "0.25",
    "wave2.polarity": "true",
    "tile": "true",
    "frames": "4",
    "wave3.cycles": "-1",
}


def test_settings_come_in_from_a_picture_and_a_key_left_out_takes_its_start_up_value(scene, tmp_path):
    picture = tmp_path / "pond.png"
    arguments = [RENDERER, "-q", "--decimal-separator", "."]
    for key, text in TEXTS.items():
        arguments += ["--set", f"{key}={text}"]
    subprocess.run([*arguments, "--set", "frames=1", "-o", str(picture)], check=True)
    set_settings(scene, wave4_cycles="7", normalize=True)

    assert bpy.ops.ripplesmith.load_settings(filepath=str(picture)) == {"FINISHED"}
    settings = scene.ripplesmith
    for key, text in dict(TEXTS, frames="1").items():
        value = getattr(settings, key.replace(".", "_"))
        assert value == (text == "true" if isinstance(value, bool) else text), key
    assert (settings.wave4_cycles, settings.normalize) == ("1", False)


def test_a_settings_file_with_an_error_is_reported_and_changes_no_setting(scene, tmp_path):
    settings_file = tmp_path / "broken.toml"
    settings_file.write_text('size = "64"\n[wave1]\npolarity = "yes"\n')
    set_settings(scene, size="100")
    with pytest.raises(RuntimeError, match="broken.toml"):
        bpy.ops.ripplesmith.load_settings(filepath=str(settings_file))
    assert scene.ripplesmith.size == "100"


@pytest.mark.parametrize("text", ['a "quoted" text', "back\\slash", "tab\there", "bell\x07", "é ünï 𝄞", " "])
def test_the_settings_reader_for_older_pythons_reads_what_the_renderer_writes(addon, text):
    import tomllib

    from ripplesmith import renderer

    written = subprocess.run([RENDERER, "--set", f"gain={text}", "--write-settings", "-"],
                             capture_output=True, check=True).stdout.decode("utf-8")
    assert renderer._parse_written_toml(written) == tomllib.loads(written)
    assert renderer.settings_from_toml(written)["gain"] == text


def settings_values(settings):
    from ripplesmith.settings_table import SETTINGS

    return {setting.name: getattr(settings, setting.name) for setting in SETTINGS}


def file_values(path):
    """Property name -> value: the file's text for a key it holds, the start-up value for one it leaves out."""
    import tomllib

    from ripplesmith.settings_table import SETTINGS

    with open(path, "rb") as file:
        document = tomllib.load(file)
    values = {}
    for setting in SETTINGS:
        table, _, leaf = setting.key.rpartition(".")
        text = (document.get(table, {}) if table else document).get(leaf, setting.start)
        values[setting.name] = (text in (True, "true")) if setting.check else text
    return values


def test_the_examples_menu_offers_each_example_and_one_chosen_sets_what_load_settings_would(scene):
    from ripplesmith import examples

    expected = sorted(name.removesuffix(".toml") for name in os.listdir(EXAMPLES) if name.endswith(".toml"))
    assert examples.names() == expected, "every example of the source tree comes in the zip"
    assert [examples.label(name) for name in ("water-tile", "rain")] == ["Water Tile", "Rain"]
    assert bpy.types.RIPPLESMITH_MT_examples.bl_label == "Examples"

    for name in expected:
        path = os.path.join(EXAMPLES, f"{name}.toml")
        # Texts no example holds, so that a key an example leaves out is seen to take its start-up value.
        set_settings(scene, wave4_cycles="7", frames="5", tile=True, rain_drops="9", normalize=True)
        assert bpy.ops.ripplesmith.load_example(name=name) == {"FINISHED"}
        assert settings_values(scene.ripplesmith) == file_values(path), name
        from_example = settings_values(scene.ripplesmith)
        bpy.ops.wm.read_homefile(use_empty=True)
        assert bpy.ops.ripplesmith.load_settings(filepath=path) == {"FINISHED"}
        assert settings_values(bpy.context.scene.ripplesmith) == from_example, name
        scene = bpy.context.scene

    with pytest.raises(RuntimeError, match='There is no example "lake"'):
        bpy.ops.ripplesmith.load_example(name="lake")
