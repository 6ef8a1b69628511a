#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zavrine::tool {

// A band of the PNG's rows is this many bytes of its unfiltered rows (filter byte
// included), or one row where a row is longer: the rows a thread deflates at a time.
inline constexpr std::size_t kPngBandBytes = std::size_t{1} << 20;

// Writes an image of `width` x `height` pixel words (rows one after the other, top row
// first) as a PNG that decodes to each pixel's red (bits 16-23), green (8-15) and blue
// (0-7) bytes exactly, the top byte ignored: 8-bit indexed, its palette the colours the
// image holds in the order they first appear, or 8-bit RGB where it holds more than
// 256. The rows are unfiltered and deflated at level 1 in bands of kPngBandBytes, on up
// to `threads` threads (the caller writes), into one zlib stream: each band primed with
// the 32 KiB before it, so the file is the same for any number of threads. Memory beyond
// the image: a few bands per thread. Its extra threads hold SIGINT, SIGTERM and SIGHUP
// (WithEndingSignalsHeld); where the system refuses them, fewer do the work. The file
// appears whole or not at all (WriteOutputFile). Throws RunError where that fails.
void WritePng(int width, int height, const std::int32_t* words, const std::string& path, int threads = 1);

}  // namespace zavrine::tool
