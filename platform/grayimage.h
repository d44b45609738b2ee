// SPDX-License-Identifier: GPL-3.0-or-later
// An 8-bit grey bitmap: what the image decoder and the PDF renderer produce
// and text recognition reads. Rows are `bytesPerLine` apart (at least
// `width`); `dpi` is 0 when the source gives none.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct GrayImage {
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int dpi = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

}  // namespace platform
