// PNG files of rendered canvases.
#pragma once

#include <string>

#include "render.hpp"

namespace tessary {

// The canvas as a PNG file: 8-bit RGBA, no interlace, every row unfiltered, compressed with
// zlib at `level` (0 stores, 9 works hardest). Throws InputError for an image without pixels,
// which PNG cannot hold, and InternalFault("capacity overflow") for one too large for it.
std::string encode_png(const Canvas& canvas, int level);

}  // namespace tessary
