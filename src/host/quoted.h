// User input quoted for an error line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Error lines show at most this many characters of any one piece of input.
inline constexpr std::size_t kQuotedLength = 200;

// `s` in single quotes for an error message: every byte that is not printable ASCII written
// as \xNN, so that the line stays one plain line on any terminal, and cut with "..." once
// the quoted text would pass kQuotedLength characters.
std::string quoted(std::string_view s);

}  // namespace host
