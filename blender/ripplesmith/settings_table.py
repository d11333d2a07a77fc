"""The settings a height map is made from, one row each, as the renderer's keys name them.

Everything the add-on shows or stores is built from this one table: the properties on
``scene.ripplesmith``, the panel's rows, the command line and the reading of settings files. A new
setting of the renderer is one more row here (and a group label when it opens a group of its own).
This module does not import bpy, so it can be read outside Blender too.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Setting:
    key: str  # as a settings file and the renderer's "--set KEY=TEXT" spell it: "wave1.center_x"
    label: str
    start: str  # the renderer's start-up text; "true" or "false" for a check box
    check: bool = False  # a check box rather than a number typed as text
    group: str = ""  # "" for the texture's own settings, else the panel the row sits in ("wave1", ...)
    shown: bool = True  # whether the panel shows it

    @property
    def name(self):
        """The property's name on scene.ripplesmith: the key with "_" for "."."""
        return self.key.replace(".", "_")


def _wave(number, amplitude):
    group = f"wave{number}"
    return (
        Setting(f"{group}.center_x", "Center X", "0", group=group),
        Setting(f"{group}.center_y", "Center Y", "0", group=group),
        Setting(f"{group}.wavelength", "Wavelength", "10", group=group),
        Setting(f"{group}.amplitude", "Amplitude", amplitude, group=group),
        Setting(f"{group}.polarity", "Polarity", "false", check=True, group=group),
        Setting(f"{group}.cycles", "Cycles", "1", group=group),
    )


SETTINGS = (
    Setting("size", "Texture Size", "512"),
    Setting("gain", "Gain", "1"),
    Setting("normalize", "Normalize", "false", check=True),
    # Only the window's display uses it; it is kept so that settings read in go back out unchanged.
    Setting("adjust_screen", "Adjust Screen", "false", check=True, shown=False),
    Setting("tile", "Tile", "false", check=True),
    Setting("frames", "Frames", "1"),
    *_wave(1, "0.5"),
    *_wave(2, "0"),
    *_wave(3, "0"),
    *_wave(4, "0"),
    # Rain: drops 0 is no rain, and the other texts are then not read at all.
    Setting("rain.drops", "Drops", "0", group="rain"),
    Setting("rain.seed", "Seed", "1", group="rain"),
    Setting("rain.radius", "Radius", "48", group="rain"),
    Setting("rain.wavelength", "Wavelength", "6", group="rain"),
    Setting("rain.rings", "Rings", "3", group="rain"),
    Setting("rain.life", "Life", "0.25", group="rain"),
    Setting("rain.amplitude", "Amplitude", "1", group="rain"),
    Setting("rain.variation", "Variation", "0.3", group="rain"),
    Setting("rain.overlap", "Overlap", "true", check=True, group="rain"),
)

# The panels the grouped rows sit in, in the order they are shown.
GROUP_LABELS = {
    "wave1": "Wave 1",
    "wave2": "Wave 2",
    "wave3": "Wave 3",
    "wave4": "Wave 4",
    "rain": "Rain",
}

BY_KEY = {setting.key: setting for setting in SETTINGS}


def start_up_texts():
    """Every key's start-up text: what a settings file's missing key stands for."""
    return {setting.key: setting.start for setting in SETTINGS}
