// The PNG writer: every file libpng reads back to exactly the pixel words' colours, and a
// strict reader finds well formed, the same bytes for any number of threads, whole or
// not at all.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/render/HeadlessWindow.h"
#include "tool/io/Errors.h"
#include "tool/io/PngFile.h"

namespace zavrine::tool {
namespace {

namespace fs = std::filesystem;

struct TDecoded {
  bool Read = false;
  int Width = 0, Height = 0;
  bool Indexed = false;
  unsigned Entries = 0;  // of the palette
  std::vector<unsigned char> Rgb;
};

TDecoded Decode(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  TDecoded result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  result.Indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  result.Entries = image.colormap_entries;
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "no alpha";
  image.format = PNG_FORMAT_RGB;
  result.Rgb.resize(PNG_IMAGE_SIZE(image));
  result.Read = png_image_finish_read(&image, nullptr, result.Rgb.data(), 0, nullptr) != 0;
  result.Width = static_cast<int>(image.width);
  result.Height = static_cast<int>(image.height);
  if (!result.Read) ADD_FAILURE() << image.message;
  return result;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads the file as a strict reader does, apart from libpng, which stops at the image
// data: every chunk's CRC right, IHDR, PLTE where indexed, the IDAT chunks together,
// an empty IEND last and nothing after it; the IDAT chunks one zlib stream, its Adler-32
// right, that holds exactly the rows, each with filter byte 0.
void ExpectWellFormed(const std::string& bytes, int width, int height, bool indexed) {
  ASSERT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::string types, idat;
  for (std::size_t at = 8; at < bytes.size();) {
    ASSERT_LE(at + 12, bytes.size()) << "a chunk cut short at " << at;
    const std::uint32_t length = BigEndian(bytes, at);
    ASSERT_LE(at + 12 + length, bytes.size()) << "a chunk cut short at " << at;
    const std::string type = bytes.substr(at + 4, 4);
    const auto* typeAndData = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
    EXPECT_EQ(crc32_z(crc32_z(0, nullptr, 0), typeAndData, 4 + length), BigEndian(bytes, at + 8 + length))
        << "the CRC of " << type << " at " << at;
    if (type == "IDAT") idat += bytes.substr(at + 8, length);
    if (type == "IEND") {
      EXPECT_EQ(length, 0u);
    }
    // One letter a chunk: the order is then one string.
    types += type == "IHDR" ? 'H' : type == "PLTE" ? 'P' : type == "IDAT" ? 'D' : type == "IEND" ? 'E' : '?';
    at += 12 + length;
  }
  EXPECT_TRUE(std::regex_match(types, std::regex(indexed ? "HPD+E" : "HD+E"))) << types;

  const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * (indexed ? 1 : 3);
  std::vector<unsigned char> raw(rowBytes * static_cast<std::size_t>(height) + 1);
  z_stream stream{};
  ASSERT_EQ(inflateInit(&stream), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(idat.data());
  stream.avail_in = static_cast<uInt>(idat.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(raw.size());
  const int result = inflate(&stream, Z_FINISH);
  EXPECT_EQ(result, Z_STREAM_END) << (stream.msg != nullptr ? stream.msg : "");
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the zlib stream";
  EXPECT_EQ(stream.total_out, raw.size() - 1);
  inflateEnd(&stream);
  for (std::size_t row = 0; row < static_cast<std::size_t>(height) && result == Z_STREAM_END; ++row)
    ASSERT_EQ(raw[row * rowBytes], 0) << "the filter of row " << row;
}

// What the image must decode to: each word's red, green and blue bytes.
std::vector<unsigned char> RgbOf(const std::vector<std::int32_t>& words) {
  std::vector<unsigned char> rgb;
  rgb.reserve(3 * words.size());
  for (const std::int32_t word : words) {
    const auto w = static_cast<std::uint32_t>(word);
    rgb.insert(rgb.end(), {static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 8),
                           static_cast<unsigned char>(w)});
  }
  return rgb;
}

std::size_t ColoursOf(const std::vector<std::int32_t>& words) {
  std::set<std::uint32_t> colours;
  for (const std::int32_t word : words) colours.insert(static_cast<std::uint32_t>(word) & 0xFFFFFF);
  return colours.size();
}

// How many bands the writer splits an image into, from its contract.
std::size_t BandsOf(int width, int height, bool indexed) {
  const std::size_t row = 1 + static_cast<std::size_t>(width) * (indexed ? 1 : 3);
  const auto rows = static_cast<std::size_t>(PngBandRows(row, height));
  return (static_cast<std::size_t>(height) + rows - 1) / rows;
}

class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("zavrine-png-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Writes the image on one thread and on four, and checks that both files are the same
  // bytes, well formed, and decode to the words' colours: indexed with one entry per
  // colour, or RGB where there are more than 256.
  void ExpectWrittenExactly(int width, int height, const std::vector<std::int32_t>& words) {
    const fs::path one = Dir / "one.png", four = Dir / "four.png";
    WritePng(width, height, words.data(), one.string(), 1);
    WritePng(width, height, words.data(), four.string(), 4);
    EXPECT_EQ(Bytes(one), Bytes(four)) << "the file depends on the threads";
    const TDecoded image = Decode(four);
    ASSERT_TRUE(image.Read);
    EXPECT_EQ(image.Width, width);
    EXPECT_EQ(image.Height, height);
    const std::size_t colours = ColoursOf(words);
    EXPECT_EQ(image.Indexed, colours <= 256) << colours << " colours";
    ExpectWellFormed(Bytes(four), width, height, image.Indexed);
    if (image.Indexed) {
      EXPECT_EQ(image.Entries, colours);
    }
    EXPECT_TRUE(image.Rgb == RgbOf(words)) << "decoded pixels differ from the words";
  }

  fs::path Dir;
};

constexpr TView kBoundary{-0.7454, -0.7450, 0.1128, 0.1132};

constexpr TView kOutside{10, 11, 10, 11};  // every pixel escapes at once: one colour

// Rendered images, as render and compare --diff write them.
TEST_F(PngFile, DecodesToTheRenderedPixels) {
  struct TCase {
    const char* Name;
    int Width, Height;
    TView View;
  };
  const TCase cases[] = {
      {"OnePixel", 1, 1, kDefaultView},
      {"Default480", 480, 480, kDefaultView},
      {"OddSize", 97, 61, kDefaultView},
      {"OneColumn", 1, kMaxSide, kBoundary},
      {"OneRow", kMaxSide, 1, kBoundary},
      {"BoundaryAt1024x768", 1024, 768, kBoundary},
      {"DefaultOverBands", 2048, 1200, kDefaultView},
      {"BoundaryOverBands", 1500, 1500, kBoundary},
      {"OneColourOverBands", 2000, 2000, kOutside},
      {"Wide16384", 16384, 70, kBoundary},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THeadlessRender render(c.Width, c.Height, 4);
    render.Render(c.View, TKernelId::Sse);
    const TPixelSurface& surface = *render.State.FBitmap;
    const std::vector<std::int32_t> words(
        surface.Bits(), surface.Bits() + static_cast<std::size_t>(c.Width) * static_cast<std::size_t>(c.Height));
    ExpectWrittenExactly(c.Width, c.Height, words);
  }
}

// Images made to stress the writer: palettes at and past their limit, runs across the
// bands' boundaries, the longest rows and columns, bytes deflate cannot shrink.
TEST_F(PngFile, DecodesToTheWordsOfImagesThatStressIt) {
  struct TCase {
    const char* Name;
    int Width, Height;
    std::function<std::int32_t(int x, int y, std::mt19937& random)> Pixel;
  };
  const auto cycle = [](int colours) {
    return [colours](int x, int y, std::mt19937&) {
      return static_cast<std::int32_t>((static_cast<unsigned>(x + 7 * y) % static_cast<unsigned>(colours)) * 0x010203u);
    };
  };
  // Palette index 0 is the filter byte too: a band boundary far inside a run of zeros
  // that starts and ends rows away from it, with 200 colours around it.
  const int boundaryRow = PngBandRows(1025, 3000) * 2;
  const auto runAcrossBoundary = [=](int x, int y, std::mt19937& random) {
    if (y == 0 && x == 0) return std::int32_t{0x123456};
    if (y > boundaryRow - 40 && y < boundaryRow + 40) return std::int32_t{0x123456};
    return static_cast<std::int32_t>(random() % 200);
  };
  const TCase cases[] = {
      {"OneColour", 3000, 1000, [](int, int, std::mt19937&) { return std::int32_t{0x40FFFF}; }},
      {"256Colours", 640, 480, cycle(256)},
      {"257ColoursAreRgb", 640, 480, cycle(257)},
      {"RunOfEqualBytesAcrossABandBoundary", 1024, 3000, runAcrossBoundary},
      {"TopByteIgnored", 300, 200,
       [](int x, int y, std::mt19937&) {
         return static_cast<std::int32_t>(0xFF000000u | static_cast<unsigned>(x * y));
       }},
      {"NoiseOfMillionsOfColours", 1024, 1024,
       [](int, int, std::mt19937& random) { return static_cast<std::int32_t>(random() & 0xFFFFFF); }},
      {"OneColumn", 1, kMaxSide, cycle(256)},
      {"OneRow", kMaxSide, 1, cycle(200)},
      {"OneRowRgb", kMaxSide, 1, cycle(300)},
      {"Wide16384Rgb", 16384, 70, cycle(1000)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 random(12345);
    std::vector<std::int32_t> words;
    words.reserve(static_cast<std::size_t>(c.Width) * static_cast<std::size_t>(c.Height));
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) words.push_back(c.Pixel(x, y, random));
    ExpectWrittenExactly(c.Width, c.Height, words);
  }
  // The boundary the run crosses is a band's.
  EXPECT_GT(BandsOf(1024, 3000, true), 2u);
}

// A write that fails after some bands (a file size limit: EFBIG) leaves the file it
// would have replaced as it was, and nothing else.
TEST_F(PngFile, AWriteThatFailsMidwayLeavesTheOldFile) {
  const fs::path path = Dir / "image.png";
  std::ofstream(path) << "the old content";
  const int width = 1024, height = 1024;
  std::vector<std::int32_t> words(static_cast<std::size_t>(width) * height);
  std::mt19937 random(7);
  for (std::int32_t& word : words) word = static_cast<std::int32_t>(random() & 0xFFFFFF);
  const std::string reason = std::strerror(EFBIG);
  const auto writeUnderALimit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{.rlim_cur = 512 * 1024, .rlim_max = RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    try {
      WritePng(width, height, words.data(), path.string(), 4);
    } catch (const RunError& error) {
      std::fputs(error.what(), stderr);
      std::_Exit(0);
    }
    std::_Exit(1);
  };
  EXPECT_EXIT(writeUnderALimit(), ::testing::ExitedWithCode(0), "cannot write .*image.png: " + reason);
  EXPECT_EQ(Bytes(path), "the old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), {}), 1);
}

}  // namespace
}  // namespace zavrine::tool
