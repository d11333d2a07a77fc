"""Reads the float TIFF the command line writes, independently of Blender's image loading."""

import struct
import zlib

import numpy as np

_TAGS = {256: "width", 257: "height", 258: "bits", 259: "compression", 273: "offsets", 277: "samples",
         278: "rows_per_strip", 279: "counts", 317: "predictor", 339: "sample_format"}
_TYPES = {3: ("H", 2), 4: ("I", 4)}


def read_heights(path):
    """The heights of a one-channel 32-bit float TIFF (deflate, floating-point predictor), as a float32
    array of rows, the top row first as the file stores it."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"II*\0", "a little-endian TIFF"
    (ifd,) = struct.unpack_from("<I", data, 4)
    (count,) = struct.unpack_from("<H", data, ifd)
    fields = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
        if tag not in _TAGS or kind not in _TYPES:
            continue
        code, size = _TYPES[kind]
        if n * size <= 4:
            values = struct.unpack_from(f"<{n}{code}", data, ifd + 2 + 12 * i + 8)
        else:
            values = struct.unpack_from(f"<{n}{code}", data, value)
        fields[_TAGS[tag]] = values if n > 1 or tag in (273, 279) else values[0]
    width, height = fields["width"], fields["height"]
    assert (fields["bits"], fields["sample_format"], fields.get("samples", 1)) == (32, 3, 1)
    assert fields["compression"] in (8, 32946) and fields["predictor"] == 3
    raw = b"".join(zlib.decompress(data[o : o + c]) for o, c in zip(fields["offsets"], fields["counts"]))
    rows = np.frombuffer(raw, np.uint8).reshape(height, 4 * width)
    # The floating-point predictor: bytes differenced along the row, then split into planes, the most
    # significant byte of every sample first.
    undone = np.cumsum(rows, axis=1, dtype=np.uint8)
    big_endian = undone.reshape(height, 4, width).transpose(0, 2, 1).copy()
    return big_endian.view(">f4").reshape(height, width).astype(np.float32)
