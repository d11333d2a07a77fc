"""Ctrl+C answered at once however large the work: a fresh picture's allocation and first fill, the frames
of a loop, a file being written. Each case runs in a process of its own at 32768 pixels a side, where the
fill of one float picture alone takes seconds, and is interrupted as a user would, by SIGINT."""

import os
import subprocess
import sys

import pytest

# Sends SIGINT from a thread once the work has reached the point `moment` names, then reports how long the
# KeyboardInterrupt took to arrive, and which files are left.
CHILD = r"""
import os, signal, sys, threading, time
import ripplesmith

mode, folder = sys.argv[1], sys.argv[2]
s = ripplesmith.Settings(decimal_separator=".")
s["size"] = "32768"
reached = threading.Event()
sent = []

def progress(fraction):
    # The first call comes from the first look for Ctrl+C, while the picture is being made; writing a
    # still PNG starts past the render's 0.45 of the 1.05 its steps weigh.
    if mode != "write" or fraction > 0.45:
        reached.set()

def interrupt():
    reached.wait()
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt, daemon=True).start()
try:
    if mode == "allocation":
        ripplesmith.render(s, depth="float", progress=progress)
    elif mode == "stack":
        s["frames"] = "8"
        ripplesmith.render(s, frames=range(8), progress=progress)
    elif mode == "sequence":
        s["frames"] = "8"
        ripplesmith.write(s, os.path.join(folder, "f_#.png"), progress=progress)
    elif mode == "write":
        ripplesmith.write(s, os.path.join(folder, "still.png"), progress=progress)
except KeyboardInterrupt:
    print(f"interrupted {time.monotonic() - sent[0]:.3f}", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


@pytest.mark.parametrize("mode", ["allocation", "stack", "sequence", "write"])
def test_ctrl_c_stops_at_once_and_leaves_no_file(tmp_path, mode):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, mode, str(tmp_path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    try:
        out, err = child.communicate(timeout=300)
    finally:
        child.kill()
    said = out.decode().strip()
    assert said.startswith("interrupted"), f"{mode}: {said!r} {err.decode()[-2000:]}"
    # Within a second where the machine is free; the bound leaves room for a busy one, and is far below
    # the half minute an unwatched fill of these sizes held Ctrl+C up for.
    assert float(said.split()[1]) < 5, f"{mode}: KeyboardInterrupt {said.split()[1]} s after the signal"
    assert os.listdir(tmp_path) == []
