#!/usr/bin/env bash
# Installs, with apt-get, every Debian package Ripplesmith needs to build, test, benchmark and run.
# Idempotent: packages already present are left alone, and apt is not touched at all when nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config
  # Qt 6 Widgets, its build tools (moc, uic) and the image-format plugins (TIFF among them)
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libgl-dev
  # JPEG (libjpeg-turbo, the library Qt's own JPEG plugin writes with) and GIF encoders; TIFF (8-bit, 16-bit
  # and float) and OpenEXR height maps; the PNG writer's deflate and checksums (libdeflate, zlib); libpng
  # for reading PNGs back in tests and timing against it
  libjpeg62-turbo-dev libgif-dev libtiff-dev libopenexr-dev libdeflate-dev zlib1g-dev libpng-dev
  # SIMD with run-time dispatch for the fast renderer
  libhwy-dev
  # TOML parser for the settings file
  libtomlplusplus-dev
  # tests and benchmarks (numpy: the yardstick the renderer's speed is compared with; Pillow: the files a
  # numpy script writes, the yardstick for a loop's files)
  libgtest-dev libgmock-dev libbenchmark-dev python3-numpy python3-pil
  # ISA-L's igzip, timed against the writers' own deflaters (ripplesmith-deflate-bench); qemu-user runs that
  # bench as older x86-64 processors (Haswell, Nehalem, qemu64), to see whether igzip's streams, whose code
  # path it picks by processor, come out the same on each. Both only for benchmarking, not for building.
  libisal-dev qemu-user
  # the Python module: its bindings, the headers it builds against, and pytest for its tests
  pybind11-dev python3-dev python3-pytest
  # the Python package built by pip and as a wheel, offline (setuptools, wheel, build, a virtual
  # environment to install it into), and a Dask cluster to spread a loop's frames over
  python3-setuptools python3-wheel python3-build python3-venv python3-distributed
  # the fuzzers (make fuzz): clang and its runtime libraries, libFuzzer and the sanitizers among them
  clang libclang-rt-14-dev
  # fonts for a readable window (IPA Gothic for the Japanese file-type names of the Save dialog), and a
  # virtual display for looking at it
  fonts-dejavu-core fonts-liberation2 fonts-ipafont-gothic xvfb xauth
  # the Blender add-on's tests run inside Blender, headless, with pytest (above); software OpenGL
  # (llvmpipe) lets Blender's window open under the virtual display
  blender libgl1-mesa-dri
  # Godot 3's headless server: a test loads the output the README recommends for Godot the way the
  # README tells Godot users to, and checks every height it reads
  godot3-server
  # the ripple map's shaders run for real: GLSL (and HLSL translated through SPIR-V) on Mesa's software
  # renderer with a headless EGL context, checked by glslang as GLSL ES too, and the Godot piece in Godot 3
  # proper (the server cannot draw) under the virtual display
  python3-moderngl libegl1 libegl-mesa0 libgl1-mesa-dri glslang-tools spirv-cross godot3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
