#include "json_reader.hpp"

#include <gtest/gtest.h>

#include "error.hpp"

namespace tessary {
namespace {

// The tokens of a whole document, one character each ("{}[]" as themselves, k key, s string,
// n number, t true, f false, z null), a key's or string's text in parentheses after it.
std::string tokens(std::string_view json) {
  JsonReader reader(json);
  std::string out;
  for (JsonToken token; (token = reader.next()) != JsonToken::End;) {
    static constexpr char letters[] = "{}[]ksntfz";
    out += letters[static_cast<int>(token)];
    if (token == JsonToken::Key || token == JsonToken::String) {
      out += "(" + std::string(reader.text()) + ")";
    }
  }
  return out;
}

TEST(json_reader, tokens) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"0", "n"},
      {" -0.5e+10 ", "n"},
      {"1E-0", "n"},
      {"123456789012345678901234567890e99999999999999999999", "n"},
      {"[true,false,null]", "[tfz]"},
      {R"({"a":{"b":[]},"c":"d"})", "{k(a){k(b)[]}k(c)s(d)}"},
      {"\t[\r\n]\n", "[]"},
      {R"("a\"\\\/\b\f\n\r\t")", "s(a\"\\/\b\f\n\r\t)"},
      {R"("\u00e9\u20AC\ud83d\ude00")", "s(é€😀)"},
      {"\"\xF0\x9F\x94\xA5 \x7F\"", "s(\xF0\x9F\x94\xA5 \x7F)"},
      {R"({"":""})", "{k()s()}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens(c.input), c.expected) << c.input;
  }
}

TEST(json_reader, end_repeats_and_depth_is_tracked) {
  JsonReader reader("[[1]]");
  EXPECT_EQ(reader.next(), JsonToken::BeginArray);
  EXPECT_EQ(reader.next(), JsonToken::BeginArray);
  EXPECT_EQ(reader.depth(), 2);
  EXPECT_EQ(reader.next(), JsonToken::Number);
  EXPECT_EQ(reader.next(), JsonToken::EndArray);
  EXPECT_EQ(reader.next(), JsonToken::EndArray);
  EXPECT_EQ(reader.depth(), 0);
  EXPECT_EQ(reader.next(), JsonToken::End);
  EXPECT_EQ(reader.next(), JsonToken::End);
}

// Every raw control character is refused wherever it falls in a string, also inside the
// sixteen-byte blocks that the string scan takes at once, and after an escape.
TEST(json_reader, control_characters_at_every_offset) {
  for (size_t offset = 0; offset < 40; ++offset) {
    for (int c = 0; c < 0x20; ++c) {
      for (const std::string_view lead : {"", "\\n"}) {
        std::string json = "\"" + std::string(lead) + std::string(offset, 'a');
        json += static_cast<char>(c);
        json += "x\"";
        EXPECT_THROW(tokens(json), JsonError) << offset << " " << c << " " << lead;
      }
    }
  }
}

// Numbers are never converted, so no digit count or exponent can overflow anything.
TEST(json_reader, numbers_of_any_size) {
  const std::string json = "[0." + std::string(100000, '0') + "1e2147483648, -1e-99999999999]";
  EXPECT_EQ(tokens(json), "[nn]");
}

// The reader keeps no stack of its own beyond the nesting limit: deep input is refused at the
// 128th level, whatever follows.
TEST(json_reader, deep_input) {
  EXPECT_EQ(tokens(std::string(127, '[') + std::string(127, ']')).size(), 254u);
  for (const char open : {'[', '{'}) {
    std::string json = open == '[' ? std::string(200000, '[') : "";
    if (open == '{') {
      for (int i = 0; i < 200000; ++i) {
        json += "{\"a\":";
      }
    }
    try {
      tokens(json);
      ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find("Nesting deeper than 127 levels"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tessary
