// Line layout: rich text into an ordered list of positioned glyphs.
#pragma once

#include <cstdint>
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

std::vector<PositionedGlyph> layout_text(const FontSystem& fonts, const Tessary& text, float origin_x,
                                         float origin_y, const LayoutSettings& settings);

}  // namespace tessary
