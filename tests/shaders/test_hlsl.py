"""The HLSL piece ripplesmith-render --shader hlsl prints, executed: wrapped in a pixel shader that Loads
the map, compiled by glslang's HLSL front end to SPIR-V (as a Vulkan or DirectX pipeline would take it),
translated back to GLSL 3.30 by SPIRV-Cross and run on Mesa's llvmpipe over the map, one fragment a texel.
Its heights are held to the float output to the same bound as the GLSL piece's. The front end folds
constants and reorders sums as HLSL compilers may (a / life becomes a multiplication, the four harmonics are
added in another order): that is part of what is measured."""

import struct
import subprocess

import numpy as np
import pytest

import mesa
import playback
import ripplesmith

PIXEL_SHADER = """Texture2D<float4> rippleMap : register(t0);
cbuffer Loop : register(b0) { float t; };
%s
float main(float4 position : SV_Position) : SV_Target {
  return ripplesmithHeight(rippleMap.Load(int3(int2(position.xy), 0)), t);
}
"""


def run(command, what):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"{what} failed:\n{result.stdout}{result.stderr}"
    return result.stdout


def translated(s, work):
    """The pixel shader as GLSL 3.30 by way of SPIR-V."""
    source, spirv = work / "ripples.hlsl", work / "ripples.spv"
    source.write_text(PIXEL_SHADER % playback.shader_code(s, "hlsl"))
    run(["glslangValidator", "-D", "-V", "-e", "main", "-S", "frag", str(source), "-o", str(spirv)],
        "glslang (HLSL to SPIR-V)")
    return run(["spirv-cross", "--version", "330", "--no-es", str(spirv)], "SPIRV-Cross (SPIR-V to GLSL 3.30)")


@pytest.fixture(scope="module")
def ctx():
    return mesa.context()


@pytest.mark.parametrize("name", ["tile", "plain", "normalized"])
def test_heights_from_the_float_map(ctx, tmp_path, name):
    overrides, listed = playback.CASES[name]
    s = playback.settings(overrides)
    rgba = ripplesmith.ripple_map(s, "float")
    glsl = translated(s, tmp_path)
    quad = mesa.Quad(ctx, glsl, rgba.shape[0])
    # SPIRV-Cross names the texture after it and the sampler it makes up for Load; the cbuffer keeps its
    # name and its binding, 0.
    samplers = [name for name in quad.program if "rippleMap" in name]
    assert len(samplers) == 1, f"no one sampler for rippleMap among {list(quad.program)}:\n{glsl}"
    quad.bind_map(samplers[0], rgba)
    block = ctx.buffer(reserve=16)
    block.bind_to_uniform_block(0)
    quad.program["Loop"].binding = 0
    bound = 2.0**-12 * playback.scale(s)
    strong = 0
    loop = int(overrides["frames"])
    for f in playback.frames_of(overrides, listed):
        block.write(struct.pack("<f12x", f / loop))
        got = quad.draw()[..., 0]
        want = ripplesmith.render(s, "float", frame=f)
        strong += np.count_nonzero(np.abs(want) > 64 * bound)
        largest = playback.differences(got, want, bound, f"HLSL through SPIR-V, {name}, frame {f}")
        print(f"{name} frame {f}: largest difference {largest:.3g} = 2^{playback.log2(largest / bound) - 12:.1f} g")
    assert strong > 100, f"{name}: too little rain to judge the shader by"
