#!/usr/bin/env python3
"""The four-wave benchmark scene as numpy computes it, vectorized in float64: the yardstick the renderer's
speed is compared with. Prints the best time of three renders, in seconds. Not exact (one rounding model,
double precision, no fallback): it only sets the pace."""
import sys
import time

import numpy as np

# bench/scenes.h, FourWaves: centre x, centre y, wavelength, amplitude, polarity; gain 0.9, normalized.
WAVES = [(100, 200, 37.5, 0.8, True), (400, 50, 12.0, 0.3, False), (-30, 700, 80.0, 1.2, True),
         (256, 256, 5.5, 0.15, False)]
GAIN = 0.9


def render(size):
    y, x = np.mgrid[0:size, 0:size]
    total = np.zeros((size, size))
    peak = 0.0
    for cx, cy, wavelength, amplitude, polarity in WAVES:
        a = amplitude / 2
        peak += a + (a * a / 2 + 17 / 24 * a ** 4) + 3 / 8 * a ** 3 + a ** 4 / 3
        r = np.sqrt(((cx - x) ** 2 + (cy - y) ** 2).astype(np.float64))
        theta = 2 * np.pi / wavelength * r - (0.0 if polarity else np.pi)
        h = (a * np.cos(theta) + (a * a / 2 + 17 / 24 * a ** 4) * np.cos(2 * theta)
             + 3 / 8 * a ** 3 * np.cos(3 * theta) + a ** 4 / 3 * np.cos(4 * theta))
        total += h / np.sqrt(1 + r / wavelength)
    v = GAIN * 128 * (total / peak)
    level = np.where(np.abs(v) < 128, np.trunc(v), np.sign(v) * 128)
    return (127 + level).astype(np.uint8)


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 2048
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        render(size)
        best = min(best, time.perf_counter() - start)
    print(f"{best:.6f}")


if __name__ == "__main__":
    main()
