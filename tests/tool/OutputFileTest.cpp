// Files the tool writes: whole or not at all, through links, to devices and pipes, under
// any legal name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tool/Options.h"
#include "tool/OutputFile.h"

namespace zavrine::tool {
namespace {

namespace fs = std::filesystem;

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
