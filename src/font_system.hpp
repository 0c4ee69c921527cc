// Fonts at run time: the embedded sets, lazily loaded style fonts, glyph metrics and
// measurement. All metric arithmetic is single precision in the order written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "font_data.hpp"

namespace tessary {

enum class FontFamily : uint8_t { Minecraft = 0, Enchanting = 1, Illager = 2 };

struct GlyphMetrics {
  int32_t xmin = 0;   // leftmost bitmap column relative to the pen
  int32_t ymin = 0;   // lowest bitmap row relative to the baseline, up positive
  uint32_t width = 0;
  uint32_t height = 0;
  float advance_width = 0.0f;
  std::array<float, 4> bounds{};  // left, bottom, width, height, scaled
  bool operator==(const GlyphMetrics&) const = default;
};

struct LineMetrics {
  float ascent = 0.0f;  // font units
  float descent = 0.0f;
  float line_gap = 0.0f;
};

// One parsed TrueType font over bytes that outlive it (the embedded data).
class Font;

namespace detail {

struct FontDeleter {
  void operator()(const Font* font) const;
};
using FontPtr = std::unique_ptr<const Font, FontDeleter>;

// Parses a font from bytes that must outlive it. Throws InternalFault with
// `<failure_prefix>: "<rasterizer error>"` when the bytes are not a usable font.
FontPtr parse_font(std::span<const unsigned char> bytes, const char* failure_prefix);

// A once-initialised cell holding the font parsed from `bytes`. Exactly one caller parses
// while concurrent callers wait; a failed parse leaves the cell empty, throws InternalFault
// with `<failure_prefix>: "<rasterizer error>"` and lets the next caller try again. A filled
// cell is read without locking.
class FontSlot {
 public:
  FontSlot(std::span<const unsigned char> bytes, const char* failure_prefix);
  ~FontSlot();
  FontSlot(const FontSlot&) = delete;
  FontSlot& operator=(const FontSlot&) = delete;

  const Font& get() const {
    const Font* font = font_.load(std::memory_order_acquire);
    return font != nullptr ? *font : load();
  }
  bool is_loaded() const { return font_.load(std::memory_order_acquire) != nullptr; }
  // How many parses this cell has started, failed ones included.
  int parse_count() const { return parse_count_.load(std::memory_order_relaxed); }

 private:
  const Font& load() const;

  std::span<const unsigned char> bytes_;
  const char* failure_prefix_;
  mutable std::atomic<const Font*> font_{nullptr};
  mutable std::atomic<int> parse_count_{0};
  mutable std::mutex mutex_;
};

// The process-wide cell of the Enchanting or Illager font (`Minecraft` has none).
const FontSlot& family_slot(FontFamily family);

}  // namespace detail

// A handle on one embedded set: four style slots, each filled on first need.
class FontSystem {
 public:
  static std::unique_ptr<FontSystem> modern();
  static std::unique_ptr<FontSystem> legacy();
  ~FontSystem();
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  bool is_legacy() const { return is_legacy_; }
  // Loads the slot first if it is empty; throws InternalFault when the font cannot be loaded.
  // Only the low two bits of the style index count (bold + 2 × italic).
  const Font& font_for_style(uint8_t style_index) const;
  const Font& font_for_family(FontFamily family) const;
  // For tests: whether a style slot has been filled.
  bool is_loaded(uint8_t style_index) const;

 private:
  explicit FontSystem(bool legacy);
  struct Slots;
  bool is_legacy_;
  std::unique_ptr<Slots> slots_;
};

// Glyph number for a character, 0 when the font does not map it.
uint16_t glyph_index(const Font& font, char32_t ch);
float units_per_em(const Font& font);
// Horizontal advance of a glyph in font units; glyphs past the font's last take its last advance.
uint16_t advance_units(const Font& font, uint16_t glyph);

// The space U+0020 advances a fixed share of the size, whatever the font's own space glyph says.
inline float space_advance(float size) { return size * 0.4f; }

float char_advance(const FontSystem& fonts, char32_t ch, float size, uint8_t style_index);
float char_advance_in_family(const FontSystem& fonts, char32_t ch, float size, FontFamily family);
// A glyph's metrics at `size`, without rasterising it. A size of 0 or less, NaN or infinite
// gives all-zero metrics; a bitmap that would exceed 2^26 bytes gives an empty box (nothing is
// drawn) but keeps the advance.
GlyphMetrics glyph_metrics(const Font& font, uint16_t glyph, float size);

// A part of a glyph's bitmap: `columns` × `rows` pixels from (`column`, `row`), the row
// counted from the top.
struct BitmapWindow {
  uint32_t column = 0;
  uint32_t row = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
};

// Rasterises only `window` of the bitmap that `metrics` (from glyph_metrics at the same size)
// describes into `coverage` (columns × rows bytes, top row first). Each pixel comes out as it
// is in the whole bitmap; the cost follows the window, not the glyph.
void rasterize_window(const Font& font, uint16_t glyph, float size, const GlyphMetrics& metrics,
                      const BitmapWindow& window, uint8_t* coverage);

// Metrics and the whole top-row-first coverage bitmap (width × height bytes, written into
// `coverage`), with glyph_metrics' rules for sizes and bitmap bounds.
GlyphMetrics rasterize_glyph(const Font& font, uint16_t glyph, float size,
                             std::vector<uint8_t>& coverage);
GlyphMetrics rasterize_char(const FontSystem& fonts, char32_t ch, float size, uint8_t style_index,
                            std::vector<uint8_t>& coverage);
// Horizontal line metrics in font units, when the font has them.
std::optional<LineMetrics> line_metrics(const Font& font);
// Width of one line: section-sign pairs and control characters skipped, regular font.
float measure_text(const FontSystem& fonts, std::string_view text, float size);
// Width in a family's font: only control characters skipped.
float measure_text_in_family(const FontSystem& fonts, std::string_view text, float size,
                             FontFamily family);
float ascent_ratio(const FontSystem& fonts);

}  // namespace tessary
