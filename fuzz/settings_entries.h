#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The ways settings come in, each as a function of any bytes a user could hand in: for the fuzzers, and
// for the test that replays what they keep. Each takes the bytes as the program does (the text of a
// settings file, a text holding a block of the log, a picture file of one format), then goes on as the
// command line does: the texts converted to settings and, when they convert, the first and the last frame
// rendered, on a picture cut down to at most 4 x 4 pixels so that any size costs the same.
//
// A refusal with the program's own error (a settings error, a text that does not convert, a floating-point
// fault) is a normal return. Anything else is a finding: another exception escapes, and a crash or a
// sanitizer's report stops the program.
namespace fuzzing {

enum class SettingsEntry { SettingsFile, LogText, Png, Jpeg, Gif, Tiff, Exr };

// The entry a corpus folder is for, by the folder's name: "settings_file", "log_text", "png", "jpeg",
// "gif", "tiff", "exr".
std::optional<SettingsEntry> SettingsEntryNamed(std::string_view name);

void Feed(SettingsEntry entry, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
