// The one reader of every input file: regular files only, opened without waiting, and never
// more than the caller's limit.
#include "host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/quoted.h"

namespace host {

namespace {

constexpr std::size_t kChunk = 1 << 16;

bool refuse(std::string& text, std::string& reason, std::string why) {
  text.clear();
  text.shrink_to_fit();
  reason = std::move(why);
  return false;
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

}  // namespace

std::string sizeText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool readInputFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& reason, bool* missing) {
  text.clear();
  if (missing != nullptr) *missing = false;
  // Without waiting: a FIFO opens at once (and is then refused) instead of waiting for a
  // writer; no terminal becomes ours.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    return refuse(text, reason, std::strerror(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return refuse(text, reason, std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return refuse(text, reason, kindOf(st.st_mode));
  }
  std::string tooLarge = "larger than " + sizeText(limit);
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
    close(fd);
    return refuse(text, reason, tooLarge);
  }
  text.reserve(static_cast<std::size_t>(st.st_size));
  // Read to the end, which may lie beyond the size fstat gave (a file still growing), but
  // never more than one byte past the limit.
  char chunk[kChunk];
  for (;;) {
    std::size_t want = std::min(kChunk, limit + 1 - text.size());
    ssize_t n = read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      return refuse(text, reason, std::strerror(error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      close(fd);
      return refuse(text, reason, tooLarge);
    }
  }
  close(fd);
  return true;
}

std::string readError(std::string_view what, std::string_view path, std::string_view reason) {
  std::string out = "cannot read ";
  if (!what.empty()) out.append(what).append(" ");
  return out + quoted(path) + ": " + std::string(reason);
}

}  // namespace host
