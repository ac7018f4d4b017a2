// The run-length code of the glyph records: each code is a run of unset
// pixels followed by a run of set pixels, runs continuing across row ends.
//   B != 0          (B >> 4) unset, then (B & 0x0F) set
//   0x00, 0x80 | N  N x 8 set
//   0x00, N         N x 8 unset
#pragma once

#include "glyph_bitmap.h"

#include <cstdint>
#include <vector>

namespace fontgen {

// The whole glyph record: length byte, width byte, codes. Every pixel of the
// cell is coded (trailing unset pixels too), so an opaque draw paints the
// whole cell. The codes are the shortest sequence for the runs. Throws
// std::runtime_error when the record would not fit its 255-byte length.
std::vector<std::uint8_t> encode_glyph_record(const GlyphBitmap &glyph);

} // namespace fontgen
