// Line layout: rich text into an ordered list of positioned glyphs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color.hpp"
#include "font_system.hpp"
#include "rich_text.hpp"

namespace tessary {

enum class Alignment : uint8_t { Left, Center, Right };

// The options of a render call as Python sets them; nothing is checked or clamped.
struct LayoutOptions {
  float size = 0.0f;
  std::optional<float> max_width;
  float line_spacing = -1.0f;
  bool shadow = false;
  std::string align = "left";
};

struct LayoutSettings {
  std::optional<float> max_width;
  float size = 0.0f;
  float line_spacing = -1.0f;
  bool shadow = false;
  Alignment alignment = Alignment::Left;
};

// "right" and "center" exactly; every other string is left.
LayoutSettings decode(const LayoutOptions& options);

struct PositionedGlyph {
  char32_t ch = 0;
  Color color;
  float x = 0.0f;  // pen position
  float y = 0.0f;  // baseline
  float size = 0.0f;
  bool is_shadow = false;
  uint8_t style_index = 0;
  bool operator==(const PositionedGlyph&) const = default;
};

// Words, spaces and newlines broken into lines, aligned inside the block, one entry per
// character (spaces included), each glyph's shadow copy immediately before it. Measures
// every character once with `char_advance`; never rasterises.
std::vector<PositionedGlyph> layout_text(const FontSystem& fonts, const Tessary& text, float origin_x,
                                         float origin_y, const LayoutSettings& settings);

namespace detail {

// The only font queries the layout makes, so that it can be run on synthetic metrics.
using AdvanceFn = std::function<float(char32_t ch, float size, uint8_t style_index)>;

// layout_text with the advances taken from `advance` and the ascent given as a ratio of the size.
std::vector<PositionedGlyph> layout_with(const AdvanceFn& advance, float ascent_ratio,
                                         const Tessary& text, float origin_x, float origin_y,
                                         const LayoutSettings& settings);

}  // namespace detail
}  // namespace tessary
