#include "tool/io/PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tool/io/OutputFile.h"

namespace zavrine::tool {

namespace {

// libpng reports errors through longjmp by default; turn them into a flag instead.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one says why.
void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno != 0 ? errno : EIO));
}
void FlushBytes(png_structp png) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fflush(file) != 0) png_error(png, std::strerror(errno));
}

// Fills `file` and returns false with `error` set where libpng fails. Kept free of C++
// objects with destructors, since a libpng error unwinds it with longjmp.
bool Encode(std::FILE* file, int width, int height, const std::int32_t* words, std::vector<png_byte>& row,
            std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, WriteBytes, FlushBytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::int32_t* line = words + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const auto word = static_cast<std::uint32_t>(line[x]);
      row[3 * static_cast<std::size_t>(x) + 0] = static_cast<png_byte>(word >> 16);  // red
      row[3 * static_cast<std::size_t>(x) + 1] = static_cast<png_byte>(word >> 8);   // green
      row[3 * static_cast<std::size_t>(x) + 2] = static_cast<png_byte>(word);        // blue
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(int width, int height, const std::int32_t* words, const std::string& path) {
  std::vector<png_byte> row(3 * static_cast<std::size_t>(width));
  WriteOutputFile(path,
                  [&](std::FILE* file, std::string& error) { return Encode(file, width, height, words, row, error); });
}

}  // namespace zavrine::tool
