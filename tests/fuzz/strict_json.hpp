// A strict RFC 8259 recognizer, written apart from the reader so that the fuzz targets can hold
// the reader's accept/reject decision against it. Slow and simple on purpose.
#pragma once

#include <string_view>

namespace tessary::fuzz {

enum class Verdict {
  Valid,    // JSON text the reader must accept
  Invalid,  // not JSON text (bad syntax, or bytes that are not UTF-8): the reader must refuse
  TooDeep,  // JSON text nested deeper than the reader's 127 levels: the reader must refuse
  // JSON text on which readers may differ: an escaped surrogate without its partner (which
  // stands for no Unicode text), or a leading byte order mark (which a reader may skip).
  Unjudged,
};

Verdict judge_json(std::string_view document);

// The deepest nesting of arrays and objects the reader accepts.
inline constexpr int reader_depth_limit = 127;

}  // namespace tessary::fuzz
