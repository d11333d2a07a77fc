"""The Python package's compiled core, built by the project's own CMake build for the Python running pip.

setuptools is the build backend because it is the one every Python (and Debian, as python3-setuptools)
has without reaching a package index; its only job beyond the package's metadata (pyproject.toml) is this
step: configure the CMake build with Python3_EXECUTABLE set to this interpreter, build the module's
target, and put the built `_core` where setuptools packs it.

RIPPLESMITH_CMAKE_BUILD_DIR names a CMake build folder to build in (one already configured for this same
Python, as the project's own `build/` is for the system's); by default the build has a folder of its own
for each Python, under build-pip/, kept between runs so a second install compiles only what changed.
CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (by default as many as cores).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuiltExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("RIPPLESMITH_CMAKE_BUILD_DIR")
        if build:
            build = pathlib.Path(build).resolve()
        else:
            tag = f"{sys.implementation.cache_tag}-{sysconfig.get_platform()}"
            build = ROOT / "build-pip" / tag
            self._configure(build)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", ext.target, "-j", jobs], check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = build / "python" / "ripplesmith" / f"_core{suffix}"
        if not built.is_file():
            raise RuntimeError(
                f"the CMake build made no {built.name} in {built.parent}: is it configured for this Python "
                f"({sys.executable})?"
            )
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)

    @staticmethod
    def _configure(build):
        subprocess.run(
            [
                "cmake", "-S", str(ROOT), "-B", str(build),
                "-DCMAKE_BUILD_TYPE=Release",
                f"-DPython3_EXECUTABLE={sys.executable}",
                "-DRIPPLESMITH_TESTS=OFF",
                "-DRIPPLESMITH_BENCHMARKS=OFF",
                "-DRIPPLESMITH_BLENDER_TESTS=OFF",
            ],
            check=True,
        )


setup(
    ext_modules=[CMakeBuiltExtension("ripplesmith._core", target="ripplesmith_python")],
    cmdclass={"build_ext": BuildWithCMake},
)
