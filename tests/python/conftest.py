"""What every test of the module shares: the command-line renderer to compare with, and settings."""

import os
import subprocess

import pytest

import ripplesmith

RENDER = os.environ.get("RIPPLESMITH_RENDER", "ripplesmith-render")

# Four audible waves of mixed wavelengths and polarities, one centre outside the texture, normalized.
FOUR_WAVES = {
    "size": "96",
    "gain": "0.9",
    "normalize": "true",
    "wave1.center_x": "20", "wave1.center_y": "40", "wave1.wavelength": "7.5",
    "wave1.amplitude": "0.8", "wave1.polarity": "true",
    "wave2.center_x": "80", "wave2.center_y": "10", "wave2.wavelength": "12",
    "wave2.amplitude": "0.3",
    "wave3.center_x": "-30", "wave3.center_y": "140", "wave3.wavelength": "16",
    "wave3.amplitude": "1.2", "wave3.polarity": "true",
    "wave4.center_x": "50", "wave4.center_y": "50", "wave4.wavelength": "5.5",
    "wave4.amplitude": "0.15",
}


def settings_of(assignments):
    """Settings with `assignments` set, read with '.' as the command line run by `cli` reads them."""
    s = ripplesmith.Settings(decimal_separator=".")
    for key, text in assignments.items():
        s[key] = text
    return s


def cli(assignments, *arguments, cwd):
    """Runs ripplesmith-render with `assignments` as --set and `arguments`; the finished process."""
    command = [RENDER, "--decimal-separator", "."]
    for key, text in assignments.items():
        command += ["--set", f"{key}={text}"]
    return subprocess.run(command + list(arguments), cwd=cwd, capture_output=True, timeout=300)


@pytest.fixture
def four_waves():
    return dict(FOUR_WAVES)
