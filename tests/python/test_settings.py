"""Settings: the window's inputs as texts, by the command line's keys, read and written as it does."""

import numpy as np
import pytest

import ripplesmith
from conftest import cli, settings_of

# Texts are kept byte for byte, whatever they hold; the command line's --set takes the same.
ODD_TEXTS = {"gain": " 2.5 ", "wave1.center_x": "$1F", "wave2.amplitude": "1e-", "wave3.wavelength": "24",
             "tile": "true", "frames": "8", "wave4.cycles": "-3", "normalize": "true"}


def test_start_up_values_and_set_texts_are_the_command_lines(tmp_path):
    for assignments in ({}, ODD_TEXTS):
        run = cli(assignments, "--write-settings", "-", cwd=tmp_path)
        assert run.returncode == 0, run.stderr.decode()
        s = settings_of(assignments)
        assert s.to_toml().encode() == run.stdout
        for key, text in assignments.items():
            assert s[key] == text
    assert ripplesmith.Settings()["size"] == "512"


def test_keys_come_from_the_settings_layer():
    keys = ripplesmith.Settings.keys()
    assert keys[:6] == ["size", "gain", "normalize", "adjust_screen", "tile", "frames"]
    assert "wave4.cycles" in keys and len(set(keys)) == len(keys)
    s = ripplesmith.Settings()
    assert list(s) == keys and len(s) == len(keys) and all(key in s for key in keys)
    assert "wave5.amplitude" not in s and 3 not in s
    assert s != "size=512" and s == ripplesmith.Settings(decimal_separator=s.decimal_separator)
    assert [key for key, _ in s.items()] == keys


@pytest.mark.parametrize(
    "key, value, text",
    [
        ("size", 2048, "2048"),
        ("wave1.center_x", -7, "-7"),
        ("wave1.wavelength", 24.5, "24.5"),
        ("gain", 0.1, "0.1"),  # the shortest text of the float, as typed
        ("wave2.amplitude", 1e-05, "1e-05"),
        ("wave2.amplitude", 1.5e300, "1.5e+300"),
        ("size", 10**30, "1000000000000000000000000000000"),  # refused when read, as typed text is
        ("size", np.int64(96), "96"),
        ("gain", np.float64(0.25), "0.25"),
        ("normalize", True, "true"),
        ("wave3.polarity", "false", "false"),
    ],
)
def test_python_values_become_texts_that_read_back_the_same(key, value, text):
    s = ripplesmith.Settings(decimal_separator=".")
    s[key] = value
    assert s[key] == text
    if isinstance(value, float):
        assert float(s[key]) == value


def test_a_float_is_written_with_the_decimal_separator_in_use(tmp_path):
    s = ripplesmith.Settings(decimal_separator=",")
    s["wave1.amplitude"] = 0.5  # the start-up text "0.5" is no number where the separator is ","
    s["wave1.wavelength"] = 12.5
    assert s["wave1.wavelength"] == "12,5"
    dotted = settings_of({"wave1.wavelength": "12.5"})
    assert np.array_equal(ripplesmith.render(s), ripplesmith.render(dotted))
    s["wave1.wavelength"] = "12.5"  # "." is no separator where "," is
    with pytest.raises(ripplesmith.SettingsError):
        ripplesmith.render(s)


@pytest.mark.parametrize(
    "key, value, error",
    [
        ("wave5.amplitude", "1", KeyError),
        ("Size", "1", KeyError),
        (3, "1", TypeError),
        ("size", True, TypeError),
        ("size", None, TypeError),
        ("size", [1], TypeError),
        ("normalize", 1, TypeError),
        ("normalize", 1.0, TypeError),
        ("normalize", "True", ripplesmith.SettingsError),
        ("gain", float("nan"), ripplesmith.SettingsError),
        ("gain", float("-inf"), ripplesmith.SettingsError),
    ],
)
def test_refused_keys_and_values_leave_the_settings_alone(key, value, error):
    s = ripplesmith.Settings()
    with pytest.raises(error):
        s[key] = value
    assert s == ripplesmith.Settings()
    if error is ripplesmith.SettingsError:
        with pytest.raises(error) as raised:
            s[key] = value
        assert raised.value.key == key


def test_unknown_keys_cannot_be_read():
    with pytest.raises(KeyError, match="unknown key"):
        ripplesmith.Settings()["wave0.center_x"]


@pytest.mark.parametrize(
    "key, text, message",
    [
        ("wave2.amplitude", "1e3x", "Wave2 Amplitude (wave2.amplitude): '1e3x' is not a valid floating point value."),
        ("wave1.center_y", "0x", "Wave1 Center Y (wave1.center_y): '0x' is not a valid integer value."),
        ("frames", "0", "Frames (frames): '0' is not a valid number of frames: a loop has 1 or more."),
        ("frames", "-64", "Frames (frames): '-64' is not a valid number of frames: a loop has 1 or more."),
        ("size", "40000", "Texture size 40000 x 40000 is too large: at most 32768 pixels a side."),
        ("wave4.cycles", "", "Wave4 Cycles (wave4.cycles): '' is not a valid integer value."),
    ],
)
def test_texts_that_do_not_convert_name_their_key_and_text(tmp_path, key, text, message):
    s = settings_of({key: text})
    for attempt in (lambda: ripplesmith.render(s), lambda: ripplesmith.write(s, tmp_path / "x.png")):
        with pytest.raises(ripplesmith.SettingsError) as raised:
            attempt()
        assert isinstance(raised.value, ValueError)
        assert (raised.value.key, raised.value.text, str(raised.value)) == (key, text, message)
    run = cli({key: text}, "-q", "-o", "x.png", cwd=tmp_path)
    assert run.stderr.decode() == f"ripplesmith-render: {message}\n"
    assert list(tmp_path.iterdir()) == []


def test_a_huge_text_is_quoted_short_and_kept_whole():
    huge = "9" * (8 << 20)
    s = ripplesmith.Settings()
    s["wave1.center_x"] = huge
    with pytest.raises(ripplesmith.SettingsError) as raised:
        ripplesmith.render(s)
    assert raised.value.text == huge and raised.value.key == "wave1.center_x"
    assert len(str(raised.value)) < 200 and "(8388608 characters)" in str(raised.value)


def test_settings_load_from_files_log_text_and_pictures(tmp_path):
    s = settings_of(ODD_TEXTS)
    s.save(tmp_path / "pond.toml")
    run = cli(ODD_TEXTS, "--write-settings", "cli.toml", cwd=tmp_path)
    assert run.returncode == 0
    assert (tmp_path / "pond.toml").read_bytes() == (tmp_path / "cli.toml").read_bytes()
    assert ripplesmith.Settings.load(tmp_path / "pond.toml", ".") == s
    assert ripplesmith.Settings.load(str(tmp_path / "cli.toml"), ".") == s

    readable = settings_of({"size": "64", "wave1.wavelength": "7.5", "tile": "true"})
    (tmp_path / "notes.txt").write_text("copied from the log:\n" + "\n".join(ripplesmith.log_block(readable)) + "\n")
    assert ripplesmith.Settings.load(tmp_path / "notes.txt", ".") == readable
    assert ripplesmith.Settings.from_text(readable.to_toml(), ".") == readable

    ripplesmith.write(readable, tmp_path / "pond.png")
    assert ripplesmith.Settings.load(tmp_path / "pond.png", ".") == readable


def test_settings_sources_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError):
        ripplesmith.Settings.load(tmp_path / "missing.toml")
    (tmp_path / "bad.toml").write_text('size = "64"\nbogus = "1"\n')
    with pytest.raises(ripplesmith.SettingsError, match="bad.toml:2: bogus"):
        ripplesmith.Settings.load(tmp_path / "bad.toml")
    ripplesmith.write(settings_of({"size": "16"}), tmp_path / "plain.bmp")
    with pytest.raises(ripplesmith.SettingsError, match="carries no settings"):
        ripplesmith.Settings.load(tmp_path / "plain.bmp")
    with pytest.raises(ripplesmith.SettingsError):
        ripplesmith.Settings.from_text("<<< Settings >>>\nTextureSizeX : 5\n")
    with pytest.raises(ValueError):
        ripplesmith.Settings(decimal_separator="")


def test_save_refuses_an_unwritable_place(tmp_path):
    with pytest.raises(FileNotFoundError, match="no such folder"):
        ripplesmith.Settings().save(tmp_path / "no such folder" / "pond.toml")
    (tmp_path / "taken").mkdir()
    with pytest.raises(OSError):
        ripplesmith.Settings().save(tmp_path / "taken")
    assert (tmp_path / "taken").is_dir()


def test_copies_are_independent():
    import copy

    s = ripplesmith.Settings()
    for twin in (s.copy(), copy.copy(s), copy.deepcopy(s)):
        twin["size"] = "64"
        assert s["size"] == "512" and twin != s
    assert "size" in repr(twin) and "64" in repr(twin)


def test_rain_that_does_not_fit_the_tile_names_its_radius():
    s = settings_of({"size": "64", "tile": "true", "rain.drops": "5", "rain.radius": "40"})
    with pytest.raises(ripplesmith.SettingsError) as raised:
        ripplesmith.render(s)
    assert (raised.value.key, raised.value.text) == ("rain.radius", "40")
    assert str(raised.value).startswith("Rain Radius (rain.radius): with Tile on, radius")


def test_rain_overlap_is_a_check_key_carried_wherever_settings_go(tmp_path):
    assert ripplesmith.Settings()["rain.overlap"] == "true"
    apart = settings_of({"size": "16", "rain.drops": "3", "rain.radius": "4"})
    apart["rain.overlap"] = False
    assert apart["rain.overlap"] == "false"
    toml = apart.to_toml()
    assert toml.endswith('variation = "0.3"\noverlap = false\n')
    run = cli({"size": "16", "rain.drops": "3", "rain.radius": "4", "rain.overlap": "false"},
              "--write-settings", "-", cwd=tmp_path)
    assert run.returncode == 0, run.stderr.decode()
    assert run.stdout == toml.encode()
    assert ripplesmith.Settings.from_text(toml, ".") == apart
    log = ripplesmith.log_block(apart)
    assert log[log.index("-------------------") - 2:][:2] == ["Variation : 0.3", "Overlap : False"]
    assert ripplesmith.Settings.from_text("\n".join(log), ".") == apart
    ripplesmith.write(apart, tmp_path / "apart.png")
    assert ripplesmith.Settings.load(tmp_path / "apart.png", ".") == apart
