#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_texts.h"

namespace settings {

// Finds the settings block that ReadSettings appends to the log (31 lines from "<<< Settings >>>" to
// "-------------------", and the lines of loops, tiles and rain where they are in use) in `text`, e.g. lines
// the user copied out of the log panel with other lines around them, and gives its values as texts:
// TextureSizeX -> size, Gain -> gain, Xo/Yo/WaveLength/Amplitude of "<<<Wave i>>>" -> wave i+1, Frames ->
// frames, Cycles -> that wave's cycles, "Tile : True" -> tile, the nine lines from "<<<Rain>>>" (before the
// closing line, where the rain was in use) -> the rain's texts, "Overlap : False" after them -> the rain's
// overlap off, and "True"/"False" -> the check boxes; an input whose line is not there keeps its start-up
// text or state. Lines may end in "\n" or "\r\n", and the last line needs no line break. Every line must be
// the block's line exactly, label and blanks included; the value text is the rest of the line, taken as it is.
// A block whose TextureSizeY text is not byte for byte its TextureSizeX text cannot have come from the
// window, whose texture is square and read twice from one field: it is not a block, like an incomplete one.
// The last block in the text counts; an incomplete or broken block after it is passed over.
// Gives nothing when the text holds no complete block.
std::optional<SettingsTexts> FindLastLogBlock(std::string_view text);

// Whether a line of `text` is a block's heading, "<<< Settings >>>" ("\r\n" line ends allowed): text that
// has one is meant as log text, whether or not its block is complete.
bool HasLogBlockHeading(std::string_view text);

// The block a line of a log belongs to, for a log read line by line (the window's log panel): `lineAt(k)`
// gives line k without its line end, and an empty text past either end. The block is the last complete
// one among the lines a block can span from the nearest heading at or above `line`, when that heading is
// no further above than a block can span; nothing otherwise.
std::optional<SettingsTexts> LogBlockAround(const std::function<std::string(int)>& lineAt, int line);

}  // namespace settings
