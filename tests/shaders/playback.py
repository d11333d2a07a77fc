"""What the shader tests share: the rains they play, the maps and heights the module gives for them, and the
comparison of a real renderer's heights with the float output's, pixel by pixel.

The shader promises the float output's height of the rain alone. The cases therefore keep drops apart
(rain.overlap false: the map holds one drop a pixel), give every drop the same amplitude and radius
(rain.variation 0: the map holds no amplitude) and turn the four waves off (wave1.amplitude 0; the others
start at 0), so that the float output is the rain's alone.

The bounds, in the float output's units, with g = gain / the Normalize divisor (1 without Normalize):

- Float map: within 2^-12 g while Rmax <= 256 wavelength. A pixel's inputs (G, B, R, A) each carry one
  binary32 rounding (2^-25 at most) and the shader's float steps a few of 2^-24 more: together they move
  the ring's distance rho = r - (a / life) R by about Rmax 2^-24 (c + 2 / life), c a small constant, and
  the height moves by its slope, at most L (below) times that. That worst case, every rounding at its
  largest and of one sign at one pixel, passes 2^-12 g near Rmax = 256 wavelength; the roundings do not line
  up so, and what is measured stays far under it: 2^-19 to 2^-18 g for the start-up rain, 2^-16.8 g for
  drops 256 wavelengths across (the case "fine"), on Mesa through GLSL and through HLSL alike.
- 16-bit map: each channel is the level nearest c x 65535, off by at most 1 / 131070 = e. Then o = 2 GB - 1
  is off by at most 2e a component, r = Rmax |o| by 2 sqrt(2) e Rmax, the radius by e Rmax and the age a
  by e, so the leading ring F = (a / life) R by (1 / life + 1) e Rmax; rho by (2 sqrt(2) + 1 + 1 / life) e
  Rmax. The height h(rho) ws(rho) (1 - p)^2 changes with rho by at most
  L = g (2 pi S1 + 3.08 S0 / rings) / wavelength (S0 = sum |c_n|, S1 = sum n |c_n| of the harmonic
  coefficients; 3.08 / W bounds the envelope's slope 8 u q / W), and with the fade by 2 S0 g e / life.
  In all: |error| <= g e [L' (Rmax / wavelength) (2 sqrt(2) + 1 + 1 / life) + 2 S0 / life] with
  L' = 2 pi S1 + 3.08 S0 / rings. For the start-up rain (Rmax 48, wavelength 6, rings 3, life 0.25,
  amplitude 1: S0 = 0.737, S1 = 1.062, L' = 7.43) that is 0.00356 g, under 2^-8 g = 0.00391 g with room
  for the shader's own float rounding.
"""

import math
import os
import subprocess

import numpy as np

import ripplesmith

RENDERER = os.environ.get("RIPPLESMITH_RENDER")

# Settings every case starts from: the rain alone, drops apart, all alike.
RAIN_ALONE = {"wave1.amplitude": "0", "rain.variation": "0", "rain.overlap": "false"}

# name: (settings, frames to play). The frames include 0 and one where a drop lands (picked from the map
# by landing_frame, so that it stays one when the rain changes). Gain and Normalize cover the constants the
# shader divides and multiplies by; with rain the peak is the strongest drop's crest, so Normalize on
# divides by it even with the waves off.
CASES = {
    # the start-up rain on a tile
    "tile": ({"size": "512", "tile": "true", "frames": "16", "rain.drops": "400"}, [0]),
    # not a tile (drops cut by the edges), another seed, gain, upside-down rings of two, a longer life
    "plain": ({"size": "200", "frames": "12", "gain": "2.5", "rain.drops": "150", "rain.seed": "7",
               "rain.radius": "30", "rain.wavelength": "5", "rain.rings": "2", "rain.life": "0.4",
               "rain.amplitude": "-1.5"}, [0]),
    # Normalize on: the heights divided by the peak (the crest of a drop of amplitude 1.25), times a gain
    "normalized": ({"size": "160", "tile": "true", "frames": "10", "normalize": "true", "gain": "0.75",
                    "rain.drops": "90", "rain.seed": "-3", "rain.amplitude": "1.25", "rain.radius": "40",
                    "rain.life": "0.6"}, [0]),
    # drops 256 wavelengths across, the largest Rmax the float bound is stated for
    "fine": ({"size": "300", "frames": "8", "rain.drops": "12", "rain.seed": "11", "rain.radius": "64",
              "rain.wavelength": "0.25", "rain.rings": "40", "rain.life": "0.5"}, [0]),
}


def settings(overrides):
    s = ripplesmith.Settings(decimal_separator=".")
    for key, value in {**RAIN_ALONE, **overrides}.items():
        s[key] = value
    return s


def scale(s):
    """|g|: the gain over the divisor Normalize uses (the peak; 1 without Normalize), in size."""
    gain = float(s["gain"])
    if s["normalize"] != "true":
        return abs(gain)
    peak = [line for line in ripplesmith.log_block(s) if line.startswith("Peak")]
    return abs(gain / float(peak[0].split(":", 1)[1]))


def frames_of(overrides, listed):
    """The frames to play: those listed, the one in which a drop of the map has just landed (its age the
    least of all drops' in all frames) and the one with the most drops alive, taken from the map so that
    they stay such frames when the rain changes."""
    s = settings(overrides)
    frames, life = int(overrides["frames"]), float(s["rain.life"])
    rgba = ripplesmith.ripple_map(s, "float")
    birth = np.unique(rgba[..., 3][rgba[..., 0] > 0])
    ages = [(f / frames - birth) % 1.0 for f in range(frames)]
    landing = int(np.argmin([np.min(age) for age in ages]))
    busiest = int(np.argmax([np.count_nonzero(age < life) for age in ages]))
    return sorted(set(listed) | {landing, busiest})


def shader_code(s, language):
    """The shader as ripplesmith-render --shader prints it, checked against the module's."""
    code = ripplesmith.shader(s, language)
    if RENDERER:
        texts = {key: str(s[key]).lower() if isinstance(s[key], bool) else s[key] for key in s}
        keys = [word for key, text in texts.items() for word in ("--set", f"{key}={text}")]
        printed = subprocess.run([RENDERER, *keys, "--shader", language], check=True, capture_output=True,
                                 text=True, timeout=60).stdout
        assert printed.strip() == code.strip(), "ripplesmith-render --shader and ripplesmith.shader differ"
    return code


def harmonic_sums(amplitude):
    """S0 = sum |c_n| and S1 = sum n |c_n| of a drop's harmonic coefficients (ripple_shader.cpp)."""
    a = abs(amplitude) / 2
    c = [a, a * a / 2 + 17 / 24 * a**4, 3 / 8 * a**3, a**4 / 3]
    return sum(c), sum(n * cn for n, cn in enumerate(c, 1))


def quantized_bound(s, levels):
    """The bound on the shader's error from a map of `levels` + 1 levels a channel, derived above."""
    e = 0.5 / levels
    rings, life = int(s["rain.rings"]), float(s["rain.life"])
    s0, s1 = harmonic_sums(float(s["rain.amplitude"]))
    slope = 2 * math.pi * s1 + 3.08 * s0 / rings
    reach = rmax_over_wavelength(s) * (2 * math.sqrt(2) + 1 + 1 / life)
    return scale(s) * e * (slope * reach + 2 * s0 / life)


def differences(got, want, bound, what):
    """The largest |got - want|; fails naming the worst pixel when it is above `bound`."""
    assert got.shape == want.shape, f"{what}: {got.shape} heights played, {want.shape} rendered"
    diff = np.abs(got.astype(np.float64) - want.astype(np.float64))
    worst = np.unravel_index(int(np.argmax(diff)), diff.shape)
    row, column = int(worst[0]), int(worst[1])
    largest = float(diff[worst])
    above = int(np.count_nonzero(diff > bound))
    assert largest <= bound and np.all(np.isfinite(got)), (
        f"{what}: {above} pixels beyond the bound {bound:.3g}; pixel (x {column}, y {row}): the shader "
        f"gives {got[worst]!r}, the float output {want[worst]!r} (off by {largest:.3g})")
    return largest


def covered(s):
    """True where a drop of the map covers the pixel: the comparison must reach some of them."""
    return ripplesmith.ripple_map(s, "float")[..., 0] > 0


def rmax_over_wavelength(s):
    return float(s["rain.radius"]) * (1 + float(s["rain.variation"])) / float(s["rain.wavelength"])


def log2(x):
    return math.log2(x) if x > 0 else float("-inf")
