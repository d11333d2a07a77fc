"""Load Settings: the texts of a settings file or of a picture carrying its settings, exactly as typed."""

import subprocess

import bpy
import pytest

from conftest import RENDERER, set_settings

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
