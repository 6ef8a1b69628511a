// zavrine-bench run as a user runs it: arguments in, exit status, output and files out.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("zavrine-tool-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Runs the tool with `args`, stdout and stderr caught in files of the test's folder.
  TResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), ZAVRINE_BENCH_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (Dir / "stdout").string(), err = (Dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    TResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.Out = ReadFile(out);
    result.Err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  // Everything in the test's folder: what a failed run must not leave behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename().string());
    return names;
  }

  std::string Path(const char* name) const { return (Dir / name).string(); }

  fs::path Dir;
};

// The PNG's size and its RGB bytes.
struct TImage {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Rgb;
  unsigned Pixel(int x, int y) const {
    const unsigned char* p = &Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x))];
    return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
  }
};

TImage ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  TImage result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "RGB without alpha";
  image.format = PNG_FORMAT_RGB;
  result.Rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, result.Rgb.data(), 0, nullptr)) {
    result.Width = static_cast<int>(image.width);
    result.Height = static_cast<int>(image.height);
  }
  return result;
}

const std::regex kCaptionLine(R"(\d+\.\d milliseconds\n)");

TEST_F(Tool, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const TResult r = Run({help});
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("usage: zavrine-bench COMMAND"), std::string::npos);
    EXPECT_NE(r.Out.find("render"), std::string::npos);
  }
  const TResult render = Run({"render", "--help"});
  EXPECT_EQ(render.Status, 0);
  EXPECT_NE(render.Out.find("--kernel fpu|sse"), std::string::npos);
  const TResult version = Run({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_TRUE(std::regex_match(version.Out, std::regex(R"(zavrine-bench \d+\.\d+\.\d+\n)"))) << version.Out;
}

TEST_F(Tool, RenderWritesTheDefaultViewAndPrintsTheCaption) {
  for (const char* kernel : {"fpu", "sse"}) {
    const TResult r = Run({"render", "--kernel", kernel, "--out", Path("default.png")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(std::regex_match(r.Out, kCaptionLine)) << r.Out;
    EXPECT_EQ(r.Err, "");
    const TImage image = ReadPng(Path("default.png"));
    ASSERT_EQ(image.Width, 480);
    ASSERT_EQ(image.Height, 480);
    EXPECT_EQ(image.Pixel(0, 0), 0x080827u) << kernel;
    EXPECT_EQ(image.Pixel(360, 240), 0u) << kernel;
    EXPECT_EQ(Files(), std::vector<std::string>{"default.png"});
  }
}

// Hexadecimal and decimal spellings of the same edges give the same image.
TEST_F(Tool, RenderReadsViewEdgesExactly) {
  const TResult hex = Run({"render", "--kernel", "sse", "--size", "37x23", "--view", "-0x1.2p+1", "0x1.8p-1",
                           "-0X1.8P+0", "+0x1.8p0", "--out", Path("hex.png")});
  ASSERT_EQ(hex.Status, 0) << hex.Err;
  const TResult dec =
      Run({"render", "--kernel", "sse", "--size", "37x23", "--view", "-2.25", "0.75", "-1.5", "1.5", "--out", Path("dec.png")});
  ASSERT_EQ(dec.Status, 0) << dec.Err;
  const TImage a = ReadPng(Path("hex.png")), b = ReadPng(Path("dec.png"));
  EXPECT_EQ(a.Width, 37);
  EXPECT_EQ(a.Height, 23);
  EXPECT_EQ(a.Rgb, b.Rgb);
}

TEST_F(Tool, ReferenceOverflowWritesNoFile) {
  const TResult r = Run({"render", "--kernel", "fpu", "--view", "1e155", "2e155", "-1", "0", "--out", Path("x.png")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("Floating point overflow at pixel (0, 0)"), std::string::npos) << r.Err;
  EXPECT_TRUE(Files().empty());
  const TResult sse = Run({"render", "--kernel", "sse", "--view", "1e155", "2e155", "-1", "0", "--out", Path("x.png")});
  EXPECT_EQ(sse.Status, 0) << sse.Err;
  EXPECT_EQ(ReadPng(Path("x.png")).Pixel(5, 5), 0x000020u);  // count 1: the first stop
}

TEST_F(Tool, UnwritableOutputFailsWithStatusOne) {
  const TResult r = Run({"render", "--kernel", "sse", "--size", "8x8", "--out", Path("missing/dir/x.png")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("cannot write"), std::string::npos) << r.Err;
  EXPECT_TRUE(Files().empty());
}

struct TBadInput {
  const char* Name;
  std::vector<std::string> Args;
  const char* Mentions;
};

class BadInput : public Tool, public ::testing::WithParamInterface<TBadInput> {};

TEST_P(BadInput, IsRefusedWithStatusTwoAndNoFile) {
  std::vector<std::string> args = GetParam().Args;
  for (auto& a : args)
    if (a == "OUT") a = Path("out.png");
  const TResult r = Run(args);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find(GetParam().Mentions), std::string::npos) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << "one line: " << r.Err;
  EXPECT_TRUE(Files().empty());
}

const TBadInput kBadInputs[] = {
    {"NoCommand", {}, "missing command"},
    {"UnknownCommand", {"draw"}, "unknown command 'draw'"},
    {"UnknownOption", {"render", "--kernel", "fpu", "--colour", "red", "--out", "OUT"}, "unknown option '--colour'"},
    {"UnknownKernel", {"render", "--kernel", "avx", "--out", "OUT"}, "--kernel: unknown kernel 'avx'"},
    {"MissingKernel", {"render", "--out", "OUT"}, "--kernel: missing"},
    {"MissingOut", {"render", "--kernel", "fpu"}, "--out: missing"},
    {"MissingValue", {"render", "--kernel", "fpu", "--out"}, "--out: missing value"},
    {"SizeNotWxH", {"render", "--kernel", "fpu", "--size", "480", "--out", "OUT"}, "--size: '480' is not of the form WxH"},
    {"SizeZero", {"render", "--kernel", "fpu", "--size", "0x480", "--out", "OUT"}, "--size: each side must lie from 1 to 16384"},
    {"SizeNegative", {"render", "--kernel", "fpu", "--size", "480x-2", "--out", "OUT"}, "--size"},
    {"SizeTooLarge", {"render", "--kernel", "fpu", "--size", "16385x16", "--out", "OUT"}, "16384"},
    {"SizeHuge", {"render", "--kernel", "fpu", "--size", "99999999999999999999x2", "--out", "OUT"}, "16384"},
    {"ViewNotANumber", {"render", "--kernel", "fpu", "--view", "-2", "1", "abc", "1", "--out", "OUT"}, "--view: 'abc' is not a finite number"},
    {"ViewNaN", {"render", "--kernel", "fpu", "--view", "nan", "1", "-1", "1", "--out", "OUT"}, "--view: 'nan'"},
    {"ViewInfinite", {"render", "--kernel", "fpu", "--view", "-2", "inf", "-1", "1", "--out", "OUT"}, "--view: 'inf'"},
    {"ViewOutOfRange", {"render", "--kernel", "fpu", "--view", "-2", "1e999", "-1", "1", "--out", "OUT"}, "out of the range"},
    {"ViewTrailingText", {"render", "--kernel", "fpu", "--view", "-2", "1.5x", "-1", "1", "--out", "OUT"}, "'1.5x'"},
    {"ViewCommaDecimal", {"render", "--kernel", "fpu", "--view", "-2", "1,5", "-1", "1", "--out", "OUT"}, "'1,5'"},
    {"ViewTooFewValues", {"render", "--kernel", "fpu", "--view", "-2", "1"}, "--view: needs four values"},
    {"ViewDoubleSign", {"render", "--kernel", "fpu", "--view", "--2", "1", "-1", "1", "--out", "OUT"}, "'--2'"},
};

INSTANTIATE_TEST_SUITE_P(Render, BadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
