#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace settings {

// How deep a TOML text nests, found without parsing it. The TOML parser recurses once for every part of a
// dotted key or table header ("a.b.c = 1", "[a.b.c]"), so a crafted key of some hundred thousand parts
// overflows the stack before any limit of the parser's own applies; this scan looks first, in constant stack.
//
// The depth of a value is the number of names on its path, every array it sits in counting as one more:
// under "[wave1]", "center_x = 1" is 2 deep; "x = [[1]]" is 3 deep; "w = { a.b = 1 }" is 3 deep.
//
// Gives the byte offset in `content` of the first name or bracket that reaches deeper than `deepest`, or
// nothing when none does. Text that is not TOML is scanned as the parser would read it up to the first
// fault; what follows a fault is scanned as well as it can be, and never makes the scan recurse deeper.
std::optional<std::size_t> FirstTooDeep(std::string_view content, int deepest);

}  // namespace settings
