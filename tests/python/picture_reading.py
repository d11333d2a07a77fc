"""Pictures read back into arrays with nothing but the standard library and numpy, to compare the module's
arrays with the command line's files."""

import struct
import zlib

import numpy as np


def _unfilter(raw, height, stride, bytes_per_pixel):
    rows = np.zeros((height, stride), dtype=np.uint8)
    previous = np.zeros(stride, dtype=np.int32)
    at = 0
    for y in range(height):
        kind = raw[at]
        line = np.frombuffer(raw, dtype=np.uint8, count=stride, offset=at + 1).astype(np.int32)
        at += stride + 1
        if kind == 0:
            out = line
        elif kind == 2:
            out = (line + previous) & 0xFF
        else:
            out = line.copy()
            for x in range(stride):
                left = out[x - bytes_per_pixel] if x >= bytes_per_pixel else 0
                up = previous[x]
                if kind == 1:
                    out[x] = (out[x] + left) & 0xFF
                elif kind == 3:
                    out[x] = (out[x] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    corner = previous[x - bytes_per_pixel] if x >= bytes_per_pixel else 0
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                    out[x] = (out[x] + predictor) & 0xFF
                else:
                    raise ValueError(f"unknown PNG filter {kind}")
        rows[y] = out
        previous = out.astype(np.int32)
    return rows


def read_png(path):
    """A gray (8 or 16 bits) or RGB (8 bits) PNG as an array: [row, column] or [row, column, 3]."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, bits, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = {0: 1, 2: 3}[colour]
    bytes_per_pixel = channels * bits // 8
    rows = _unfilter(zlib.decompress(idat), height, width * bytes_per_pixel, bytes_per_pixel)
    if bits == 16:
        samples = rows.view(">u2").astype(np.uint16)
    else:
        samples = rows
    return samples.reshape((height, width, channels)) if channels == 3 else samples.reshape((height, width))


def read_r16(path, size):
    """A .r16 file: little-endian 16-bit samples, no header."""
    return np.fromfile(path, dtype="<u2").reshape((size, size))


def read_float_tiff(path):
    """A float TIFF as the command line writes it: little-endian, deflate, floating-point predictor."""
    data = open(path, "rb").read()
    assert data[:4] == b"II*\x00", path
    (ifd,) = struct.unpack("<I", data[4:8])
    (count,) = struct.unpack("<H", data[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack("<HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if kind not in (3, 4):
            continue  # texts (the settings carried in the description) and the like
        if kind == 3 and n == 1:
            value &= 0xFFFF
        elif n > 1:
            size = {3: 2, 4: 4}[kind]
            value = list(struct.unpack("<" + ("H" if size == 2 else "I") * n, data[value:value + size * n]))
        tags[tag] = value
    width, height, rows_per_strip = tags[256], tags[257], tags[278]
    assert tags[339] == 3 and tags[258] == 32 and tags[317] == 3, "float samples, floating-point predictor"
    offsets = tags[273] if isinstance(tags[273], list) else [tags[273]]
    counts = tags[279] if isinstance(tags[279], list) else [tags[279]]
    raw = b"".join(zlib.decompress(data[o:o + c]) for o, c in zip(offsets, counts))
    rows = np.frombuffer(raw, dtype=np.uint8).reshape((height, width * 4))
    rows = np.cumsum(rows, axis=1, dtype=np.uint8)
    # The predictor stores each row's bytes most significant first, plane by plane.
    planes = rows.reshape((height, 4, width)).transpose(0, 2, 1).copy()
    assert rows_per_strip >= 1
    return planes.view(">f4").reshape((height, width)).astype(np.float32)
