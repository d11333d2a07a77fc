"""The package where pipelines use it: settings that travel to other processes, the examples by name, and a
loop's frames spread over a Dask cluster of worker processes."""

import hashlib
import os
import pickle

import pytest

import ripplesmith
from conftest import cli, settings_of

LOOP = {"size": "48", "tile": "true", "frames": "12", "wave1.amplitude": "0", "rain.drops": "40",
        "rain.radius": "9", "rain.life": "0.9", "gain": "3"}


def test_settings_pickle_with_every_text_as_it_was():
    s = settings_of(LOOP)
    s["wave2.center_x"] = " $1F "
    s.decimal_separator = ","
    copy = pickle.loads(pickle.dumps(s))
    assert copy == s and copy.decimal_separator == ","
    assert type(copy) is ripplesmith.Settings and ripplesmith.Settings.__module__ == "ripplesmith"
    # A key a pickle leaves out (made before the key existed) takes its start-up value.
    older = ripplesmith.Settings.__new__(ripplesmith.Settings)
    older.__setstate__((b",", [("size", b"64"), ("rain.drops", b"\xff")]))
    assert older["size"] == "64" and older["rain.overlap"] == "true" and older.decimal_separator == ","
    for state in [(b".", [b"1"]), (b".", [("wave9.center_x", b"1")]), (".", [])]:
        with pytest.raises(ValueError, match="pickled state"):
            ripplesmith.Settings.__new__(ripplesmith.Settings).__setstate__(state)


def test_examples_load_by_name_where_no_file_is(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    rain = ripplesmith.Settings.load("rain")
    assert rain == ripplesmith.Settings.load("examples/rain.toml")
    assert rain["rain.drops"] == "120" and ripplesmith.frame_count(rain) == 64
    (tmp_path / "rain").write_text('size = "16"\n')
    assert ripplesmith.Settings.load("rain")["size"] == "16"  # a file of the name comes first
    with pytest.raises(FileNotFoundError):
        ripplesmith.Settings.load("hail")


def digests(folder):
    return {name: hashlib.sha256((folder / name).read_bytes()).hexdigest() for name in sorted(os.listdir(folder))}


def test_a_loop_written_on_a_cluster_is_the_loop_one_process_writes(tmp_path):
    distributed = pytest.importorskip("distributed")
    s = settings_of(LOOP)
    one, spread = tmp_path / "one", tmp_path / "spread"
    one.mkdir()
    spread.mkdir()
    ripplesmith.write(s, one / "rain_##.png")
    ripplesmith.write(s, one / "rain_##.exr")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            assert ripplesmith.write_on_cluster(client, s, spread / "rain_##.png", frames_per_task=5) == 12
            assert ripplesmith.write_on_cluster(client, s, [spread / "rain_##.exr"]) == 12
            with pytest.raises(ValueError, match="run of #"):
                ripplesmith.write_on_cluster(client, s, spread / "sheet.png")
            # A task's error comes back as write() raises it.
            with pytest.raises(ValueError, match="not in the loop"):
                ripplesmith.write_on_cluster(client, s, spread / "late_##.png", frames=range(10, 14))
    expected = digests(one)
    assert len(expected) == 24
    assert {name: d for name, d in digests(spread).items() if name.startswith("rain_")} == expected
    by_command = tmp_path / "command"
    by_command.mkdir()
    assert cli(LOOP, "-q", "-o", "rain_##.png", cwd=by_command).returncode == 0
    assert digests(by_command) == {name: d for name, d in expected.items() if name.endswith(".png")}
