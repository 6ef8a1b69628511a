#include "tool/io/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "tool/io/Errors.h"

namespace zavrine::tool {

namespace {

namespace fs = std::filesystem;

// What a signal that ends the process must remove: the temporary being written, and a
// file this write created where none was (through a link to a name that did not exist
// yet). Plain arrays, read by the handler, which may only make async-signal-safe calls.
char gTemporary[PATH_MAX];
char gCreated[PATH_MAX];
volatile std::sig_atomic_t gArmed = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveAndReraise(int signal) {
  if (gArmed != 0) {
    if (gTemporary[0] != '\0') ::unlink(gTemporary);
    if (gCreated[0] != '\0') ::unlink(gCreated);
  }
  // The default action, so the process ends as the signal says (status 128 + signal).
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

// Installs the handler once, for the signals whose action is still the default: one the
// caller ignores (nohup) stays ignored.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kEndingSignals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveAndReraise;
      ::sigemptyset(&action.sa_mask);
      for (const int other : kEndingSignals) ::sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

// A write past the process's file size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default
// ends the process with the temporary left behind: ignored, the write fails with EFBIG
// instead, and is cleaned up and reported as any failed write. A handler the caller set
// stays.
void FailWritesPastTheSizeLimit() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler != SIG_DFL)
    return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Holds the ending signals off for its lifetime, so that the handler never sees the
// names half set, nor a temporary already renamed into place.
class TSignalsHeld {
 public:
  TSignalsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : kEndingSignals) ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &FPrevious);
  }
  ~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t FPrevious;
};

void Copy(char (&to)[PATH_MAX], const std::string& from) {
  const std::size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

void Arm(const std::string& temporary, const std::string& created) {
  InstallHandlers();
  TSignalsHeld held;
  Copy(gTemporary, temporary);
  Copy(gCreated, created);
  gArmed = 1;
}

void Disarm() {
  TSignalsHeld held;
  gArmed = 0;
  gTemporary[0] = gCreated[0] = '\0';
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw RunError("cannot write " + path + ": " + why);
}
[[noreturn]] void FailErrno(const std::string& path, int error) { Fail(path, std::strerror(error)); }

// Runs the writer on `file`, flushes and closes it; false with `error` set, always with a
// cause, where any of that fails.
bool WriteAndClose(std::FILE* file, const TFileWriter& write, std::string& error) {
  errno = 0;
  bool ok = write(file, error);
  if (!ok && error.empty()) error = std::strerror(errno != 0 ? errno : EIO);
  if (ok && std::fflush(file) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  return ok;
}

// Writes through `descriptor` where it stands, into what is already there (a device, a
// pipe, a stream). The descriptor stays the caller's; the write goes through a copy.
void WriteStraight(const std::string& path, int descriptor, const TFileWriter& write) {
  const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) FailErrno(path, errno);
  std::FILE* file = ::fdopen(copy, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(copy);
    FailErrno(path, error);
  }
  std::string error;
  if (!WriteAndClose(file, write, error)) Fail(path, error);
}

// Whether `folder` (resolved) holds the descriptors of this process: /proc/PID/fd, or
// /proc/PID/task/TID/fd, where /proc/self/fd and /proc/thread-self/fd lead.
bool IsOwnDescriptorFolder(const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (folder == own + "/fd") return true;
  const std::string task = own + "/task/";
  if (!folder.starts_with(task) || !folder.ends_with("/fd")) return false;
  const std::string tid = folder.substr(task.size(), folder.size() - task.size() - 3);
  return !tid.empty() && std::all_of(tid.begin(), tid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptor of this process that `path` names, if it names one: /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a link that leads to one of them. Opening
// such a name would open the file again, from its start and without its append mode,
// and renaming over it would replace the file the shell handed the stream.
std::optional<int> OwnDescriptor(const std::string& path) {
  if (path == kStandardOutputPath) return STDOUT_FILENO;
  fs::path name = path;
  for (int hops = 0; hops < 40; ++hops) {
    char folder[PATH_MAX];
    const fs::path parent = name.has_parent_path() ? name.parent_path() : fs::path(".");
    if (::realpath(parent.c_str(), folder) == nullptr) return std::nullopt;
    const std::string last = name.filename().string();
    if (IsOwnDescriptorFolder(folder) && !last.empty() && last.size() <= 9 &&
        std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::stoi(last);
    struct stat link {};
    if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
    std::error_code error;
    const fs::path next = fs::read_symlink(name, error);
    if (error) return std::nullopt;
    name = next.is_absolute() ? next : fs::path(folder) / next;
  }
  return std::nullopt;
}

// 0 where `descriptor` is open for writing, else why not.
int WritableDescriptor(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags == -1) return errno;
  return (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
}

// An unnamed file for the new content, in `folder` if it can hold one (so that a full
// disk shows before the old content is touched), else in the folder for temporaries.
// It has no name to leave behind, whatever ends the process; -1 with errno set where
// none can be made.
int UnnamedTemporary(const fs::path& folder) {
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path places[] = {folder, tmpdir != nullptr && tmpdir[0] == '/' ? fs::path(tmpdir) : fs::path("/tmp")};
  int first = 0;
  for (const fs::path& place : places) {
    int descriptor = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
      // A file system without unnamed files: a named one, its name removed at once, with
      // the ending signals held between.
      TSignalsHeld held;
      std::string name = (place / ".zvb-XXXXXX").string();
      descriptor = ::mkostemp(name.data(), O_CLOEXEC);
      if (descriptor >= 0) ::unlink(name.c_str());
    }
    if (descriptor >= 0) return descriptor;
    if (first == 0) first = errno;
  }
  errno = first;
  return -1;
}

// Reserves the room `size` bytes of content take in `descriptor`'s file, its content and
// size unchanged; 0, or why the room is not there. A file system that reserves nothing
// ahead must have the free space for it.
int Reserve(int descriptor, off_t size) {
  if (size == 0) return 0;
  int result = 0;
  do result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, size);
  while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat st {};
  struct statvfs disk {};
  if (::fstat(descriptor, &st) != 0 || ::fstatvfs(descriptor, &disk) != 0) return errno;
  const auto held = static_cast<std::uintmax_t>(st.st_blocks) * 512;
  const auto needed = static_cast<std::uintmax_t>(size) > held ? static_cast<std::uintmax_t>(size) - held : 0;
  return static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize < needed ? ENOSPC : 0;
}

// Copies the first `size` bytes of `from` over the start of `to` and cuts `to` there; 0,
// or why that failed.
int CopyOver(int from, int to, off_t size) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t done = 0; done < size;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::pwrite(to, buffer.data() + put, static_cast<std::size_t>(got - put), done + put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      put += n;
    }
    done += got;
  }
  return ::ftruncate(to, size) == 0 ? 0 : errno;
}

// Writes the file open on `descriptor` where it is, so that it keeps its other hard
// links and its owner, and still whole or not at all: the new content goes to an unnamed
// temporary first and is copied over the file only once complete, the room for it
// reserved before the old content is touched, the ending signals held while it is
// copied. Closes `descriptor`.
void WriteThroughCopy(const std::string& path, const fs::path& target, int descriptor, const TFileWriter& write) {
  const auto fail = [&](int scratch, const std::string& why) {
    if (scratch >= 0) ::close(scratch);
    ::close(descriptor);
    Fail(path, why);
  };
  // The mode as it was: reserving room and writing clear the set-ID bits of a process
  // that is not root.
  struct stat before {};
  if (::fstat(descriptor, &before) != 0) fail(-1, std::strerror(errno));
  const int scratch = UnnamedTemporary(target.has_parent_path() ? target.parent_path() : fs::path("."));
  if (scratch < 0) fail(-1, std::strerror(errno));
  const int copy = ::fcntl(scratch, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = copy < 0 ? nullptr : ::fdopen(copy, "wb");
  if (file == nullptr) {
    const int error = errno;
    if (copy >= 0) ::close(copy);
    fail(scratch, std::strerror(error));
  }
  std::string error;
  if (!WriteAndClose(file, write, error)) fail(scratch, error);
  struct stat written {};
  if (::fstat(scratch, &written) != 0) fail(scratch, std::strerror(errno));
  if (const int problem = Reserve(descriptor, written.st_size); problem != 0) fail(scratch, std::strerror(problem));
  {
    TSignalsHeld held;
    if (const int problem = CopyOver(scratch, descriptor, written.st_size); problem != 0)
      fail(scratch, std::strerror(problem));
    // A write by a process without the right to keep them clears the set-ID bits: put
    // them back, as far as this process may.
    struct stat after {};
    if (::fstat(descriptor, &after) == 0 && (after.st_mode & 07777) != (before.st_mode & 07777))
      ::fchmod(descriptor, before.st_mode & 07777);
  }
  ::close(scratch);
  if (::close(descriptor) != 0) Fail(path, std::strerror(errno));
}

// Writes a temporary beside `target` with the given owner and mode, and renames it over
// `target`. Where `replaced` is given, the target must still be that file at the rename;
// where it is not, the target must not exist (nothing is replaced). `created` names a
// file to remove if the write fails (or a signal ends it).
void WriteAndRename(const std::string& path, const fs::path& target, const struct stat* replaced, mode_t mode,
                    const std::string& created, const TFileWriter& write) {
  // A short name, whatever the length of the target's: any legal name can be written.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temporary = (folder / ".zvb-XXXXXX").string();
  int descriptor = -1;
  {
    // From the moment the temporary exists, a signal must find its name.
    TSignalsHeld held;
    descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
      const int error = errno;
      if (!created.empty()) ::unlink(created.c_str());
      Disarm();
      FailErrno(path, error);
    }
    Arm(temporary, created);
  }
  const auto abandon = [&](const std::string& why) {
    ::unlink(temporary.c_str());
    if (!created.empty()) ::unlink(created.c_str());
    Disarm();
    Fail(path, why);
  };
  // mkstemp makes the file private; it gets the owner and mode of what it replaces once
  // written, since a write by a process without the right to set them clears the
  // set-user-ID and set-group-ID bits (and so does a change of owner: owner first).
  const int kept = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = kept < 0 ? nullptr : ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(descriptor);
    if (kept >= 0) ::close(kept);
    abandon(std::strerror(error));
  }
  std::string error;
  if (!WriteAndClose(file, write, error)) {
    ::close(kept);
    abandon(error);
  }
  if ((replaced != nullptr && ::fchown(kept, replaced->st_uid, replaced->st_gid) != 0) || ::fchmod(kept, mode) != 0) {
    const int problem = errno;
    ::close(kept);
    abandon(std::strerror(problem));
  }
  ::close(kept);

  TSignalsHeld held;
  if (replaced != nullptr) {
    // The name must still lead to the file that was opened: nothing swapped in between.
    struct stat now {};
    if (::stat(target.c_str(), &now) != 0 || now.st_dev != replaced->st_dev || now.st_ino != replaced->st_ino)
      abandon("the file was replaced by another while being written");
    if (::rename(temporary.c_str(), target.c_str()) != 0) abandon(std::strerror(errno));
  } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without the flag: a second hard link is refused where a name exists.
    if ((errno != EINVAL && errno != ENOSYS) || ::link(temporary.c_str(), target.c_str()) != 0)
      abandon(std::strerror(errno));
    ::unlink(temporary.c_str());
  }
  Disarm();
}

// Whether this process may give a file the group `group`.
bool MayGiveGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) != groups.begin() + std::max(got, 0);
}

// Symbolic links the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// Where the chain of symbolic links that starts at `path` ends: the first name on it that
// is no link, or that does not exist (the file an open with O_CREAT makes). A link's
// target is read relative to the link's folder, as the kernel reads it. 0, or why the
// chain cannot be followed to its end (ELOOP: a loop, or more links than the kernel
// follows).
int LinkChainEnd(const fs::path& path, fs::path& end) {
  end = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(end.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hops == kMaxLinks) break;
    std::error_code error;
    const fs::path next = fs::read_symlink(end, error);
    if (error) return error.value();
    end = next.is_absolute() ? next : end.parent_path() / next;
  }
  return ELOOP;
}

// 0 where a new file can be made as `name`, as far as its folder tells: the folder exists
// (and was not removed while this process works in it), is a folder, and this process
// may make a file in it; else why not.
int NewFileProblem(const fs::path& name) {
  const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // A removed folder (a working folder deleted under the process) takes no new file.
  if (st.st_nlink == 0) return ENOENT;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The name a message gives the file at `path`.
std::string Shown(const std::string& path) { return path == kStandardOutputPath ? "standard output" : path; }

}  // namespace

bool NamesStandardOutput(const std::string& path) { return OwnDescriptor(path) == STDOUT_FILENO; }

std::string OutputPathProblem(const std::string& path) {
  const auto problem = [&](const std::string& why) { return "cannot write " + Shown(path) + ": " + why; };
  if (const std::optional<int> stream = OwnDescriptor(path)) {
    const int error = WritableDescriptor(*stream);
    return error == 0 ? std::string() : problem(std::strerror(error));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return problem("it is a folder");
    if (::access(path.c_str(), W_OK) != 0) return problem(std::strerror(errno));
    // A file the shell opened for this process's output would be written twice over, the
    // stream's text on the new content: the stream's own name writes it.
    for (const auto& [descriptor, stream] : {std::pair(1, "standard output"), std::pair(2, "standard error")}) {
      struct stat open {};
      if (S_ISREG(st.st_mode) && ::fstat(descriptor, &open) == 0 && open.st_dev == st.st_dev &&
          open.st_ino == st.st_ino)
        return problem(std::string("it is the file ") + stream + " goes to (name " +
                       (descriptor == 1 ? "/dev/stdout" : "/dev/stderr") + " to write there)");
    }
    // A file that can be written is written: renamed over where its folder takes a new
    // file, copied over where it stands where it does not.
    return {};
  }
  if (errno != ENOENT) return problem(std::strerror(errno));
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0) {
    // A link to a name to be made: the write makes the name the links lead to, in that
    // name's folder.
    fs::path target;
    if (const int error = LinkChainEnd(path, target); error != 0) return problem(std::strerror(error));
    if (const int error = NewFileProblem(target); error != 0)
      return problem(std::string(std::strerror(error)) + " (it is a link to " + target.string() + ")");
    return {};
  }
  if (const int error = NewFileProblem(path); error != 0) return problem(std::strerror(error));
  return {};
}

bool SameOutputFile(const std::string& a, const std::string& b) {
  // Two streams are each written where they stand: neither replaces the other.
  if (OwnDescriptor(a) && OwnDescriptor(b)) return false;
  struct stat sa {
  }, sb{};
  const bool aExists = ::stat(a.c_str(), &sa) == 0, bExists = ::stat(b.c_str(), &sb) == 0;
  if (aExists && bExists) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists != bExists) return false;
  // Neither exists yet: the names they would be made under, links followed (as far as
  // they can be). Without a working folder (it was removed) a relative name stays as it
  // is: it leads to no file another name could.
  const auto made = [](const std::string& path) {
    fs::path end;
    LinkChainEnd(path, end);
    std::error_code error;
    const fs::path absolute = fs::absolute(end, error);
    if (error) return end.lexically_normal();
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute : canonical).lexically_normal();
  };
  return made(a) == made(b);
}

void WithEndingSignalsHeld(const std::function<void()>& start) {
  TSignalsHeld held;
  start();
}

void WriteOutputFile(const std::string& path, const TFileWriter& write) {
  FailWritesPastTheSizeLimit();
  if (const std::optional<int> stream = OwnDescriptor(path)) {
    if (const int error = WritableDescriptor(*stream); error != 0) FailErrno(Shown(path), error);
    // What the tool printed before comes first.
    std::cout.flush();
    std::fflush(nullptr);
    return WriteStraight(Shown(path), *stream, write);
  }
  // The kernel follows any symbolic link on the way, with its protections (a link in a
  // sticky folder that belongs to someone else is not followed).
  int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  std::string created;
  if (descriptor < 0 && errno == ENOENT) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
      // Nothing by that name: a new file, renamed into place only if none has appeared.
      WriteAndRename(path, path, nullptr, NewFileMode(), {}, write);
      return;
    }
    // A link to a name that does not exist yet: the kernel creates its target, which is
    // this write's to remove if it fails, from the moment it exists.
    TSignalsHeld held;
    descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0 && errno == EEXIST)
      descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT, 0666);
    char made[PATH_MAX];
    if (descriptor >= 0 && ::realpath(path.c_str(), made) != nullptr) {
      created = made;
      Arm({}, created);
    }
  }
  if (descriptor < 0) FailErrno(path, errno);
  // Failing from here on removes what this write created.
  const auto fail = [&](int error) {
    ::close(descriptor);
    if (!created.empty()) ::unlink(created.c_str());
    Disarm();
    FailErrno(path, error);
  };

  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0) fail(errno);
  // A device or a pipe is written straight and stays what it is.
  if (!S_ISREG(opened.st_mode)) {
    try {
      WriteStraight(path, descriptor, write);
    } catch (...) {
      ::close(descriptor);
      throw;
    }
    ::close(descriptor);
    return;
  }

  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    // A path longer than the system resolves: the file is there, so it is written where
    // it stands.
    if (errno == ENAMETOOLONG) return WriteThroughCopy(path, path, descriptor, write);
    fail(errno);
  }
  // A file with other names (hard links), or an owner that this process cannot give a
  // new file, can only keep them if it is written where it is; so can a file in a
  // folder that takes no new file.
  const bool canOwn = ::geteuid() == 0 || (opened.st_uid == ::geteuid() && MayGiveGroup(opened.st_gid));
  const bool canRename = ::access(fs::path(resolved).parent_path().c_str(), W_OK | X_OK) == 0;
  if (opened.st_nlink > 1 || !canOwn || !canRename) return WriteThroughCopy(path, resolved, descriptor, write);
  ::close(descriptor);
  WriteAndRename(path, resolved, &opened, opened.st_mode & 07777, created, write);
}

}  // namespace zavrine::tool
