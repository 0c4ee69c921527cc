// Text components as the game reads them: the first element of an array is the parent of the
// others, a component shows one content (text, translation, score, selector, key binding or
// NBT path), translations take arguments, and "§" codes inside a text apply as the game draws
// them. The reader takes the events of a value tree, from a JSON document or from any other
// source that produces them in document order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rich_text.hpp"

namespace tessary {

// A lookup of translation formats and key names by key.
class Translations {
 public:
  virtual ~Translations() = default;
  // The text for `key`, when there is one; it must stay valid until the next call.
  virtual std::optional<std::string_view> find(std::string_view key) const = 0;
};

// Output beyond the input's own length plus this many code points (or spans) is refused.
inline constexpr size_t max_expansion = size_t{1} << 20;

// Receives a value tree's events in document order and builds the rich text. Throws InputError
// "the document expands too much ..." when translations would make the output exceed the
// input's length (as given so far with add_input) plus max_expansion, before it grows past that.
class ComponentReader {
 public:
  explicit ComponentReader(const Translations* translations);
  ~ComponentReader();
  ComponentReader(const ComponentReader&) = delete;
  ComponentReader& operator=(const ComponentReader&) = delete;

  // Counts `code_points` of input towards the output's budget.
  void add_input(size_t code_points) { budget_ += code_points; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  // A number as Python's json.dumps writes it ("1.5", "100000.0", "1e+16", "Infinity").
  void number(std::string_view text);
  void boolean(bool value);
  void null();

  Tessary finish();

 private:
  struct Walk;
  size_t budget_ = max_expansion;  // what the output may grow to; the walk reads it
  std::unique_ptr<Walk> walk_;
};

// A JSON number as Python's json.dumps writes the value json.loads reads from it: an integer as
// its digits ("-0" is "0"), any other number as the shortest repr of the nearest double.
std::string python_number_text(std::string_view literal);

// Reads a JSON document (as parse_json reads it: strict, 127 levels) as the game reads its
// components.
Tessary read_components(std::string_view json, const Translations* translations);

}  // namespace tessary
