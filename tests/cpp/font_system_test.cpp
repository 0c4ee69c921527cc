#include "measure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "error.hpp"

namespace tessary {
namespace {

std::string load_error(std::span<const unsigned char> bytes, const char* prefix) {
  detail::FontSlot slot(bytes, prefix);
  try {
    slot.get();
  } catch (const InternalFault& fault) {
    EXPECT_FALSE(slot.is_loaded());
    return fault.what();
  }
  return "loaded";
}

TEST(font_system, failed_loads_name_the_font) {
  const std::vector<unsigned char> junk(1024, 0x5A);
  const struct {
    const char* prefix;
    const char* message;
  } cases[] = {
      {"Failed to load font", "Failed to load font: \"unknown file format\""},
      {"Failed to load enchanting font", "Failed to load enchanting font: \"unknown file format\""},
      {"Failed to load illager font", "Failed to load illager font: \"unknown file format\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_error(junk, c.prefix), c.message);
  }
  EXPECT_EQ(load_error({}, "Failed to load font").rfind("Failed to load font: \"", 0), 0u);
}

TEST(font_system, failed_load_is_retried) {
  const auto real = font_file_bytes(FontFile::LegacyRegular);
  std::vector<unsigned char> bytes(real.begin(), real.end());
  std::fill(bytes.begin(), bytes.begin() + 12, 0);
  detail::FontSlot slot(bytes, "Failed to load font");
  EXPECT_THROW(slot.get(), InternalFault);
  EXPECT_THROW(slot.get(), InternalFault);
  EXPECT_FALSE(slot.is_loaded());
  std::copy(real.begin(), real.begin() + 12, bytes.begin());
  const Font& font = slot.get();
  EXPECT_TRUE(slot.is_loaded());
  EXPECT_EQ(&slot.get(), &font);
  EXPECT_EQ(slot.parse_count(), 3);
}

TEST(font_system, concurrent_callers_share_one_parse) {
  detail::FontSlot slot(font_file_bytes(FontFile::ModernBold), "Failed to load font");
  std::vector<const Font*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&slot, &seen, i] { seen[i] = &slot.get(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(slot.parse_count(), 1);
  for (const Font* font : seen) {
    EXPECT_EQ(font, &slot.get());
  }
}

TEST(font_system, concurrent_measurement_agrees) {
  const auto fonts = FontSystem::modern();
  const std::string text = "Hello World \xE4\xB8\x80\xF0\x9F\x94\xA5 \xC2\xA7lbold";
  std::vector<float> widths(8, 0.0f);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < widths.size(); ++i) {
    threads.emplace_back([&, i] {
      widths[i] = measure_text(*fonts, text, 12.0f) + char_advance(*fonts, U'x', 12.0f, 1);
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  const float expected = measure_text(*fonts, text, 12.0f) + char_advance(*fonts, U'x', 12.0f, 1);
  for (float width : widths) {
    EXPECT_EQ(width, expected);
  }
}

TEST(font_system, fonts_load_only_when_a_glyph_is_needed) {
  const auto fonts = FontSystem::legacy();
  const auto other = FontSystem::legacy();
  EXPECT_EQ(measure_text(*fonts, "", 12.0f), 0.0f);
  EXPECT_EQ(measure_text(*fonts, " \n\t\xC2\xA7l\xC2\xA7", 12.0f), 4.8f);
  EXPECT_EQ(char_advance(*fonts, U' ', 12.0f, 3), 4.8f);
  for (uint8_t style = 0; style < 4; ++style) {
    EXPECT_FALSE(fonts->is_loaded(style));
  }
  char_advance(*fonts, U'A', 12.0f, 0);
  EXPECT_TRUE(fonts->is_loaded(0));
  for (uint8_t style = 1; style < 4; ++style) {
    EXPECT_FALSE(fonts->is_loaded(style)) << int(style);
  }
  for (uint8_t style = 0; style < 4; ++style) {
    EXPECT_FALSE(other->is_loaded(style));
  }
  EXPECT_EQ(&fonts->font_for_family(FontFamily::Minecraft), &fonts->font_for_style(0));
  EXPECT_NE(&fonts->font_for_style(0), &other->font_for_style(0));
  EXPECT_EQ(&fonts->font_for_family(FontFamily::Illager), &other->font_for_family(FontFamily::Illager));
}

TEST(font_system, unusable_sizes_draw_nothing) {
  const auto fonts = FontSystem::modern();
  std::vector<uint8_t> coverage(3, 1);
  const float sizes[] = {0.0f, -12.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
  for (float size : sizes) {
    EXPECT_EQ(rasterize_char(*fonts, U'A', size, 0, coverage), GlyphMetrics{}) << size;
    EXPECT_TRUE(coverage.empty()) << size;
  }
}

// A bitmap too large to draw draws nothing, but the pen still moves by the glyph's advance
// ("A" advances half the size).
TEST(font_system, oversized_glyphs_keep_their_advance) {
  const auto fonts = FontSystem::modern();
  std::vector<uint8_t> coverage(3, 1);
  for (const float size : {1e30f, 1e6f, 1e5f}) {
    const GlyphMetrics m = rasterize_char(*fonts, U'A', size, 0, coverage);
    EXPECT_EQ(m.width * m.height, 0u) << size;
    EXPECT_FLOAT_EQ(m.advance_width, size / 2) << size;
    EXPECT_TRUE(coverage.empty()) << size;
  }
}

// Any window of a bitmap holds exactly the pixels of the whole bitmap that it covers.
TEST(font_system, windows_match_the_whole_bitmap) {
  const auto fonts = FontSystem::modern();
  const Font& font = fonts->font_for_style(3);
  for (const char32_t ch : {U'A', U'g', U'@', U'\u6F22', U'\u00C5'}) {
    for (const float size : {7.5f, 12.0f, 37.3f}) {
      const uint16_t glyph = glyph_index(font, ch);
      std::vector<uint8_t> whole;
      const GlyphMetrics m = rasterize_glyph(font, glyph, size, whole);
      ASSERT_GT(m.width * m.height, 0u);
      for (uint32_t row = 0; row < m.height; row += 3) {
        for (uint32_t column = 0; column < m.width; column += 2) {
          const BitmapWindow w{column, row, std::min(m.width - column, 5u), m.height - row};
          std::vector<uint8_t> part(static_cast<size_t>(w.columns) * w.rows);
          font.rasterize(glyph, size, m, w, part.data());
          for (uint32_t r = 0; r < w.rows; ++r) {
            for (uint32_t c = 0; c < w.columns; ++c) {
              ASSERT_EQ(part[r * w.columns + c], whole[(row + r) * m.width + column + c])
                  << static_cast<uint32_t>(ch) << " " << size << " at " << column + c << ","
                  << row + r;
            }
          }
        }
      }
    }
  }
}

TEST(font_system, glyph_metrics_and_coverage) {
  const auto fonts = FontSystem::modern();
  std::vector<uint8_t> coverage;
  // One font pixel per image pixel: every pixel is either inside the glyph or outside it.
  const GlyphMetrics a12 = rasterize_char(*fonts, U'A', 12.0f, 0, coverage);
  EXPECT_EQ(a12, (GlyphMetrics{0, 0, 5, 7, 6.0f, {0.0f, 0.0f, 5.0f, 7.0f}}));
  ASSERT_EQ(coverage.size(), 35u);
  for (uint8_t c : coverage) {
    EXPECT_TRUE(c == 0 || c == 255) << int(c);
  }
  EXPECT_EQ(coverage[5 * 6], 255);  // bottom-left corner, last row
  const GlyphMetrics a16 = rasterize_char(*fonts, U'A', 16.0f, 0, coverage);
  const float s = 16.0f / 1200.0f;
  EXPECT_EQ(a16, (GlyphMetrics{0, 0, 7, 10, s * 600.0f, {0.0f, 0.0f, s * 500.0f, s * 700.0f}}));
  EXPECT_EQ(coverage.size(), 70u);
}

TEST(font_system, descender_and_space_metrics) {
  const auto fonts = FontSystem::modern();
  std::vector<uint8_t> coverage;
  const GlyphMetrics g = rasterize_char(*fonts, U'g', 12.0f, 0, coverage);
  EXPECT_LT(g.ymin, 0);
  EXPECT_EQ(static_cast<float>(g.ymin), g.bounds[1]);
  EXPECT_EQ(coverage.size(), size_t{g.width} * g.height);
  // The space has no outline: an advance and nothing to draw.
  const GlyphMetrics space = rasterize_char(*fonts, U' ', 12.0f, 0, coverage);
  EXPECT_EQ(space, (GlyphMetrics{0, 0, 0, 0, 4.0f, {}}));
  EXPECT_TRUE(coverage.empty());
}

TEST(font_system, drawing_does_not_depend_on_what_was_drawn_before) {
  // `busy` has drawn thousands of glyphs first, more outlines than a font keeps.
  detail::FontSlot fresh(font_file_bytes(FontFile::ModernItalic), "Failed to load font");
  detail::FontSlot busy(font_file_bytes(FontFile::ModernItalic), "Failed to load font");
  std::vector<uint8_t> expected;
  std::vector<uint8_t> coverage;
  for (uint16_t glyph = 1; glyph < 6000; ++glyph) {
    rasterize_glyph(busy.get(), glyph, 16.0f, coverage);
  }
  for (uint16_t glyph : {uint16_t{0}, uint16_t{36}, uint16_t{5999}, uint16_t{30000}, uint16_t{40000}}) {
    const GlyphMetrics m = rasterize_glyph(fresh.get(), glyph, 16.0f, expected);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(rasterize_glyph(busy.get(), glyph, 16.0f, coverage), m) << glyph;
      EXPECT_EQ(coverage, expected) << glyph;
    }
  }
}

struct MeasureCase {
  bool legacy;
  std::string text;
  float size;
  double expected;
};

TEST(font_system, measure_text_widths) {
  const MeasureCase cases[] = {
      {false, "", 12.0f, 0.0},
      {false, "\xC2\xA7", 12.0f, 0.0},
      {false, "A\xC2\xA7", 12.0f, 6.0},
      {false, "\xC2\xA7lA", 12.0f, 6.0},
      {false, "\xC2\xA7\xC2\xA7" "A", 12.0f, 6.0},
      {false, "a\nb", 12.0f, 12.0},
      {false, " ", 10.0f, 4.0},
      {false, " ", 12.0f, 4.800000190734863},
      {false, "Hello World", 12.0f, 55.79999923706055},
      {false, "A", -12.0f, -6.0},
      {false, "Hello", 0.0f, 0.0},
      {false, "\xF0\x9F\x94\xA5", 12.0f, 7.0},  // U+1F525, mapped only in the modern set
      {true, "\xF0\x9F\x94\xA5", 12.0f, 6.0},
      {false, "\"", 12.0f, 4.0},
      {true, "\"", 12.0f, 5.0},
      {false, "\xE4\xB8\x80", 12.0f, 8.5},  // U+4E00
      {true, "il", 12.0f, 5.0},
  };
  for (const auto& c : cases) {
    const auto fonts = c.legacy ? FontSystem::legacy() : FontSystem::modern();
    EXPECT_EQ(static_cast<double>(measure_text(*fonts, c.text, c.size)), c.expected)
        << (c.legacy ? "legacy " : "modern ") << c.text << " at " << c.size;
  }
  const auto fonts = FontSystem::modern();
  EXPECT_TRUE(std::isnan(measure_text(*fonts, "A", std::numeric_limits<float>::quiet_NaN())));
}

TEST(font_system, measure_in_families) {
  const auto fonts = FontSystem::modern();
  const struct {
    FontFamily family;
    std::string text;
    double expected;
  } cases[] = {
      {FontFamily::Minecraft, "\xC2\xA7" "a", 12.0},
      {FontFamily::Enchanting, "AB1", 18.0},
      {FontFamily::Enchanting, "1", 6.0},
      {FontFamily::Enchanting, "!", 6.0},
      {FontFamily::Illager, "!", 4.0},
      {FontFamily::Illager, "\xE2\x80\x8C \t", 4.8000001907348633},  // U+200C advances 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<double>(measure_text_in_family(*fonts, c.text, 12.0f, c.family)), c.expected)
        << c.text << " in family " << int(c.family);
  }
}

TEST(font_system, style_advances) {
  const auto fonts = FontSystem::modern();
  const struct {
    char32_t ch;
    uint8_t style;
    float expected;
  } cases[] = {
      {U'A', 0, 6.0f}, {U'A', 1, 7.0f}, {U'A', 2, 6.0f}, {U'A', 3, 7.0f}, {U'i', 0, 2.0f},
      {U'l', 1, 4.0f}, {0xA7, 0, 6.0f}, {0x4E00, 1, 9.0f}, {0x10FFFF, 0, 6.0f}, {0x10FFFF, 1, 7.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_advance(*fonts, c.ch, 12.0f, c.style), c.expected) << uint32_t(c.ch) << " " << int(c.style);
  }
}

TEST(font_system, ascent_ratio_of_both_sets) {
  EXPECT_EQ(ascent_ratio(*FontSystem::modern()), 0.75f);
  EXPECT_EQ(ascent_ratio(*FontSystem::legacy()), 0.75f);
  EXPECT_EQ(units_per_em(FontSystem::legacy()->font_for_style(0)), 1200.0f);
}

}  // namespace
}  // namespace tessary
