// The one writer of the headless side's files: temporary file and rename for what can be
// replaced, writing in place for devices and FIFOs, and no temporary file left behind.
#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#ifndef __EMSCRIPTEN__
#include <sys/random.h>
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/quoted.h"

namespace host {

namespace {

// How many symbolic links a path may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;
constexpr size_t kBufferSize = 1 << 16;
// Of the target's name, the temporary file's name keeps at most this much.
constexpr size_t kTempNameKept = 100;

// --- temporary files and signals ---

// The temporary files being written, in a fixed table that the signal handler can read
// without taking a lock or allocating.
constexpr int kSlots = 16;
struct TempSlot {
  std::atomic<bool> live{false};
  char path[PATH_MAX];
};
TempSlot gSlots[kSlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

extern "C" void removeTempsAndStop(int signal) {
  // Only async-signal-safe calls: unlink, then the signal again with its default action
  // (installed with SA_RESETHAND), delivered as the handler returns.
  for (TempSlot& slot : gSlots) {
    if (slot.live.load()) unlink(slot.path);
  }
  raise(signal);
}

// The cleanup signals held back for a scope, so that a temporary file is never made or
// renamed without the table knowing.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

int registerTemp(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    TempSlot& slot = gSlots[i];
    if (slot.live.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.live.store(true);
    return i;
  }
  return -1;
}

void unregisterTemp(int& slot) {
  if (slot >= 0) gSlots[slot].live.store(false);
  slot = -1;
}

// --- paths ---

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool realFolder(const std::string& folder, std::string& out) {
  char buffer[PATH_MAX];
  if (realpath(folder.c_str(), buffer) == nullptr) return false;
  out = buffer;
  return true;
}

// A path in /proc (such as /proc/self/fd/1, where /dev/stdout leads) names an open
// descriptor or a kernel file: it is written as it stands, whatever it leads to.
bool inProc(const std::string& path) {
  std::string folder;
  if (!realFolder(folderOf(path), folder)) return false;
  return folder == "/proc" || folder.rfind("/proc/", 0) == 0;
}

// The number N of a path that names one of our own descriptors (/proc/self/fd/N, reached
// from /dev/stdout or /dev/fd/N); -1 for any other path.
int ownDescriptor(const std::string& path) {
  std::string folder, name = nameOf(path);
  if (!realFolder(folderOf(path), folder)) return -1;
  if (folder != "/proc/" + std::to_string(getpid()) + "/fd") return -1;
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoi(name);
}

// One of our descriptors that was opened for reading only (standard output closed and
// reopened on a file to be read, say): writing to it can only fail.
bool readOnlyDescriptor(int fd) {
  if (fd < 0) return false;
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

bool failWith(int error, std::string& reason) {
  reason = std::strerror(error);
  return false;
}

void takeIdentity(const struct stat& st, OutputTarget& target) {
  target.exists = true;
  target.device = st.st_dev;
  target.inode = st.st_ino;
  target.mode = st.st_mode;
  target.owner = st.st_uid;
  target.group = st.st_gid;
}

// The output where nothing is yet: its folder must be there.
bool resolveNew(const std::string& path, OutputTarget& target, std::string& reason) {
  std::string folder;
  if (!realFolder(folderOf(path), folder)) return failWith(errno, reason);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return failWith(errno, reason);
  if (!S_ISDIR(st.st_mode)) return failWith(ENOTDIR, reason);
  target.path = path;
  target.normalised = (folder == "/" ? "" : folder) + "/" + nameOf(path);
  return true;
}

// The umask, read without changing it for more than a moment.
mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

int openRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The temporary file's name beside `target`: ".NAME.XXXXXX", its tail left for mkostemp or
// randomName to fill. "" when it would be too long.
std::string tempPattern(const OutputTarget& target) {
  std::string name = nameOf(target.path).substr(0, kTempNameKept);
  std::string folder = folderOf(target.path);
  std::string temp = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
  return temp.size() < PATH_MAX ? temp : "";
}

// Fills the pattern's XXXXXX with letters and digits no other call has given.
void randomName(std::string& pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
#ifdef __EMSCRIPTEN__
  const bool drawn = false;  // only unnamed files are named so, and node has none
#else
  const bool drawn = getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == sizeof bytes;
#endif
  if (!drawn) {
    static std::atomic<unsigned> counter{0};
    unsigned n = counter++ ^ static_cast<unsigned>(getpid()) * 2654435761u;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(n >>= 5);
  }
  for (size_t i = 0; i < 6; ++i) pattern[pattern.size() - 6 + i] = kLetters[bytes[i] % 62];
}

// Whether an unnamed file can be given a name later: through /proc/self/fd, which linkat
// follows for anyone (AT_EMPTY_PATH would need a capability). QUASTRELL_NAMED_TEMPORARY_FILES
// in the environment asks for the named files of file systems that have no unnamed ones,
// so that tests reach that scheme on any file system.
bool canNameUnnamedFiles() {
#ifdef __EMSCRIPTEN__
  return false;  // node's file system, through emscripten, has no unnamed files
#else
  static const bool procMounted = access("/proc/self/fd", X_OK) == 0;
  return procMounted && std::getenv("QUASTRELL_NAMED_TEMPORARY_FILES") == nullptr;
#endif
}

// The mode (and owner) the finished file is to have.
void setModeFor(int fd, const OutputTarget& target) {
  if (target.exists) {
    // As the owner of the file it replaces where allowed; the mode after, since a change of
    // owner clears the set-user-ID bits.
    if (fchown(fd, target.owner, target.group) != 0) {
      // Not permitted (another user's file, a group we are not in): it stays ours.
    }
    fchmod(fd, target.mode & 07777);
  } else {
    fchmod(fd, 0666 & ~currentUmask());
  }
}

// Extended attributes of the file being replaced (ACLs, a user's tags) go to the new one
// where we may set them; those we may not (another's security labels) stay behind.
void copyAttributes(const std::string& from, int fd) {
#ifdef __EMSCRIPTEN__
  (void)from;
  (void)fd;  // node's file system has no attributes to copy
#else
  ssize_t size = llistxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<size_t>(size), '\0');
  size = llistxattr(from.c_str(), names.data(), names.size());
  if (size <= 0) return;
  names.resize(static_cast<size_t>(size));
  std::string value;
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    ssize_t n = lgetxattr(from.c_str(), name, nullptr, 0);
    if (n < 0) continue;
    value.resize(static_cast<size_t>(n));
    n = lgetxattr(from.c_str(), name, value.data(), value.size());
    if (n >= 0) fsetxattr(fd, name, value.data(), static_cast<size_t>(n), 0);
  }
#endif
}

// A temporary file beside `target` for the output, with the mode (and owner) the finished
// file is to have. Where the file system allows, an unnamed one (O_TMPFILE), which nothing,
// not even SIGKILL, can leave behind: `temp` is then "" and commit names it. Otherwise a
// named one, registered for the signal handler. -1 with errno on failure.
int makeTemp(const OutputTarget& target, std::string& temp, int& slot) {
  temp = tempPattern(target);
  if (temp.empty()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = -1;
  if (canNameUnnamedFiles()) {
    std::string folder = folderOf(target.path);
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // A file system without unnamed files says so in one of these ways; any other error
    // (no permission, say) is the folder's, and a named file would meet it too.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  if (fd >= 0) {
    temp.clear();
  } else {
    SignalsHeld held;
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    slot = registerTemp(temp);
    if (slot < 0) {
      close(fd);
      unlink(temp.c_str());
      errno = EMFILE;
      return -1;
    }
  }
  setModeFor(fd, target);
  if (target.exists) copyAttributes(target.path, fd);
  return fd;
}

// Gives the unnamed file `fd` a temporary name beside `target` (then renamed into place),
// registered for the signal handler. False with errno.
bool nameUnnamed(int fd, const std::string& target, std::string& temp, int& slot) {
  OutputTarget t;
  t.path = target;
  std::string pattern = tempPattern(t);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    temp = pattern;
    randomName(temp);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      slot = registerTemp(temp);
      if (slot >= 0) return true;
      unlink(temp.c_str());
      errno = EMFILE;
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A symbolic link that the kernel would not follow for us (fs.protected_symlinks): in a
// sticky folder that anyone may write to (/tmp), a link that is neither ours nor the
// folder's owner's. Another user could have planted it there to make us overwrite our own
// files; following links ourselves must not get round that rule.
bool protectedLink(const std::string& link, const struct stat& st) {
  struct stat folder;
  if (stat(folderOf(link).c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && st.st_uid != geteuid() && st.st_uid != folder.st_uid;
}

// Whether the rename will replace the existing file: in a sticky folder only its owner, the
// folder's owner or a privileged user may remove or replace a file.
bool mayReplace(const OutputTarget& target, std::string& reason) {
  struct stat folder;
  if (!target.exists || target.direct || stat(folderOf(target.path).c_str(), &folder) != 0)
    return true;
  uid_t me = geteuid();
  if ((folder.st_mode & S_ISVTX) == 0 || me == 0 || target.owner == me || folder.st_uid == me)
    return true;
  reason = std::string(std::strerror(EPERM)) + " (another user's file in a sticky folder)";
  return false;
}

}  // namespace

bool resolveOutput(const std::string& path, OutputTarget& target, std::string& reason) {
  target = OutputTarget{};
  if (path.empty()) return failWith(ENOENT, reason);
  if (path.back() == '/') return failWith(EISDIR, reason);
  std::string p = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      int error = errno;
      if (error != ENOENT) return failWith(error, reason);
      // A descriptor that is not open (/dev/stdout when standard output is closed).
      if (inProc(p)) return failWith(EBADF, reason);
      return resolveNew(p, target, reason);
    }
    if (S_ISDIR(st.st_mode)) return failWith(EISDIR, reason);
    if ((S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) && inProc(p)) {
      if (stat(p.c_str(), &st) != 0) return failWith(errno, reason);
      if (S_ISDIR(st.st_mode)) return failWith(EISDIR, reason);
      target.direct = true;
      target.path = p;
      takeIdentity(st, target);
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (links >= kMaxLinks) return failWith(ELOOP, reason);
      if (protectedLink(p, st)) {
        reason = std::string(std::strerror(EACCES)) +
                 " (another user's symbolic link in a sticky folder, not followed)";
        return false;
      }
      char buffer[PATH_MAX];
      ssize_t n = readlink(p.c_str(), buffer, sizeof buffer);
      if (n < 0) return failWith(errno, reason);
      if (static_cast<size_t>(n) >= sizeof buffer) return failWith(ENAMETOOLONG, reason);
      std::string link(buffer, static_cast<size_t>(n));
      p = link.front() == '/' ? link : folderOf(p) + "/" + link;
      if (p.back() == '/') return failWith(EISDIR, reason);
      continue;
    }
    target.direct = !S_ISREG(st.st_mode);
    target.path = p;
    takeIdentity(st, target);
    return true;
  }
}

bool checkOutput(const std::string& path, std::string& reason) {
  OutputTarget target;
  if (!resolveOutput(path, target, reason)) return false;
  if (target.exists && access(target.path.c_str(), W_OK) != 0) return failWith(errno, reason);
  if (target.direct) return !readOnlyDescriptor(ownDescriptor(target.path)) || failWith(EBADF, reason);
  if (!mayReplace(target, reason)) return false;
  std::string temp;
  int slot = -1;
  int fd = makeTemp(target, temp, slot);
  if (fd < 0) return failWith(errno, reason);
  SignalsHeld held;
  close(fd);
  if (!temp.empty()) unlink(temp.c_str());
  unregisterTemp(slot);
  return true;
}

std::string writeError(std::string_view what, std::string_view path, std::string_view reason) {
  std::string out = "cannot write ";
  if (!what.empty()) out.append(what).append(" ");
  return out + host::quoted(path) + ": " + std::string(reason);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, std::string& reason) {
  abandon();
  error_ = 0;
  OutputTarget target;
  if (!resolveOutput(path, target, reason)) return false;
  if (target.exists && access(target.path.c_str(), W_OK) != 0) return failWith(errno, reason);
  if (!mayReplace(target, reason)) return false;
  target_ = target.path;
  direct_ = target.direct;
  if (int own = direct_ ? ownDescriptor(target.path) : -1; own >= 0) {
    // One of our own descriptors (standard output): written as the one who opened it set
    // it up, at its offset, appending if it appends.
    if (readOnlyDescriptor(own)) return failWith(EBADF, reason);
    fd_ = fcntl(own, F_DUPFD_CLOEXEC, 0);
  } else if (direct_) {
    // Any other descriptor of /proc that is a regular file is added to, never cut short.
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (S_ISREG(target.mode) ? O_APPEND : 0);
    fd_ = openRetrying(target.path.c_str(), flags);
  } else {
    fd_ = makeTemp(target, temp_, slot_);
  }
  if (fd_ < 0) return failWith(errno, reason);
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::fail(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

bool OutputFile::flushBuffer() {
  if (buffer_.empty() || error_ != 0) {
    buffer_.clear();
    return error_ == 0;
  }
  bool ok = writeAll(fd_, buffer_.data(), buffer_.size());
  int error = errno;
  buffer_.clear();
  return ok || fail(error);
}

bool OutputFile::write(std::string_view bytes) {
  if (!isOpen()) return fail(EBADF);
  if (error_ != 0) return false;
  if (buffer_.size() + bytes.size() > kBufferSize && !flushBuffer()) return false;
  if (bytes.size() >= kBufferSize) {
    return writeAll(fd_, bytes.data(), bytes.size()) || fail(errno);
  }
  buffer_.append(bytes);
  return true;
}

bool OutputFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (!seekable()) return fail(ESPIPE);
  if (!flushBuffer()) return false;
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool OutputFile::commit(std::string& reason) {
  if (!isOpen()) return failWith(EBADF, reason);
  flushBuffer();
  if (error_ == 0 && !direct_ && fsync(fd_) != 0) fail(errno);
  {
    // The temporary file's name, made now for an unnamed one, and the rename are never
    // behind the signal handler's table.
    SignalsHeld held;
    if (error_ == 0 && !direct_ && temp_.empty() && !nameUnnamed(fd_, target_, temp_, slot_))
      fail(errno);
    if (close(fd_) != 0) fail(errno);  // a late error of a network file system, say
    fd_ = -1;
    if (error_ == 0 && !direct_) {
      if (rename(temp_.c_str(), target_.c_str()) == 0) {
        unregisterTemp(slot_);
      } else {
        fail(errno);
      }
    }
  }
  if (error_ != 0) {
    int error = error_;
    abandon();
    return failWith(error, reason);
  }
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (slot_ >= 0) {
    SignalsHeld held;
    unlink(temp_.c_str());
    unregisterTemp(slot_);
  }
  temp_.clear();
  buffer_.clear();
}

bool writeWholeFile(const std::string& path, std::string_view contents, std::string& reason) {
  OutputFile file;
  if (!file.open(path, reason)) return false;
  file.write(contents);
  return file.commit(reason);
}

void removeTemporaryFilesOnSignals() {
  for (int s : kCleanupSignals) {
    struct sigaction old;
    // Ignored (nohup), or handled already (the window's SDL ends its run on SIGTERM, and
    // writes its files whole): left as it is.
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removeTempsAndStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // the high bit of the flags
    sigaction(s, &action, nullptr);
  }
}

}  // namespace host
