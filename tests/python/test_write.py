"""Files: what the command line writes for the same request, byte for byte, and nothing half-written."""

import signal

import pytest

import ripplesmith
from conftest import cli, settings_of

# (command-line arguments before the outputs, write()'s arguments, the outputs)
REQUESTS = [
    ([], {}, ["a.png", "a.bmp", "a.jpg", "a.gif", "a.tif", "A.PNG"]),
    (["--jpeg-quality", "55"], {"jpeg_quality": 55}, ["q.jpeg"]),
    (["--depth", "16"], {"depth": 16}, ["b.png", "b.tif", "b.r16"]),
    ([], {}, ["implied.r16"]),
    (["--depth", "float"], {"depth": "float"}, ["c.tif", "c.exr"]),
    (["--normal-map", "directx", "--normal-strength", "3"], {"normal_map": "directx", "normal_strength": 3.0}, ["n.png"]),
]

LOOP_REQUESTS = [
    ([], {}, ["s_##.png", "anim.png", "anim.gif"]),
    (["--flipbook"], {"flipbook": True}, ["sheet.png"]),
    (["--fps", "24", "--depth", "16"], {"fps": 24.0, "depth": 16}, ["deep.png", "deep_#.r16"]),
    (["--range", "1-2"], {"frames": range(1, 3)}, ["part_#.tif"]),
    (["--normal-map", "opengl"], {"normal_map": "opengl"}, ["nm_#.png"]),
]


def assert_same_files(cli_folder, module_folder):
    names = sorted(p.name for p in cli_folder.iterdir())
    assert names == sorted(p.name for p in module_folder.iterdir())
    for name in names:
        assert (cli_folder / name).read_bytes() == (module_folder / name).read_bytes(), name


@pytest.mark.parametrize("arguments, keywords, outputs", REQUESTS + LOOP_REQUESTS)
def test_files_are_the_command_lines_byte_for_byte(four_waves, tmp_path, arguments, keywords, outputs):
    assignments = {**four_waves, "size": "48"}
    if (arguments, keywords, outputs) in LOOP_REQUESTS:
        assignments.update({"tile": "true", "frames": "4", "wave1.cycles": "2"})
    (tmp_path / "cli").mkdir()
    (tmp_path / "module").mkdir()
    command = list(arguments)
    for name in outputs:
        command += ["-o", name]
    run = cli(assignments, "-q", *command, cwd=tmp_path / "cli")
    assert run.returncode == 0, run.stderr.decode()
    ripplesmith.write(settings_of(assignments), [tmp_path / "module" / name for name in outputs], **keywords)
    assert_same_files(tmp_path / "cli", tmp_path / "module")


@pytest.mark.parametrize(
    "outputs, keywords, error",
    [
        (["x.exr"], {"depth": 16}, ValueError),
        (["x.jpg"], {"normal_map": "opengl"}, ValueError),
        (["x.png"], {"normal_strength": 2.0}, ValueError),
        (["x.png"], {"normal_map": "vulkan"}, ValueError),
        (["x.png"], {"depth": 32}, ValueError),
        (["x.jpg"], {"jpeg_quality": 0}, ValueError),
        (["x.png"], {"frames": range(0, 2)}, IndexError),  # a still picture has frame 0 only
        ([], {}, ValueError),
        ([3], {}, TypeError),
    ],
)
def test_requests_the_command_line_refuses_are_value_errors(four_waves, tmp_path, outputs, keywords, error):
    with pytest.raises(error):
        ripplesmith.write(settings_of(four_waves), [tmp_path / name if isinstance(name, str) else name
                                                    for name in outputs], **keywords)
    assert list(tmp_path.iterdir()) == []


def test_loops_refuse_names_that_cannot_hold_them(four_waves, tmp_path):
    loop = settings_of({**four_waves, "frames": "3"})
    with pytest.raises(ValueError, match="numbered sequence"):
        ripplesmith.write(loop, tmp_path / "x.tif")
    with pytest.raises(ValueError, match="not in the loop"):
        ripplesmith.write(loop, tmp_path / "x_#.png", frames=range(2, 5))
    assert list(tmp_path.iterdir()) == []


def test_a_file_that_cannot_be_written_is_an_os_error_with_the_reason(four_waves, tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        ripplesmith.write(settings_of(four_waves), tmp_path / "missing" / "x.png")
    assert "No such file or directory" in str(raised.value)
    assert raised.value.filename == str(tmp_path / "missing" / "x.png")


def test_a_fault_writes_nothing_and_keeps_an_existing_file(four_waves, tmp_path):
    (tmp_path / "x.png").write_bytes(b"kept")
    with pytest.raises(ripplesmith.RenderFault):
        ripplesmith.write(settings_of({**four_waves, "wave2.wavelength": "0"}), tmp_path / "x.png")
    loop = settings_of({**four_waves, "frames": "3", "wave2.wavelength": "0"})
    with pytest.raises(ripplesmith.RenderFault) as raised:
        ripplesmith.write(loop, [tmp_path / "s_#.png", tmp_path / "a.gif"])
    assert (raised.value.kind, raised.value.frame) == ("division_by_zero", 0)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["x.png"]
    assert (tmp_path / "x.png").read_bytes() == b"kept"


def test_an_interrupt_stops_a_long_render_and_leaves_no_file(four_waves, tmp_path):
    reports = []

    def interrupt(fraction):
        reports.append(fraction)
        signal.raise_signal(signal.SIGINT)  # as Ctrl+C does: Python's handler raises KeyboardInterrupt

    (tmp_path / "kept.png").write_bytes(b"kept")
    for name in ("big.png", "kept.png"):
        with pytest.raises(KeyboardInterrupt):
            ripplesmith.write(settings_of({**four_waves, "size": "12000"}), tmp_path / name, progress=interrupt)
        assert reports[-1] < 1, "the render ended before the first report: it could not be interrupted"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.png"]
    assert (tmp_path / "kept.png").read_bytes() == b"kept"
    with pytest.raises(KeyboardInterrupt):
        ripplesmith.render(settings_of({**four_waves, "size": "12000"}), progress=interrupt)
