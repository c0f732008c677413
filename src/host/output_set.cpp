// Outputs checked against each other and against the program's inputs.
#include "host/output_set.h"

#include <sys/stat.h>

#include "host/output_file.h"

namespace host {

namespace {

std::string identityOf(dev_t device, ino_t inode) {
  return "inode " + std::to_string(device) + ":" + std::to_string(inode);
}

// A file by identity: device and inode where it exists, else its normalised path.
std::string identity(const OutputTarget& t) {
  // The prefixes keep the two kinds of key apart in one map. Two missing outputs "a.txt" and
  // "./a.txt" share a folder's real path and a name, so they get the same key.
  if (!t.exists) return "path " + t.normalised;
  return identityOf(t.device, t.inode);
}

}  // namespace

void OutputSet::reserve(const std::string& path, const std::string& named) {
  OutputTarget target;
  std::string reason;
  // stat follows symbolic links, so a link is reserved as the file it leads to. Only when it fails
  // is the path resolved as a file still to be made; if that fails too, nothing is reserved.
  if (struct stat st; stat(path.c_str(), &st) == 0) {
    taken_.emplace(identityOf(st.st_dev, st.st_ino), named);
  } else if (resolveOutput(path, target, reason)) {
    taken_.emplace(identity(target), named);
  }
}

void OutputSet::reserveDescriptor(int fd, const std::string& named) {
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISCHR(st.st_mode))
    taken_.emplace(identityOf(st.st_dev, st.st_ino), named);
}

bool OutputSet::add(const std::string& what, const std::string& named, const std::string& path,
                    std::string& error) {
  std::string reason;
  if (!checkOutput(path, reason)) {
    error = writeError(what, path, reason);
    return false;
  }
  OutputTarget target;
  if (!resolveOutput(path, target, reason)) {
    error = writeError(what, path, reason);
    return false;
  }
  // Returns before the table is touched, so a second output to the same device finds no clash.
  if (target.exists && S_ISCHR(target.mode)) return true;
  // emplace leaves an existing entry alone, so at->second is still the earlier name.
  auto [at, added] = taken_.emplace(identity(target), named);
  if (!added) {
    error = named + " is the same file as " + at->second;
    return false;
  }
  return true;
}

}  // namespace host
