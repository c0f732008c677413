// Every file a program of ours reads (key scripts, replays, the settings, a saved game) goes
// through readInputFile, so that no path can hold a program up or exhaust its memory:
// - only a regular file is read; a folder, a FIFO (which would wait for a writer), a device
//   (/dev/zero never ends) or a socket is refused, and a link is followed to what it names;
// - it is opened without waiting (O_NONBLOCK), looked at, and only then read;
// - it may hold at most `limit` bytes, which the caller names for its kind of file: a file
//   that is larger, or grows past the limit while it is read, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Reads the regular file `path` whole into `text`; false with a short `reason` ("not a
// regular file", "larger than 16 MiB", the system's error) and `text` empty. `missing`, when
// given, says whether the failure was that nothing is there (ENOENT): for a file that is
// only read once it has been made, that is no error.
bool readInputFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& reason, bool* missing = nullptr);

// A limit as its reason line gives it: "16 MiB", "64 KiB", "100 bytes".
std::string sizeText(std::size_t bytes);

// "cannot read <what> '<path>': <reason>".
std::string readError(std::string_view what, std::string_view path, std::string_view reason);

}  // namespace host
