// zavrine-bench run as a user runs it: arguments in, exit status, output and files out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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
    // One folder per test: a parameterised test's name ("Case/Param") holds a slash.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    Dir = fs::temp_directory_path() / ("zavrine-tool-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Runs the tool with `args`, stdout and stderr caught in files of the test's folder
  // (stdout into `stdoutPath` instead, where one is given, opened with `stdoutMode`:
  // O_TRUNC as the shell's >, O_APPEND as its >>), and standard input from `stdinDescriptor`
  // where one is given.
  TResult Run(std::vector<std::string> args, const std::string& stdoutPath = {}, int stdoutMode = O_TRUNC,
              int stdinDescriptor = -1) {
    args.insert(args.begin(), ZAVRINE_BENCH_PATH);
    args.insert(args.begin(), Wrapper.begin(), Wrapper.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = stdoutPath.empty() ? (Dir / "stdout").string() : stdoutPath;
    const std::string err = (Dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | stdoutMode, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stdinDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, stdinDescriptor, 0);
    if (WorkingFolder >= 0) posix_spawn_file_actions_addfchdir_np(&actions, WorkingFolder);
    pid_t pid = 0;
    TResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutPath.empty()) result.Out = ReadFile(out);
    result.Err = ReadFile(err);
    if (stdoutPath.empty()) fs::remove(out);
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
  int WorkingFolder = -1;            // a descriptor of the tool's working folder, where one is set; else the test's
  std::vector<std::string> Wrapper;  // a command that runs the tool, where one is set (it gets the tool's argv)
};

// The PNG's size and its RGB bytes.
struct TImage {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Rgb;
  unsigned Pixel(int x, int y) const {
    const unsigned char* p =
        &Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x))];
    return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
  }
};

// The CRC-32 of PNG's chunks (ISO 3309), bit by bit.
std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

// Every chunk's check, IEND's included: libpng's simplified reader stops after the image
// data and never reads it, while a full reader (Qt's, ImageMagick's) refuses the file.
void ExpectChunkChecks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  auto big = [bytes](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
  };
  std::size_t at = 8;
  bool ended = false;
  while (!ended && at + 12 <= file.size()) {
    const std::size_t length = big(at);
    ASSERT_LE(at + 12 + length, file.size()) << path << ": a chunk runs past the end";
    const std::string type = file.substr(at + 4, 4);
    EXPECT_EQ(Crc32(bytes + at + 4, 4 + length), big(at + 8 + length)) << path << ": the check of " << type;
    ended = type == "IEND";
    at += 12 + length;
  }
  EXPECT_TRUE(ended) << path << ": no IEND";
}

TImage ReadPng(const std::string& path) {
  ExpectChunkChecks(path);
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

// The caption the tool prints, with the decimal separator of the locale the tests run
// under: the tool takes the user's, as the window does.
std::string CaptionPattern() {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_NUMERIC, "");
  std::string separator = std::localeconv()->decimal_point;
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (separator.empty()) separator = ".";
  std::string escaped;
  for (char c : separator) {
    if (static_cast<unsigned char>(c) < 0x80) escaped += '\\';  // ASCII punctuation, such as '.'
    escaped += c;
  }
  return R"(\d+)" + escaped + R"(\d milliseconds\n)";
}

const std::regex kCaptionLine(CaptionPattern());

TEST_F(Tool, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const TResult r = Run({help});
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("usage: zavrine-bench COMMAND"), std::string::npos);
    for (const char* command : {"render", "compare", "run"}) EXPECT_NE(r.Out.find(command), std::string::npos);
  }
  for (const char* command : {"compare", "run"}) {
    const TResult help = Run({command, "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out.rfind(std::string("usage: zavrine-bench ") + command, 0), 0u) << help.Out;
  }
  const TResult render = Run({"render", "--help"});
  EXPECT_EQ(render.Status, 0);
  EXPECT_NE(render.Out.find("--kernel fpu|sse|sse2-packed|avx2|avx512|best"), std::string::npos);
  const TResult version = Run({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, "zavrine-bench " ZAVRINE_VERSION "\n");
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

// Without --out, render renders and prints the caption, and writes nothing: a timer of
// whole commands then times the pass, not the PNG.
TEST_F(Tool, RenderWithoutOutWritesNothing) {
  WorkingFolder = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(WorkingFolder, 0);
  const TResult r = Run({"render", "--kernel", "sse", "--size", "64x48"});
  ::close(WorkingFolder);
  WorkingFolder = -1;
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(std::regex_match(r.Out, kCaptionLine)) << r.Out;
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(Files().empty());
}

// Hexadecimal and decimal spellings of the same edges give the same image.
TEST_F(Tool, RenderReadsViewEdgesExactly) {
  const TResult hex = Run({"render", "--kernel", "sse", "--size", "37x23", "--view", "-0x1.2p+1", "0x1.8p-1",
                           "-0X1.8P+0", "+0x1.8p0", "--out", Path("hex.png")});
  ASSERT_EQ(hex.Status, 0) << hex.Err;
  const TResult dec = Run({"render", "--kernel", "sse", "--size", "37x23", "--view", "-2.25", "0.75", "-1.5", "1.5",
                           "--out", Path("dec.png")});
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Tool, CompareFindsExactlyTheKnownPixelsAndMarksThem) {
  const TResult r = Run({"compare", "--diff", Path("diff.png")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 29u) << r.Out;
  EXPECT_EQ(lines[0], "28 of 230400 pixels differ");
  const std::set<std::pair<int, int>> expected = {
      {360, 80},  {42, 240},  {51, 240},  {53, 240},  {54, 240},  {62, 240},  {72, 240},
      {74, 240},  {88, 240},  {89, 240},  {90, 240},  {98, 240},  {103, 240}, {106, 240},
      {107, 240}, {109, 240}, {113, 240}, {114, 240}, {116, 240}, {117, 240}, {119, 240},
      {122, 240}, {125, 240}, {126, 240}, {127, 240}, {128, 240}, {130, 240}, {131, 240}};
  std::set<std::pair<int, int>> listed;
  const std::regex row(R"((\d+),(\d+) fpu 0x([0-9A-F]{6}) sse 0x([0-9A-F]{6}))");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
    EXPECT_NE(m[3], m[4]);
    listed.insert({std::stoi(m[1]), std::stoi(m[2])});
  }
  EXPECT_EQ(listed, expected);
  const TImage diff = ReadPng(Path("diff.png"));
  ASSERT_EQ(diff.Width, 480);
  int marked = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 480; ++x)
      if (diff.Pixel(x, y) == 0xFF00FFu) {
        ++marked;
        EXPECT_TRUE(expected.count({x, y})) << x << "," << y;
      }
  EXPECT_EQ(marked, 28);
  EXPECT_EQ(diff.Pixel(0, 0), 0x080827u);
}

TEST_F(Tool, CompareLimitsTheListing) {
  const TResult r = Run({"compare", "--limit", "3"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 5u) << r.Out;
  EXPECT_EQ(lines[4], "(25 more not listed)");
  const TResult none = Run({"compare", "--size", "16x16"});
  EXPECT_EQ(none.Out, "0 of 256 pixels differ\n");
}

TEST_F(Tool, CompareReportsTheReferenceOverflowAndStillRunsSse) {
  const TResult r = Run({"compare", "--view", "1e155", "2e155", "-1", "0", "--diff", Path("diff.png")});
  EXPECT_EQ(r.Status, 1);
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 2u) << r.Out;
  EXPECT_EQ(lines[0], "fpu: Floating point overflow at pixel (0, 0); nothing compared");
  EXPECT_TRUE(std::regex_match(lines[1] + "\n", std::regex("sse: " + CaptionPattern()))) << lines[1];
  EXPECT_TRUE(Files().empty());
}

// Counts 192 and 193 share a colour, so the colours hide this pixel's difference; the
// counts show it. The pixel is 25,384 of the view -1.79 -1.74 -0.025 0.025 at 1024x768,
// alone. --diff then marks it on the reference image in its colours.
TEST_F(Tool, CompareCountsSeeWhatTheColoursHide) {
  const std::vector<std::string> pixel = {"--size", "1x1", "--view", "-0x1.c9ed70a3d70a4p+0", "0", "-1", "0x1p-59"};
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), pixel.begin(), pixel.end());
    return Run(args);
  };
  const TResult colours = run({"compare", "--diff", Path("colours.png")});
  ASSERT_EQ(colours.Status, 0) << colours.Err;
  EXPECT_EQ(colours.Out, "0 of 1 pixels differ\n");
  const TResult counts = run({"compare", "--counts", "--diff", Path("counts.png")});
  ASSERT_EQ(counts.Status, 0) << counts.Err;
  EXPECT_EQ(counts.Out, "1 of 1 iteration counts differ\n0,0 fpu 193 sse 192\n");
  EXPECT_EQ(ReadPng(Path("counts.png")).Pixel(0, 0), 0xFF00FFu);
  ASSERT_EQ(run({"render", "--kernel", "fpu", "--out", Path("fpu.png")}).Status, 0);
  EXPECT_EQ(ReadPng(Path("colours.png")).Rgb, ReadPng(Path("fpu.png")).Rgb);

  // On the default view the counts differ where the colours do, and the marked
  // reference image is the same.
  const TResult view = Run({"compare", "--counts", "--limit", "1", "--diff", Path("view-counts.png")});
  ASSERT_EQ(view.Status, 0) << view.Err;
  EXPECT_EQ(view.Out, "28 of 230400 iteration counts differ\n360,80 fpu 50 sse 48\n(27 more not listed)\n");
  ASSERT_EQ(Run({"compare", "--limit", "0", "--diff", Path("view-colours.png")}).Status, 0);
  EXPECT_EQ(ReadPng(Path("view-counts.png")).Rgb, ReadPng(Path("view-colours.png")).Rgb);
}

// Whether this build, and so the tool, runs under ThreadSanitizer (GCC says so with a
// macro, Clang with a feature).
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// The peak memory of the tool run with `args`, in kilobytes; -1 where it did not end with
// status 0.
long PeakKilobytes(std::vector<std::string> args) {
  args.insert(args.begin(), ZAVRINE_BENCH_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  rusage usage{};
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ::wait4(pid, &status, 0, &usage);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// compare keeps the first pass's counts, a byte a pixel, beside the one surface both
// passes use, and colours the --diff image from them with no pass of its own: the image
// is the first kernel's, in at most 7 bytes a pixel beyond what a tiny run takes (two
// surfaces were 8 bytes, and a third pass for the colours 12).
TEST_F(Tool, CompareHoldsTheFirstPassInAByteAPixel) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's shadow takes several bytes for every byte the tool touches";
  const long tiny = PeakKilobytes({"compare", "--kernel", "sse,avx2", "--size", "16x16"});
  const long big =
      PeakKilobytes({"compare", "--kernel", "sse,avx2", "--size", "2048x2048", "--diff", Path("diff.png")});
  ASSERT_GT(tiny, 0);
  ASSERT_GT(big, 0);
  EXPECT_LT(static_cast<double>(big - tiny) * 1024 / (2048.0 * 2048.0), 7.0) << big << " KB at 2048x2048";
  ASSERT_EQ(Run({"render", "--kernel", "sse", "--size", "2048x2048", "--out", Path("sse.png")}).Status, 0);
  EXPECT_EQ(ReadPng(Path("diff.png")).Rgb, ReadPng(Path("sse.png")).Rgb);
}

// The middle one of an odd number of values: with an odd number of passes the report's
// median is one of its passes, exactly.
double Middle(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Derived figures agree to rounding: each side may form them in its own order.
void ExpectClose(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12) << what;
}

TEST_F(Tool, RunJsonParsesAndItsFiguresAgree) {
  const TResult r = Run({"run", "--runs", "5", "--warmup", "1", "--size", "64x48", "--json"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (const std::string& line : Lines(r.Err)) EXPECT_EQ(line.rfind("zavrine-bench: warning: ", 0), 0u) << line;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.Out;
  const QJsonObject o = doc.object();
  EXPECT_EQ(o["size"].toArray(), (QJsonArray{64, 48}));
  EXPECT_EQ(o["view"].toArray(), (QJsonArray{-2.25, 0.75, -1.5, 1.5}));
  EXPECT_EQ(o["runs"].toInt(), 5);
  EXPECT_EQ(o["warmup"].toInt(), 1);
  for (const char* key : {"cpu", "compiler", "flags"}) EXPECT_FALSE(o[key].toString().isEmpty()) << key;
  EXPECT_TRUE(o["flags"].toString().contains("-ffp-contract=off"));
  const QJsonObject kernels = o["kernels"].toObject();
  double medians[2] = {};
  int i = 0;
  for (const char* name : {"fpu", "sse"}) {
    SCOPED_TRACE(name);
    const QJsonObject k = kernels[name].toObject();
    std::vector<double> ms;
    for (const auto& v : k["ms"].toArray()) ms.push_back(v.toDouble());
    ASSERT_EQ(ms.size(), 5u);
    for (double t : ms) EXPECT_GE(t, 0.0);
    EXPECT_EQ(k["min_ms"].toDouble(), *std::min_element(ms.begin(), ms.end()));
    EXPECT_EQ(k["max_ms"].toDouble(), *std::max_element(ms.begin(), ms.end()));
    EXPECT_EQ(k["median_ms"].toDouble(), Middle(ms));
    ExpectClose(k["mpixels_per_s"].toDouble(), 64 * 48 / (Middle(ms) / 1000) / 1e6, "mpixels_per_s");
    medians[i++] = Middle(ms);
  }
  ExpectClose(o["ratio_fpu_sse"].toDouble(), medians[0] / medians[1], "ratio_fpu_sse");
  // Every ratio is of times, the one named first over the other: sse's over fpu's, well
  // below 1. Under a new name, so that a reader of older reports (whose ratio_to_first
  // was fpu's over sse's) cannot take one for the other.
  const QJsonObject sse = kernels["sse"].toObject();
  EXPECT_FALSE(sse.contains("ratio_to_first"));
  ExpectClose(sse["time_ratio_to_first"].toObject()["of_medians"].toDouble(), medians[1] / medians[0],
              "time_ratio_to_first");
  EXPECT_FALSE(kernels["fpu"].toObject().contains("time_ratio_to_first"));
}

TEST_F(Tool, RunTableAndOneKernel) {
  const TResult both = Run({"run", "--runs", "3", "--size", "32x32"});
  ASSERT_EQ(both.Status, 0) << both.Err;
  const std::vector<std::string> lines = Lines(both.Out);
  ASSERT_EQ(lines.size(), 9u) << both.Out;
  // The statistics, then the floor and the efficiency against it.
  const std::string figures =
      R"( +\d+\.\d\d +\d+\.\d\d +\d+\.\d\d +\d+\.\d% +\d+\.\d\d +\d+\.\d\d +\d+ +\d+\.\d\d +\d+\.\d{3} +\d+\.\d\d)"
      R"( +\d+\.\d{3} +\d+\.\d\d)";
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(kernel +median ms .* cyc/iter +floor ns +effic)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("fpu" + figures))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("sse" + figures))) << lines[3];
  EXPECT_TRUE(std::regex_match(
      lines[4],
      std::regex(R"(ratio sse / fpu: 0\.\d{4} of medians; per pair median 0\.\d{4}, IQR 0\.\d{4} to 0\.\d{4})")))
      << lines[4];
  // What limits each kernel, in a sentence.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(fpu runs at \d+\.\d\d of its floor, a loop bound by .*)")))
      << lines[5];
  EXPECT_EQ(lines[6].rfind("sse runs at ", 0), 0u) << lines[6];
  EXPECT_EQ(lines[7].rfind("clock ", 0), 0u) << lines[7];
  const TResult sse = Run({"run", "--runs", "1", "--kernel", "sse", "--size", "8x8", "--json", "--no-floor"});
  ASSERT_EQ(sse.Status, 0) << sse.Err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(sse.Out)).object();
  EXPECT_FALSE(o["kernels"].toObject().contains("fpu"));
  EXPECT_TRUE(o["ratio_fpu_sse"].isNull());
  EXPECT_TRUE(o["kernels"].toObject()["sse"].toObject()["efficiency"].isNull());
}

// Passes alternate only between kernels (or counts of threads): a run of one kernel on
// one count says nothing of it, in the text, the Markdown or the plot, and gives no
// ratio; two kernels say it in each.
TEST_F(Tool, RunOfOneKernelSaysNothingOfAlternating) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "fpu,sse" : "sse");
    const TResult r = Run({"run", "--kernel", two ? "fpu,sse" : "sse", "--runs", "2", "--size", "8x8", "--no-floor",
                           "--export-markdown", Path("r.md"), "--plot", Path("r.svg")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const auto& [what, text] : {std::pair<const char*, std::string>("text", r.Out),
                                     std::pair<const char*, std::string>("markdown", ReadFile(Path("r.md"))),
                                     std::pair<const char*, std::string>("plot", ReadFile(Path("r.svg")))}) {
      EXPECT_EQ(text.find("alternat") != std::string::npos, two) << what << ":\n" << text;
      EXPECT_EQ(text.find("ratio ") != std::string::npos || text.find("time / first") != std::string::npos,
                two && std::string_view(what) != "plot")
          << what << ":\n"
          << text;
    }
  }
}

// A FILE of - is standard output, in place of what the command prints there: the file
// alone arrives on stdout, whole, and no file named - is made.
TEST_F(Tool, DashIsStandardOutput) {
  WorkingFolder = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(WorkingFolder, 0);
  const std::vector<std::string> run = {"run", "--kernel", "fpu,sse", "--runs", "2", "--size", "8x8", "--no-floor"};
  const auto with = [](std::vector<std::string> args, std::initializer_list<const char*> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string Starts;  // how the file begins
  } cases[] = {
      {"Csv", with(run, {"--export-csv", "-"}), "kernel,runs,median_ms,"},
      {"Json", with(run, {"--export-json=-"}), "{\"report\": \"zavrine-bench run\""},
      {"Markdown", with(run, {"--export-markdown", "-"}), "# zavrine-bench run\n"},
      {"Gbench", with(run, {"--export-gbench", "-"}), "{"},
      {"Plot", with(run, {"--plot", "-"}), "<?xml"},
      {"Png", {"render", "--kernel", "sse", "--size", "8x8", "--out", "-"}, "\x89PNG\r\n\x1a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = Run(c.Args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind(c.Starts, 0), 0u) << r.Out.substr(0, 200);
    // Nothing of the text report or the caption beside it.
    EXPECT_EQ(r.Out.find("timed passes after"), std::string::npos);
    EXPECT_EQ(r.Out.find(" milliseconds\n"), std::string::npos);
    EXPECT_TRUE(Files().empty()) << Files().front();
  }
  const TResult csv = Run(cases[0].Args);
  EXPECT_EQ(Lines(csv.Out).size(), 3u) << csv.Out;
  const TResult png = Run(cases[5].Args);
  std::ofstream(Path("from-stdout.png"), std::ios::binary) << png.Out;
  EXPECT_EQ(ReadPng(Path("from-stdout.png")).Width, 8);
  ::close(WorkingFolder);
  WorkingFolder = -1;
}

// The floor of each kernel beside its own time, and the efficiency computed from the two.
// How near 1 it comes is the machine's business (run prints it, the benchmark harness
// times it); a busy machine moves it anywhere, so this checks only that it is there,
// finite and positive, and agrees with the figures it is computed from.
TEST_F(Tool, RunFloorAndEfficiency) {
  const TResult r = Run({"run", "--runs", "3", "--kernel", "sse", "--size", "48x48", "--view", "-0.3", "-0.1", "-0.1",
                         "0.1", "--json", "--export-csv", Path("r.csv"), "--export-markdown", Path("r.md")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const QJsonObject sse =
      QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object()["kernels"].toObject()["sse"].toObject();
  const double floor = sse["floor_ns_per_iteration"].toDouble(), ns = sse["ns_per_iteration"].toDouble();
  EXPECT_TRUE(std::isfinite(floor) && floor > 0.0) << floor;
  EXPECT_TRUE(std::isfinite(ns) && ns > 0.0) << ns;
  EXPECT_DOUBLE_EQ(sse["efficiency"].toDouble(), floor / ns);
  EXPECT_TRUE(sse["limit"].toString().startsWith("sse runs at "));
  const std::vector<std::string> csv = Lines(ReadFile(Path("r.csv")));
  EXPECT_NE(csv[0].find(",floor_ns_per_iteration,efficiency"), std::string::npos) << csv[0];
  EXPECT_NE(ReadFile(Path("r.md")).find("| floor ns/iteration | efficiency |"), std::string::npos);
}

// A wide kernel counts the lane-iterations it executes (as it takes new pixels, never in
// its hot loop). Wholly inside the set, on a 60 x 40 image (rows of whole vectors, and
// 2400 pixels: a whole number of every kernel's lanes in flight, 6, 12 or 40), every lane
// works on a pixel every iteration: busy exactly 1. On the default
// view some lanes wait for others of their vector: less than 1, more than 0.
TEST_F(Tool, WideKernelsCountTheirBusyLanes) {
  for (const char* kernel : {"sse2-packed", "best"}) {
    SCOPED_TRACE(kernel);
    const auto busy = [&](std::vector<std::string> view) {
      // Rows of 48 pixels fill whole vectors of every wide kernel's screen, and 48 x 40
      // pixels fill its blocks' lanes to the last refill: inside the set no lane idles.
      std::vector<std::string> args = {"run",    "--kernel", kernel,       "--runs", "1",
                                       "--size", "48x40",    "--no-floor", "--json", "--view"};
      args.insert(args.end(), view.begin(), view.end());
      const TResult r = Run(args);
      EXPECT_EQ(r.Status, 0) << r.Err;
      const QJsonObject kernels =
          QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object()["kernels"].toObject();
      return kernels.begin()->toObject()["lanes_busy"].toDouble();
    };
    EXPECT_EQ(busy({"-0.3", "-0.1", "-0.1", "0.1"}), 1.0);
    const double edge = busy({"-2.25", "0.75", "-1.5", "1.5"});
    EXPECT_GT(edge, 0.0);
    EXPECT_LT(edge, 1.0);
  }
  const TResult sse = Run({"run", "--kernel", "sse", "--runs", "1", "--size", "8x8", "--no-floor", "--json"});
  EXPECT_NE(sse.Out.find("\"lanes_busy\": null"), std::string::npos);  // one pixel at a time: no lanes to idle
}

// A run report as run writes it, with the given times for one kernel.
std::string ReportWith(const std::string& kernel, const std::vector<double>& ms, const std::string& size = "480, 480",
                       const std::string& compiler = "GNU 12.2.0") {
  std::string times;
  for (double t : ms) times += (times.empty() ? "" : ", ") + std::to_string(t);
  return R"({"report": "zavrine-bench run", "size": [)" + size +
         R"(], "view": [-2.25, 0.75, -1.5, 1.5], "runs": 5, "warmup": 2, "threads": 1, "kernels": {")" + kernel +
         R"(": {"ms": [)" + times + R"(]}}, "context": {"cpu": "AMD EPYC", "logical_cpus": 2, "compiler": ")" +
         compiler + R"(", "flags": "-O3", "build_type": "Release", "version": "1.0.0", "clock_ghz": 3.3,)" +
         R"( "load_average": 0.1}})";
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// diff against hand-worked samples: 10..14 ms against 15..19 ms is U = 0 and p = 2/252.
TEST_F(Tool, DiffGivesTheVerdictAndGates) {
  std::ofstream(Path("base.json")) << ReportWith("sse", {10, 11, 12, 13, 14});
  std::ofstream(Path("slow.json")) << ReportWith("sse", {15, 16, 17, 18, 19}, "480, 480", "Clang 14.0.6");
  std::ofstream(Path("same.json")) << ReportWith("sse", {10, 11, 12, 13, 14});
  const TResult slower = Run({"diff", Path("base.json"), Path("slow.json"), "--plot", Path("d.svg")});
  ASSERT_EQ(slower.Status, 0) << slower.Err;
  const std::vector<std::string> lines = Lines(slower.Out);
  ASSERT_GE(lines.size(), 6u) << slower.Out;
  EXPECT_TRUE(
      std::regex_match(lines[3], std::regex(R"(sse +12\.00 +17\.00 +1\.417  1\.154 to 1\.727 +0\.007937  slower)")))
      << lines[3];
  EXPECT_EQ(lines[4], "context that differs: compiler GNU 12.2.0 -> Clang 14.0.6");
  // The plot: every pass of both runs, and a median for each.
  QXmlStreamReader svg(QByteArray::fromStdString(ReadFile(Path("d.svg"))));
  int passes = 0, medians = 0;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement) {
      passes += svg.name() == QLatin1String("circle");
      medians += svg.attributes().value("class") == QLatin1String("median");
    }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(passes, 10);
  EXPECT_EQ(medians, 2);

  const TResult same = Run({"diff", Path("base.json"), Path("same.json"), "--markdown"});
  ASSERT_EQ(same.Status, 0) << same.Err;
  EXPECT_NE(same.Out.find("| sse | 12.00 | 12.00 | 1.000 | 0.786 to 1.273 | 1 | no significant change |"),
            std::string::npos)
      << same.Out;
  EXPECT_NE(same.Out.find("context that differs: none"), std::string::npos);

  // The gate: 41.7 % slower, significantly.
  EXPECT_EQ(Run({"diff", Path("base.json"), Path("slow.json"), "--fail-if-slower", "50"}).Status, 0);
  const TResult gate = Run({"diff", Path("base.json"), Path("slow.json"), "--fail-if-slower", "5"});
  EXPECT_EQ(gate.Status, 3);
  EXPECT_EQ(gate.Err, "zavrine-bench: sse is slower by 41.7 %, more than the 5 % allowed\n");
  EXPECT_EQ(Run({"diff", Path("slow.json"), Path("base.json"), "--fail-if-slower", "5"}).Status, 0);  // faster
  // At a stricter alpha 2/252 is not significant.
  const TResult strict = Run({"diff", Path("base.json"), Path("slow.json"), "--alpha", "0.005"});
  EXPECT_NE(strict.Out.find("no significant change"), std::string::npos) << strict.Out;
}

// What diff refuses: exit 2, one line, nothing written.
TEST_F(Tool, DiffRefusesWhatItCannotCompare) {
  std::ofstream(Path("base.json")) << ReportWith("sse", {10, 11, 12, 13, 14});
  std::ofstream(Path("small.json")) << ReportWith("sse", {10, 11, 12, 13, 14}, "64, 64");
  std::ofstream(Path("two.json")) << ReportWith("sse", {10, 11});
  std::ofstream(Path("other.json")) << ReportWith("avx2", {10, 11, 12});
  std::ofstream(Path("text.json")) << "median 12 ms\n";
  std::ofstream(Path("array.json")) << "[1, 2]";
  // Sizes and thread counts that run never writes: none may reach a whole number.
  const struct {
    const char* Name;
    std::string Report;
  } outOfRange[] = {
      {"wide.json", ReportWith("sse", {10, 11, 12}, "1e10, 480")},
      {"empty.json", ReportWith("sse", {10, 11, 12}, "480, 0")},
      {"half.json", ReportWith("sse", {10, 11, 12}, "480.5, 480")},
      {"above.json", ReportWith("sse", {10, 11, 12}, "16385, 480")},
      {"threads.json", Replaced(ReportWith("sse", {10, 11, 12}), R"("threads": 1)", R"("threads": 1e12)")},
      {"nothreads.json", Replaced(ReportWith("sse", {10, 11, 12}), R"("threads": 1)", R"("threads": -1)")},
      {"fraction.json", Replaced(ReportWith("sse", {10, 11, 12}), R"("threads": 1)", R"("threads": 2.5)")},
      // One kernel twice: which of them the other report's would be compared with is
      // anybody's guess.
      {"twice.json",
       Replaced(ReportWith("sse", {10, 11, 12}), R"("kernels": {)", R"("kernels": {"sse": {"ms": [1, 2, 3]}, )")},
  };
  for (const auto& report : outOfRange) std::ofstream(Path(report.Name)) << report.Report;
  // A picture over a report it is drawn from: by its name, a symbolic link or a hard link.
  std::ofstream(Path("base.svg")) << ReportWith("sse", {10, 11, 12, 13, 14});
  fs::create_symlink(Path("base.json"), Path("symbolic.svg"));
  fs::create_hard_link(Path("base.json"), Path("hard.svg"));
  const std::string baseText = ReadFile(Path("base.json"));
  const struct {
    std::vector<std::string> Args;
    std::string Mentions;
  } cases[] = {
      {{"diff", Path("base.json")}, "missing BASE.json NEW.json"},
      {{"diff", Path("base.json"), Path("base.json"), Path("base.json")}, "too many operands"},
      {{"diff", Path("base.json"), Path("text.json")}, "text.json: not a report of zavrine-bench run (not JSON"},
      {{"diff", Path("array.json"), Path("base.json")}, "array.json: not a report of zavrine-bench run"},
      {{"diff", Path("base.json"), Path("nothing.json")}, "nothing.json: cannot read"},
      // BASE is read first: of two bad reports, BASE is named.
      {{"diff", Path("nothing.json"), Path("text.json")}, "nothing.json: cannot read"},
      {{"diff", Path("text.json"), Path("array.json")}, "text.json: not a report"},
      {{"diff", Path("base.json"), Path("small.json")}, "the reports time different work"},
      {{"diff", Path("base.json"), Path("two.json")}, "kernel sse has 2 timed passes; diff needs at least 3"},
      {{"diff", Path("base.json"), Path("other.json")}, "no kernel with times in common"},
      {{"diff", Path("base.json"), Path("base.json"), "--alpha", "0.7"}, "--alpha: '0.7' must lie between 0 and 0.5"},
      {{"diff", Path("wide.json"), Path("base.json")},
       "wide.json: not a report of zavrine-bench run (size 1e+10x480 is "
       "out of range: each side is a whole number from 1 to 16384)"},
      {{"diff", Path("base.json"), Path("empty.json")}, "empty.json: not a report of zavrine-bench run (size 480x0 is"},
      {{"diff", Path("base.json"), Path("half.json")}, "half.json: not a report of zavrine-bench run (size 480.5x480"},
      {{"diff", Path("base.json"), Path("above.json")},
       "above.json: not a report of zavrine-bench run (size 16385x480"},
      {{"diff", Path("threads.json"), Path("base.json")},
       "threads.json: not a report of zavrine-bench run (threads 1e+12 is out of range: a whole number from 1 to 256)"},
      {{"diff", Path("base.json"), Path("nothreads.json")}, "(threads -1 is out of range"},
      {{"diff", Path("base.json"), Path("fraction.json")}, "(threads 2.5 is out of range"},
      {{"diff", Path("base.json"), Path("twice.json")},
       "twice.json: not a report of zavrine-bench run (kernel sse appears twice"},
      {{"diff", Path("base.svg"), Path("base.json"), "--plot", Path("base.svg")},
       "--plot: " + Path("base.svg") + " is the report diff reads as BASE"},
      {{"diff", Path("base.svg"), Path("base.json"), "--plot", Path("symbolic.svg")},
       "--plot: " + Path("symbolic.svg") + " is the report diff reads as NEW"},
      {{"diff", Path("base.svg"), Path("base.json"), "--plot", Path("hard.svg")},
       "--plot: " + Path("hard.svg") + " is the report diff reads as NEW"},
  };
  for (const auto& c : cases) {
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Mentions;
    EXPECT_NE(r.Err.find(c.Mentions), std::string::npos) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  }
  EXPECT_EQ(ReadFile(Path("base.svg")), baseText);
  EXPECT_EQ(ReadFile(Path("base.json")), baseText);
  // A BASE that cannot be read is reported before NEW is opened: a NEW that is a pipe is
  // left unread (and one whose writer is slow would not be waited for).
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], baseText.data(), baseText.size()), static_cast<ssize_t>(baseText.size()));
  ::close(ends[1]);
  const TResult missingBase = Run({"diff", Path("nothing.json"), "/dev/stdin"}, {}, O_TRUNC, ends[0]);
  EXPECT_EQ(missingBase.Status, 2);
  EXPECT_NE(missingBase.Err.find("nothing.json: cannot read"), std::string::npos) << missingBase.Err;
  int unread = 0;
  EXPECT_EQ(::ioctl(ends[0], FIONREAD, &unread), 0);
  EXPECT_EQ(unread, static_cast<int>(baseText.size())) << "NEW was read";
  ::close(ends[0]);
  // Different work, compared on request: the difference is listed first.
  const TResult allowed = Run({"diff", Path("base.json"), Path("small.json"), "--allow-different-work"});
  EXPECT_EQ(allowed.Status, 0) << allowed.Err;
  EXPECT_NE(allowed.Out.find("context that differs: work 480x480"), std::string::npos) << allowed.Out;
}

// The verdict follows the evidence. Where most passes are equal the estimate is exactly
// 1, and the passes that changed say which way: here 5 of 20 passes took 9 ms, not 10.
TEST_F(Tool, DiffVerdictFollowsTheChangedPasses) {
  std::vector<double> someFaster(20, 10.0);
  std::fill_n(someFaster.begin(), 5, 9.0);
  std::ofstream(Path("equal.json")) << ReportWith("sse", std::vector<double>(20, 10.0));
  std::ofstream(Path("faster.json")) << ReportWith("sse", someFaster);
  const struct {
    const char *Base, *New, *Verdict;
  } cases[] = {{"equal.json", "faster.json", "faster"}, {"faster.json", "equal.json", "slower"}};
  for (const auto& c : cases) {
    const TResult r = Run({"diff", Path(c.Base), Path(c.New), "--fail-if-slower", "0"});
    EXPECT_EQ(r.Status, 0) << r.Err;  // slower by 0 %, not by more
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_GE(lines.size(), 4u) << r.Out;
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex(std::string(R"(sse +10\.00 +10\.00 +1\.000  1\.000 to 1\.000 +0\.01945  )") + c.Verdict)))
        << c.Base << " against " << c.New << ": " << lines[3];
  }
}

// 100,000 passes in each report: 10^10 pairs, which the estimate never stores.
TEST_F(Tool, DiffOfManyPasses) {
  std::vector<double> base, fresh;
  for (int i = 0; i < 100'000; ++i) {
    base.push_back(10.0 + (i % 997) * 0.01);
    fresh.push_back(base.back() * 1.05);
  }
  std::ofstream(Path("base.json")) << ReportWith("sse", base);
  std::ofstream(Path("new.json")) << ReportWith("sse", fresh);
  const TResult r = Run({"diff", Path("base.json"), Path("new.json")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 4u) << r.Out;
  EXPECT_EQ(lines[0].find("100000 passes)"), lines[0].size() - 14) << lines[0];
  EXPECT_TRUE(
      std::regex_match(lines[3], std::regex(R"(sse +14\.96 +15\.71 +1\.050  1\.04\d to 1\.05\d +<0\.0001  slower)")))
      << lines[3];
}

// Numbers a report may hold that fixed notation cannot fit in a field: a clock of 1e300
// GHz, a pass of 1e308 ms. They are shown in scientific notation, nothing else.
TEST_F(Tool, DiffShowsHugeNumbers) {
  std::ofstream(Path("base.json")) << ReportWith("sse", {10, 11, 12, 13, 14});
  std::ofstream(Path("huge.json")) << Replaced(ReportWith("sse", {10, 11, 12, 13, 1e308}), R"("clock_ghz": 3.3)",
                                               R"("clock_ghz": 1e300)");
  for (const char* format : {"--plot", "--markdown"}) {
    std::vector<std::string> args = {"diff", Path("base.json"), Path("huge.json"), format};
    if (format == std::string("--plot")) args.push_back(Path("d.svg"));
    const TResult r = Run(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(std::all_of(r.Out.begin(), r.Out.end(), [](char c) { return c == '\n' || (c >= ' ' && c <= '~'); }))
        << r.Out;
    EXPECT_NE(r.Out.find("clock 3.30 GHz -> 1.00e+300 GHz"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("0.786 to 8.333e+306"), std::string::npos) << r.Out;
  }
  QXmlStreamReader svg(QByteArray::fromStdString(ReadFile(Path("d.svg"))));
  while (!svg.atEnd()) svg.readNext();
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();

  // The plot's coordinates are finite numbers for any times a report may hold: the
  // largest double, passes near it, the least positive one.
  const char* const extremes[] = {"1e308, 1e308, 1e308, 1e308", "1.7976931348623157e308, 1e300, 1.7e308",
                                  "10, 11, 12, 1.7976931348623157e308", "5e-324, 5e-324, 5e-324"};
  for (const char* times : extremes) {
    SCOPED_TRACE(times);
    std::ofstream(Path("extreme.json")) << Replaced(ReportWith("sse", {1, 2, 3}), "1.000000, 2.000000, 3.000000",
                                                    times);
    const TResult r = Run({"diff", Path("extreme.json"), Path("extreme.json"), "--plot", Path("e.svg")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    QXmlStreamReader plot(QByteArray::fromStdString(ReadFile(Path("e.svg"))));
    int coordinates = 0;
    while (!plot.atEnd())
      if (plot.readNext() == QXmlStreamReader::StartElement)
        for (const QXmlStreamAttribute& attribute : plot.attributes()) {
          const QString name = attribute.name().toString();
          if (!QStringList{"x", "y", "x1", "x2", "y1", "y2", "cx", "cy", "width", "height"}.contains(name) ||
              attribute.value().endsWith(QLatin1Char('%')))
            continue;
          bool number = false;
          const double value = attribute.value().toDouble(&number);
          EXPECT_TRUE(number && std::isfinite(value))
              << plot.name().toString().toStdString() << " " << name.toStdString() << "=\""
              << attribute.value().toString().toStdString() << "\"";
          ++coordinates;
        }
    EXPECT_FALSE(plot.hasError()) << plot.errorString().toStdString();
    EXPECT_GT(coordinates, 0);
  }
}

// Names and context come from the reports, which anyone may write: each format shows
// them escaped, so none moves the terminal's cursor, ends a Markdown cell or line, or
// becomes markup in the SVG.
TEST_F(Tool, DiffEscapesWhatTheReportsName) {
  const std::string name = R"(<script>a|b\n\u001b[31mred)";  // as JSON
  std::ofstream(Path("base.json")) << ReportWith(name, {10, 11, 12, 13, 14});
  std::ofstream(Path("new.json")) << ReportWith(name, {15, 16, 17, 18, 19}, "480, 480", R"(Clang\u001b[2J|x)");
  const auto printable = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= ' ' && c <= '~'); });
  };

  const TResult text = Run({"diff", Path("base.json"), Path("new.json"), "--plot", Path("d.svg")});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_TRUE(printable(text.Out)) << text.Out;
  const std::vector<std::string> lines = Lines(text.Out);
  ASSERT_GE(lines.size(), 5u) << text.Out;
  EXPECT_EQ(lines[3].rfind(R"(<script>a|b\n\x1b[31mred     12.00)", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], R"(context that differs: compiler GNU 12.2.0 -> Clang\x1b[2J|x)");

  const TResult markdown = Run({"diff", Path("base.json"), Path("new.json"), "--markdown"});
  ASSERT_EQ(markdown.Status, 0) << markdown.Err;
  EXPECT_TRUE(printable(markdown.Out)) << markdown.Out;
  const std::string row =
      R"(| \<script>a\|b\\n\\x1b\[31mred | 12.00 | 17.00 | 1.417 | 1.154 to 1.727 | 0.007937 | slower |)";
  EXPECT_NE(markdown.Out.find("\n" + row + "\n"), std::string::npos) << markdown.Out;
  EXPECT_NE(markdown.Out.find(R"(- context that differs: compiler GNU 12.2.0 -> Clang\\x1b\[2J\|x)"), std::string::npos)
      << markdown.Out;

  // The gate's line on stderr, too.
  const TResult gate = Run({"diff", Path("base.json"), Path("new.json"), "--fail-if-slower", "5"});
  EXPECT_EQ(gate.Status, 3);
  EXPECT_EQ(gate.Err.rfind(R"(zavrine-bench: <script>a|b\n\x1b[31mred is slower by )", 0), 0u) << gate.Err;

  // The SVG is well-formed XML, and holds the name as text.
  QXmlStreamReader svg(QByteArray::fromStdString(ReadFile(Path("d.svg"))));
  std::set<std::string> kernels;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement) {
      EXPECT_NE(svg.name(), QLatin1String("script"));
      if (svg.attributes().hasAttribute("data-kernel"))
        kernels.insert(svg.attributes().value("data-kernel").toString().toStdString());
    }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(kernels, std::set<std::string>{R"(<script>a|b\n\x1b[31mred)"});
}

// Two real runs of this build, read back by diff.
TEST_F(Tool, DiffReadsWhatRunWrites) {
  for (const char* name : {"a.json", "b.json"})
    ASSERT_EQ(
        Run({"run", "--runs", "3", "--size", "16x16", "--kernel", "sse,fpu", "--no-floor", "--export-json", Path(name)})
            .Status,
        0);
  const TResult r = Run({"diff", Path("a.json"), Path("b.json")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3].rfind("sse ", 0), 0u) << r.Out;
  EXPECT_EQ(lines[4].rfind("fpu ", 0), 0u) << r.Out;
}

// Five passes close about `median` ms, for a report of one kernel.
std::vector<double> PassesAbout(double median) {
  return {median - 0.02, median - 0.01, median, median + 0.01, median + 0.02};
}

// Several reports a side: the report is the unit. Four runs of each side whose offsets
// interleave (base 10, 12, 14, 16 ms; new 11, 13, 15, 17 ms): any one pair of them, pass
// by pass, is called slower, but the sets are no change; against 20 to 23 ms they are
// slower, with U = 0 and p = 2/70 and the widest interval there is (covering 1 - 2/70).
TEST_F(Tool, DiffOfSeveralReportsTakesTheReportAsTheUnit) {
  std::vector<std::string> base, interleaved, slower;
  for (const double ms : {10, 12, 14, 16}) {
    base.push_back(Path(("base-" + std::to_string(int(ms)) + ".json").c_str()));
    std::ofstream(base.back()) << ReportWith("sse", PassesAbout(ms));
    interleaved.push_back(Path(("new-" + std::to_string(int(ms) + 1) + ".json").c_str()));
    std::ofstream(interleaved.back()) << ReportWith("sse", PassesAbout(ms + 1), "480, 480", "Clang 14.0.6");
    slower.push_back(Path(("slow-" + std::to_string(int(ms)) + ".json").c_str()));
    std::ofstream(slower.back()) << ReportWith("sse", PassesAbout(20 + (ms - 10) / 2));
  }
  const auto sides = [&](const std::vector<std::string>& fresh, std::vector<std::string> options) {
    std::vector<std::string> args = {"diff"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), base.begin(), base.end());
    args.push_back("--");
    args.insert(args.end(), fresh.begin(), fresh.end());
    return args;
  };

  // One report a side: pass by pass, and it says what that covers.
  const TResult one = Run({"diff", base[0], interleaved[0]});
  ASSERT_EQ(one.Status, 0) << one.Err;
  EXPECT_NE(one.Out.find(" slower\n"), std::string::npos) << one.Out;
  EXPECT_NE(one.Out.find("\nnote: one report a side: the interval and p cover the noise from pass to pass within "
                         "each run only, not from run to run"),
            std::string::npos)
      << one.Out;

  const TResult same = Run(sides(interleaved, {}));
  ASSERT_EQ(same.Status, 0) << same.Err;
  EXPECT_EQ(same.Err, "");
  const std::vector<std::string> lines = Lines(same.Out);
  ASSERT_GE(lines.size(), 6u) << same.Out;
  EXPECT_EQ(lines[0], "base: " + base[0] + ", " + base[1] + ", " + base[2] + ", " + base[3] +
                          " (4 reports, 480x480, view -2.25 0.75 -1.5 1.5, 1 thread)");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(sse +13\.00 +14\.00 +1\.077  .* no significant change)")))
      << lines[3];
  EXPECT_EQ(lines[4], "context that differs: compiler GNU 12.2.0 -> Clang 14.0.6");
  EXPECT_EQ(lines[5].rfind("the report is the unit: ", 0), 0u) << lines[5];
  EXPECT_EQ(same.Out.find("note: one report"), std::string::npos);

  // Slower; as JSON on stdout and in the file, the same object.
  const TResult json = Run(sides(slower, {"--json", "--export-json", Path("diff.json")}));
  ASSERT_EQ(json.Status, 0) << json.Err;
  EXPECT_EQ(ReadFile(Path("diff.json")), json.Out);
  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out;
  EXPECT_EQ(o["report"].toString(), "zavrine-bench diff");
  EXPECT_EQ(o["schema_version"].toInt(), 1);
  EXPECT_EQ(o["unit"].toString(), "report");
  EXPECT_EQ(o["base"].toObject()["reports"].toArray().size(), 4);
  EXPECT_EQ(o["new"].toObject()["reports"].toArray()[3].toString().toStdString(), slower[3]);
  const QJsonObject sse = o["kernels"].toObject()["sse"].toObject();
  EXPECT_EQ(sse["base_report_medians_ms"].toArray(), QJsonArray({10, 12, 14, 16}));
  EXPECT_EQ(sse["new_report_medians_ms"].toArray(), QJsonArray({20, 21, 22, 23}));
  EXPECT_NEAR(sse["ratio"].toDouble(), 1.6547190813232433, 1e-12);
  EXPECT_NEAR(sse["ratio_low"].toDouble(), 1.25, 1e-12);
  EXPECT_NEAR(sse["ratio_high"].toDouble(), 2.3, 1e-12);
  EXPECT_NEAR(sse["confidence"].toDouble(), 1 - 2.0 / 70, 1e-12);
  EXPECT_NEAR(sse["p_value"].toDouble(), 2.0 / 70, 1e-12);
  EXPECT_EQ(sse["verdict"].toString(), "slower");
  EXPECT_TRUE(o["note"].isNull());
  EXPECT_EQ(o["warnings"].toArray().size(), 0);
  // The gate reads the same verdict.
  EXPECT_EQ(Run(sides(slower, {"--fail-if-slower", "50"})).Status, 3);
  EXPECT_EQ(Run(sides(slower, {"--fail-if-slower", "70"})).Status, 0);

  // Too few reports for any verdict: said, not hidden.
  const TResult few = Run({"diff", "--json", base[0], base[1], "--", slower[0], slower[1]});
  ASSERT_EQ(few.Status, 0) << few.Err;
  EXPECT_NE(few.Err.find("warning: with 2 and 2 reports no p-value can be below 0.3333333333333333"), std::string::npos)
      << few.Err;
  EXPECT_NE(few.Out.find("give at least 4 reports a side"), std::string::npos);

  // One report a side as JSON: the unit is the pass, and the note is there.
  const QJsonObject pass =
      QJsonDocument::fromJson(QByteArray::fromStdString(Run({"diff", base[0], slower[0], "--json"}).Out)).object();
  EXPECT_EQ(pass["unit"].toString(), "pass");
  EXPECT_EQ(pass["kernels"].toObject()["sse"].toObject()["base_ms"].toArray().size(), 5);
  EXPECT_TRUE(pass["note"].toString().startsWith("one report a side"));

  // Each run counts once: a report named twice, or its copy on the other side, would
  // count as more runs than there are.
  fs::copy_file(base[0], Path("copy.json"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"diff", base[0], base[1], base[0], "--", slower[0], slower[1]},
                                             {"diff", base[0], base[1], "--", slower[0], Path("copy.json")}}) {
    const TResult twice = Run(args);
    EXPECT_EQ(twice.Status, 2) << twice.Out;
    EXPECT_NE(twice.Err.find(" are one run (the same times, pass for pass): each report may be given once\n"),
              std::string::npos)
        << twice.Err;
  }

  // A kernel missing from one report is not compared, and says where it is missing.
  std::ofstream(Path("other.json")) << ReportWith("avx2", PassesAbout(3));
  const TResult missing = Run({"diff", base[0], Path("other.json"), "--", slower[0], slower[1]});
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Err.find("no kernel with times in every one of them"), std::string::npos) << missing.Err;
}

// The context says which processor exactly, the CPUs the run could use (here pinned to
// one), how their clock is governed where the machine says, the source and each timed
// kernel's own flags; each with its type, null where unknown.
TEST_F(Tool, RunContextSaysWhereAndWhatRan) {
  cpu_set_t mask, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mask)) ++cpu;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The spawned tool takes the mask of the thread that starts it.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const TResult r = Run({"run", "--runs", "1", "--warmup", "0", "--size", "8x8", "--kernel", "sse,sse2-packed",
                         "--no-floor", "--json", "--export-markdown", Path("r.md")});
  ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object();
  EXPECT_EQ(o["schema_version"].toInt(), 1);
  EXPECT_TRUE(o["label"].isNull());
  const QJsonObject c = o["context"].toObject();
  for (const char* key : {"cpu_family", "cpu_model", "cpu_stepping"})
    EXPECT_TRUE(c[key].isDouble() || (c.contains(key) && c[key].isNull())) << key;
  // x86-64 Linux says all three.
  if (ReadFile("/proc/cpuinfo").find("\ncpu family\t:") != std::string::npos) {
    EXPECT_TRUE(c["cpu_family"].isDouble());
  }
  EXPECT_EQ(c["affinity"].toString().toStdString(), std::to_string(cpu));
  EXPECT_TRUE(c["governor"].isString() || (c.contains("governor") && c["governor"].isNull()));
  EXPECT_TRUE(c["boost"].isBool() || (c.contains("boost") && c["boost"].isNull()));
  EXPECT_TRUE(std::regex_match(c["commit"].toString().toStdString(), std::regex(R"([A-Za-z0-9._/+-]+)")))
      << c["commit"].toString().toStdString();
  const QJsonObject flags = c["kernel_flags"].toObject();
  EXPECT_EQ(flags.keys(), QStringList({"sse", "sse2-packed"}));
  EXPECT_EQ(flags["sse"].toString(), "");
  EXPECT_EQ(flags["sse2-packed"].toString(), "-msse2");
  const std::string md = ReadFile(Path("r.md"));
  EXPECT_NE(md.find("\n- CPUs this process may run on: " + std::to_string(cpu) + "\n"), std::string::npos) << md;
  EXPECT_NE(md.find("\n- sse2-packed's file: `-msse2`\n"), std::string::npos) << md;
}

// The work a pass does, counted exactly: a pixel counts its escape iteration, or 256.
TEST_F(Tool, RunCountsEachKernelsIterations) {
  struct {
    std::vector<std::string> View;
    double Fpu, Sse;
  } const cases[] = {{{"-2.25", "0.75", "-1.5", "1.5"}, 11288508, 11288489},
                     {{"-0.3", "-0.1", "-0.1", "0.1"}, 480.0 * 480 * 256, 480.0 * 480 * 256}};  // inside the set
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "--runs", "1", "--warmup", "0", "--json", "--view"};
    args.insert(args.end(), c.View.begin(), c.View.end());
    const TResult r = Run(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const QJsonObject kernels =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object()["kernels"].toObject();
    EXPECT_EQ(kernels["fpu"].toObject()["iterations"].toDouble(), c.Fpu);
    EXPECT_EQ(kernels["sse"].toObject()["iterations"].toDouble(), c.Sse);
    const QJsonObject sse = kernels["sse"].toObject();
    EXPECT_DOUBLE_EQ(sse["ns_per_iteration"].toDouble(), sse["median_ms"].toDouble() * 1e6 / c.Sse);
  }
}

// Every export at once, each read back.
TEST_F(Tool, RunExportsParseBack) {
  const TResult r = Run({"run", "--runs", "5", "--warmup", "0", "--size", "32x24", "--export-json", Path("r.json"),
                         "--export-csv", Path("r.csv"), "--export-markdown", Path("r.md"), "--plot=" + Path("r.svg")});
  ASSERT_EQ(r.Status, 0) << r.Err;

  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(Path("r.json"))), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  for (const char* key : {"size", "view", "runs", "warmup", "kernels", "ratio_fpu_sse", "cpu", "compiler", "flags",
                          "pair_ratio", "warnings", "context"})
    EXPECT_TRUE(o.contains(key)) << key;
  for (const char* key : {"date", "version", "cpu", "logical_cpus", "clock_ghz", "clock_method", "load_average", "os",
                          "compiler", "flags", "build_type"})
    EXPECT_TRUE(o["context"].toObject().contains(key)) << key;
  EXPECT_TRUE(std::regex_match(o["context"].toObject()["date"].toString().toStdString(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  const QJsonObject fpu = o["kernels"].toObject()["fpu"].toObject();
  for (const char* key :
       {"ms", "cpu_ms", "min_ms", "median_ms", "max_ms", "mean_ms", "stddev_ms", "cv", "outliers", "iterations",
        "ns_per_iteration", "cycles_per_iteration", "mpixels_per_s", "floor_ns_per_iteration", "efficiency", "limit"})
    EXPECT_TRUE(fpu.contains(key)) << key;
  EXPECT_EQ(fpu["cpu_ms"].toArray().size(), 5);

  const std::vector<std::string> csv = Lines(ReadFile(Path("r.csv")));
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[0],
            "kernel,runs,median_ms,mean_ms,stddev_ms,cv,min_ms,q1_ms,q3_ms,max_ms,outliers,mpixels_per_s,iterations,"
            "ns_per_iteration,cycles_per_iteration,time_ratio_to_first,floor_ns_per_iteration,efficiency,lanes_busy,"
            "label,compiler,kernel_flags,commit,date,threads,size,view");
  EXPECT_EQ(csv[1].rfind("fpu,5,", 0), 0u);
  EXPECT_EQ(csv[2].rfind("sse,5,", 0), 0u);
  EXPECT_EQ(std::count(csv[2].begin(), csv[2].end(), ','), 26);
  // What the run was, on each row: no label given, the build's compiler and commit, the
  // date as the JSON has it, and the work.
  const QJsonObject context = o["context"].toObject();
  const std::string run = "," + context["compiler"].toString().toStdString() + ",," +
                          context["commit"].toString().toStdString() + "," + context["date"].toString().toStdString() +
                          ",1,32x24,-2.25 0.75 -1.5 1.5";
  EXPECT_TRUE(csv[2].ends_with(run)) << csv[2] << "\n" << run;

  EXPECT_NE(ReadFile(Path("r.md")).find("| fpu | "), std::string::npos);

  QXmlStreamReader svg(QByteArray::fromStdString(ReadFile(Path("r.svg"))));
  int passes = 0, medians = 0;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement) {
      const auto kind = svg.attributes().value("class");
      passes += svg.name() == QLatin1String("circle") && kind == QLatin1String("pass");
      medians += kind == QLatin1String("median");
    }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(passes, 10);
  EXPECT_EQ(medians, 2);
}

// A scaling run: every kernel at every count in each export, and a report that diff
// reads as the one-thread run it holds.
TEST_F(Tool, RunScalingExportsParseBack) {
  const TResult r = Run({"run",
                         "--runs",
                         "3",
                         "--warmup",
                         "0",
                         "--size",
                         "32x24",
                         "--kernel",
                         "sse,fpu",
                         "--threads",
                         "2,1",
                         "--no-floor",
                         "--export-json",
                         Path("s.json"),
                         "--export-csv",
                         Path("s.csv"),
                         "--export-markdown",
                         Path("s.md"),
                         "--plot",
                         Path("s.svg")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("on 1 and 2 threads in turn"), std::string::npos) << r.Out;

  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(Path("s.json"))), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_EQ(o["threads"].toInt(), 1);
  EXPECT_EQ(o["thread_counts"].toArray(), (QJsonArray{1, 2}));
  for (const char* kernel : {"sse", "fpu"}) {
    const QJsonArray points = o["scaling"].toObject()[kernel].toArray();
    ASSERT_EQ(points.size(), 2) << kernel;
    for (int i = 0; i < 2; ++i) {
      const QJsonObject point = points[i].toObject();
      EXPECT_EQ(point["threads"].toInt(), i + 1);
      EXPECT_EQ(point["ms"].toArray().size(), 3);
      EXPECT_GT(point["speed_up"].toDouble(), 0.0);
    }
    EXPECT_EQ(points[0].toObject()["speed_up"].toDouble(), 1.0);
    EXPECT_EQ(points[0].toObject()["ms"], o["kernels"].toObject()[kernel].toObject()["ms"]);
  }

  const std::vector<std::string> csv = Lines(ReadFile(Path("s.csv")));
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(csv[0].rfind("kernel,threads,runs,", 0), 0u);
  EXPECT_EQ(csv[1].rfind("sse,1,3,", 0), 0u);
  EXPECT_EQ(csv[2].rfind("sse,2,3,", 0), 0u);
  EXPECT_EQ(csv[3].rfind("fpu,1,3,", 0), 0u);
  EXPECT_NE(ReadFile(Path("s.md")).find("| fpu | 2 | "), std::string::npos);

  QXmlStreamReader svg(QByteArray::fromStdString(ReadFile(Path("s.svg"))));
  int ideal = 0, series = 0;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement) {
      ideal += svg.attributes().value("class") == QLatin1String("ideal");
      series += svg.attributes().value("class") == QLatin1String("scaling");
    }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(ideal, 1);
  EXPECT_EQ(series, 2);

  const TResult diff = Run({"diff", Path("s.json"), Path("s.json")});
  EXPECT_EQ(diff.Status, 0) << diff.Err;
}

TEST_F(Tool, RunReportsTheReferenceOverflowAndTimesSse) {
  const TResult r = Run({"run", "--runs", "2", "--view", "1e155", "2e155", "-1", "0", "--json"});
  EXPECT_EQ(r.Status, 1);
  const QJsonObject kernels = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object()["kernels"].toObject();
  EXPECT_EQ(kernels["fpu"].toObject()["error"].toString(), "Floating point overflow at pixel (0, 0)");
  EXPECT_EQ(kernels["sse"].toObject()["ms"].toArray().size(), 2);
}

TEST_F(Tool, TraceExplainsAPixelInTextAndJson) {
  const TResult text = Run({"trace", "--pixel", "360,80"});
  ASSERT_EQ(text.Status, 0) << text.Err;
  const std::vector<std::string> lines = Lines(text.Out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "pixel 360,80 of 480x480, view -2.25 0.75 -1.5 1.5");
  EXPECT_EQ(lines.back(),
            "verdict: orbits first differ at iteration 3 by 1 ulp; counts fpu 50, sse 48: the reference kernel's "
            "64-bit intermediates rounded otherwise at iteration 3");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind(">   3 ", 0) == 0; }),
            1);

  const TResult json = Run({"trace", "--pixel=0,0", "--view", "6", "7", "7", "8", "--json", "--all"});
  ASSERT_EQ(json.Status, 0) << json.Err;
  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out;
  EXPECT_EQ(o["cx"].toString(), "0x1.8p+2");
  EXPECT_EQ(o["cy"].toString(), "0x1p+3");
  EXPECT_EQ(o["counts"].toObject()["fpu"].toInt(), 2);
  EXPECT_EQ(o["counts"].toObject()["sse"].toInt(), 1);
  EXPECT_TRUE(o["first_difference"].isNull());
  EXPECT_EQ(o["reason"].toString(), "exact_limit");
  const QJsonArray orbit = o["orbit"].toArray();
  ASSERT_EQ(orbit.size(), 2);
  EXPECT_EQ(orbit[0].toObject()["sse"].toObject()["mag"].toString(), "0x1.9p+6");  // 100, the limit itself
  EXPECT_TRUE(orbit[1].toObject()["sse"].isNull());
}

TEST_F(Tool, CompareExplainsEveryListedPixel) {
  const TResult r = Run({"compare", "--explain", "--limit", "28"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 1u + 2 * 28) << r.Out;
  for (std::size_t i = 2; i < lines.size(); i += 2)
    EXPECT_TRUE(std::regex_match(
        lines[i], std::regex(R"(  orbits first differ at iteration \d+ by \d+ ulps?; counts fpu \d+, sse \d+: .*)")))
        << lines[i];
}

// The wide kernels, named or as "best", on threads: the SSE2 kernel's image exactly.
TEST_F(Tool, EveryKernelTheProcessorRunsGivesTheSseImage) {
  const TResult list = Run({"kernels"});
  ASSERT_EQ(list.Status, 0) << list.Err;
  std::vector<std::string> names;
  for (const std::string& line : Lines(list.Out)) names.push_back(line.substr(0, line.find(' ')));
  ASSERT_GE(names.size(), 4u) << list.Out;  // fpu, sse, sse2-packed and best at the least
  EXPECT_EQ(names[0], "fpu");
  EXPECT_EQ(names[1], "sse");
  EXPECT_EQ(names[2], "sse2-packed");
  EXPECT_EQ(names.back(), "best");
  const std::string best = list.Out.substr(list.Out.rfind(' ') + 1, list.Out.size() - list.Out.rfind(' ') - 2);

  ASSERT_EQ(Run({"render", "--kernel", "sse", "--size", "97x61", "--out", Path("sse.png")}).Status, 0);
  for (std::size_t i = 2; i < names.size(); ++i) {
    const TResult r =
        Run({"render", "--kernel", names[i], "--threads", "2", "--size", "97x61", "--out", Path("k.png")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadPng(Path("k.png")).Rgb, ReadPng(Path("sse.png")).Rgb) << names[i];
  }
  // Held to the same counts, not only the same colours.
  const TResult compare = Run({"compare", "--kernels=sse,best", "--threads=auto"});
  EXPECT_EQ(compare.Out, "0 of 230400 iteration counts differ\n");

  const TResult run = Run({"run", "--kernel", "sse,best", "--runs", "2", "--size", "64x64", "--json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const QJsonObject kernels =
      QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object()["kernels"].toObject();
  EXPECT_EQ(kernels.keys(), (QStringList{QString::fromStdString(best), "sse"}));
  EXPECT_TRUE(kernels[QString::fromStdString(best)].toObject().contains("time_ratio_to_first"));
}

// --threads auto is a thread per CPU the tool may run on, as taskset leaves them, and
// the report counts those CPUs: its context and its load warning (none left idle).
TEST_F(Tool, ThreadsAutoCountsTheCpusTheToolMayRunOn) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  int cpus = 0;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus < 2; --cpu)
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &narrow);
      ++cpus;
    }
  // The tool inherits this thread's mask.
  ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
  const TResult run = Run({"run", "--kernel", "sse", "--runs", "2", "--warmup", "0", "--size", "16x16", "--threads",
                           "auto", "--no-floor", "--json"});
  ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object();
  EXPECT_EQ(report["threads"].toInt(), cpus);
  EXPECT_EQ(report["context"].toObject()["logical_cpus"].toInt(), cpus);
  for (const auto& warning : report["warnings"].toArray())
    if (warning.toString().contains("load average")) {
      EXPECT_TRUE(warning.toString().contains("more than the 0 cores")) << warning.toString().toStdString();
    }
}

// The system's message for an error number in the user's language, as the tool gives it.
std::string SystemMessage(int error) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_ALL, "");  // the language and its characters
  std::string message = std::strerror(error);
  std::setlocale(LC_ALL, saved.c_str());
  return message;
}

// Output that never arrives is a failure, as it is for the standard tools.
TEST_F(Tool, StandardOutputThatCannotBeWrittenFails) {
  for (const auto& args : {std::vector<std::string>{"compare", "--size", "8x8"},
                           std::vector<std::string>{"run", "--runs", "1", "--size", "8x8", "--json"},
                           std::vector<std::string>{"--help"}, std::vector<std::string>{"run", "--help"}}) {
    const TResult r = Run(args, "/dev/full");
    EXPECT_EQ(r.Status, 1) << args[0];
    const std::vector<std::string> lines = Lines(r.Err);  // warnings about the machine may come first
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "zavrine-bench: cannot write standard output: " + SystemMessage(ENOSPC)) << args[0];
  }
}

struct TBadInput {
  const char* Name;
  std::vector<std::string> Args;
  const char* Mentions;
};

void PrintTo(const TBadInput& c, std::ostream* out) { *out << c.Name; }

class BadInput : public Tool, public ::testing::WithParamInterface<TBadInput> {};

TEST_P(BadInput, IsRefusedWithStatusTwoAndNoFile) {
  std::vector<std::string> args = GetParam().Args;
  for (auto& a : args) {
    if (a == "OUT") a = Path("out.png");
    if (a == "DIR") a = Dir.string();
    if (a.starts_with("@")) a = Path(a.c_str() + 1);
  }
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
    {"ControlCharactersEscaped", {"compare\n\x01"}, "unknown command 'compare\\n\\x01'"},
    {"UnknownOption", {"render", "--kernel", "fpu", "--colour", "red", "--out", "OUT"}, "unknown option '--colour'"},
    {"UnknownKernel", {"render", "--kernel", "avx", "--out", "OUT"}, "--kernel: unknown kernel 'avx'"},
    {"MissingKernel", {"render", "--out", "OUT"}, "--kernel: missing"},
    // Standard output (-) goes to one output alone, and never beside a report in
    // another form.
    {"TwoOutputsToStandardOutput",
     {"run", "--export-csv", "-", "--plot", "-"},
     "--plot: standard output is taken by --export-csv -"},
    {"StandardOutputByBothNames",
     {"run", "--export-csv", "/dev/stdout", "--export-json", "-"},
     "--export-json: standard output is taken by --export-csv /dev/stdout"},
    {"JsonBesideAnExportToStandardOutput",
     {"run", "--json", "--export-json", "-"},
     "--json: standard output is taken by --export-json -"},
    {"MarkdownBesideAPlotToStandardOutput",
     {"diff", "a.json", "b.json", "--plot", "-", "--markdown"},
     "--markdown: standard output is taken by --plot -"},
    {"MissingValue", {"render", "--kernel", "fpu", "--out"}, "--out: missing value"},
    {"SizeNotWxH",
     {"render", "--kernel", "fpu", "--size", "480", "--out", "OUT"},
     "--size: '480' is not of the form WxH"},
    {"SizeZero",
     {"render", "--kernel", "fpu", "--size", "0x480", "--out", "OUT"},
     "--size: each side must lie from 1 to 16384"},
    {"SizeNegative", {"render", "--kernel", "fpu", "--size", "480x-2", "--out", "OUT"}, "--size"},
    {"SizeTooLarge", {"render", "--kernel", "fpu", "--size", "16385x16", "--out", "OUT"}, "16384"},
    {"SizeHuge", {"render", "--kernel", "fpu", "--size", "99999999999999999999x2", "--out", "OUT"}, "16384"},
    {"ViewNotANumber",
     {"render", "--kernel", "fpu", "--view", "-2", "1", "abc", "1", "--out", "OUT"},
     "--view: 'abc' is not a finite number"},
    {"ViewNaN", {"render", "--kernel", "fpu", "--view", "nan", "1", "-1", "1", "--out", "OUT"}, "--view: 'nan'"},
    {"ViewInfinite", {"render", "--kernel", "fpu", "--view", "-2", "inf", "-1", "1", "--out", "OUT"}, "--view: 'inf'"},
    {"ViewOutOfRange",
     {"render", "--kernel", "fpu", "--view", "-2", "1e999", "-1", "1", "--out", "OUT"},
     "out of the range"},
    {"ViewUnderflow",
     {"render", "--kernel", "fpu", "--view", "-2", "1e-400", "-1", "1", "--out", "OUT"},
     "--view: '1e-400' is too small for a double"},
    {"ViewTrailingText", {"render", "--kernel", "fpu", "--view", "-2", "1.5x", "-1", "1", "--out", "OUT"}, "'1.5x'"},
    {"ViewCommaDecimal", {"render", "--kernel", "fpu", "--view", "-2", "1,5", "-1", "1", "--out", "OUT"}, "'1,5'"},
    {"ViewTooFewValues", {"render", "--kernel", "fpu", "--view", "-2", "1"}, "--view: needs four values"},
    {"ViewDoubleSign", {"render", "--kernel", "fpu", "--view", "--2", "1", "-1", "1", "--out", "OUT"}, "'--2'"},
};

const TBadInput kBadCompareAndRun[] = {
    {"CompareUnknownOption", {"compare", "--runs", "3"}, "unknown option '--runs'"},
    {"CompareLimitNegative", {"compare", "--limit", "-1"}, "--limit: '-1' must lie from 0"},
    {"CompareLimitNotANumber", {"compare", "--limit", "many"}, "--limit: 'many' is not a whole number"},
    {"CompareBadSize", {"compare", "--size", "20000x20", "--diff", "OUT"}, "--size"},
    {"CompareEmptyDiff", {"compare", "--diff", ""}, "--diff: empty file name"},
    {"RunZeroRuns", {"run", "--runs", "0"}, "--runs: '0' must lie from 1"},
    {"RunRunsNotANumber", {"run", "--runs", "ten"}, "--runs: 'ten' is not a whole number"},
    {"RunRunsFraction", {"run", "--runs", "2.5"}, "--runs: '2.5' is not a whole number"},
    {"RunNegativeWarmup", {"run", "--warmup", "-1"}, "--warmup"},
    {"RunUnknownKernel",
     {"run", "--kernel", "x87"},
     "--kernel: unknown kernel 'x87' (fpu, sse, sse2-packed, avx2, avx512, best or both)"},
    {"RunMissingValue", {"run", "--runs"}, "--runs: missing value"},
    {"RunViewInfinite", {"run", "--view", "-inf", "1", "-1", "1"}, "--view: '-inf' is not a finite number"},
    {"RunUnknownOption", {"run", "--out", "OUT"}, "unknown option '--out'"},
    {"TraceNoPixel", {"trace"}, "--pixel: missing"},
    {"CompareExplainWideKernels",
     {"compare", "--kernel", "sse,sse2-packed", "--explain"},
     "--explain: explains the kernels fpu,sse only"},
    {"CompareOneKernel", {"compare", "--kernel", "fpu"}, "--kernel: needs exactly 2 kernels"},
    {"RenderThreadsNotANumber",
     {"render", "--kernel", "sse", "--threads", "many", "--out", "OUT"},
     "--threads: 'many' is not a whole number"},
    {"TracePixelOutside", {"trace", "--pixel", "480,0"}, "--pixel: 480,0 lies outside the 480x480 image"},
    {"TracePixelOutsideSize", {"trace", "--pixel", "4,8", "--size", "8x8"}, "lies outside the 8x8 image"},
    {"TracePixelMalformed", {"trace", "--pixel", "12"}, "--pixel: '12' is not of the form COLUMN,ROW"},
    {"TracePixelNegative", {"trace", "--pixel", "-1,3"}, "--pixel: '-1' must lie from 0"},
    {"TracePixelNotANumber", {"trace", "--pixel", "a,3"}, "--pixel: 'a' is not a whole number"},
    {"RunEmptyLabel", {"run", "--name", ""}, "--name: empty label"},
    {"RunLabelNotUtf8", {"run", "--name", "gcc\xff"}, "--name: 'gcc\\xff' is not UTF-8 text"},
    {"DiffThreeReportsWithoutSides",
     {"diff", "@a.json", "@b.json", "@c.json"},
     "too many operands: takes BASE.json NEW.json, or BASE.json... -- NEW.json..."},
    {"DiffNoNewSide", {"diff", "@a.json", "@b.json", "--"}, "-- needs a report on each side"},
    {"DiffNoBaseSide", {"diff", "--", "@a.json"}, "-- needs a report on each side"},
    {"DiffOptionAfterSides",
     {"diff", "@a.json", "--", "@b.json", "--json"},
     "--json after --: options go before the --, reports after it"},
    {"DiffJsonAndMarkdown", {"diff", "@a.json", "@b.json", "--json", "--markdown"}, "--json and --markdown"},
};

// Files to write are checked before any pass: a name that cannot be written, or two
// options on one file, stop the command before it runs (@NAME: NAME in the test's folder).
const TBadInput kBadOutputs[] = {
    {"RenderIntoMissingFolder",
     {"render", "--kernel", "sse", "--size", "8x8", "--out", "@missing/x.png"},
     "--out: cannot write"},
    {"DiffIntoMissingFolder", {"compare", "--size", "8x8", "--diff", "@missing/x.png"}, "--diff: cannot write"},
    {"ExportOntoAFolder", {"run", "--runs", "1", "--size", "8x8", "--export-csv", "DIR"}, "it is a folder"},
    {"PlotIntoMissingFolder", {"run", "--runs", "1", "--size", "8x8", "--plot", "@no/p.svg"}, "--plot: cannot write"},
    {"PlotNotSvg", {"run", "--runs", "1", "--plot", "@p.png"}, "--plot: '"},
    {"TwoExportsOneFile",
     {"run", "--runs", "1", "--export-json", "@r.txt", "--export-csv", "@r.txt"},
     "--export-csv: "},
};

INSTANTIATE_TEST_SUITE_P(Outputs, BadInput, ::testing::ValuesIn(kBadOutputs),
                         [](const auto& p) { return std::string(p.param.Name); });

// Two options on one file through a link, to a file that exists and to one that does not.
TEST_F(Tool, TwoExportsThroughALinkAreRefused) {
  std::ofstream(Path("there.json")) << "old";
  fs::create_symlink("there.json", Path("link.json"));
  fs::create_symlink("later.json", Path("dangling.json"));
  for (const auto& [a, b] : {std::pair("there.json", "link.json"), std::pair("later.json", "dangling.json")}) {
    const TResult r =
        Run({"run", "--runs", "1", "--size", "8x8", "--export-json", Path(a), "--export-markdown", Path(b)});
    EXPECT_EQ(r.Status, 2) << b;
    EXPECT_NE(r.Err.find("is the file --export-json writes"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(ReadFile(Path("there.json")), "old");
  EXPECT_FALSE(fs::exists(Path("later.json")));
}

// A link to a name to be made is checked where it leads, before any pass: into a missing
// folder it stops the command (nothing run, no other file written); into a folder it
// writes there, each link read from its own folder.
TEST_F(Tool, ALinkToANameToBeMadeIsCheckedWhereItLeads) {
  fs::create_directories(Dir / "sub" / "inner");
  fs::create_symlink("nowhere/p.svg", Path("dangling.svg"));
  fs::create_symlink("sub/next.svg", Path("chain.svg"));
  fs::create_symlink("inner/p.svg", Path("sub/next.svg"));
  const TResult refused =
      Run({"run", "--runs", "1", "--size", "8x8", "--export-json", Path("ok.json"), "--plot", Path("dangling.svg")});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err, "zavrine-bench: --plot: cannot write " + Path("dangling.svg") + ": " + SystemMessage(ENOENT) +
                             " (it is a link to " + Path("nowhere/p.svg") + ")\n");
  EXPECT_FALSE(fs::exists(Path("ok.json")));
  const TResult written = Run({"run", "--runs", "1", "--size", "8x8", "--no-floor", "--plot", Path("chain.svg")});
  EXPECT_EQ(written.Status, 0) << written.Err;
  EXPECT_TRUE(fs::is_regular_file(Dir / "sub" / "inner" / "p.svg"));
}

// In a working folder that was removed: a relative output is refused up front, a relative
// report cannot be read, and absolute names work; each failure in one line, no abort.
TEST_F(Tool, ARemovedWorkingFolder) {
  const fs::path gone = Dir / "gone";
  fs::create_directories(gone);
  WorkingFolder = ::open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(WorkingFolder, 0);
  fs::remove(gone);  // the tool starts in it all the same, through the descriptor
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Mentions;
  } cases[] = {
      {{"run", "--runs", "1", "--size", "8x8", "--export-json", "a.json", "--export-csv", "b.csv"},
       2,
       "--export-json: cannot write a.json: " + SystemMessage(ENOENT)},
      {{"diff", "a.json", "b.json", "--plot", Path("d.svg")}, 2, "a.json: cannot read"},
      {{"run", "--runs", "1", "--size", "8x8", "--no-floor", "--export-json", Path("a.json"), "--export-csv",
        Path("b.csv")},
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    if (c.Status != 0) {
      EXPECT_NE(r.Err.find(c.Mentions), std::string::npos) << r.Err;
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
  }
  ::close(WorkingFolder);
  WorkingFolder = -1;
  EXPECT_TRUE(fs::is_regular_file(Path("a.json")));
  EXPECT_TRUE(fs::is_regular_file(Path("b.csv")));
}

// A write that fails after the passes costs only its own file: the report is printed,
// the other files written, the cause named, and the status is 1.
TEST_F(Tool, AWriteThatFailsAtTheEndCostsOnlyItsFile) {
  const TResult run =
      Run({"run", "--runs", "1", "--size", "8x8", "--export-json", "/dev/full", "--export-csv", Path("r.csv")});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("ratio sse / fpu"), std::string::npos) << run.Out;
  EXPECT_EQ(ReadFile(Path("r.csv")).rfind("kernel,runs,", 0), 0u);
  EXPECT_EQ(Lines(run.Err).back(), "zavrine-bench: cannot write /dev/full: " + SystemMessage(ENOSPC));
  // A path is shown escaped, whichever command's file it is: one that leads to the full
  // device through a link named with a terminal's escape sequence.
  const std::string link = Path("\x1b[2Jx\n.svg");
  fs::create_symlink("/dev/full", link);
  const std::string shown = Path("") + "\\x1b[2Jx\\n.svg";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"run", "--runs", "1", "--size", "8x8", "--no-floor", "--plot", link},
                                             {"render", "--kernel", "sse", "--size", "8x8", "--out", link},
                                             {"compare", "--size", "8x8", "--diff", link}}) {
    const TResult r = Run(args);
    EXPECT_EQ(r.Status, 1) << args[0];
    EXPECT_EQ(Lines(r.Err).back(), "zavrine-bench: cannot write " + shown + ": " + SystemMessage(ENOSPC)) << args[0];
  }
  // diff and ab likewise: the other file written and the comparison printed (ab's after
  // all its rounds).
  std::ofstream(Path("base.json")) << ReportWith("sse", {10, 11, 12, 13, 14});
  std::ofstream(Path("new.json")) << ReportWith("sse", {15, 16, 17, 18, 19});
  const TResult diff = Run({"diff", Path("base.json"), Path("new.json"), "--export-json", "/dev/full", "--plot",
                            Path("d.svg"), "--fail-if-slower", "5"});
  EXPECT_EQ(diff.Status, 1);
  EXPECT_NE(diff.Out.find("\nsse "), std::string::npos) << diff.Out;
  EXPECT_EQ(ReadFile(Path("d.svg")).rfind("<?xml", 0), 0u);
  EXPECT_NE(diff.Err.find("zavrine-bench: cannot write /dev/full: " + SystemMessage(ENOSPC) + "\n"), std::string::npos)
      << diff.Err;
  const TResult ab = Run({"ab", ZAVRINE_BENCH_PATH, ZAVRINE_BENCH_PATH, "--size", "8x8", "--runs", "3", "--rounds", "1",
                          "--kernel", "sse", "--no-floor", "--export-json", "/dev/full"});
  EXPECT_EQ(ab.Status, 1);
  EXPECT_NE(ab.Out.find("\nsse "), std::string::npos) << ab.Out;
  EXPECT_EQ(Lines(ab.Err).back(), "zavrine-bench: cannot write /dev/full: " + SystemMessage(ENOSPC));
  // A PNG says why too, not libpng's "Write Error".
  const TResult png = Run({"render", "--kernel", "sse", "--size", "64x64", "--out", "/dev/full"});
  EXPECT_EQ(png.Status, 1);
  EXPECT_EQ(png.Err, "zavrine-bench: cannot write /dev/full: " + SystemMessage(ENOSPC) + "\n");
}

// Whether process `pid` has a file in `folder` open.
bool HasFileOpenIn(pid_t pid, const fs::path& folder) {
  std::error_code error;
  const std::string prefix = fs::canonical(folder).string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(prefix)) return true;
  }
  return false;
}

// Starts the tool on a large image of one colour (far outside the set: quick to draw),
// written to `out` with `threads` threads: the longest write the tests make.
pid_t StartLongWrite(const std::string& out, const char* threads) {
  std::string tool = ZAVRINE_BENCH_PATH;
  std::vector<std::string> args = {tool, "render", "--kernel", "sse",       "--size", "8000x8000", "--view", "10",
                                   "11", "10",     "11",       "--threads", threads,  "--out",     out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// A signal that ends the tool while it writes a file leaves no temporary behind: the
// file is there whole or not at all, with the pool's threads running too. A file with a
// second hard link shows its old content or the new one whole, under both names.
TEST_F(Tool, ASignalDuringAWriteLeavesNoTemporary) {
  const std::string out = Path("big.png"), other = Path("other.png"), old = "the old content";
  for (const bool linked : {false, true}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(linked ? "linked, " : "") + std::to_string(signal));
      if (linked) {
        std::ofstream(out) << old;
        fs::create_hard_link(out, other);
      }
      int status = 0;
      // The write takes a tenth of a second: on a loaded machine the signal may come after
      // it ended, and the tool ends well with the file whole. Then the write is made again.
      for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0 && !linked) fs::remove(out);
        const pid_t pid = StartLongWrite(out, "2");
        ASSERT_GT(pid, 0);
        // Until the temporary appears (the linked file's is unnamed: until the file is open).
        bool seen = false;
        for (int wait = 0; wait < 60'000 && !seen; ++wait) {
          for (const auto& entry : fs::directory_iterator(Dir))
            seen = seen || entry.path().filename().string().starts_with(".zvb-");
          seen = seen || (linked && HasFileOpenIn(pid, Dir));
          if (!seen) ::usleep(1000);
        }
        ::kill(pid, signal);
        ::waitpid(pid, &status, 0);
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
          ASSERT_TRUE(seen) << "no temporary appeared";
          break;
        }
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      if (!linked) {
        EXPECT_TRUE(Files().empty()) << Files().front();
        continue;
      }
      std::vector<std::string> names = Files();
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"big.png", "other.png"}));
      const std::string now = ReadFile(other);
      EXPECT_TRUE(now == old || ReadPng(other).Width == 8000) << now.size() << " bytes, neither old nor whole";
      fs::remove(out);
      fs::remove(other);
    }
  }
}

// The pool's threads hold SIGINT, SIGTERM and SIGHUP for their whole life, and so do the
// PNG writer's, so that those signals reach only the thread that writes the files, which
// holds them just while it registers a temporary's name: a thread that took one then
// would leave the temporary.
TEST_F(Tool, ThePoolsAndTheWritersThreadsHoldTheEndingSignals) {
  const pid_t pid = StartLongWrite(Path("big.png"), "3");
  ASSERT_GT(pid, 0);
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto others = [&] {
    std::vector<std::string> threads;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tasks, error))
      if (entry.path().filename() != std::to_string(pid)) threads.push_back(entry.path().string());
    return threads;
  };
  const unsigned long long ending = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
  // The pool's 2 threads, then those 2 and the writer's while it deflates: the process
  // stopped to read them.
  for (const std::size_t wanted : {2u, 3u}) {
    SCOPED_TRACE(wanted == 2 ? "the pool's" : "the pool's and the writer's");
    std::vector<std::string> threads;
    for (int wait = 0; wait < 60'000 && threads.size() < wanted; ++wait) {
      threads = others();
      if (threads.size() < wanted) ::usleep(500);
    }
    ASSERT_GE(threads.size(), wanted) << "the threads did not start";
    ::kill(pid, SIGSTOP);
    int stopped = 0;
    ::waitpid(pid, &stopped, WUNTRACED);
    threads = others();
    EXPECT_GE(threads.size(), wanted);
    for (const std::string& task : threads) {
      std::ifstream status(task + "/status");
      unsigned long long blocked = ending;  // a thread that ended before it was read
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
      EXPECT_EQ(blocked & ending, ending) << task << " holds " << std::hex << blocked;
    }
    ::kill(pid, SIGCONT);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A standard stream named as an output is written through the stream itself: what its
// file held before stays, and so does the tool's own output, in order
// (render --out /dev/stdout >> log.txt; run --export-json /dev/stdout > r.txt).
TEST_F(Tool, AStandardStreamIsWrittenWhereItStands) {
  const std::string log = Path("log.txt");
  for (const char* stream : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(stream);
    std::ofstream(log) << "earlier line\n";
    const TResult r = Run({"render", "--kernel", "sse", "--size", "16x16", "--out", stream}, log, O_APPEND);
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::string text = ReadFile(log);
    ASSERT_TRUE(text.starts_with("earlier line\n\x89PNG")) << text.substr(0, 16);
    const std::size_t end = text.find("IEND") + 8;  // the last chunk's type and check
    std::ofstream(Path("image.png"), std::ios::binary) << text.substr(13, end - 13);
    EXPECT_EQ(ReadPng(Path("image.png")).Width, 16);
    EXPECT_TRUE(std::regex_match(text.substr(end), kCaptionLine)) << text.substr(end);
  }
  // Two exports to one stream are each written where it stands, then the report.
  const TResult r =
      Run({"run", "--runs", "1", "--size", "8x8", "--export-json", "/dev/stdout", "--export-csv", "/dev/stdout"},
          Path("r.txt"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(ReadFile(Path("r.txt")));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(lines[0])).isObject()) << lines[0];
  EXPECT_EQ(lines[1].rfind("kernel,runs,", 0), 0u) << lines[1];
  EXPECT_NE(ReadFile(Path("r.txt")).find("ratio sse / fpu"), std::string::npos);
  std::vector<std::string> names = Files();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"image.png", "log.txt", "r.txt"}));
}

// A file named for an output that is also the file the shell opened for standard output
// (by its name, or through another hard link) would be written twice over: refused
// before any work, the file left as the shell made it.
TEST_F(Tool, AnOutputThatIsTheFileStandardOutputGoesToIsRefused) {
  std::ofstream(Path("c.png")) << "old";
  fs::create_hard_link(Path("c.png"), Path("link.png"));
  std::ofstream(Path("p.svg")) << "old";
  const struct {
    std::vector<std::string> Args;
    std::string Stdout;
  } cases[] = {
      {{"render", "--kernel", "sse", "--size", "8x8", "--out", Path("c.png")}, Path("c.png")},
      {{"render", "--kernel", "sse", "--size", "8x8", "--out", Path("c.png")}, Path("link.png")},
      {{"run", "--runs", "1", "--size", "8x8", "--plot", Path("p.svg")}, Path("p.svg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.back() + " > " + c.Stdout);
    const TResult r = Run(c.Args, c.Stdout);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("is the file standard output goes to"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(c.Stdout), "");  // as the shell's > left it: nothing written into it
  }
}

// ab with the built tool as both builds (A/A): one JSON object of the documented shape,
// the rounds in ABBA order, and with three rounds no verdict but "no change" (no
// p-value is below 0.25), so the gate cannot fire; 2% is taken as 2.
TEST_F(Tool, AbOfOneBuildAgainstItself) {
  const std::vector<std::string> args = {"ab",
                                         ZAVRINE_BENCH_PATH,
                                         ZAVRINE_BENCH_PATH,
                                         "--size",
                                         "16x16",
                                         "--runs",
                                         "3",
                                         "--rounds",
                                         "3",
                                         "--kernel",
                                         "fpu,sse",
                                         "--no-floor",
                                         "--json",
                                         "--export-json",
                                         Path("ab.json"),
                                         "--fail-if-slower",
                                         "2%"};
  const TResult r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadFile(Path("ab.json")), r.Out);
  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.Out;
  EXPECT_EQ(o["report"].toString(), "zavrine-bench ab");
  EXPECT_EQ(o["runs"].toInt(), 3);
  const QJsonObject kernels = o["kernels"].toObject();
  EXPECT_EQ(kernels.keys(), (QStringList{"fpu", "sse"}));
  for (const QString& name : kernels.keys()) {
    SCOPED_TRACE(name.toStdString());
    const QJsonObject k = kernels[name].toObject();
    for (const char* key : {"ratio", "ratio_low", "ratio_high", "p_value", "confidence"})
      EXPECT_TRUE(k[key].isDouble()) << key;
    EXPECT_LE(k["ratio_low"].toDouble(), k["ratio"].toDouble());
    EXPECT_LE(k["ratio"].toDouble(), k["ratio_high"].toDouble());
    EXPECT_GE(k["p_value"].toDouble(), 0.25);
    EXPECT_EQ(k["verdict"].toString(), "no change");
  }
  const QJsonArray rounds = o["rounds"].toArray();
  ASSERT_EQ(rounds.size(), 3);
  for (int i = 0; i < 3; ++i) {
    const QJsonObject round = rounds[i].toObject();
    EXPECT_EQ(round["order"].toArray()[0].toString(), i % 2 == 0 ? "base" : "new");
    for (const char* side : {"base", "new"})
      for (const char* kernel : {"fpu", "sse"}) EXPECT_GT(round[side].toObject()[kernel].toDouble(), 0.0);
  }
  EXPECT_EQ(o["context_differs"].toArray().size(), 0);
  EXPECT_NE(r.Err.find("warning: with 3 rounds"), std::string::npos) << r.Err;
}

// Whether the process (a decimal id, as a file holds it) has ended, or is bound to: gone,
// a zombie, or with SIGKILL pending, which nothing can catch or hold (the kernel adds it
// to every thread's pending set as it is sent, before the process next runs).
void EndedOrKilled(const std::string& id) {
  ASSERT_FALSE(id.empty());
  std::ifstream status("/proc/" + std::to_string(std::stoi(id)) + "/status");
  std::string all;
  bool doomed = false;
  for (std::string line; std::getline(status, line);) {
    all += line + "\n";
    if (line.starts_with("State:") && line.find_first_of("ZX", 6) != std::string::npos) doomed = true;
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      doomed = doomed || (std::stoull(line.substr(7), nullptr, 16) >> (SIGKILL - 1) & 1) != 0;
  }
  EXPECT_TRUE(all.empty() || doomed) << all;
}

// Links the fake build (tests/tool/FakeBench.sh) under the name that says how it
// behaves.
class AbFake : public Tool {
 protected:
  std::string Fake(const char* behaviour) {
    const std::string path = Path(behaviour);
    if (!fs::exists(path)) fs::create_symlink(ZAVRINE_FAKE_BENCH, path);
    return path;
  }
};

// Two fake builds whose passes take 10 and 12 ms in every round: a ratio of 1.2 each
// round, p = 2/2^6 with six rounds, slower, and the compiler that differs; the gate
// fires above 2 % and not at 25.
TEST_F(AbFake, SlowerBuildIsCalledAndGated) {
  const std::vector<std::string> args = {"ab",     Fake("base"), Fake("slower"), "--rounds", "6",
                                         "--size", "16x16",      "--runs",       "1",        "--warmup",
                                         "0",      "--kernel",   "sse"};
  const TResult text = Run(args);
  ASSERT_EQ(text.Status, 0) << text.Err;
  const std::vector<std::string> lines = Lines(text.Out);
  ASSERT_GE(lines.size(), 5u) << text.Out;
  EXPECT_TRUE(
      std::regex_match(lines[4], std::regex(R"(sse +10\.000 +12\.000 +1\.2000  1\.2000 to 1\.2000  0\.03125 +slower)")))
      << lines[4];
  EXPECT_EQ(lines.back(), "context that differs: compiler GNU 12.2.0 -> Clang 14.0.6");
  std::vector<std::string> gated = args;
  gated.insert(gated.end(), {"--fail-if-slower", "2"});
  const TResult gate = Run(gated);
  EXPECT_EQ(gate.Status, 3);
  EXPECT_EQ(gate.Err, "zavrine-bench: sse is slower by 20.0 %, more than the 2 % allowed\n");
  gated.back() = "25%";
  EXPECT_EQ(Run(gated).Status, 0);
  // Swapped, NEW is faster and no gate fires.
  std::vector<std::string> swapped = args;
  std::swap(swapped[1], swapped[2]);
  swapped.insert(swapped.end(), {"--json", "--fail-if-slower", "2"});
  const TResult faster = Run(swapped);
  ASSERT_EQ(faster.Status, 0) << faster.Err;
  const QJsonObject sse =
      QJsonDocument::fromJson(QByteArray::fromStdString(faster.Out)).object()["kernels"].toObject()["sse"].toObject();
  EXPECT_EQ(sse["verdict"].toString(), "faster");
  EXPECT_DOUBLE_EQ(sse["ratio"].toDouble(), 10.0 / 12.0);
}

// A build that is missing, not executable, prints garbage or another tool's report,
// fails, crashes, hangs or does other work: exit 2, one line that names the build, the
// round and the problem, and nothing on standard output.
TEST_F(AbFake, BrokenBuildIsNamedOnOneLine) {
  ::setenv("ZAVRINE_FAKE_REAL", ZAVRINE_BENCH_PATH, 1);
  ::setenv("ZAVRINE_FAKE_PIDFILE", Path("hang.pid").c_str(), 1);
  std::ofstream(Path("plain")) << "#!/bin/sh\n";
  const std::string real = ZAVRINE_BENCH_PATH;
  const struct {
    const char* Name;
    std::string Base, New;
    std::string Message;
  } cases[] = {
      // The system's reason follows, in the user's language.
      {"Missing", Path("none"), real, "BASE " + Path("none") + " in round 1: cannot run " + Path("none") + ": "},
      {"NotExecutable", real, Path("plain"),
       "NEW " + Path("plain") + " in round 1: cannot run " + Path("plain") + ": "},
      {"Garbage", Fake("garbage"), real, "BASE " + Path("garbage") + " in round 1 printed no report of run (not JSON"},
      {"Nothing", real, Fake("empty"), "NEW " + Path("empty") + " in round 1 printed no report of run (not JSON"},
      {"AnotherToolsReport", Fake("other-tool"), real,
       "BASE " + Path("other-tool") + " in round 1 printed no report of run (no \"report\": \"zavrine-bench run\")"},
      {"Fails", Fake("fail"), real,
       "BASE " + Path("fail") + " in round 1 exited with status 1: zavrine-bench: --frobnicate: unknown option"},
      {"Crashes", real, Fake("crash"), "NEW " + Path("crash") + " in round 1 was killed by signal 11"},
      {"Hangs", Fake("hang"), real, "BASE " + Path("hang") + " in round 1 ran longer than 1 s and was killed"},
      {"OtherWork", Fake("other-work"), real,
       "BASE " + Path("other-work") + " in round 1 did other work than asked: size 8x8, not 16x16"},
      {"OtherWorkThanTheOther", Fake("base"), Fake("fewer-iterations"),
       "NEW " + Path("fewer-iterations") + " did other work than BASE " + Path("base") +
           " in round 1: iterations of sse 1000 against 999"},
      {"MorePassesThanRuns", Fake("base"), Fake("more-passes"),
       "NEW " + Path("more-passes") + " in round 1 printed no report of run (kernel sse has 3 times for 1 runs)"},
      // Its listing cut short: one line, not the megabyte of every name.
      {"ManyKernels", Fake("many-kernels"), real,
       "BASE " + Path("many-kernels") + " in round 1 did other work than asked: kernels k0,k1,k2,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = Run({"ab", c.Base, c.New, "--size", "16x16", "--runs", "1", "--warmup", "0", "--kernel", "sse",
                           "--no-floor", "--rounds", "2", "--timeout", "1"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err.rfind("zavrine-bench: " + c.Message, 0), 0u) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_LT(r.Err.size(), 1000u) << r.Err.substr(0, 1000);
    EXPECT_EQ(r.Out, "");
  }
  // The hung build's own child ended with it: the whole group was killed.
  EndedOrKilled(ReadFile(Path("hang.pid")));
  ::unsetenv("ZAVRINE_FAKE_REAL");
  ::unsetenv("ZAVRINE_FAKE_PIDFILE");
}

// SIGTERM to ab while a build's run hangs: ab ends the build's whole group, then itself
// as SIGTERM says (status 128 + 15 to the shell), and leaves no process behind. So do
// the terminal's quit key (SIGQUIT, which reaches only ab's group) and SIGPIPE.
TEST_F(AbFake, EndingSignalEndsTheRunningBuildFirst) {
  // SIGQUIT dumps no core into the test's folder.
  rlimit core{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  const rlimit noCore{.rlim_cur = 0, .rlim_max = core.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  ::setenv("ZAVRINE_FAKE_PIDFILE", Path("hang.pid").c_str(), 1);
  for (const int signal : {SIGTERM, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove(Path("hang.pid"));
    std::vector<std::string> args = {ZAVRINE_BENCH_PATH, "ab", Fake("hang"), Fake("hang")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t ab = 0;
    ASSERT_EQ(posix_spawn(&ab, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The fake writes its child's id once that child runs; until then there is no round
    // to interrupt.
    std::string id;
    while ((id = ReadFile(Path("hang.pid"))).find('\n') == std::string::npos) ::usleep(10'000);
    ASSERT_EQ(::kill(ab, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(ab, &status, 0), ab);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EndedOrKilled(id);
  }
  ::unsetenv("ZAVRINE_FAKE_PIDFILE");
  ::setrlimit(RLIMIT_CORE, &core);
}

// A build that exits and leaves a process of its group running (its output let go): that
// process ends with it, rather than running on beside the next rounds.
TEST_F(AbFake, WhatABuildLeavesRunningEndsWithIt) {
  ::setenv("ZAVRINE_FAKE_REAL", ZAVRINE_BENCH_PATH, 1);
  ::setenv("ZAVRINE_FAKE_PIDFILE", Path("left.pid").c_str(), 1);
  const TResult r = Run({"ab", Fake("leave-behind"), ZAVRINE_BENCH_PATH, "--size", "16x16", "--runs", "1", "--warmup",
                         "0", "--kernel", "sse", "--no-floor", "--rounds", "1"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EndedOrKilled(ReadFile(Path("left.pid")));
  ::unsetenv("ZAVRINE_FAKE_REAL");
  ::unsetenv("ZAVRINE_FAKE_PIDFILE");
}

// What the caller set up for its signals: one it ignores (nohup's SIGHUP) stays ignored
// while a build runs, and an ignored SIGCHLD does not hide how a build ended (bash, since
// dash sets no SIGCHLD ignored for what it runs).
TEST_F(AbFake, TheCallersIgnoredSignals) {
  ::setenv("ZAVRINE_FAKE_REAL", ZAVRINE_BENCH_PATH, 1);
  const std::vector<std::string> options = {"--size",   "16x16", "--runs",     "1",        "--warmup", "0",
                                            "--kernel", "sse",   "--no-floor", "--rounds", "1"};
  const auto ab = [&](const char* ignored, const std::string& base) {
    Wrapper = {"/bin/bash", "-c", std::string("trap '' ") + ignored + "; exec \"$0\" \"$@\""};
    std::vector<std::string> args = {"ab", base, ZAVRINE_BENCH_PATH};
    args.insert(args.end(), options.begin(), options.end());
    const TResult r = Run(args);
    Wrapper.clear();
    return r;
  };
  // The build hangs ab up as a terminal's hangup would: under nohup, ab carries on.
  const TResult hangup = ab("HUP", Fake("hangup-parent"));
  EXPECT_EQ(hangup.Status, 0) << hangup.Err;
  // Killed once its report was out: that is no run, whoever reaps the processes.
  const TResult crash = ab("CHLD", Fake("crash-after-report"));
  EXPECT_EQ(crash.Status, 2);
  EXPECT_NE(crash.Err.find("crash-after-report in round 1 was killed by signal 11"), std::string::npos) << crash.Err;
  ::unsetenv("ZAVRINE_FAKE_REAL");
}

// A label may hold anything: every output shows it so that it can neither break the
// format nor reach the terminal as a control sequence, and the machine-readable ones
// give it back exactly.
TEST_F(AbFake, HostileLabelsAreEscapedInEveryOutput) {
  const std::string label = "gcc, \"fast\" | <b>\n\x1b[2J\ttab";
  const std::string oneLine = R"(gcc, "fast" | <b>\n\x1b[2J\ttab)";
  const std::string markdown = R"(gcc, "fast" \| \<b>\\n\\x1b\[2J\\ttab)";
  // No control character but the line breaks (the Markdown holds UTF-8 of its own).
  const auto printable = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == '\n' || (c >= ' ' && c != 0x7f); });
  };
  const TResult run =
      Run({"run", "--runs", "3", "--warmup", "0", "--size", "8x8", "--kernel", "sse", "--no-floor", "--name", label,
           "--export-json", Path("r.json"), "--export-csv", Path("r.csv"), "--export-markdown", Path("r.md")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(printable(run.Out)) << run.Out;
  EXPECT_EQ(Lines(run.Out)[0], "label " + oneLine);

  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(Path("r.json")))).object();
  EXPECT_EQ(report["label"].toString().toStdString(), label);

  // The CSV read as RFC 4180 says: a quoted cell may hold commas, quotes and line breaks.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  const std::string csv = ReadFile(Path("r.csv"));
  for (std::size_t i = 0; i < csv.size(); ++i) {
    if (csv[i] == '"') {
      for (++i; i < csv.size() && !(csv[i] == '"' && (i + 1 == csv.size() || csv[i + 1] != '"')); ++i) {
        rows.back().back() += csv[i];
        if (csv[i] == '"') ++i;
      }
    } else if (csv[i] == ',') {
      rows.back().emplace_back();
    } else if (csv[i] == '\n') {
      if (i + 1 < csv.size()) rows.emplace_back(1);
    } else {
      rows.back().back() += csv[i];
    }
  }
  ASSERT_EQ(rows.size(), 2u) << csv;
  ASSERT_EQ(rows[1].size(), rows[0].size()) << csv;
  const auto at = std::find(rows[0].begin(), rows[0].end(), "label") - rows[0].begin();
  EXPECT_EQ(rows[1][static_cast<std::size_t>(at)], label);

  const std::string md = ReadFile(Path("r.md"));
  EXPECT_TRUE(printable(md)) << md;
  EXPECT_NE(md.find("\nLabel: " + markdown + "\n"), std::string::npos) << md;

  // diff: the label beside its report, in each of its forms.
  const TResult text = Run({"diff", Path("r.json"), Path("r.json")});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_TRUE(printable(text.Out)) << text.Out;
  EXPECT_EQ(Lines(text.Out)[0].rfind("base: " + Path("r.json") + " (label " + oneLine + ", 8x8,", 0), 0u) << text.Out;
  const TResult md2 = Run({"diff", Path("r.json"), Path("r.json"), "--markdown"});
  EXPECT_TRUE(printable(md2.Out)) << md2.Out;
  EXPECT_NE(md2.Out.find(", label " + markdown + ", 1 thread\n"), std::string::npos) << md2.Out;
  const QJsonObject diff =
      QJsonDocument::fromJson(QByteArray::fromStdString(Run({"diff", Path("r.json"), Path("r.json"), "--json"}).Out))
          .object();
  EXPECT_EQ(diff["new"].toObject()["labels"].toArray()[0].toString().toStdString(), label);

  // ab: a label for each build.
  const std::vector<std::string> ab = {"ab",    Fake("base"),  Fake("base"), "--rounds",   "1",    "--size",
                                       "16x16", "--runs",      "1",          "--warmup",   "0",    "--kernel",
                                       "sse",   "--base-name", label,        "--new-name", "clang"};
  const TResult abText = Run(ab);
  ASSERT_EQ(abText.Status, 0) << abText.Err;
  EXPECT_TRUE(printable(abText.Out)) << abText.Out;
  EXPECT_NE(
      abText.Out.find("\nBASE " + Path("base") + " (label " + oneLine + ")\nNEW  " + Path("base") + " (label clang)\n"),
      std::string::npos)
      << abText.Out;
  std::vector<std::string> abJson = ab;
  abJson.push_back("--json");
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(Run(abJson).Out)).object();
  EXPECT_EQ(o["base_label"].toString().toStdString(), label);
  EXPECT_EQ(o["new_label"].toString(), "clang");
}

INSTANTIATE_TEST_SUITE_P(CompareAndRun, BadInput, ::testing::ValuesIn(kBadCompareAndRun),
                         [](const auto& p) { return std::string(p.param.Name); });

INSTANTIATE_TEST_SUITE_P(Render, BadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& p) { return std::string(p.param.Name); });

// A run of the tool with stderr on a terminal of its own (a pseudo-terminal), TERM as
// given (unset where null), stdout into a file of the test's folder.
struct TTerminalRun {
  pid_t Pid = -1;
  int Master = -1;
  std::string Err;  // what the terminal received
  int Status = -1;
};

TTerminalRun StartOnTerminal(std::vector<std::string> args, const char* term, const std::string& stdoutPath) {
  TTerminalRun run;
  run.Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (run.Master < 0 || ::grantpt(run.Master) != 0 || ::unlockpt(run.Master) != 0) return run;
  const std::string slave = ::ptsname(run.Master);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("TERM=")) env.emplace_back(*e);
  if (term != nullptr) env.push_back(std::string("TERM=") + term);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), ZAVRINE_BENCH_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  if (posix_spawn(&run.Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) run.Pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Reads every terminal until its tool has ended and the terminal holds nothing more.
void FinishOnTerminals(std::vector<TTerminalRun>& runs) {
  for (bool busy = true; busy;) {
    busy = false;
    for (TTerminalRun& run : runs) {
      if (run.Master < 0) continue;
      busy = true;
      pollfd fd{.fd = run.Master, .events = POLLIN, .revents = 0};
      // Once the tool has closed its side, what it wrote is read first, then EIO.
      bool drained = ::poll(&fd, 1, 20) == 0;
      if (!drained) {
        char buffer[4096];
        const ssize_t got = ::read(run.Master, buffer, sizeof buffer);
        if (got > 0) {
          run.Err.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        drained = true;
      }
      int status = 0;
      if (run.Pid > 0 && run.Status < 0 && ::waitpid(run.Pid, &status, WNOHANG) == run.Pid)
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Ended, and the terminal drained: nothing more arrives.
      if ((run.Pid <= 0 || run.Status >= 0) && drained) {
        ::close(run.Master);
        run.Master = -1;
      }
    }
  }
}

// The progress line shows on a terminal that can redraw it, and nowhere else: not with
// --no-progress, not under TERM=dumb, not without TERM. Each case runs on a terminal of
// its own, all at once: run's line waits a second before it shows, so every run of run
// lasts longer than that.
TEST_F(AbFake, ProgressLineOnlyOnATerminalThatCanShowIt) {
  const std::vector<std::string> run = {"run",    "--kernel", "sse",      "--runs", "60",
                                        "--size", "480x480",  "--warmup", "0",      "--no-floor"};
  const std::vector<std::string> ab = {"ab",     Fake("base"), Fake("base"), "--rounds", "2",        "--size", "16x16",
                                       "--runs", "1",          "--warmup",   "0",        "--kernel", "sse"};
  const auto with = [](std::vector<std::string> args, const char* word) {
    args.push_back(word);
    return args;
  };
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* Term;
    const char* Shown;  // what the line says, where it shows; null: no line
  } cases[] = {
      {"RunOnATerminal", run, "xterm", "] pass "},
      {"RunTurnedOff", with(run, "--no-progress"), "xterm", nullptr},
      {"RunDumbTerminal", run, "dumb", nullptr},
      {"RunNoTerm", run, nullptr, nullptr},
      {"AbOnATerminal", ab, "xterm", "round 1 of 2: BASE"},
      {"AbTurnedOff", with(ab, "--no-progress"), "xterm", nullptr},
      {"AbDumbTerminal", ab, "dumb", nullptr},
      {"AbEmptyTerm", ab, "", nullptr},
  };
  std::vector<TTerminalRun> runs;
  for (const auto& c : cases) runs.push_back(StartOnTerminal(c.Args, c.Term, Path(c.Name)));
  FinishOnTerminals(runs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    ASSERT_GT(runs[i].Pid, 0);
    EXPECT_EQ(runs[i].Status, 0) << runs[i].Err;
    // The terminal turns each line end into \r\n; any other \r is the line's.
    const std::string err = std::regex_replace(runs[i].Err, std::regex("\r\n"), "\n");
    if (cases[i].Shown != nullptr) {
      EXPECT_NE(err.find("\r\033[K"), std::string::npos) << err;
      EXPECT_NE(err.find(cases[i].Shown), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find_first_of("\r\033"), std::string::npos) << err;
    }
    // The report is whole on stdout, whatever stderr shows.
    EXPECT_FALSE(ReadFile(Path(cases[i].Name)).empty());
  }
}

// Warnings come after the report, where a terminal shows them last: stdout and stderr
// into one file, as 2>&1 sends them, the report first. ab's warning of too few rounds
// comes every time; run's depend on the machine, and where it gives any they follow
// the report too.
TEST_F(AbFake, WarningsFollowTheReport) {
  const std::string both = Path("both");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* First;  // how the report begins
    bool Warns;         // always warns
  } cases[] = {
      {"Ab",
       {"ab", Fake("base"), Fake("slower"), "--rounds", "2", "--size", "16x16", "--runs", "1", "--warmup", "0",
        "--kernel", "sse"},
       "ab: ",
       true},
      {"Run",
       {"run", "--kernel", "sse", "--runs", "5", "--size", "16x16", "--threads", "256", "--no-floor"},
       "16x16",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(both);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), ZAVRINE_BENCH_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, both.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(both);
    const std::string text = ReadFile(both);
    EXPECT_EQ(text.rfind(c.First, 0), 0u) << text;
    const auto warning = text.find("zavrine-bench: warning: ");
    if (c.Warns) {
      EXPECT_NE(warning, std::string::npos) << text;
    }
    if (warning != std::string::npos) {
      // Nothing but warnings from the first on.
      for (const std::string& line : Lines(text.substr(warning)))
        EXPECT_EQ(line.rfind("zavrine-bench: warning: ", 0), 0u) << line;
    }
  }
}

}  // namespace
