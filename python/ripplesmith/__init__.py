"""Ripplesmith's ripple height fields as numpy arrays.

    import ripplesmith
    s = ripplesmith.Settings()            # the window's start-up values
    s["wave1.wavelength"] = "24"          # keys as the command line's --set, texts as typed
    a = ripplesmith.render(s)             # uint8 [row, column]: Draw's gray levels
    ripplesmith.write(s, "pond.png")      # the command line's file, byte for byte

Every sample is the window's and the command line's, bit for bit. Errors: SettingsError
(ValueError), RenderFault (ArithmeticError), OSError, MemoryError.
"""

from ripplesmith._core import (
    RenderFault,
    Settings,
    SettingsError,
    __version__,
    frame_count,
    log_block,
    normal_map,
    render,
    ripple_map,
    shader,
    write,
)
from ripplesmith._cluster import write_on_cluster

# The compiled core is an implementation detail: what scripts, pickles and help() see is this package.
for _public in (Settings, frame_count, log_block, normal_map, render, ripple_map, shader, write):
    _public.__module__ = __name__
del _public

__all__ = [
    "RenderFault",
    "Settings",
    "SettingsError",
    "frame_count",
    "log_block",
    "normal_map",
    "render",
    "ripple_map",
    "shader",
    "write",
    "write_on_cluster",
]
