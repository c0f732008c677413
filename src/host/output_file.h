// Every file the headless side writes (screen shots, the WAV, the trace) goes through
// OutputFile, so that a run never harms what a path names:
// - a regular file, or a path where nothing is yet, is written to a temporary file of its
//   own in the same folder, flushed to the disk and renamed into place: a reader finds the
//   old file or the new one, never a part. A replaced file keeps its mode (and its owner
//   where that is allowed); a new one gets the mode the umask leaves.
// - a symbolic link is followed, and the file it leads to is replaced so; the link stays.
// - anything else (a character device such as /dev/null, a FIFO, an open descriptor named
//   through /dev/stdout or /proc) is written as it stands, never renamed or removed.
// A temporary file goes away when writing fails, when the output is dropped unfinished, and
// when a signal stops the program (see removeTemporaryFilesOnSignals).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Where an output path leads.
struct OutputTarget {
  bool direct = false;  // written as it stands: a device, a FIFO, a descriptor
  std::string path;     // what is opened or replaced, symbolic links followed
  bool exists = false;
  dev_t device = 0;  // device and inode, when it exists
  ino_t inode = 0;
  mode_t mode = 0;  // type and permissions, when it exists
  uid_t owner = 0;
  gid_t group = 0;
  std::string normalised;  // for a file still to be made: its folder's real path and its name
};

// Follows `path` to what writing it would write; false with `reason` when it cannot be
// written that way (a folder, a folder that is missing, a loop of links).
bool resolveOutput(const std::string& path, OutputTarget& target, std::string& reason);

// Checks that `path` can be written as OutputFile writes it, leaving nothing behind: the
// permission to write a device, a FIFO or an existing file, and for a file to be replaced
// or made, that a temporary file can be made beside it. False with `reason`.
bool checkOutput(const std::string& path, std::string& reason);

// "cannot write <what> '<path>': <reason>" ("cannot write '<path>': ..." without `what`).
std::string writeError(std::string_view what, std::string_view path, std::string_view reason);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished output is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` as the rules above say; false with `reason`. A FIFO opens once a reader
  // has opened its end.
  bool open(const std::string& path, std::string& reason);
  bool isOpen() const { return fd_ >= 0; }
  // Buffered; false once a write has failed (commit then says why).
  bool write(std::string_view bytes);
  // A temporary file, whose bytes can be written again with writeAt; a device or a FIFO
  // takes bytes only as they come.
  bool seekable() const { return isOpen() && !direct_; }
  // Writes `bytes` at `offset` from the start; only when seekable().
  bool writeAt(std::uint64_t offset, std::string_view bytes);
  // Everything written, flushed and synced, then renamed into place (or, written as it
  // stands, closed). False with `reason`; the temporary file is then gone.
  bool commit(std::string& reason);
  // Closes and removes the temporary file; a direct output is only closed.
  void abandon();

 private:
  bool flushBuffer();
  bool fail(int error);

  int fd_ = -1;
  bool direct_ = false;
  std::string target_, temp_;
  int slot_ = -1;  // the temporary file's place in the table the signal handler reads
  std::string buffer_;
  int error_ = 0;  // the first errno met writing
};

// Writes `contents` to `path` whole or not at all (as OutputFile does); false with `reason`.
bool writeWholeFile(const std::string& path, std::string_view contents, std::string& reason);

// From now on SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGQUIT first remove every temporary
// file that is being written, then end the program as they would have. A signal that is
// ignored stays ignored, and one that already has a handler keeps it.
void removeTemporaryFilesOnSignals();

}  // namespace host
