"""The README's Godot advice, followed in a real Godot 3.

Renders a small scene as the README recommends for Godot (a .r16), loads it in godot3-server with the
GDScript the README shows (taken from README.md itself, so the two cannot drift apart), and checks every
height Godot then holds:
- exactly (L - 32768) / 32768 for the level L of the same pixel in the renderer's 16-bit PNG, a separate
  writer and file, so a swapped byte, row or column, a wrong offset or a wrong scale shows;
- the renderer's float height of that pixel (its EXR) rounded down to a multiple of 1/32768, which is
  what the README says a level means.
The scene reaches both clamped ends of the 16-bit range and heights of both signs.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

STEP = 1.0 / 32768  # one 16-bit level, in the float output's heights

# Three waves with a gain that clips: both ends of the 16-bit range are in the picture.
SCENE = [
    "size=48", "gain=2.5",
    "wave1.center_x=5", "wave1.center_y=7", "wave1.wavelength=9.5", "wave1.amplitude=1",
    "wave2.center_x=40", "wave2.center_y=30", "wave2.wavelength=6.25", "wave2.amplitude=0.7",
    "wave2.polarity=false",
    "wave3.center_x=-20", "wave3.center_y=60", "wave3.wavelength=13", "wave3.amplitude=0.4",
]

GODOT_MAIN_HEAD = "extends SceneTree\n\n"

# Loads the texture as a game would and writes what Godot holds (the headless server keeps the image a
# texture was given): the texture's flags, the image's format, size and bytes, Godot's own floats.
GODOT_MAIN_TAIL = """

func _init():
\tvar args := OS.get_cmdline_args()
\tvar texture: ImageTexture = load_r16("res://pond.r16")
\tvar image := texture.get_data()
\tvar out := File.new()
\tout.open(args[args.size() - 1], File.WRITE)
\tout.store_line("%d %d %d %d" % [texture.get_flags(), image.get_format(), image.get_width(), image.get_height()])
\tout.store_buffer(image.get_data())
\tout.close()
\tquit()
"""

FORMAT_RF = 8  # Image.FORMAT_RF: one 32-bit float a pixel


class Failure(Exception):
    pass


def readme_loader(readme):
    """The GDScript block of the README's engine section."""
    text = open(readme, encoding="utf-8").read()
    section = text.split("## Which output for which engine", 1)[-1].split("\n## ", 1)[0]
    blocks = re.findall(r"```gdscript\n(.*?)```", section, re.S)
    if len(blocks) != 1:
        raise Failure(f"{readme}: expected one gdscript block in the engine section, found {len(blocks)}")
    return blocks[0]


def png_levels(path):
    """The samples of a 16-bit gray PNG, row by row."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        (length,), kind = struct.unpack(">I", data[pos:pos + 4]), data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (16, 0, 0):
                raise Failure(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, bpp = zlib.decompress(idat), width * 2, 2
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(struct.unpack(f">{width}H", row))
        prior = row
    return width, height, [level for row in rows for level in row]


def exr_heights(path):
    """The samples of a scan-line EXR of one FLOAT channel, uncompressed or ZIP, row by row."""
    data = open(path, "rb").read()
    if data[:4] != b"\x76\x2f\x31\x01":
        raise Failure(f"{path}: not an OpenEXR file")
    pos, header = 8, {}
    while data[pos] != 0:
        name, pos = data[pos:data.index(b"\0", pos)].decode(), data.index(b"\0", pos) + 1
        pos = data.index(b"\0", pos) + 1  # the attribute's type name
        (size,) = struct.unpack("<i", data[pos:pos + 4])
        header[name], pos = data[pos + 4:pos + 4 + size], pos + 4 + size
    pos += 1
    x0, y0, x1, y1 = struct.unpack("<4i", header["dataWindow"])
    width, height, compression = x1 - x0 + 1, y1 - y0 + 1, header["compression"][0]
    channels = header["channels"]
    name_end = channels.index(b"\0")
    if len(channels) != name_end + 18 or struct.unpack("<i", channels[name_end + 1:name_end + 5])[0] != 2:
        raise Failure(f"{path}: not one FLOAT channel")
    lines = {0: 1, 2: 1, 3: 16}.get(compression)
    if lines is None:
        raise Failure(f"{path}: compression {compression} is not read here")
    blocks = (height + lines - 1) // lines
    offsets = struct.unpack(f"<{blocks}Q", data[pos:pos + 8 * blocks])
    samples = []
    for offset in offsets:
        y, size = struct.unpack("<ii", data[offset:offset + 8])
        packed, rows = data[offset + 8:offset + 8 + size], min(lines, y1 + 1 - y)
        raw_size = rows * width * 4
        if size < raw_size:  # ZIP: deflated, then a byte predictor over two interleaved halves
            t = bytearray(zlib.decompress(packed))
            for i in range(1, len(t)):
                t[i] = (t[i - 1] + t[i] - 128) & 255
            half = (len(t) + 1) // 2
            packed = bytearray(len(t))
            packed[0::2], packed[1::2] = t[:half], t[half:]
        if len(packed) != raw_size:
            raise Failure(f"{path}: a block of rows {y}.. holds {len(packed)} bytes, not {raw_size}")
        samples += struct.unpack(f"<{rows * width}f", packed)
    return width, height, samples


def run(command, what, env=None):
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                                timeout=60)
    except subprocess.TimeoutExpired as timeout:
        raise Failure(f"{what} had not ended after {timeout.timeout} s:\n{timeout.stdout}") from None
    if result.returncode != 0:
        raise Failure(f"{what} ended with {result.returncode}:\n{result.stdout}")
    return result.stdout


def godot_heights(args, project):
    main = os.path.join(project, "main.gd")
    with open(main, "w", encoding="utf-8") as f:
        f.write(GODOT_MAIN_HEAD + readme_loader(args.readme) + GODOT_MAIN_TAIL)
    out = os.path.join(args.work, "godot-heights.bin")
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    # Godot's user folders in a home of the test's own, so nothing reaches the real one.
    env = dict(os.environ, HOME=home)
    env.pop("XDG_DATA_HOME", None)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    # A script error neither ends Godot nor changes its exit status: --quit ends it after the first frame
    # all the same, and what it wrote is the judge.
    log = run([args.godot, "--no-window", "--quit", "--path", project, "-s", main, out], "Godot", env=env)
    if not os.path.exists(out):
        raise Failure(f"Godot wrote no heights; its output:\n{log}")
    data = open(out, "rb").read()
    line, body = data.split(b"\n", 1)
    flags, image_format, width, height = map(int, line.split())
    if (flags, image_format) != (0, FORMAT_RF):
        raise Failure(f"Godot's texture has flags {flags} (want 0: no mipmaps, filter, repeat or sRGB) "
                      f"and image format {image_format} (want {FORMAT_RF}, FORMAT_RF)")
    if len(body) != width * height * 4:
        raise Failure(f"Godot's image of {width} x {height} holds {len(body)} bytes")
    return width, height, struct.unpack(f"<{width * height}f", body), log


def compare(size, godot, levels, floats):
    wrong = []
    for i, (got, level, height) in enumerate(zip(godot, levels, floats)):
        x, y = i % size, i // size
        want = (level - 32768) / 32768
        if got != want:
            wrong.append(f"pixel ({x}, {y}): Godot holds {got!r}, level {level} means {want!r} "
                         f"(off by {got - want:+.9g}, {(got - want) / STEP:+.6g} levels)")
            continue
        # A level is the float height rounded down to a level: got <= height <= got + STEP (the float,
        # rounded to nearest once, can reach the level above); the ends of the range clamp.
        low_ok = got <= height or level == 0
        high_ok = height <= got + STEP or level == 65535
        if not (low_ok and high_ok):
            wrong.append(f"pixel ({x}, {y}): Godot holds {got!r} for the float height {height!r} "
                         f"(off by {height - got:+.9g}, {(height - got) / STEP:+.6g} levels)")
    if wrong:
        raise Failure(f"{len(wrong)} of {size * size} heights differ:\n" + "\n".join(wrong[:20]))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--renderer", "--godot", "--readme", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    project = os.path.join(args.work, "project")
    os.makedirs(project)
    with open(os.path.join(project, "project.godot"), "w", encoding="utf-8") as f:
        f.write('config_version=4\n\n[application]\n\nconfig/name="ripplesmith heights"\n')
    scene = [word for key in SCENE for word in ("--set", key)]
    png, exr = os.path.join(args.work, "pond16.png"), os.path.join(args.work, "pond.exr")
    run([args.renderer, *scene, "--depth", "16", "-q", "-o", os.path.join(project, "pond.r16"), "-o", png],
        "ripplesmith-render (16-bit)")
    run([args.renderer, *scene, "-q", "-o", exr], "ripplesmith-render (float)")
    size, _, levels = png_levels(png)
    _, _, floats = exr_heights(exr)
    reached = {"level 0": 0 in levels, "level 65535": 65535 in levels,
               "negative heights": any(0 < l < 32768 for l in levels),
               "positive heights": any(32768 < l < 65535 for l in levels)}
    if not all(reached.values()):
        raise Failure(f"the scene no longer reaches {[k for k, v in reached.items() if not v]}: change SCENE")
    width, height, heights, log = godot_heights(args, project)
    if (width, height) != (size, size):
        raise Failure(f"Godot read {width} x {height}, the renderer wrote {size} x {size}; Godot said:\n{log}")
    compare(size, heights, levels, floats)
    print(f"Godot holds all {size * size} heights exactly")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
