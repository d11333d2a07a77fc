"""The example settings files that come with the add-on, offered as presets. This module does not import bpy."""

import os
import re

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "examples")
_HEADER = "Ripplesmith settings"  # the first line of every settings file the renderer writes


def names():
    """The examples' names (their file names without ".toml"), in the order the menu lists them."""
    try:
        files = os.listdir(FOLDER)
    except OSError:
        return []
    return sorted(name[: -len(".toml")] for name in files if name.endswith(".toml"))


def path(name):
    return os.path.join(FOLDER, name + ".toml")


def label(name):
    """"water-tile" -> "Water Tile"."""
    return " ".join(word[:1].upper() + word[1:] for word in re.split(r"[-_\s]+", name) if word)


def description(name):
    """The comment the example's file opens with, for its tooltip; "" without one."""
    lines = []
    try:
        with open(path(name), encoding="utf-8") as file:
            for line in file:
                if not line.startswith("#"):
                    break
                text = line[1:].strip()
                if text and text != _HEADER:
                    lines.append(text)
    except OSError:
        return ""
    return " ".join(lines)
