#!/usr/bin/env python3
"""A loop's files as a numpy + Pillow script makes them: the yardstick for ripplesmith-render's loop outputs
(bench/loop_bench.cpp times both as whole processes). The frames are computed vectorized in float64 as
numpy_rain.py and numpy_four_waves.py compute them (not exact: they only set the pace), then written with
Pillow in the kind of file asked for. Pillow writes no OpenEXR: float heights go to deflated float TIFFs.

Usage: numpy_pillow_loop.py rain|waves OUTPUT FOLDER
  OUTPUT: png8 (a gray PNG a frame), png16, float (float TIFF), normal (OpenGL normal-map PNG),
          flipbook (one 8-bit sheet), apng, gif"""
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_four_waves  # noqa: E402
import numpy_rain  # noqa: E402

SIZE, FRAMES = 1024, 64
# bench/scenes.h: RainLoop(1024, 300), and FourWaves(1024) looping in 64 frames with cycles 1, -2, 3, 1.
CYCLES = [1, -2, 3, 1]


def rain_heights(rain, f):
    """Frame f's heights (v / 128) of the rain loop, as numpy_rain sums them."""
    return numpy_rain.heights(SIZE, rain, f, FRAMES)


def wave_heights(f):
    """Frame f's heights (v / 128) of the four-wave loop, as numpy_four_waves.render sums them."""
    y, x = np.mgrid[0:SIZE, 0:SIZE]
    total = np.zeros((SIZE, SIZE))
    peak = 0.0
    for (cx, cy, wavelength, amplitude, polarity), cycles in zip(numpy_four_waves.WAVES, CYCLES):
        a = amplitude / 2
        peak += a + (a * a / 2 + 17 / 24 * a ** 4) + 3 / 8 * a ** 3 + a ** 4 / 3
        r = np.sqrt(((cx - x) ** 2 + (cy - y) ** 2).astype(np.float64))
        shift = 2 * np.pi * ((cycles * f) % FRAMES) / FRAMES
        theta = 2 * np.pi / wavelength * r - (0.0 if polarity else np.pi) - shift
        h = (a * np.cos(theta) + (a * a / 2 + 17 / 24 * a ** 4) * np.cos(2 * theta)
             + 3 / 8 * a ** 3 * np.cos(3 * theta) + a ** 4 / 3 * np.cos(4 * theta))
        total += h / np.sqrt(1 + r / wavelength)
    return numpy_four_waves.GAIN * total / peak


def gray8(h):
    v = 128 * h
    return (127 + np.where(np.abs(v) < 128, np.trunc(v), np.sign(v) * 128)).astype(np.uint8)


def levels16(h):
    return np.clip(np.floor(256 * 128 * h) + 32768, 0, 65535).astype(np.uint16)


def normals(h):
    gx = (np.roll(h, -1, axis=1) - np.roll(h, 1, axis=1)) / 2
    gy = (np.roll(h, -1, axis=0) - np.roll(h, 1, axis=0)) / 2
    n = np.stack([-gx, gy, np.ones_like(h)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return np.clip(np.round(255 * (n + 1) / 2), 0, 255).astype(np.uint8)


def main():
    scene, output, folder = sys.argv[1:4]
    rain = numpy_rain.drops(SIZE, 300) if scene == "rain" else None
    heights = (lambda f: rain_heights(rain, f)) if rain is not None else wave_heights
    frames = []
    columns = math.ceil(math.sqrt(FRAMES))
    sheet = np.full((SIZE * math.ceil(FRAMES / columns), SIZE * columns), 127, np.uint8) if output == "flipbook" else None
    for f in range(FRAMES):
        h = heights(f)
        name = os.path.join(folder, f"frame_{f:04d}")
        if output == "png8":
            Image.fromarray(gray8(h)).save(name + ".png")
        elif output == "png16":
            Image.fromarray(levels16(h)).save(name + ".png")
        elif output == "float":
            Image.fromarray(h.astype(np.float32), mode="F").save(name + ".tif", compression="tiff_adobe_deflate")
        elif output == "normal":
            Image.fromarray(normals(h)).save(name + ".png")
        elif output == "flipbook":
            row, column = divmod(f, columns)
            sheet[row * SIZE:(row + 1) * SIZE, column * SIZE:(column + 1) * SIZE] = gray8(h)
        else:
            frames.append(Image.fromarray(gray8(h)))
    if output == "flipbook":
        Image.fromarray(sheet).save(os.path.join(folder, "sheet.png"))
    elif output in ("apng", "gif"):
        frames[0].save(os.path.join(folder, "loop." + ("png" if output == "apng" else "gif")), save_all=True,
                       append_images=frames[1:], duration=33, loop=0)


if __name__ == "__main__":
    main()
