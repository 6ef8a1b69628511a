#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zavrine::tool {

// The rows of a band, the part of the image a thread deflates at a time, for an image of
// `height` rows of `rowBytes` unfiltered bytes each (filter byte included): about a 16th
// of the image, 128 KiB to 1 MiB of it, and at least a row. It follows from the image
// alone, so the file is the same for any number of threads.
int PngBandRows(std::size_t rowBytes, int height);

// Writes an image of `width` x `height` pixel words (rows one after the other, top row
// first) as a PNG that decodes to each pixel's red (bits 16-23), green (8-15) and blue
// (0-7) bytes exactly, the top byte ignored: 8-bit indexed, its palette the colours the
// image holds in the order they first appear, or 8-bit RGB where it holds more than
// 256. The rows are unfiltered and deflated at level 1, matching runs (zlib's Z_RLE), in
// bands (PngBandRows) on up to `threads` threads while the caller writes them, into one
// zlib stream: each band primed with the 32 KiB before it. Memory beyond the image: a
// few bands per thread. The extra threads hold SIGINT, SIGTERM and SIGHUP
// (WithEndingSignalsHeld); where the system refuses them, fewer do the work. The file
// appears whole or not at all (WriteOutputFile). Throws RunError where that fails.
void WritePng(int width, int height, const std::int32_t* words, const std::string& path, int threads = 1);

}  // namespace zavrine::tool
