#include "tool/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tool/Options.h"

namespace zavrine::tool {

namespace {

namespace fs = std::filesystem;

// The path a write through `path` reaches: symbolic links followed one by one, the
// last one's target whether or not it exists yet (a shell's `>` creates it too).
fs::path ResolveLinks(const std::string& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    const fs::path next = fs::read_symlink(target, error);
    if (error) throw RunError("cannot write " + path + ": " + error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  throw RunError("cannot write " + path + ": " + std::strerror(ELOOP));
}

bool Finish(std::FILE* file, bool ok, std::string& error) {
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

}  // namespace

void WriteOutputFile(const std::string& path, const TFileWriter& write) {
  const fs::path target = ResolveLinks(path);
  std::string error;

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (file == nullptr) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    bool ok = write(file, error);
    if (!Finish(file, ok, error)) throw RunError("cannot write " + path + ": " + error);
    return;
  }

  // A short name, whatever the length of the target's: any legal name can be written.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temporary = (folder / ".zvb-XXXXXX").string();
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) throw RunError("cannot write " + path + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the mode a new file (or the one it
  // replaces) would have.
  mode_t mode = existing.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(descriptor, mode);
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(descriptor);
    std::remove(temporary.c_str());
    throw RunError("cannot write " + path + ": " + error);
  }
  bool ok = Finish(file, write(file, error), error);
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) {
    std::remove(temporary.c_str());
    throw RunError("cannot write " + path + ": " + error);
  }
}

}  // namespace zavrine::tool
