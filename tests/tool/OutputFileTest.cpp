// Files the tool writes: whole or not at all, through links, to devices and pipes, under
// any legal name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "tool/cli/Options.h"
#include "tool/io/OutputFile.h"

namespace zavrine::tool {
namespace {

namespace fs = std::filesystem;

// Makes every fallocate of this process fail with ENOSPC, as on a full disk: a seccomp
// filter, which needs no privilege. Whether it took.
bool RefuseEveryReservation() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSPC & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("zavrine-output-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  static void Write(const fs::path& path, const std::string& text) {
    WriteOutputFile(path.string(), [&](std::FILE* file, std::string&) {
      return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(Dir), {})); }

  fs::path Dir;
};

TEST_F(OutputFile, ReplacesARegularFileWhole) {
  Write(Dir / "a.txt", "first");
  Write(Dir / "a.txt", "second");
  EXPECT_EQ(Read(Dir / "a.txt"), "second");
  EXPECT_EQ(Entries(), 1u);
  // A writer that fails leaves the old file and no temporary.
  EXPECT_THROW(WriteOutputFile((Dir / "a.txt").string(),
                               [](std::FILE*, std::string& error) {
                                 error = "broken";
                                 return false;
                               }),
               RunError);
  EXPECT_EQ(Read(Dir / "a.txt"), "second");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFile, WritesTheTargetOfASymbolicLink) {
  fs::create_directory(Dir / "real");
  Write(Dir / "real" / "target.txt", "old");
  fs::create_symlink("real/target.txt", Dir / "link.txt");
  Write(Dir / "link.txt", "new");
  EXPECT_TRUE(fs::is_symlink(Dir / "link.txt"));
  EXPECT_EQ(Read(Dir / "real" / "target.txt"), "new");
  // A link to a file that does not exist yet creates it.
  fs::create_symlink("real/later.txt", Dir / "dangling.txt");
  Write(Dir / "dangling.txt", "made");
  EXPECT_TRUE(fs::is_symlink(Dir / "dangling.txt"));
  EXPECT_EQ(Read(Dir / "real" / "later.txt"), "made");
}

TEST_F(OutputFile, TakesTheLongestLegalName) {
  const fs::path path = Dir / (std::string(251, 'n') + ".png");
  ASSERT_EQ(path.filename().string().size(), 255u);
  Write(path, "long");
  EXPECT_EQ(Read(path), "long");
  EXPECT_EQ(Entries(), 1u);
}

// A pipe (as a device would be) is written straight and stays what it was.
TEST_F(OutputFile, WritesIntoAPipeWithoutReplacingIt) {
  const fs::path fifo = Dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = Read(fifo); });
  Write(fifo, "through the pipe");
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFile, NewFileGetsTheUsualMode) {
  const mode_t mask = ::umask(022);
  Write(Dir / "mode.txt", "x");
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((Dir / "mode.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A file that is replaced keeps its mode (and owner); one with a second name (a hard link) is written
// where it is, so both names still show the new text.
TEST_F(OutputFile, KeepsModeOwnerAndHardLinks) {
  Write(Dir / "private.txt", "old");
  ASSERT_EQ(::chmod((Dir / "private.txt").c_str(), 0600), 0);
  Write(Dir / "private.txt", "new");
  struct stat st {};
  ASSERT_EQ(::stat((Dir / "private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Write(Dir / "one.txt", "old");
  fs::create_hard_link(Dir / "one.txt", Dir / "two.txt");
  Write(Dir / "one.txt", "new");
  EXPECT_EQ(Read(Dir / "two.txt"), "new");
  EXPECT_EQ(fs::hard_link_count(Dir / "one.txt"), 2u);
  EXPECT_EQ(Entries(), 3u);

  // The set-user-ID and set-group-ID bits too, which a change of owner clears, and a
  // write by a process that is not root: replaced by a new file, or, with another hard
  // link, copied over where it stands.
  for (const char* name : {"private.txt", "one.txt"}) {
    for (const mode_t mode : {mode_t{04755}, mode_t{02755}, mode_t{06755}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(mode));
      ASSERT_EQ(::chmod((Dir / name).c_str(), mode), 0);
      Write(Dir / name, "new");
      ASSERT_EQ(::stat((Dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
    }
  }
  ASSERT_EQ(::chmod((Dir / "private.txt").c_str(), 0600), 0);

  // Root replacing another user's file gives the new one the same owner (only root can
  // give a file away, so only root can set this up).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((Dir / "private.txt").c_str(), 65534, 65534), 0);
    Write(Dir / "private.txt", "theirs");
    ASSERT_EQ(::stat((Dir / "private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(Dir / "private.txt"), "theirs");
  }
}

// A file with other hard links keeps them and its old content until the new content is
// complete: while it is written, and where the writer fails or a signal ends the process
// midway, both names show the old content.
TEST_F(OutputFile, AHardLinkedFileIsReplacedWholeOrNotAtAll) {
  const fs::path one = Dir / "one.txt", two = Dir / "two.txt";
  Write(one, "old content");
  fs::create_hard_link(one, two);
  const auto halfThen = [](const std::function<bool()>& then) {
    return [then](std::FILE* file, std::string&) {
      return std::fputs("half", file) >= 0 && std::fflush(file) == 0 && then();
    };
  };
  std::string seen;
  WriteOutputFile(one.string(), halfThen([&] {
                    seen = Read(one) + "|" + Read(two);
                    return true;
                  }));
  EXPECT_EQ(seen, "old content|old content");
  EXPECT_EQ(Read(two), "half");
  Write(one, "old content");

  EXPECT_THROW(WriteOutputFile(one.string(), halfThen([] { return false; })), RunError);
  EXPECT_EQ(Read(one), "old content");
  EXPECT_EXIT(WriteOutputFile(one.string(), halfThen([] {
                                ::raise(SIGTERM);
                                return true;
                              })),
              ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Read(one), "old content");
  EXPECT_EQ(Read(two), "old content");
  EXPECT_EQ(fs::hard_link_count(one), 2u);
  EXPECT_EQ(Entries(), 2u);
}

// A write past the file size limit (ulimit -f) fails as a full disk does, with the
// system's reason, whatever the way the file is written: it does not end the process by
// SIGXFSZ with a temporary left, and an old file keeps its content.
TEST_F(OutputFile, AFileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
  struct TCase {
    const char* Name;
    bool Old;       // a file to replace
    bool HardLink;  // with a second name, so written through a copy
  };
  const TCase cases[] = {{"ANewName", false, false}, {"ReplacedByRenaming", true, false}, {"HardLinked", true, true}};
  const std::string big(std::size_t{1} << 20, 'x');
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    const fs::path path = Dir / "big.txt";
    if (c.Old) Write(path, "old content");
    if (c.HardLink) fs::create_hard_link(path, Dir / "other.txt");
    const auto writeUnderALimit = [&] {
      std::signal(SIGXFSZ, SIG_DFL);  // as a shell starts the tool
      const rlimit limit{.rlim_cur = 64 * 1024, .rlim_max = RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
      try {
        Write(path, big);
      } catch (const RunError& error) {
        std::fputs(error.what(), stderr);
        std::_Exit(0);
      }
      std::_Exit(1);
    };
    EXPECT_EXIT(writeUnderALimit(), ::testing::ExitedWithCode(0),
                "cannot write .*big.txt: " + std::string(std::strerror(EFBIG)));
    EXPECT_EQ(Entries(), (c.Old ? 1u : 0u) + (c.HardLink ? 1u : 0u));
    if (c.Old) {
      EXPECT_EQ(Read(path), "old content");
    }
  }
}

// The same on a full file system (a small one mounted for the test, where this process may
// mount one): new content that does not fit leaves the old whole; content that fits
// replaces it.
TEST_F(OutputFile, AHardLinkedFileOnAFullDiskKeepsItsOldContent) {
  const fs::path small = Dir / "small";
  fs::create_directory(small);
  // In a mount namespace of this process's own where it can have one, so that nothing
  // stays mounted if the test dies.
  if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  const std::string old(100 * 1024, 'o');
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    // No file system of its own here (a user that is not root, in a chroot): a disk that
    // refuses every reservation, as a full one does, stands in for it, in a child.
    Write(small / "a.json", old);
    fs::create_hard_link(small / "a.json", small / "b.json");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!RefuseEveryReservation()) ::_exit(3);
      try {
        Write(small / "a.json", std::string(300 * 1024, 'n'));
      } catch (const RunError& error) {
        ::_exit(std::string(error.what()) ==
                        "cannot write " + (small / "a.json").string() + ": " + std::strerror(ENOSPC)
                    ? 0
                    : 2);
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (1: written, 2: another error, 3: no filter)";
    EXPECT_EQ(Read(small / "b.json"), old);
    EXPECT_EQ(fs::hard_link_count(small / "a.json"), 2u);
    return;
  }
  Write(small / "a.json", old);
  fs::create_hard_link(small / "a.json", small / "b.json");
  // Where the new content fits only once the old content's room is reused, a refusal
  // and a write are both whole; a cut file is neither.
  enum class TOutcome { Refused, Either, Written };
  const struct {
    const char* Name;
    std::size_t Size;
    TOutcome Outcome;
  } cases[] = {
      {"larger than the disk", 300 * 1024, TOutcome::Refused},
      {"fits only in the old content's room", 140 * 1024, TOutcome::Either},
      {"fits", 40 * 1024, TOutcome::Written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text(c.Size, 'n');
    bool written = true;
    try {
      Write(small / "a.json", text);
    } catch (const RunError& error) {
      written = false;
      EXPECT_EQ(std::string(error.what()),
                "cannot write " + (small / "a.json").string() + ": " + std::strerror(ENOSPC));
    }
    if (c.Outcome != TOutcome::Either) {
      EXPECT_EQ(written, c.Outcome == TOutcome::Written);
    }
    const std::string now = Read(small / "b.json");
    EXPECT_TRUE(now == (written ? text : old)) << now.size() << " bytes, "
                                               << (now == old    ? "the old content"
                                                   : now == text ? "the new"
                                                                 : "neither");
    EXPECT_EQ(fs::hard_link_count(small / "a.json"), 2u);
  }
  ::umount2(small.c_str(), MNT_DETACH);
}

// A standard stream, or another descriptor of this process, named as a file is written
// through that descriptor: after what its file already holds, in its append mode, and
// the file stays the one the descriptor leads to.
TEST_F(OutputFile, ADescriptorNamedAsAFileIsWrittenWhereItStands) {
  const fs::path log = Dir / "log.txt";
  for (const bool append : {true, false}) {
    for (const std::string& form :
         std::vector<std::string>{"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(::getpid()) + "/fd/", "link to /dev/fd/"}) {
      SCOPED_TRACE(form + (append ? " in append mode" : ""));
      std::ofstream(log) << "earlier\n";
      const int descriptor = ::open(log.c_str(), O_WRONLY | (append ? O_APPEND : 0));
      ASSERT_GE(descriptor, 0);
      // Without append mode the descriptor writes where it stands.
      if (!append) {
        ASSERT_EQ(::lseek(descriptor, 0, SEEK_END), 8);
      }
      std::string path = (form.starts_with("link") ? "/dev/fd/" : form) + std::to_string(descriptor);
      if (form.starts_with("link")) {
        fs::create_symlink(path, Dir / "link");
        path = (Dir / "link").string();
      }
      struct stat before {
      }, after{};
      ASSERT_EQ(::stat(log.c_str(), &before), 0);
      EXPECT_EQ(OutputPathProblem(path), "");
      Write(path, "later\n");
      EXPECT_EQ(::write(descriptor, "last\n", 5), 5);
      ::close(descriptor);
      ASSERT_EQ(::stat(log.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(Read(log), "earlier\nlater\nlast\n");
      fs::remove(Dir / "link");
      EXPECT_EQ(Entries(), 1u);
    }
  }
  // Two names of one stream are each written where it stands: neither replaces the
  // other. A file by its own name would replace the stream's.
  const int descriptor = ::open(log.c_str(), O_WRONLY | O_APPEND);
  const std::string fd = std::to_string(descriptor);
  EXPECT_FALSE(SameOutputFile("/dev/fd/" + fd, "/proc/self/fd/" + fd));
  EXPECT_TRUE(SameOutputFile("/dev/fd/" + fd, log.string()));
  ::close(descriptor);
  // A descriptor that is not open, or open only for reading, cannot be written.
  const std::string closed = "/dev/fd/" + fd;
  EXPECT_EQ(OutputPathProblem(closed), "cannot write " + closed + ": " + std::strerror(EBADF));
  EXPECT_THROW(Write(closed, "x"), RunError);
  const int reading = ::open(log.c_str(), O_RDONLY);
  const std::string readOnly = "/dev/fd/" + std::to_string(reading);
  EXPECT_EQ(OutputPathProblem(readOnly), "cannot write " + readOnly + ": " + std::strerror(EBADF));
  ::close(reading);
}

// `-` is standard output, checked and written as /dev/stdout is and named so in the
// messages; a file called - is ./-.
TEST_F(OutputFile, DashIsStandardOutput) {
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
    EXPECT_TRUE(NamesStandardOutput(name)) << name;
  for (const char* name : {"./-", "-x", "/dev/stderr"}) EXPECT_FALSE(NamesStandardOutput(name)) << name;
  const fs::path log = Dir / "stdout.txt";
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  std::fflush(stdout);
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  const std::string open = OutputPathProblem("-");
  Write("-", "to standard output\n");
  ::close(STDOUT_FILENO);
  const std::string closed = OutputPathProblem("-");
  bool threw = false;
  try {
    Write("-", "x");
  } catch (const RunError& error) {
    threw = std::string(error.what()) == "cannot write standard output: " + std::string(std::strerror(EBADF));
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(open, "");
  EXPECT_EQ(closed, "cannot write standard output: " + std::string(std::strerror(EBADF)));
  EXPECT_TRUE(threw);
  EXPECT_EQ(Read(log), "to standard output\n");
  EXPECT_FALSE(fs::exists("-"));  // in the working folder, where a file called - would be
}

// The kernel resolves the path: /proc/self/fd/N leads to the pipe itself, where reading
// the link in user space gives "pipe:[...]", a name that leads nowhere.
TEST_F(OutputFile, FollowsLinksAsTheKernelDoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[64];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  Write("/proc/self/fd/" + std::to_string(ends[1]), "through the link");
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received, "through the link");
}

// A writer that fails without saying why still gets the system's reason in the error.
// A file this process may write, in a folder where it may make no file: checked as
// writable before any work, and written where it stands. As root, a child that is
// nobody tries it, since root may write in any folder.
TEST_F(OutputFile, AWritableFileInAFolderThatTakesNoNewFile) {
  const fs::path folder = Dir / "locked", file = folder / "file.txt";
  fs::create_directories(folder);
  Write(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (!OutputPathProblem(file.string()).empty()) ::_exit(1);
    try {
      Write(file, "new");
    } catch (const RunError&) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << " (1: refused by the check, 2: the write failed)";
  EXPECT_EQ(Read(file), "new");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // written where it stands
}

// A link to a name that does not exist yet is checked where the chain of links leads: the
// file is made there, each link's target read from the link's own folder.
TEST_F(OutputFile, ALinkToANameToBeMadeIsCheckedWhereItLeads) {
  fs::create_directories(Dir / "sub" / "inner");
  std::ofstream(Dir / "plain") << "a file";
  const auto problem = [](int error, const std::string& why = {}) { return std::string(std::strerror(error)) + why; };
  const struct {
    const char* Link;
    std::vector<std::string> Chain;  // the first link's target, then each next link's (name, target)
    std::string Problem;             // what the check says after "cannot write LINK: "; empty: nothing
  } cases[] = {
      {"missing.svg", {"nowhere/p.svg"}, problem(ENOENT, " (it is a link to nowhere/p.svg)")},
      {"absolute.svg", {(Dir / "nowhere/p.svg").string()}, problem(ENOENT)},
      {"file.svg", {"plain/p.svg"}, problem(ENOTDIR)},
      {"here.svg", {"p.svg"}, ""},
      {"chain.svg", {"sub/next.svg", "sub/next.svg", "inner/p.svg"}, ""},
      {"up.svg",
       {"sub/up.svg", "sub/up.svg", "../inner/p.svg"},
       problem(ENOENT, " (it is a link to sub/../inner/p.svg)")},
      {"loop.svg", {"loop.svg"}, problem(ELOOP)},
  };
  for (const auto& c : cases) {
    fs::create_symlink(c.Chain[0], Dir / c.Link);
    for (std::size_t i = 1; i + 1 < c.Chain.size(); i += 2) fs::create_symlink(c.Chain[i + 1], Dir / c.Chain[i]);
  }
  // Relative names, as a user gives them, from the test's folder.
  const fs::path previous = fs::current_path();
  fs::current_path(Dir);
  for (const auto& c : cases) {
    const std::string found = OutputPathProblem(c.Link);
    if (c.Problem.empty())
      EXPECT_EQ(found, "") << c.Link;
    else
      EXPECT_EQ(found.rfind("cannot write " + std::string(c.Link) + ": " + c.Problem, 0), 0u) << found;
  }
  fs::current_path(previous);

  // Into a folder that takes no new file: as root, a child that is nobody tries it.
  fs::create_directories(Dir / "locked");
  fs::create_directories(Dir / "open");
  ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((Dir / "locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((Dir / "open").c_str(), 0777), 0);
  fs::create_symlink("locked/p.svg", Dir / "locked.svg");
  fs::create_symlink("open/p.svg", Dir / "open.svg");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const bool locked =
        OutputPathProblem((Dir / "locked.svg").string()).find(std::strerror(EACCES)) != std::string::npos;
    ::_exit(!locked ? 1 : !OutputPathProblem((Dir / "open.svg").string()).empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod((Dir / "locked").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << " (1: the locked folder passed, 2: the open one was refused)";
}

// Without a working folder (removed under the process), a relative name can be neither
// written nor made absolute: it is refused up front, and comparing it throws nothing.
TEST_F(OutputFile, ARemovedWorkingFolderTakesNoFile) {
  const fs::path previous = fs::current_path(), gone = Dir / "gone";
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  EXPECT_EQ(OutputPathProblem("a.json"), "cannot write a.json: " + std::string(std::strerror(ENOENT)));
  bool same = false;
  EXPECT_NO_THROW(same = SameOutputFile("a.json", "./a.json"));
  EXPECT_TRUE(same);
  EXPECT_NO_THROW(same = SameOutputFile("a.json", "b.json"));
  EXPECT_FALSE(same);
  EXPECT_NO_THROW(same = SameOutputFile("a.json", (Dir / "a.json").string()));
  EXPECT_FALSE(same);
  fs::current_path(previous);
}

TEST_F(OutputFile, NamesTheCause) {
  try {
    WriteOutputFile("/dev/full", [](std::FILE* file, std::string&) {
      const std::string big(1 << 20, 'x');
      return std::fwrite(big.data(), 1, big.size(), file) == big.size();
    });
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write /dev/full: " + std::string(std::strerror(ENOSPC)));
  }
}

}  // namespace
}  // namespace zavrine::tool
