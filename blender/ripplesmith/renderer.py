"""Running ripplesmith-render: finding it, its command line, a render in the background, settings read in.

The add-on computes nothing itself: every height comes from the command-line renderer, so the add-on
works with any Blender build whatever Python it bundles. This module does not import bpy.
"""

import os
import re
import shutil
import subprocess
import threading

from .settings_table import BY_KEY, SETTINGS, start_up_texts

try:
    import pty
except ImportError:  # not on Windows: no progress line there, the rest works the same
    pty = None

try:
    import tomllib
except ImportError:  # Python before 3.11, as some Blender builds bundle
    tomllib = None

RENDERER_NAME = "ripplesmith-render"
_MESSAGE_PREFIX = RENDERER_NAME + ": "
# A line of its own on standard error; the render goes on, and ends well unless something else fails.
_WARNING_PREFIX = _MESSAGE_PREFIX + "warning: "
_KEPT = 16384  # bytes of the renderer's standard error kept


class RendererError(Exception):
    """A failure to tell the user as it is: the renderer's own message, or why it could not run."""


def find_renderer(configured_path=""):
    """The renderer to run: the one set in the preferences, else the one on PATH."""
    if configured_path:
        if os.path.isfile(configured_path) and os.access(configured_path, os.X_OK):
            return configured_path
        raise RendererError(
            f'The renderer set in the Ripplesmith add-on\'s preferences, "{configured_path}", is not a '
            "program that can be run."
        )
    found = shutil.which(RENDERER_NAME)
    if not found:
        raise RendererError(
            f"{RENDERER_NAME} was not found on PATH: install Ripplesmith, or set the renderer's path in "
            "the Ripplesmith add-on's preferences."
        )
    return found


def settings_arguments(texts, decimal_separator):
    """The renderer's arguments for `texts` (key -> text as typed, or "true"/"false" for a check box).

    Every key is given, so the result never depends on the renderer's start-up values."""
    arguments = ["--decimal-separator", decimal_separator]
    for setting in SETTINGS:
        arguments += ["--set", f"{setting.key}={texts[setting.key]}"]
    return arguments


def frame_number_width(frames):
    """Digits of a loop's frame numbers: at least four, and the same for every frame, as an image
    sequence needs."""
    return max(4, len(str(frames - 1)))


class RenderJob:
    """One run of the renderer in a process of its own: its progress, its end and its message.

    The renderer shows a progress line only on a terminal, so where there are pseudo-terminals its
    standard error is one; its text is gathered by a thread, so polling never blocks."""

    def __init__(self, arguments):
        self._text = bytearray()
        self._line_start = 0  # where the line not yet ended starts in _text
        self._warnings = []
        self._lock = threading.Lock()
        reader_end = None
        if pty is not None:
            reader_end, writer_end = pty.openpty()
            stderr = writer_end
        else:
            stderr = subprocess.PIPE
        try:
            self._process = subprocess.Popen(
                arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr
            )
        except OSError as error:
            if reader_end is not None:
                os.close(reader_end)
                os.close(writer_end)
            raise RendererError(f'Could not start the renderer "{arguments[0]}": {error.strerror}.') from error
        if reader_end is not None:
            os.close(writer_end)  # the child holds its own copy; the reader sees the end when it exits
            read = lambda: os.read(reader_end, 4096)  # noqa: E731
            close = lambda: os.close(reader_end)  # noqa: E731
        else:
            read = lambda: self._process.stderr.read1(4096)  # noqa: E731
            close = self._process.stderr.close
        self._reader = threading.Thread(target=self._gather, args=(read, close), daemon=True)
        self._reader.start()

    def _gather(self, read, close):
        try:
            while True:
                try:
                    chunk = read()
                except OSError:  # a pseudo-terminal whose other end has closed
                    break
                if not chunk:
                    break
                with self._lock:
                    self._text += chunk
                    self._take_warnings()
                    # A long loop redraws its progress line many thousand times; only the end counts
                    # (the last progress, and the message, which is a few lines at most). Warnings
                    # come first, so they are taken out as their lines end.
                    if len(self._text) > 2 * _KEPT:
                        dropped = len(self._text) - _KEPT
                        del self._text[:dropped]
                        self._line_start = max(0, self._line_start - dropped)
        finally:
            close()

    def _take_warnings(self):
        while (end := self._text.find(b"\n", self._line_start)) >= 0:
            shown = _shown(self._text[self._line_start:end].decode("utf-8", "replace"))
            if shown.startswith(_WARNING_PREFIX):
                self._warnings.append(shown[len(_WARNING_PREFIX):])
            self._line_start = end + 1

    def _output(self):
        with self._lock:
            return self._text.decode("utf-8", "replace")

    def finished(self):
        """Whether the renderer has ended and all it said has been read."""
        if self._process.poll() is None:
            return False
        self._reader.join()
        return True

    def wait(self):
        self._process.wait()
        self._reader.join()

    def succeeded(self):
        return self.finished() and self._process.returncode == 0

    def cancel(self):
        """Stops the renderer and waits until it has gone."""
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._reader.join()

    def progress(self):
        """(label, percent) of the renderer's progress line as last shown, or None before it shows one."""
        matches = re.findall(r"([^\r\n]*?) +(\d{1,3})%", self._output())
        if not matches:
            return None
        label, percent = matches[-1]
        if label.startswith("Writing "):
            label = "Writing " + os.path.basename(label[len("Writing "):])
        return label.strip(), int(percent)

    def warnings(self):
        """The warnings the renderer has printed so far, each without its name and "warning: "."""
        with self._lock:
            return list(self._warnings)

    def message(self):
        """What the renderer said when it failed, without its name, its progress line and its warnings."""
        lines = []
        for line in self._output().split("\n"):
            shown = _shown(line)
            if shown and not re.fullmatch(r".*? +\d{1,3}%", shown) and not shown.startswith(_WARNING_PREFIX):
                lines.append(shown)
        if lines and lines[0].startswith(_MESSAGE_PREFIX):
            lines[0] = lines[0][len(_MESSAGE_PREFIX):]
        if lines:
            return "\n".join(lines)
        status = self._process.returncode
        if status is not None and status < 0:
            return f"The renderer was stopped by signal {-status}."
        return f"The renderer stopped with exit status {status} and said nothing."


def _shown(line):
    """What a terminal shows of a line: a progress line is redrawn, and cleared, after carriage returns."""
    return line.rstrip("\r").split("\r")[-1].strip()


def read_settings(renderer, source, decimal_separator):
    """The settings texts held by `source` (a settings file, a log block in a text, or a picture carrying
    its settings), every key filled: a key the source leaves out stands for its start-up text.

    The renderer reads the source, so every kind it takes is taken here, with its messages."""
    result = subprocess.run(
        [renderer, "-s", source, "--decimal-separator", decimal_separator, "--write-settings", "-"],
        stdin=subprocess.DEVNULL,
        capture_output=True,
    )
    if result.returncode != 0:
        message = result.stderr.decode("utf-8", "replace").strip()
        if message.startswith(_MESSAGE_PREFIX):
            message = message[len(_MESSAGE_PREFIX):]
        raise RendererError(message or f"The renderer stopped with exit status {result.returncode}.")
    return settings_from_toml(result.stdout.decode("utf-8"))


def settings_from_toml(content):
    """Key -> text for every key, from a settings file as the renderer writes it."""
    document = tomllib.loads(content) if tomllib is not None else _parse_written_toml(content)
    texts = start_up_texts()
    for name, value in document.items():
        entries = value.items() if isinstance(value, dict) else [(None, value)]
        for leaf, item in entries:
            key = name if leaf is None else f"{name}.{leaf}"
            if key not in BY_KEY:
                continue  # a setting of a newer renderer that this add-on does not know
            texts[key] = ("true" if item else "false") if isinstance(item, bool) else str(item)
    return texts


_ESCAPES = {'"': '"', "\\": "\\", "b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r"}


def _parse_written_toml(content):
    """The subset of TOML the renderer writes: [tables], key = "basic string" and key = true/false."""
    document = {}
    table = document
    for number, line in enumerate(content.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            table = document.setdefault(line[1:-1].strip(), {})
            continue
        key, equals, value = line.partition("=")
        key, value = key.strip(), value.strip()
        if not equals or not key:
            raise RendererError(f"line {number} of the renderer's settings is not key = value: {line}")
        if value in ("true", "false"):
            table[key] = value == "true"
        elif len(value) >= 2 and value[0] == '"' and value[-1] == '"':
            table[key] = _unquoted(value[1:-1])
        else:
            raise RendererError(f"line {number} of the renderer's settings has a value of no known kind: {line}")
    return document


def _unquoted(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif body[i + 1] == "u":
            out.append(chr(int(body[i + 2 : i + 6], 16)))
            i += 6
        elif body[i + 1] == "U":
            out.append(chr(int(body[i + 2 : i + 10], 16)))
            i += 10
        else:
            out.append(_ESCAPES[body[i + 1]])
            i += 2
    return "".join(out)
