"""The package as a pipeline installs it: a wheel made by `python3 -m build`, installed with pip into a
fresh virtual environment, imported there from another folder, rendering what the command line renders."""

import os
import pathlib
import subprocess
import sys
import zipfile

import pytest

from conftest import cli

SOURCE = pathlib.Path(os.environ.get("RIPPLESMITH_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SCENE = {"size": "40", "wave1.center_x": "7", "wave1.wavelength": "6.5", "wave2.amplitude": "0.3",
         "wave2.center_y": "33", "rain.drops": "12", "rain.radius": "6"}


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, timeout=900, **kwargs)
    assert done.returncode == 0, f"{command}\n{done.stdout.decode()[-3000:]}\n{done.stderr.decode()[-3000:]}"
    return done


def test_a_wheel_installs_into_a_fresh_environment_and_renders_as_the_command_line(tmp_path):
    pytest.importorskip("build")
    # The wheel's core is built in the suite's own CMake build folder (RIPPLESMITH_CMAKE_BUILD_DIR, set by
    # the test's environment), where it is already up to date: nothing is compiled twice.
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(tmp_path / "dist"), str(SOURCE)],
        env=environment)
    wheels = list((tmp_path / "dist").glob("ripplesmith-*.whl"))
    assert len(wheels) == 1, wheels
    names = zipfile.ZipFile(wheels[0]).namelist()
    for part in ("ripplesmith/__init__.py", "ripplesmith/__init__.pyi", "ripplesmith/py.typed", "ripplesmith/_cluster.py"):
        assert part in names, names
    assert any(name.startswith("ripplesmith/_core.") and name.endswith(".so") for name in names), names

    # numpy comes from the system, as a pipeline's environment has its own.
    run([sys.executable, "-m", "venv", "--system-site-packages", str(tmp_path / "env")])
    python = tmp_path / "env" / "bin" / "python"
    run([str(python), "-m", "pip", "install", "--no-index", "--no-deps", "--quiet", str(wheels[0])], env=environment)

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    script = (
        "import sys, ripplesmith\n"
        "assert ripplesmith.__file__.startswith(sys.prefix), ripplesmith.__file__\n"
        "s = ripplesmith.Settings(decimal_separator='.')\n"
        f"for key, text in {SCENE!r}.items(): s[key] = text\n"
        "sys.stdout.buffer.write(ripplesmith.render(s, 16).astype('<u2').tobytes())\n"
    )
    rendered = run([str(python), "-c", script], cwd=elsewhere, env=environment).stdout
    assert cli(SCENE, "-q", "-o", "heights.r16", cwd=tmp_path).returncode == 0
    assert rendered == (tmp_path / "heights.r16").read_bytes()
