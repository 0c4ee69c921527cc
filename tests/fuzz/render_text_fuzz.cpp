// Rendering rich text with options drawn from the first bytes: the canvas has the size asked
// for, two renders are identical, a larger canvas holds the same image in its top-left corner
// (so nothing is placed by the canvas size or lost to wrong clipping), and text with nothing
// but spaces and control characters draws nothing. ASan checks that no pixel is written
// outside the canvas.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "error.hpp"
#include "fuzz_check.hpp"
#include "json.hpp"
#include "legacy.hpp"
#include "render.hpp"
#include "utf8.hpp"

namespace tessary::fuzz {
namespace {

// Input: size, max width, line spacing, flags, canvas width, canvas height, then the text.
// Flags: bits 0-1 the alignment, bit 2 the shadow, bit 3 the text is JSON (else legacy codes),
// bit 4 the legacy font set.
struct Case {
  LayoutOptions options;
  bool json = false;
  bool legacy_fonts = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

Case read_case(Bytes& bytes) {
  static const char* const alignments[] = {"left", "center", "right", "middle"};
  Case c;
  c.options.size = pick_size(bytes.take());
  // Zero leaves the option at its default.
  if (const uint8_t b = bytes.take(); b != 0) {
    c.options.max_width = pick_float(b - 1);
  }
  if (const uint8_t b = bytes.take(); b != 0) {
    c.options.line_spacing = pick_float(b - 1);
  }
  const uint8_t flags = bytes.take();
  c.options.align = alignments[flags & 3];
  c.options.shadow = (flags & 4) != 0;
  c.json = (flags & 8) != 0;
  c.legacy_fonts = (flags & 16) != 0;
  c.width = bytes.take() % 48;
  c.height = bytes.take() % 32;
  return c;
}

bool draws_nothing(const Tessary& text) {
  for (const Span& span : text.spans) {
    size_t pos = 0;
    while (pos < span.text.size()) {
      const char32_t ch = utf8::next(span.text, pos);
      if (ch != U' ' && !utf8::is_control(ch)) {
        return false;
      }
    }
  }
  return true;
}

const FontSystem& fonts(bool legacy) {
  static const std::unique_ptr<FontSystem> modern = FontSystem::modern();
  static const std::unique_ptr<FontSystem> old = FontSystem::legacy();
  return legacy ? *old : *modern;
}

}  // namespace
}  // namespace tessary::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  using namespace tessary::fuzz;
  Bytes bytes(data, size);
  const Case c = read_case(bytes);
  Tessary text;
  if (c.json) {
    try {
      text = parse_json(bytes.rest());
    } catch (const JsonError&) {
      return 0;
    }
  } else {
    text = parse_legacy(bytes.rest());
  }
  const FontSystem& fs = fonts(c.legacy_fonts);

  const Canvas image = render_text(fs, text, c.width, c.height, c.options);
  FUZZ_CHECK(image.width() == c.width && image.height() == c.height);
  FUZZ_CHECK(image.byte_size() == size_t{c.width} * c.height * 4);
  if (image.byte_size() == 0) {
    return 0;
  }
  const Canvas again = render_text(fs, text, c.width, c.height, c.options);
  FUZZ_CHECK(std::memcmp(image.pixels(), again.pixels(), image.byte_size()) == 0);
  const Canvas larger = render_text(fs, text, c.width + 9, c.height + 7, c.options);
  FUZZ_CHECK(same_corner(image, larger));
  if (draws_nothing(text)) {
    for (size_t i = 0; i < larger.byte_size(); ++i) {
      FUZZ_CHECK(larger.pixels()[i] == 0);
    }
  }
  return 0;
}
