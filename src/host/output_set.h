// The files a program is to write, checked together before anything runs: each can be
// written, no two are one file, and none is a file the program reads (a key file, a replay,
// the settings), by identity: a hard link or a symbolic link to a file is that file.
#pragma once

#include <map>
#include <string>

namespace host {

class OutputSet {
 public:
  // A file no output may be, named so in errors ("the key file 'k.keys'"). A path where
  // nothing is yet counts by its folder's real path and its name (the settings file that is
  // still to be made, say).
  void reserve(const std::string& path, const std::string& named);
  // An open descriptor (standard output) that no output may be, unless it is a device.
  void reserveDescriptor(int fd, const std::string& named);
  // An output: `what` names it in a write error ("trace"), `named` in a clash ("--trace
  // 't.tsv'"). False with a one-line `error` when it cannot be written or is a file already
  // named. A character device may be named more than once: each write goes out as it comes.
  bool add(const std::string& what, const std::string& named, const std::string& path,
           std::string& error);

 private:
  std::map<std::string, std::string> taken_;  // identity -> what names it
};

}  // namespace host
