/*
 * Turns a pixel surface into an 8-bit RGB PNG that replaces the target only once it is complete.
 * WritePng opens a temporary file beside the target, Encode streams the rows into it through
 * libpng, and a rename puts it in place. After a failure WritePng removes the temporary and throws
 * RunError.
 */
#include "tool/PngFile.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tool/Arguments.h"

namespace zavrine::tool {

namespace {

// libpng reports errors through longjmp by default; turn them into a flag instead.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  // Copied before the jump, which abandons the stack frames the message may live in.
  if (text != nullptr) *text = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Fills `file` and returns false with `error` set where libpng fails. Kept free of C++
// objects with destructors, since a libpng error unwinds it with longjmp.
bool Encode(std::FILE* file, const TPixelSurface& surface, std::vector<png_byte>& row, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // A libpng error in the calls below returns here with a non-zero value, so this branch cleans up
  // after both kinds of failure.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.Width()), static_cast<png_uint_32>(surface.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < surface.Height(); ++y) {
    const std::int32_t* words = surface.ScanLine(y);
    for (int x = 0; x < surface.Width(); ++x) {
      // The low 24 bits hold red, green and blue: 0x123456 is stored as the bytes 12, 34, 56
      // (hex), whatever the machine's byte order.
      const auto word = static_cast<std::uint32_t>(words[x]);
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

void WritePng(const TPixelSurface& surface, const std::string& path) {
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw RunError("cannot write " + path + ": " + std::strerror(errno));
  // Owned here rather than in Encode, so that a jump out of libpng skips no destructor.
  std::vector<png_byte> row(3 * static_cast<std::size_t>(surface.Width()));
  std::string error;
  bool ok = Encode(file, surface, row, error);
  if (ok && std::fflush(file) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  // Closed even after a failure, but an earlier error keeps its message.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) {
    std::remove(temporary.c_str());
    throw RunError("cannot write " + path + ": " + error);
  }
}

}  // namespace zavrine::tool
