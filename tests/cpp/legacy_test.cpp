#include "legacy.hpp"

#include <gtest/gtest.h>

#include "describe.hpp"
namespace tessary {
namespace {

using test_support::describe;

TEST(legacy, reading) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"§c", ""},
      {"§l§c", ""},
      {"§", "'§'"},
      {"§c§", "'§' red"},
      {"abc§", "'abc§'"},
      {"§cHello §lWorld", "'Hello ' red, 'World' red +l"},
      {"§lA§cB", "'A' +l, 'B' red"},
      {"§cA§rB", "'A' red, 'B'"},
      {"§CA§LB", "'A' red, 'B' red +l"},
      {"a§zb", "'a', 'b'"},
      {"a§§b", "'a', 'b'"},
      {"§x§f§f§0§0§0§0Hi", "'Hi' black"},
      {"§éa", "'a'"},
      {"§k§l§m§n§oX§lY", "'X' +lonmk, 'Y' +lonmk"},
      {"a\n§\nb", "'a\n', 'b'"},
      {"é§6€§😀😀", "'é', '€' gold, '😀' gold"},
      {"§r§r", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_legacy(c.input)), c.expected) << c.input;
  }
}

TEST(legacy, writing) {
  const Color red = Color::named(NamedColor::Red);
  const Color gold = Color::named(NamedColor::Gold);
  const struct {
    Tessary text;
    std::string_view expected;
    std::string_view read_back;
  } cases[] = {
      {{}, "", ""},
      {{{{"A", red, {.bold = true}}, {"B", std::nullopt, {}}}}, "§c§lAB", "'AB' red +l"},
      {{{{"x", Color::from_rgb({1, 2, 3}), {.italic = true}}}}, "§ox", "'x' +o"},
      {{{{"t", gold, {true, true, true, true, true}}}}, "§6§l§o§n§m§kt", "'t' gold +lonmk"},
      {{{{"", red, {}}, {"a§", std::nullopt, {}}}}, "§ca§", "'a§' red"},
      {{{{"A", red, {}}, {"B", gold, {.underlined = true}}}}, "§cA§6§nB", "'A' red, 'B' gold +n"},
  };
  for (const auto& c : cases) {
    const std::string written = to_legacy(c.text);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(describe(parse_legacy(written)), c.read_back) << written;
  }
}

TEST(legacy, strip_and_count) {
  const struct {
    std::string_view input;
    std::string_view stripped;
    size_t visible;
  } cases[] = {
      {"", "", 0},
      {"§aHello §lWorld§r!", "Hello World!", 12},
      {"abc§", "abc", 3},
      {"§§x", "x", 1},
      {"é§aé", "éé", 2},
      {"§z§", "", 0},
      {"a§😀b", "ab", 2},
      {"line\nbreak\t§", "line\nbreak\t", 11},
      {"0123456789§abcdefghijklmnop§", "0123456789bcdefghijklmnop", 25},
      {"\xC2\xC2\xA7" "a\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_codes(c.input), c.stripped) << c.input;
    EXPECT_EQ(count_visible_chars(c.input), c.visible) << c.input;
  }
}

TEST(legacy, parse_into_appends) {
  std::vector<Span> spans{{"x", std::nullopt, {}}};
  parse_legacy_into("§9y", spans);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].color, Color::named(NamedColor::Blue));
}

}  // namespace
}  // namespace tessary
