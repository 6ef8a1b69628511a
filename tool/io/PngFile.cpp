#include "tool/io/PngFile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "tool/io/OutputFile.h"

namespace zavrine::tool {

namespace {

// Pixel colours are 24-bit: this is none of them.
constexpr std::uint32_t kNoColour = 0xFFFFFFFF;
constexpr int kPaletteColours = 256;
// Level 1 with no filter: the images are runs of a few hundred colours, which the
// fastest level already finds; a filter only turns them into other bytes.
constexpr int kDeflateLevel = 1;
constexpr std::size_t kWindowBytes = std::size_t{1} << 15;  // deflate's window: what a band may refer back to
// The colours are counted in slices of this many pixels, each thread taking the next.
constexpr std::size_t kSlicePixels = std::size_t{1} << 20;
constexpr std::size_t kMinBandBytes = std::size_t{1} << 17, kMaxBandBytes = std::size_t{1} << 20;
// A chunk's length is at most 2^31 - 1.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

std::uint32_t ColourOf(std::int32_t word) { return static_cast<std::uint32_t>(word) & 0xFFFFFF; }

// Up to 256 colours, each with its palette index, in the order they were added. Its
// 4096 slots are 16 times the colours, so nearly every lookup ends at its first slot.
class TColourIndex {
 public:
  TColourIndex() { Clear(); }

  void Clear() {
    FKeys.fill(kNoColour);
    FCount = 0;
  }

  // Adds the colour where it is new; false where it would be the 257th.
  bool Add(std::uint32_t colour) {
    std::size_t slot = Slot(colour);
    for (; FKeys[slot] != kNoColour; slot = (slot + 1) & kMask)
      if (FKeys[slot] == colour) return true;
    if (FCount == kPaletteColours) return false;
    FKeys[slot] = colour;
    FIndex[slot] = static_cast<std::uint8_t>(FCount);
    FColours[static_cast<std::size_t>(FCount++)] = colour;
    return true;
  }
  // The index of a colour of the set (0 for one that is not).
  std::uint8_t Find(std::uint32_t colour) const {
    for (std::size_t slot = Slot(colour); FKeys[slot] != kNoColour; slot = (slot + 1) & kMask)
      if (FKeys[slot] == colour) return FIndex[slot];
    return 0;
  }
  int Count() const { return FCount; }
  std::uint32_t Colour(int index) const { return FColours[static_cast<std::size_t>(index)]; }

 private:
  static constexpr std::size_t kSlots = 4096, kMask = kSlots - 1;
  static std::size_t Slot(std::uint32_t colour) { return (colour * 0x9E3779B1u) >> 20; }

  std::array<std::uint32_t, kSlots> FKeys;
  std::array<std::uint8_t, kSlots> FIndex{};
  std::array<std::uint32_t, kPaletteColours> FColours{};
  int FCount = 0;
};

// Starts body(0) .. body(count - 1), each on a thread of its own that holds the ending
// signals; as many as the system gives (the caller does the rest of the work).
std::vector<std::thread> StartThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  WithEndingSignalsHeld([&] {
    try {
      threads.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  });
  return threads;
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) thread.join();
  threads.clear();
}

// Whether the eight pixels at `words` are all of colour `colour`: a run, most of an
// image, is passed over eight pixels at a time.
bool EightOf(const std::int32_t* words, std::uint32_t colour) {
  std::uint32_t differ = 0;
  for (int k = 0; k < 8; ++k) differ |= ColourOf(words[k]) ^ colour;
  return differ == 0;
}

// Collects the colours of `count` pixels into `colours`; false where there are more than 256.
bool CollectColours(const std::int32_t* words, std::size_t count, TColourIndex& colours) {
  std::uint32_t last = kNoColour;
  for (std::size_t i = 0; i < count;) {
    if (i + 8 <= count && EightOf(words + i, last)) {
      i += 8;
      continue;
    }
    for (const std::size_t block = std::min(count, i + 8); i < block; ++i) {
      const std::uint32_t colour = ColourOf(words[i]);
      if (colour == last) continue;
      last = colour;
      if (!colours.Add(colour)) return false;
    }
  }
  return true;
}

// The image's palette, in the order its colours first appear, counted on up to
// `threads` threads; false where it holds more than 256 colours.
bool FindPalette(const std::int32_t* words, std::size_t pixels, int threads, TColourIndex& palette) {
  const std::size_t slices = (pixels + kSlicePixels - 1) / kSlicePixels;
  // Each slice's colours in the order they appear in it: merged in the slices' order,
  // the image's.
  std::vector<std::vector<std::uint32_t>> found(slices);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> tooMany{false};
  const auto collect = [&](int) {
    try {
      auto colours = std::make_unique<TColourIndex>();
      for (std::size_t slice; !tooMany && (slice = next++) < slices;) {
        colours->Clear();
        const std::size_t begin = slice * kSlicePixels, count = std::min(kSlicePixels, pixels - begin);
        if (!CollectColours(words + begin, count, *colours)) tooMany = true;
        for (int k = 0; k < colours->Count(); ++k) found[slice].push_back(colours->Colour(k));
      }
    } catch (const std::bad_alloc&) {
      tooMany = true;  // the palette is not found: RGB, which needs none
    }
  };
  std::vector<std::thread> helpers =
      StartThreads(static_cast<int>(std::min<std::size_t>(slices, static_cast<std::size_t>(threads))) - 1, collect);
  collect(0);
  JoinAll(helpers);
  if (tooMany) return false;
  for (const std::vector<std::uint32_t>& part : found)
    for (const std::uint32_t colour : part)
      if (!palette.Add(colour)) return false;
  return true;
}

void PutBigEndian(std::uint8_t* to, std::uint32_t value) {
  to[0] = static_cast<std::uint8_t>(value >> 24);
  to[1] = static_cast<std::uint8_t>(value >> 16);
  to[2] = static_cast<std::uint8_t>(value >> 8);
  to[3] = static_cast<std::uint8_t>(value);
}

// The image's rows as the PNG holds them before deflate: each a filter byte (0, none)
// and its pixels, palette indices or RGB.
class TRawRows {
 public:
  TRawRows(int width, int height, const std::int32_t* words, const TColourIndex* palette)
      : Width(width),
        Height(height),
        RowBytes(1 + static_cast<std::size_t>(width) * (palette != nullptr ? 1 : 3)),
        BandRows(PngBandRows(RowBytes, height)),
        Bands((height + BandRows - 1) / BandRows),
        FWords(words),
        FPalette(palette) {}

  // Rows `begin` to `end` - 1, into `out` (RowBytes each).
  void Fill(int begin, int end, std::uint8_t* out) const {
    for (int row = begin; row < end; ++row, out += RowBytes) {
      const std::int32_t* line = FWords + static_cast<std::ptrdiff_t>(row) * Width;
      out[0] = 0;
      if (FPalette != nullptr) {
        std::uint32_t last = kNoColour;
        std::uint8_t index = 0;
        for (int x = 0; x < Width;) {
          if (x + 8 <= Width && EightOf(line + x, last)) {
            std::memset(out + 1 + x, index, 8);
            x += 8;
            continue;
          }
          for (const int block = std::min(Width, x + 8); x < block; ++x) {
            const std::uint32_t colour = ColourOf(line[x]);
            if (colour != last) {
              last = colour;
              index = FPalette->Find(colour);
            }
            out[1 + x] = index;
          }
        }
      } else {
        for (int x = 0; x < Width; ++x) {
          const auto word = static_cast<std::uint32_t>(line[x]);
          std::uint8_t* pixel = out + 1 + 3 * static_cast<std::size_t>(x);
          pixel[0] = static_cast<std::uint8_t>(word >> 16);  // red
          pixel[1] = static_cast<std::uint8_t>(word >> 8);   // green
          pixel[2] = static_cast<std::uint8_t>(word);        // blue
        }
      }
    }
  }

  const int Width;
  const int Height;
  const std::size_t RowBytes;
  const int BandRows;
  const int Bands;

 private:
  const std::int32_t* FWords;
  const TColourIndex* FPalette;
};

// One band deflated: the raw deflate blocks it adds to the stream (ending on a byte,
// after an empty stored block, as Z_SYNC_FLUSH leaves it; the last band's with the final
// block), with room for the zlib header before them and its check after; and the Adler-32
// of its raw bytes.
struct TBand {
  static constexpr std::size_t kHeader = 2;
  static constexpr std::size_t kTrailer = 4;
  std::vector<std::uint8_t> Bytes;
  std::size_t Length = 0;  // of the deflate blocks, after kHeader
  std::size_t RawLength = 0;
  uLong Adler = 0;
  bool Ready = false;
};

// What a thread needs to deflate bands: a deflate state kept from band to band, the
// band's raw rows, and the rows before it for the window.
class TDeflater {
 public:
  TDeflater() {
    // Raw deflate: the zlib header and check are the writer's, for the whole stream.
    if (deflateInit2(&FStream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
  }
  ~TDeflater() { deflateEnd(&FStream); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Deflates band `index` of `rows` into `band`; false with `error` set where zlib fails.
  bool Deflate(const TRawRows& rows, int index, TBand& band, std::string& error) {
    const int begin = index * rows.BandRows, end = std::min(rows.Height, begin + rows.BandRows);
    band.RawLength = static_cast<std::size_t>(end - begin) * rows.RowBytes;
    FRaw.resize(band.RawLength);
    rows.Fill(begin, end, FRaw.data());
    band.Adler = adler32_z(adler32_z(0, nullptr, 0), FRaw.data(), band.RawLength);
    if (deflateReset(&FStream) != Z_OK) return Failed(error);
    // Primed with the last 32 KiB of the rows before, as one stream would have them.
    const std::size_t before = std::min(kWindowBytes, static_cast<std::size_t>(begin) * rows.RowBytes);
    if (before > 0) {
      const int first = begin - static_cast<int>((before + rows.RowBytes - 1) / rows.RowBytes);
      FWindow.resize(static_cast<std::size_t>(begin - first) * rows.RowBytes);
      rows.Fill(first, begin, FWindow.data());
      if (deflateSetDictionary(&FStream, FWindow.data() + (FWindow.size() - before), static_cast<uInt>(before)) != Z_OK)
        return Failed(error);
    }
    const bool last = index == rows.Bands - 1;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    band.Bytes.resize(TBand::kHeader + deflateBound(&FStream, band.RawLength) + 64 + TBand::kTrailer);
    std::size_t fed = 0, produced = 0;
    FStream.avail_in = 0;
    for (;;) {
      if (FStream.avail_in == 0 && fed < band.RawLength) {
        const std::size_t piece = std::min<std::size_t>(band.RawLength - fed, UINT_MAX);
        FStream.next_in = FRaw.data() + fed;
        FStream.avail_in = static_cast<uInt>(piece);
        fed += piece;
      }
      const std::size_t room = band.Bytes.size() - TBand::kTrailer - TBand::kHeader - produced;
      if (room == 0) {
        band.Bytes.resize(band.Bytes.size() * 2);
        continue;
      }
      FStream.next_out = band.Bytes.data() + TBand::kHeader + produced;
      FStream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
      const uInt offered = FStream.avail_out;
      const int mode = fed < band.RawLength ? Z_NO_FLUSH : flush;
      const int result = deflate(&FStream, mode);
      if (result == Z_STREAM_ERROR) return Failed(error);
      produced += offered - FStream.avail_out;
      if (mode != flush) continue;
      // Done once all is in and the flush is through: room left over, or the stream's end.
      if (last ? result == Z_STREAM_END : (FStream.avail_in == 0 && FStream.avail_out != 0)) break;
    }
    band.Length = produced;
    return true;
  }

 private:
  bool Failed(std::string& error) const {
    error = std::string("deflate: ") + (FStream.msg != nullptr ? FStream.msg : "failed");
    return false;
  }

  z_stream FStream{};
  std::vector<std::uint8_t> FRaw;
  std::vector<std::uint8_t> FWindow;
};

// False, with the system's reason for a failed write in `error`.
bool WriteFailed(std::string& error) {
  error = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

// Writes one chunk: length, type, data, and the CRC of type and data.
bool WriteChunk(std::FILE* file, const char (&type)[5], std::span<const std::uint8_t> data) {
  std::uint8_t head[8];
  PutBigEndian(head, static_cast<std::uint32_t>(data.size()));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32_z(crc32_z(0, nullptr, 0), head + 4, 4);
  // zlib takes a null buffer (an empty span's) as a request for the initial value.
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  std::uint8_t tail[4];
  PutBigEndian(tail, static_cast<std::uint32_t>(crc));
  return std::fwrite(head, 1, sizeof head, file) == sizeof head &&
         (data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size()) &&
         std::fwrite(tail, 1, sizeof tail, file) == sizeof tail;
}

// The bands of `rows` deflated on up to `threads` threads and written in order by the
// caller as IDAT chunks of one zlib stream. Each band goes to one of twice as many
// slots as threads, so at most that many wait to be written.
class TBandWriter {
 public:
  TBandWriter(const TRawRows& rows, int threads)
      : FRows(rows), FSlots(static_cast<std::size_t>(2 * std::min(threads, rows.Bands))) {
    if (threads > 1 && rows.Bands > 1) FWorkers = StartThreads(std::min(threads, rows.Bands), [this](int) { Work(); });
  }
  ~TBandWriter() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FFree.notify_all();
    JoinAll(FWorkers);
  }
  TBandWriter(const TBandWriter&) = delete;
  TBandWriter& operator=(const TBandWriter&) = delete;

  bool Write(std::FILE* file, std::string& error) {
    std::unique_ptr<TDeflater> own;
    if (FWorkers.empty()) own = std::make_unique<TDeflater>();
    uLong adler = adler32_z(0, nullptr, 0);
    for (int index = 0; index < FRows.Bands; ++index) {
      TBand& band = FSlots[static_cast<std::size_t>(index) % FSlots.size()];
      if (own != nullptr) {
        if (!own->Deflate(FRows, index, band, error)) return false;
      } else {
        std::unique_lock lock(FMutex);
        FReady.wait(lock, [&] { return band.Ready || !FError.empty(); });
        if (!FError.empty()) {
          error = FError;
          return false;
        }
      }
      adler = adler32_combine(adler, band.Adler, static_cast<z_off_t>(band.RawLength));
      std::size_t from = TBand::kHeader, to = TBand::kHeader + band.Length;
      if (index == 0) {
        // The zlib header: deflate with a 32 KiB window, the fastest level (a multiple of 31).
        from = 0;
        band.Bytes[0] = 0x78;
        band.Bytes[1] = 0x01;
      }
      if (index == FRows.Bands - 1) {
        PutBigEndian(band.Bytes.data() + to, static_cast<std::uint32_t>(adler));
        to += TBand::kTrailer;
      }
      for (std::size_t at = from; at < to; at += kMaxChunk)
        if (!WriteChunk(file, "IDAT", {band.Bytes.data() + at, std::min(kMaxChunk, to - at)}))
          return WriteFailed(error);
      {
        std::lock_guard lock(FMutex);
        band.Ready = false;
        FWritten = index + 1;
      }
      FFree.notify_all();
    }
    return true;
  }

 private:
  void Work() {
    try {
      TDeflater deflater;
      for (;;) {
        int index = 0;
        {
          std::unique_lock lock(FMutex);
          FFree.wait(lock, [&] {
            return FStop || FNext >= FRows.Bands || FNext < FWritten + static_cast<int>(FSlots.size());
          });
          if (FStop || FNext >= FRows.Bands) return;
          index = FNext++;
        }
        TBand& band = FSlots[static_cast<std::size_t>(index) % FSlots.size()];
        std::string error;
        const bool ok = deflater.Deflate(FRows, index, band, error);
        {
          std::lock_guard lock(FMutex);
          if (ok)
            band.Ready = true;
          else if (FError.empty())
            FError = error;
        }
        FReady.notify_one();
        if (!ok) return;
      }
    } catch (const std::bad_alloc&) {
      {
        std::lock_guard lock(FMutex);
        if (FError.empty()) FError = "out of memory";
      }
      FReady.notify_one();
    }
  }

  const TRawRows& FRows;
  std::vector<TBand> FSlots;
  std::vector<std::thread> FWorkers;
  std::mutex FMutex;
  std::condition_variable FReady;  // a band deflated, or an error
  std::condition_variable FFree;   // a slot written, or the end
  int FNext = 0;
  int FWritten = 0;
  bool FStop = false;
  std::string FError;
};

bool Encode(std::FILE* file, int width, int height, const std::int32_t* words, int threads, std::string& error) {
  try {
    auto palette = std::make_unique<TColourIndex>();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool indexed = FindPalette(words, pixels, threads, *palette);

    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature) return WriteFailed(error);
    std::uint8_t header[13];
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;                // bits per sample or index
    header[9] = indexed ? 3 : 2;  // indexed colour, or RGB
    header[10] = header[11] = 0;  // deflate, adaptive filtering (each row's filter: none)
    header[12] = 0;               // not interlaced
    if (!WriteChunk(file, "IHDR", header)) return WriteFailed(error);
    if (indexed) {
      std::vector<std::uint8_t> entries;
      for (int i = 0; i < palette->Count(); ++i) {
        const std::uint32_t colour = palette->Colour(i);
        entries.insert(entries.end(), {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                       static_cast<std::uint8_t>(colour)});
      }
      if (!WriteChunk(file, "PLTE", entries)) return WriteFailed(error);
    }
    const TRawRows rows(width, height, words, indexed ? palette.get() : nullptr);
    {
      TBandWriter bands(rows, threads);
      if (!bands.Write(file, error)) return false;
    }
    return WriteChunk(file, "IEND", {}) || WriteFailed(error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

}  // namespace

int PngBandRows(std::size_t rowBytes, int height) {
  const std::size_t bytes = std::clamp(rowBytes * static_cast<std::size_t>(height) / 16, kMinBandBytes, kMaxBandBytes);
  return static_cast<int>(std::clamp<std::size_t>(bytes / rowBytes, 1, static_cast<std::size_t>(height)));
}

void WritePng(int width, int height, const std::int32_t* words, const std::string& path, int threads) {
  WriteOutputFile(path, [&](std::FILE* file, std::string& error) {
    return Encode(file, width, height, words, std::max(threads, 1), error);
  });
}

}  // namespace zavrine::tool
