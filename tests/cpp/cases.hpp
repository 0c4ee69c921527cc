// Case tables shared with the Python tests: tests/cases/<name>.json, each an array of flat
// objects whose values are strings, integers, booleans, null, or lists of spans [text, color,
// flags].
#pragma once

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.hpp"

namespace tessary::test_support {

// One value of a case: a string, a number's text or "true"/"false", null (none of them), or a
// list of spans.
struct CaseValue {
  std::optional<std::string> text;
  std::vector<std::vector<std::optional<std::string>>> spans;
};
using Case = std::map<std::string, CaseValue, std::less<>>;

inline std::vector<Case> load_cases(const std::string& name) {
  std::ifstream file(std::string(TESSARY_CASES_DIR) + "/" + name + ".json");
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string json = bytes.str();
  JsonReader reader(json);
  std::vector<Case> cases;
  std::string key;
  std::vector<std::optional<std::string>>* span = nullptr;
  for (JsonToken token; (token = reader.next()) != JsonToken::End;) {
    const int depth = reader.depth();
    if (token == JsonToken::BeginObject) {
      cases.emplace_back();
    } else if (token == JsonToken::Key) {
      key = reader.text();
    } else if (token == JsonToken::BeginArray && depth == 4) {
      span = &cases.back()[key].spans.emplace_back();
    } else if (token == JsonToken::BeginArray && depth == 3) {
      cases.back()[key];  // an empty list of spans
    } else if (depth == 4 && span != nullptr) {
      span->push_back(token == JsonToken::Null ? std::nullopt
                                               : std::optional<std::string>(reader.text()));
    } else if (depth == 2 && (token == JsonToken::String || token == JsonToken::Number)) {
      cases.back()[key].text = std::string(reader.text());
    } else if (depth == 2 && (token == JsonToken::True || token == JsonToken::False)) {
      cases.back()[key].text = token == JsonToken::True ? "true" : "false";
    } else if (depth == 2 && token == JsonToken::Null) {
      cases.back()[key];
    }
  }
  return cases;
}

// Spans of a case in the form `describe` gives: "'Hello ' red +l, 'x'".
inline std::string describe(const CaseValue& value) {
  std::string out;
  for (const auto& span : value.spans) {
    out += out.empty() ? "'" : ", '";
    out += *span[0] + "'";
    if (span[1]) {
      out += " " + *span[1];
    }
    if (!span[2]->empty()) {
      out += " +" + *span[2];
    }
  }
  return out;
}

}  // namespace tessary::test_support
