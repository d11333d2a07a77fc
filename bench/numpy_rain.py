#!/usr/bin/env python3
"""The rain benchmark loop as numpy computes it, vectorized in float64: each present drop evaluated over its
bounding box (tile-wrapped), each frame summed and quantized whole. The yardstick the renderer's rain is
compared with. Prints the best time of `repeats` loops, in seconds. Not exact (double precision throughout):
it only sets the pace.

Usage: numpy_rain.py SIZE DROPS FRAMES [REPEATS]"""
import sys
import time

import numpy as np

# bench/scenes.h, RainLoop: the start-up rain on a tile, the four waves silent, gain 1, not normalized.
SEED, RADIUS, WAVELENGTH, RINGS, LIFE, AMPLITUDE, VARIATION = 1, 48.0, 6.0, 3, 0.25, 1.0, 0.3
MASK = (1 << 64) - 1


def mix64(z):
    z = (z + 0x9E3779B97F4A7C15) & MASK
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def drops(size, count):
    """Column, row, birth (as a fraction of the loop), amplitude and radius of every drop."""
    out = []
    for j in range(count):
        r = [mix64(((SEED & 0xFFFFFFFF) << 32) + 8 * j + n) for n in range(5)]
        u_a = (r[3] >> 11) / 2.0 ** 53
        u_r = (r[4] >> 11) / 2.0 ** 53
        out.append(((r[0] >> 32) * size >> 32, (r[1] >> 32) * size >> 32, r[2] >> 32,
                    AMPLITUDE * (1 + VARIATION * (2 * u_a - 1)), RADIUS * (1 + VARIATION * (2 * u_r - 1))))
    return out


def heights(size, rain, f, frames):
    """Frame f's summed drop heights (v / 128, before the gain), float64."""
    total = np.zeros((size, size))
    width = RINGS * WAVELENGTH
    k = 2 * np.pi / WAVELENGTH
    for x0, y0, birth, amplitude, radius in rain:
        d = frames * 2 ** 32
        age = ((f * 2 ** 32 - birth * frames) % d) / d
        if age >= LIFE:
            continue
        p = age / LIFE
        front = p * radius
        fade = (1 - p) * (1 - p)
        reach = int(front) + 1
        offsets = np.arange(-reach, reach + 1)
        dx, dy = np.meshgrid(offsets, offsets)
        rho = np.sqrt((dx * dx + dy * dy).astype(np.float64)) - front
        inside = (rho > -width) & (rho <= 0)
        q = (2 * rho + width) / width
        envelope = (1 - q * q) ** 2
        theta = k * rho
        a = amplitude / 2
        h = (a * np.cos(theta) + (a * a / 2 + 17 / 24 * a ** 4) * np.cos(2 * theta)
             + 3 / 8 * a ** 3 * np.cos(3 * theta) + a ** 4 / 3 * np.cos(4 * theta))
        h = np.where(inside, h * envelope * fade, 0.0)
        # The box's pixels on the tile: offsets taken modulo the size (the drop fits in half the tile). A box
        # narrower than the tile holds each pixel once, and a plain indexed sum adds it; a wider one (a drop
        # of half the tile) would hold some twice, which only the unbuffered np.add.at sums.
        columns = (x0 - offsets) % size
        rows = (y0 - offsets) % size
        if len(offsets) <= size:
            total[np.ix_(rows, columns)] += h
        else:
            np.add.at(total, (rows[:, None], columns[None, :]), h)
    return total


def frame(size, rain, f, frames):
    v = 128 * heights(size, rain, f, frames)
    level = np.where(np.abs(v) < 128, np.trunc(v), np.sign(v) * 128)
    return (127 + level).astype(np.uint8)


def main():
    size, count, frames = (int(a) for a in sys.argv[1:4])
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rain = drops(size, count)
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for f in range(frames):
            frame(size, rain, f, frames)
        best = min(best, time.perf_counter() - start)
    print(f"{best:.6f}")


if __name__ == "__main__":
    main()
