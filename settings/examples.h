#pragma once

#include <span>
#include <string>
#include <string_view>

namespace settings {

// The settings files shipped in examples/, compiled in, so that the window, the command line and the
// Python module open them wherever the program is installed, with no folder to find at run time.
struct Example {
  std::string_view name;  // the file's name without ".toml": "pond", "water-tile"
  std::string_view text;  // the settings file, byte for byte
};

// Every example, in the order of their names.
std::span<const Example> Examples();

// The example called `name` ("rain", or "rain.toml"), or nothing.
const Example* FindExample(std::string_view name);

// The name as a menu shows it: "water-tile" is "Water Tile".
std::string ExampleTitle(std::string_view name);

}  // namespace settings
