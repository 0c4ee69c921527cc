#include "color.hpp"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(color, name_lookup) {
  const struct {
    std::string_view input;
    std::optional<NamedColor> expected;
  } cases[] = {
      {"gold", NamedColor::Gold},
      {"GOLD", NamedColor::Gold},
      {"Gold", NamedColor::Gold},
      {"grey", NamedColor::Gray},
      {"GREY", NamedColor::Gray},
      {"Dark_Grey", NamedColor::DarkGray},
      {"light_purple", NamedColor::LightPurple},
      {"BLAC\xE2\x84\xAA", NamedColor::Black},  // the Kelvin sign lower-cases to "k"
      {"\xEF\xBD\x92\xEF\xBD\x85\xEF\xBD\x84", std::nullopt},  // full-width "red"
      {"\xC4\xB0", std::nullopt},
      {"darkgray", std::nullopt},
      {"dark gray", std::nullopt},
      {" red", std::nullopt},
      {"red ", std::nullopt},
      {"", std::nullopt},
      {"light_purple_x", std::nullopt},
      {"re\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(named_color_by_name(c.input), c.expected) << c.input;
  }
}

TEST(color, code_lookup) {
  const struct {
    char32_t code;
    std::optional<NamedColor> expected;
  } cases[] = {
      {'0', NamedColor::Black}, {'9', NamedColor::Blue},  {'a', NamedColor::Green},
      {'A', NamedColor::Green}, {'b', NamedColor::Aqua},  {'B', NamedColor::Aqua},
      {'f', NamedColor::White}, {'F', NamedColor::White}, {'g', std::nullopt},
      {'k', std::nullopt},      {'r', std::nullopt},      {0xE9, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(named_color_by_code(c.code), c.expected) << static_cast<uint32_t>(c.code);
  }
}

TEST(color, text_reading) {
  const auto rgb = [](uint8_t r, uint8_t g, uint8_t b) { return Color::from_rgb({r, g, b}); };
  const struct {
    std::string_view input;
    std::optional<Color> expected;
  } cases[] = {
      {"#FFAA00", rgb(255, 170, 0)},
      {"#ffaa00", rgb(255, 170, 0)},
      {"#010203", rgb(1, 2, 3)},
      {"RED", Color::named(NamedColor::Red)},
      {"#FFF", std::nullopt},
      {"#FFAA0", std::nullopt},
      {"#FFAA001", std::nullopt},
      {"#GG0000", std::nullopt},
      {"#+F+F+F", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"FFAA00", std::nullopt},
      {"#a\xC3\xA9" "123", std::nullopt},
      {"#red", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color_from_text(c.input), c.expected) << c.input;
  }
  EXPECT_EQ(color_from_hex("FFAA00"), rgb(255, 170, 0));
  EXPECT_NE(color_from_hex("#FFAA00"), Color::named(NamedColor::Gold));
}

TEST(color, values_and_representations) {
  const Color gold = Color::named(NamedColor::Gold);
  const Color rgb = Color::from_rgb({0, 128, 255});
  EXPECT_TRUE(gold.is_named());
  EXPECT_FALSE(rgb.is_named());
  EXPECT_EQ(rgb.named_color(), std::nullopt);
  EXPECT_EQ(gold.rgb(), (Rgb{255, 170, 0}));
  EXPECT_EQ(gold.to_hex(), "#FFAA00");
  EXPECT_EQ(Color::from_rgb({1, 2, 3}).to_hex(), "#010203");
  EXPECT_EQ(color_repr(Color::named(NamedColor::DarkRed)), "Color(name='dark_red')");
  EXPECT_EQ(color_repr(rgb), "Color(r=0, g=128, b=255)");
  EXPECT_EQ(gold.shadow_rgb(), (Rgb{63, 42, 0}));
  EXPECT_EQ(Color::named(NamedColor::Red).shadow_rgb(), (Rgb{63, 21, 21}));
  EXPECT_EQ(Color::named(NamedColor::White).shadow_rgb(), (Rgb{63, 63, 63}));
  EXPECT_EQ(Color::from_rgb({1, 2, 3}).shadow_rgb(), (Rgb{0, 0, 0}));
}

TEST(color, table_order) {
  const auto& table = named_color_table();
  ASSERT_EQ(table.size(), 16u);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].code, "0123456789abcdef"[i]);
    EXPECT_EQ(named_color_by_name(table[i].name), static_cast<NamedColor>(i));
  }
  EXPECT_EQ(table[6].name, "gold");
  EXPECT_EQ(table[15].rgb, (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace tessary
