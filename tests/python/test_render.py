"""Arrays: every sample the command line writes for the same settings, at every depth and frame."""

import threading

import numpy as np
import pytest

import ripplesmith
from conftest import cli, settings_of
from picture_reading import read_float_tiff, read_png, read_r16


def cli_picture(assignments, tmp_path, name, *arguments):
    run = cli(assignments, "-q", *arguments, "-o", name, cwd=tmp_path)
    assert run.returncode == 0, run.stderr.decode()
    return tmp_path / name


RAIN = {"tile": "true", "rain.drops": "40", "rain.seed": "-7", "rain.radius": "20", "rain.amplitude": "-0.8",
        "rain.life": "1"}


@pytest.mark.parametrize(
    "extra, depth, name, arguments, read",
    [
        ({}, 8, "a.png", [], read_png),
        ({"gain": "3.5", "normalize": "false"}, 8, "clipped.png", [], read_png),  # clamped at both ends
        ({}, 16, "a.png", ["--depth", "16"], read_png),
        ({}, 16, "a.r16", [], lambda path: read_r16(path, 96)),
        ({}, "float", "a.tif", ["--depth", "float"], read_float_tiff),
        ({"tile": "true"}, 8, "tile.png", [], read_png),
        # Rain on a tile, in a frame of a loop: drops born, spreading and fading, at every depth.
        (RAIN, 8, "rain.png", [], read_png),
        (RAIN, 16, "rain.png", ["--depth", "16"], read_png),
        (RAIN, "float", "rain.tif", ["--depth", "float"], read_float_tiff),
    ],
)
def test_arrays_hold_the_samples_of_the_command_lines_files(four_waves, tmp_path, extra, depth, name, arguments, read):
    assignments = {**four_waves, **extra}
    expected = read(cli_picture(assignments, tmp_path, name, *arguments))
    array = ripplesmith.render(settings_of(assignments), depth=depth)
    assert array.dtype == expected.dtype and array.shape == (96, 96)
    # Bits, not values: the sign of a float zero counts.
    assert np.array_equal(array.view(f"u{array.itemsize}"), expected.view(f"u{expected.itemsize}"))


@pytest.mark.parametrize("convention, strength", [("opengl", 1.0), ("directx", 4.0), ("opengl", -2.5)])
def test_normal_maps_are_the_command_lines(four_waves, tmp_path, convention, strength):
    expected = read_png(cli_picture(four_waves, tmp_path, "n.png", "--normal-map", convention,
                                    "--normal-strength", repr(strength)))
    array = ripplesmith.normal_map(settings_of(four_waves), convention, strength)
    assert array.dtype == np.uint8 and array.shape == (96, 96, 3)
    assert np.array_equal(array, expected)


def test_a_tiling_loop_stacks_the_frames_of_the_command_lines_sequence(four_waves, tmp_path):
    loop = {**four_waves, "tile": "true", "frames": "5", "wave2.cycles": "2", "wave3.cycles": "-1"}
    for output in ("f_#.png", "g_#.r16"):  # .r16 asks for 16-bit levels of every output of its run
        run = cli(loop, "-q", "-o", output, cwd=tmp_path)
        assert run.returncode == 0, run.stderr.decode()
    s = settings_of(loop)
    stack = ripplesmith.render(s, frames=range(0, 5))
    assert stack.shape == (5, 96, 96) and stack.dtype == np.uint8
    levels = ripplesmith.render(s, 16, frames=[4, 1, 2])  # any frames, in the order given
    for frame in range(5):
        assert np.array_equal(stack[frame], read_png(tmp_path / f"f_{frame}.png")), frame
        assert np.array_equal(ripplesmith.render(s, frame=frame), stack[frame]), frame
    for i, frame in enumerate([4, 1, 2]):
        assert np.array_equal(levels[i], read_r16(tmp_path / f"g_{frame}.r16", 96)), frame
    assert not np.array_equal(stack[0], stack[1])
    assert ripplesmith.render(s, frames=[]).shape == (0, 96, 96)


def test_normal_map_of_a_frame_wraps_on_a_tile(four_waves, tmp_path):
    loop = {**four_waves, "tile": "true", "frames": "3"}
    run = cli(loop, "-q", "--normal-map", "opengl", "-o", "n_#.png", cwd=tmp_path)
    assert run.returncode == 0, run.stderr.decode()
    assert np.array_equal(ripplesmith.normal_map(settings_of(loop), frame=2), read_png(tmp_path / "n_2.png"))


@pytest.mark.parametrize("extra", [{}, RAIN], ids=["waves", "rain on a tile"])
def test_the_log_block_is_what_the_command_line_prints(four_waves, tmp_path, extra):
    assignments = {**four_waves, "tile": "true", "frames": "4", "wave2.cycles": "3", **extra}
    run = cli(assignments, "-o", "x.png", cwd=tmp_path)
    assert run.returncode == 0
    lines = ripplesmith.log_block(settings_of(assignments))
    assert lines == run.stdout.decode().splitlines()
    assert lines[0] == "<<< Settings >>>" and lines[-1].startswith("Peak  : ")


def test_arrays_own_their_samples(four_waves):
    array = ripplesmith.render(settings_of(four_waves))
    assert array.flags.c_contiguous and array.flags.writeable and array.base is not None
    copy = array.copy()
    del array  # the samples live as long as a view of them does
    view = ripplesmith.render(settings_of(four_waves))[10:20]
    assert np.array_equal(view, copy[10:20])
    empty = ripplesmith.render(settings_of({"size": "0"}))
    assert empty.shape == (0, 0)


@pytest.mark.parametrize(
    "extra, kind, in_peak, message",
    [
        ({"wave3.wavelength": "-3"}, "invalid_operation", False, "Invalid floating point operation."),
        ({"wave2.amplitude": "1e3000"}, "overflow", True, "Floating point overflow."),
        ({"wave4.wavelength": "0"}, "division_by_zero", False, "Floating point division by zero."),
    ],
)
def test_a_fault_is_a_render_fault_with_its_kind_pixel_and_frame(four_waves, tmp_path, extra, kind, in_peak, message):
    assignments = {**four_waves, **extra}
    run = cli(assignments, "-q", "-o", "x.png", cwd=tmp_path)
    assert run.returncode == 1
    for depth in (8, 16, "float"):
        with pytest.raises(ripplesmith.RenderFault) as raised:
            ripplesmith.render(settings_of(assignments), depth)
        fault = raised.value
        assert isinstance(fault, ArithmeticError)
        assert (fault.kind, fault.frame, str(fault)) == (kind, 0, message)
        assert run.stderr.decode() == f"ripplesmith-render: {message}\n"
        if in_peak:
            assert fault.pixel is None
        else:
            x, y = fault.pixel
            assert 0 <= x < 96 and 0 <= y < 96
    with pytest.raises(ripplesmith.RenderFault):
        ripplesmith.normal_map(settings_of(assignments))


def test_a_faulting_pixel_is_the_first_in_column_order(four_waves):
    # The faulting wave's centre far to the left: only pixels more than about 1240 pixels from it fault.
    s = settings_of({**four_waves, "size": "400", "wave1.center_x": "-900", "wave1.center_y": "0",
                     "wave1.wavelength": "-1300"})
    with pytest.raises(ripplesmith.RenderFault) as raised:
        ripplesmith.render(s)
    x, y = raised.value.pixel
    assert 300 < x < 400
    # A picture cut off just before that column renders without a fault.
    s["size"] = str(x)
    assert ripplesmith.render(s).shape == (x, x)


def test_a_fault_in_a_loop_names_its_frame(four_waves, tmp_path):
    # A wavelength of 0 faults in the pixels of every frame: the first frame rendered is the one named.
    loop = {**four_waves, "frames": "3", "wave4.wavelength": "0"}
    run = cli(loop, "-q", "-o", "s_#.png", cwd=tmp_path)
    with pytest.raises(ripplesmith.RenderFault) as raised:
        ripplesmith.render(settings_of(loop), frames=[2, 0])
    assert raised.value.frame == 2
    assert str(raised.value) == "Floating point division by zero. (frame 2)"
    assert run.stderr.decode() == "ripplesmith-render: Floating point division by zero. (frame 0)\n"
    with pytest.raises(ripplesmith.RenderFault) as raised:
        ripplesmith.render(settings_of(loop), frame=1)
    assert raised.value.frame == 1


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"depth": 12}, ValueError),
        ({"depth": "16bit"}, ValueError),
        ({"depth": True}, ValueError),
        ({"frame": -1}, IndexError),
        ({"frame": 1}, IndexError),  # a still picture has frame 0 only
        ({"frame": 10**30}, IndexError),
        ({"frame": "0"}, TypeError),
        ({"frame": 0.0}, TypeError),
        ({"frames": [0, -2]}, IndexError),
        ({"frames": "01"}, TypeError),
        ({"frames": 3}, TypeError),
        ({"frame": 0, "frames": [0]}, ValueError),
    ],
)
def test_bad_render_arguments_are_clear_exceptions(four_waves, arguments, error):
    with pytest.raises(error):
        ripplesmith.render(settings_of(four_waves), **arguments)


def test_bad_normal_map_arguments_are_clear_exceptions(four_waves):
    s = settings_of(four_waves)
    for arguments in ({"convention": "OpenGL"}, {"strength": float("nan")}, {"strength": float("inf")}):
        with pytest.raises(ValueError):
            ripplesmith.normal_map(s, **arguments)
    with pytest.raises(TypeError):
        ripplesmith.render("size=96")


def test_two_threads_render_at_once_and_both_are_right(four_waves):
    first = settings_of({**four_waves, "size": "2048"})
    second = settings_of({**four_waves, "size": "2048", "wave2.polarity": "true"})
    expected = [ripplesmith.render(first), ripplesmith.render(second)]
    both_under_way = threading.Barrier(2, timeout=120)
    results = [None, None]
    failures = []

    def render(i, s):
        met = False

        def progress(fraction):
            # Each render's first report waits for the other's: both calls are under way at once, which a
            # render that kept the GIL to itself would not allow (the barrier would break at its deadline).
            nonlocal met
            if not met:
                met = True
                both_under_way.wait()

        try:
            results[i] = ripplesmith.render(s, progress=progress)
        except Exception as error:  # reported below, on the test's thread
            failures.append(error)

    threads = [threading.Thread(target=render, args=(i, s)) for i, s in enumerate((first, second))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=300)
    assert not failures, failures
    assert np.array_equal(results[0], expected[0]) and np.array_equal(results[1], expected[1])


def test_progress_runs_from_zero_to_one(four_waves):
    fractions = []
    ripplesmith.render(settings_of({**four_waves, "size": "4096"}), progress=fractions.append)
    assert fractions and fractions[-1] == 1.0
    assert fractions == sorted(fractions) and all(0 <= f <= 1 for f in fractions)


def test_a_callback_that_raises_stops_the_render(four_waves):
    class Stop(Exception):
        pass

    def stop(fraction):
        raise Stop()

    with pytest.raises(Stop):
        ripplesmith.render(settings_of(four_waves), progress=stop)
