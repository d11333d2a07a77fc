"""The GLSL piece ripplesmith-render --shader glsl prints, run on Mesa's llvmpipe over the ripple map, one
fragment a texel: every height it gives is held to the float output of the same frame (playback.py has the
bounds and their derivation). Also compiled as GLSL ES 3.00 by glslang, the reference compiler."""

import subprocess

import numpy as np
import pytest

import mesa
import playback
import ripplesmith

PLAY = """#version 330
uniform sampler2D map;
uniform float t;
out float height;
{code}
void main() {{ height = ripplesmithHeight(texelFetch(map, ivec2(gl_FragCoord.xy), 0), t); }}
"""


@pytest.fixture(scope="module")
def ctx():
    return mesa.context()


def play(ctx, s, depth, frames):
    """The heights the shader gives for `frames` of the map at `depth`, a [frame, row, column] stack."""
    rgba = ripplesmith.ripple_map(s, depth)
    quad = mesa.Quad(ctx, PLAY.format(code=playback.shader_code(s, "glsl")), rgba.shape[0])
    quad.bind_map("map", rgba)
    loop = int(s["frames"])
    heights = []
    for f in frames:
        quad.set("t", f / loop)
        heights.append(quad.draw()[..., 0])
    return np.stack(heights)


@pytest.mark.parametrize("name", sorted(playback.CASES))
def test_heights_from_the_float_map(ctx, name):
    overrides, listed = playback.CASES[name]
    s = playback.settings(overrides)
    frames = playback.frames_of(overrides, listed)
    played = play(ctx, s, "float", frames)
    bound = 2.0**-12 * playback.scale(s)
    strong = 0
    for f, got in zip(frames, played):
        want = ripplesmith.render(s, "float", frame=f)
        strong += np.count_nonzero(np.abs(want) > 64 * bound)
        largest = playback.differences(got, want, bound, f"GLSL, float map, {name}, frame {f}")
        print(f"{name} frame {f}: largest difference {largest:.3g} = 2^{playback.log2(largest / bound) - 12:.1f} g")
    assert strong > 100, f"{name}: too little rain to judge the shader by"


@pytest.mark.parametrize("depth, levels", [(16, 65535), (8, 255)])
def test_heights_from_the_integer_maps(ctx, depth, levels):
    overrides, listed = playback.CASES["tile"]
    s = playback.settings(overrides)
    frames = playback.frames_of(overrides, listed)
    played = play(ctx, s, depth, frames)
    bound = playback.quantized_bound(s, levels)
    if depth == 16:
        # the start-up rain's bound rounds up to 2^-8 g, what the README promises
        assert bound <= 2.0**-8 * playback.scale(s)
        bound = 2.0**-8 * playback.scale(s)
    largest = 0.0
    for f, got in zip(frames, played):
        want = ripplesmith.render(s, "float", frame=f)
        largest = max(largest, playback.differences(got, want, bound, f"GLSL, {depth}-bit map, frame {f}"))
    print(f"{depth}-bit map: largest difference {largest:.3g}, bound {bound:.3g}")


NORMALS = """#version 330
uniform sampler2D map;
uniform float t;
uniform float strength;
uniform float step;  // in pixels
layout(location = 0) out vec4 normal;
layout(location = 1) out vec4 slope;
{code}
void main() {{
  vec4 texel = texelFetch(map, ivec2(gl_FragCoord.xy), 0);
  normal = vec4(ripplesmithNormal(texel, t, strength), 0.0);
  // G and B move by 0.5 / Rmax a pixel (ripple_map.h)
  float d = 0.5 * step / RIPPLESMITH_RMAX;
  slope = vec4(ripplesmithHeight(texel + vec4(0.0, d, 0.0, 0.0), t) - ripplesmithHeight(texel - vec4(0.0, d, 0.0, 0.0), t),
               ripplesmithHeight(texel + vec4(0.0, 0.0, d, 0.0), t) - ripplesmithHeight(texel - vec4(0.0, 0.0, d, 0.0), t),
               0.0, 0.0) / (2.0 * step);
}}
"""


def test_normals_are_the_heights_slope(ctx):
    """Unit normals, green up, that match the height's own central differences (a wrong sign, a wrong
    convention or a slip in the envelope's derivative all show)."""
    overrides, _ = playback.CASES["plain"]
    s = playback.settings(overrides)
    rgba = ripplesmith.ripple_map(s, "float")
    side = rgba.shape[0]
    code = playback.shader_code(s, "glsl")
    quad = mesa.Quad(ctx, NORMALS.format(code=code), side, components=4)
    slope_target = ctx.texture((side, side), 4, dtype="f4")
    quad.framebuffer = ctx.framebuffer(color_attachments=[quad.target, slope_target])
    quad.bind_map("map", rgba)
    strength = 3.0
    quad.set("t", playback.frames_of(overrides, [])[-1] / int(overrides["frames"]))
    quad.set("strength", strength)
    quad.set("step", 1 / 64)
    normal = quad.draw()[..., :3].astype(np.float64)
    slope = np.frombuffer(slope_target.read(), np.float32).reshape(side, side, 4)[..., :2] * strength
    length = np.linalg.norm(normal, axis=-1)
    assert np.max(np.abs(length - 1)) < 1e-6, f"a normal of length {length.flat[np.argmax(np.abs(length - 1))]}"
    # slope[..., 0] is dh/dx (x right), slope[..., 1] dh/dy (y down): green up is (-dh/dx, dh/dy, 1).
    expected = np.stack([-slope[..., 0], slope[..., 1], np.ones_like(slope[..., 0])], axis=-1)
    expected /= np.linalg.norm(expected, axis=-1, keepdims=True)
    tilted = np.count_nonzero(expected[..., 2] < 0.9)
    assert tilted > 100, "too few steep normals to judge"
    off = np.max(np.abs(normal - expected), axis=-1)
    worst = np.unravel_index(int(np.argmax(off)), off.shape)
    assert off[worst] < 1e-3, (f"pixel (x {worst[1]}, y {worst[0]}): normal {normal[worst]}, the heights' "
                               f"slope gives {expected[worst]}")


GLSL_ES = """#version 300 es
precision highp float;
uniform highp sampler2D map;
uniform float t;
out vec4 colour;
{code}
void main() {{
  vec4 texel = texelFetch(map, ivec2(gl_FragCoord.xy), 0);
  colour = vec4(ripplesmithNormal(texel, t, 2.0), ripplesmithHeight(texel, t));
}}
"""


def test_compiles_as_glsl_es(tmp_path):
    source = tmp_path / "ripples.frag"
    source.write_text(GLSL_ES.format(code=playback.shader_code(playback.settings({"rain.drops": "10"}), "glsl")))
    result = subprocess.run(["glslangValidator", str(source)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"glslang refuses the piece as GLSL ES 3.00:\n{result.stdout}{result.stderr}"
