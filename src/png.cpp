#include "png.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "error.hpp"

namespace tessary {
namespace {

void put32(std::string& out, uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 4);
}

// Appends a chunk whose data the caller has already written from `start` + 8 on: fills in its
// length and type, and appends its CRC.
void close_chunk(std::string& out, size_t start, const char (&type)[5]) {
  const size_t length = out.size() - start - 8;
  for (int i = 0; i < 4; ++i) {
    out[start + static_cast<size_t>(i)] = static_cast<char>(length >> (24 - 8 * i));
  }
  std::memcpy(&out[start + 4], type, 4);
  const auto* typed = reinterpret_cast<const Bytef*>(out.data() + start + 4);
  put32(out, static_cast<uint32_t>(crc32(0, typed, static_cast<uInt>(length + 4))));
}

size_t open_chunk(std::string& out) {
  const size_t start = out.size();
  out.append(8, '\0');
  return start;
}

}  // namespace

std::string encode_png(const Canvas& canvas, int level) {
  const uint32_t width = canvas.width();
  const uint32_t height = canvas.height();
  if (width == 0 || height == 0) {
    throw_input_error("a PNG image needs a width and a height of at least 1");
  }
  // PNG dimensions stop at 2^31 - 1, and zlib is fed in pieces of at most a row.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
      static_cast<uint64_t>(width) * 4 + 1 > std::numeric_limits<uInt>::max()) {
    throw_internal_fault("capacity overflow");
  }
  std::string out("\x89PNG\r\n\x1a\n", 8);
  size_t chunk = open_chunk(out);
  put32(out, width);
  put32(out, height);
  out += '\x08';        // bit depth
  out += '\x06';        // RGBA
  out.append(3, '\0');  // deflate, adaptive filtering, no interlace
  close_chunk(out, chunk, "IHDR");

  // A window no larger than the image, and hash tables to match: a small image then costs
  // little to set up, which for a chat line is most of the work.
  const uint64_t raw = (static_cast<uint64_t>(width) * 4 + 1) * height;
  int window_bits = 9;
  while (window_bits < 15 && (uint64_t{1} << window_bits) < raw) {
    ++window_bits;
  }
  z_stream stream{};
  if (deflateInit2(&stream, std::clamp(level, 0, 9), Z_DEFLATED, window_bits,
                   std::clamp(window_bits - 7, 1, 8), Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  struct End {
    z_stream* stream;
    ~End() { deflateEnd(stream); }
  } end{&stream};
  chunk = open_chunk(out);
  const size_t data_start = out.size();
  out.resize(data_start + deflateBound(&stream, static_cast<uLong>(std::min<uint64_t>(
                                                    raw, std::numeric_limits<uLong>::max()))));
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + data_start);
  stream.avail_out = static_cast<uInt>(
      std::min<size_t>(out.size() - data_start, std::numeric_limits<uInt>::max()));
  const size_t stride = static_cast<size_t>(width) * 4;
  static const Bytef no_filter = 0;
  for (uint32_t row = 0; row < height; ++row) {
    for (int part = 0; part < 2; ++part) {
      stream.next_in = const_cast<Bytef*>(
          part == 0 ? &no_filter : canvas.pixels() + static_cast<size_t>(row) * stride);
      stream.avail_in = static_cast<uInt>(part == 0 ? 1 : stride);
      while (stream.avail_in != 0) {
        if (stream.avail_out == 0) {
          const size_t used = out.size();
          out.resize(used + (used >> 1) + 4096);
          stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
          stream.avail_out = static_cast<uInt>(out.size() - used);
        }
        deflate(&stream, Z_NO_FLUSH);
      }
    }
  }
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_out == 0) {
      const size_t used = out.size();
      out.resize(used + 4096);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      stream.avail_out = 4096;
    }
    status = deflate(&stream, Z_FINISH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      throw_internal_fault("PNG compression failed");
    }
  }
  out.resize(reinterpret_cast<char*>(stream.next_out) - out.data());
  close_chunk(out, chunk, "IDAT");
  chunk = open_chunk(out);
  close_chunk(out, chunk, "IEND");
  return out;
}

}  // namespace tessary
