"""Ripplesmith's ripple height fields as numpy arrays.

Every sample is the window's and the command line's, bit for bit.
"""

import os
from typing import Callable, Iterable, Iterator, Literal, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, os.PathLike[str]]
_Depth = Union[Literal[8, 16], Literal["8", "16", "float"]]
_Progress = Optional[Callable[[float], object]]

class SettingsError(ValueError):
    """Settings that cannot be taken in: a text that does not convert as the window converts it, a
    setting out of range, a check box text other than 'true' or 'false', a settings source that cannot
    be read."""

    key: Optional[str]
    """The settings key at fault ('wave1.wavelength'), or None when no one key is."""
    text: Optional[Union[str, bytes]]
    """The text that was refused, whole, or None."""

class RenderFault(ArithmeticError):
    """An arithmetic fault of the height model, as the window's error box reports it."""

    kind: Literal["division_by_zero", "overflow", "invalid_operation"]
    pixel: Optional[tuple[int, int]]
    """(x, y) of the first faulting pixel in column order, or None for a fault in the peak."""
    frame: int
    """The frame of the loop it happened in (0 for a still picture)."""

class Settings:
    """The settings of a height field: the window's inputs, as texts, by the keys of a settings file
    and of the command line's --set ('size', 'gain', 'wave1.wavelength', ...)."""

    decimal_separator: str
    """The decimal separator numbers are read with: the system locale's unless given."""

    def __init__(self, decimal_separator: Optional[str] = None) -> None:
        """The window's start-up values."""
    @staticmethod
    def load(path: _Path, decimal_separator: Optional[str] = None) -> "Settings":
        """The settings a settings file, a text holding a log block or a picture carrying settings holds."""
    @staticmethod
    def from_text(text: str, decimal_separator: Optional[str] = None) -> "Settings":
        """The settings a settings file's content or lines copied from the log hold."""
    @staticmethod
    def keys() -> list[str]:
        """Every settings key, in the settings file's order."""
    def save(self, path: _Path) -> None:
        """Writes the settings file; the file is replaced only once all of it is written."""
    def to_toml(self) -> str:
        """The settings file's text, as save() writes it."""
    def items(self) -> list[tuple[str, str]]:
        """(key, text) for every key."""
    def copy(self) -> "Settings":
        """An independent copy."""
    def __getitem__(self, key: str) -> str: ...
    def __setitem__(self, key: str, value: Union[str, int, float, bool]) -> None: ...
    def __contains__(self, key: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def __copy__(self) -> "Settings": ...
    def __deepcopy__(self, memo: object) -> "Settings": ...

def render(
    settings: Settings,
    depth: _Depth = 8,
    *,
    frame: Optional[int] = None,
    frames: Optional[Iterable[int]] = None,
    progress: _Progress = None,
) -> Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16], npt.NDArray[np.float32]]:
    """The height field as an array [row, column] (uint8 gray levels, uint16 16-bit levels or float32
    heights), frame `frame` of a loop, or a [frame, row, column] stack of `frames`."""

def normal_map(
    settings: Settings,
    convention: Literal["opengl", "directx"] = "opengl",
    strength: float = 1.0,
    *,
    frame: int = 0,
    progress: _Progress = None,
) -> npt.NDArray[np.uint8]:
    """The normal map, uint8 [row, column, 3] (R, G, B)."""

def write(
    settings: Settings,
    path: Union[_Path, Sequence[_Path]],
    depth: Optional[_Depth] = None,
    *,
    normal_map: Optional[Literal["opengl", "directx"]] = None,
    normal_strength: Optional[float] = None,
    jpeg_quality: int = 90,
    flipbook: bool = False,
    fps: float = 30.0,
    frames: Optional[range] = None,
    progress: _Progress = None,
) -> None:
    """Renders and writes the file(s) the command line writes for the same request, byte for byte."""

def ripple_map(settings: Settings, depth: _Depth = 8) -> npt.NDArray[Union[np.uint8, np.uint16, np.float32]]:
    """The rain's ripple map for real-time engines: [row, column, 4] (R, G, B, A), as --ripple-map writes it."""

def shader(settings: Settings, language: Literal["glsl", "hlsl", "godot"] = "glsl") -> str:
    """The shader code that plays the ripple map, with the settings baked in, as --shader prints it."""

def frame_count(settings: Settings) -> int:
    """The number of frames of the loop the settings describe (1 for a still picture)."""

def write_on_cluster(
    client: object,
    settings: Settings,
    path: Union[_Path, Sequence[_Path]],
    depth: Optional[_Depth] = None,
    *,
    frames: Optional[range] = None,
    frames_per_task: int = 8,
    normal_map: Optional[Literal["opengl", "directx"]] = None,
    normal_strength: Optional[float] = None,
    jpeg_quality: int = 90,
) -> int:
    """Writes a loop's numbered sequence with the tasks of a dask.distributed Client, the files byte for
    byte those write() makes in one process; returns the number of frames written."""

def log_block(settings: Settings) -> list[str]:
    """The lines the command line prints for the settings, the peak line last."""
