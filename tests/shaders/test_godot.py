"""The Godot piece ripplesmith-render --shader godot prints, run in Godot 3 (Debian's godot3 under a virtual
display: the headless server draws nothing) in a canvas_item shader on a ColorRect that fills a Viewport of
the map's size, one fragment a texel; every height it gives is held to the float output of the same frame.

The map reaches Godot as single floats: its samples in a raw file, read by a script into
Image.create_from_data(FORMAT_RGBAF) and an ImageTexture with flags 0 (no mipmaps, filter, repeat or sRGB).
Godot imports no full-depth picture as it stands (an OpenEXR becomes half floats, a 16-bit PNG 8 bits),
and this route keeps the float map exact, so the heights are held to the float map's bound.

A Viewport keeps 8 bits a channel (its HDR buffer is half floats), so the fragment writes each height as
an integer of 24 bits, n = floor((h + 8) 2^20), over the red, green and blue bytes, and the test reads
h = n 2^-20 - 8 back. That adds at most 2^-20 (the floor) and 2^-21 (h + 8 rounded to a float) to the
difference: the bound here is 2^-12 g + 2^-19, for heights within +-8.
"""

import os
import subprocess

import numpy as np
import pytest

import playback
import ripplesmith

CASES = ["tile", "plain"]

SHADER = """shader_type canvas_item;
render_mode blend_disabled;
uniform sampler2D ripple_map;
uniform float loop_time;  // not t: Godot 3 refuses the piece's parameter t beside a global t
uniform float side;
%s
void fragment() {
  float h = ripplesmithHeight(texelFetch(ripple_map, ivec2(UV * side), 0), loop_time);
  float n = floor((h + 8.0) * 1048576.0);
  float high = floor(n / 65536.0);
  float middle = floor((n - high * 65536.0) / 256.0);
  COLOR = vec4(high, middle, n - high * 65536.0 - middle * 256.0, 255.0) / 255.0;
}
"""

# Loads the map, plays each frame given on the command line into the viewport and writes the viewport's
# bytes, frame after frame, to the output file; waits two drawn frames after each change of t.
MAIN = """extends SceneTree

var args
var viewport
var material
var frames := []
var output := File.new()
var drawn := 0

func _init():
\targs = OS.get_cmdline_args()
\tvar side := int(args[args.size() - 5])
\tvar raw := File.new()
\traw.open(args[args.size() - 4], File.READ)
\tvar image := Image.new()
\timage.create_from_data(side, side, false, Image.FORMAT_RGBAF, raw.get_buffer(raw.get_len()))
\traw.close()
\tvar texture := ImageTexture.new()
\ttexture.create_from_image(image, 0)
\tvar shader := Shader.new()
\tvar code := File.new()
\tcode.open(args[args.size() - 3], File.READ)
\tshader.code = code.get_as_text()
\tcode.close()
\tmaterial = ShaderMaterial.new()
\tmaterial.shader = shader
\tmaterial.set_shader_param("ripple_map", texture)
\tmaterial.set_shader_param("side", float(side))
\tviewport = Viewport.new()
\tviewport.size = Vector2(side, side)
\tviewport.hdr = false
\tviewport.usage = Viewport.USAGE_2D
\tviewport.render_target_update_mode = Viewport.UPDATE_ALWAYS
\tvar rect := ColorRect.new()
\trect.rect_size = Vector2(side, side)
\trect.material = material
\tviewport.add_child(rect)
\tget_root().add_child(viewport)
\tfor word in args[args.size() - 2].split(","):
\t\tframes.append(float(word))
\toutput.open(args[args.size() - 1], File.WRITE)
\tmaterial.set_shader_param("loop_time", frames[0])

func _idle(_delta):
\tdrawn += 1
\tif drawn < 3:
\t\treturn false
\tvar image: Image = viewport.get_texture().get_data()
\timage.convert(Image.FORMAT_RGBA8)
\toutput.store_buffer(image.get_data())
\tframes.pop_front()
\tif frames.empty():
\t\toutput.close()
\t\tquit()
\t\treturn true
\tmaterial.set_shader_param("loop_time", frames[0])
\tdrawn = 0
\treturn false
"""


def play_in_godot(work, s, frames):
    rgba = ripplesmith.ripple_map(s, "float")
    side = rgba.shape[0]
    project = work / "project"
    project.mkdir()
    (project / "project.godot").write_text('config_version=4\n\n[application]\n\nconfig/name="ripples"\n')
    (project / "main.gd").write_text(MAIN)
    (work / "map.raw").write_bytes(np.ascontiguousarray(rgba, dtype="<f4").tobytes())
    (work / "ripples.shader").write_text(SHADER % playback.shader_code(s, "godot"))
    home = work / "home"
    home.mkdir()
    # Godot's user folders in a home of the test's own, so nothing reaches the real one.
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = str(home)
    loop = int(s["frames"])
    out = work / "heights.bin"
    command = [os.environ["XVFB_RUN"], "-a", "-s", "-screen 0 640x480x24", os.environ["GODOT3"],
               "--audio-driver", "Dummy", "--path", str(project), "-s", str(project / "main.gd"), str(side),
               str(work / "map.raw"), str(work / "ripples.shader"), ",".join(repr(f / loop) for f in frames),
               str(out)]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                            timeout=60)
    log = result.stdout
    assert "SHADER ERROR" not in log, f"Godot refuses the shader:\n{log}"
    expected = len(frames) * side * side * 4
    assert out.exists() and out.stat().st_size == expected, (
        f"Godot wrote {out.stat().st_size if out.exists() else 'no'} bytes, not {expected}; its output:\n{log}")
    pixels = np.frombuffer(out.read_bytes(), np.uint8).reshape(len(frames), side, side, 4).astype(np.int64)
    n = (pixels[..., 0] << 16) | (pixels[..., 1] << 8) | pixels[..., 2]
    # A viewport's texture comes back bottom row first: its first row is the map's last.
    return (n * 2.0**-20 - 8)[:, ::-1, :]


@pytest.mark.parametrize("name", CASES)
def test_heights_from_the_float_map(tmp_path, name):
    overrides, listed = playback.CASES[name]
    s = playback.settings(overrides)
    frames = playback.frames_of(overrides, listed)
    played = play_in_godot(tmp_path, s, frames)
    bound = 2.0**-12 * playback.scale(s) + 2.0**-19
    strong = 0
    for f, got in zip(frames, played):
        want = ripplesmith.render(s, "float", frame=f)
        strong += np.count_nonzero(np.abs(want) > 64 * bound)
        largest = playback.differences(got, want, bound, f"Godot 3, float map, {name}, frame {f}")
        print(f"{name} frame {f}: largest difference {largest:.3g}")
    assert strong > 100, f"{name}: too little rain to judge the shader by"
