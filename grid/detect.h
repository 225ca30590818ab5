#pragma once
// Recognising the encoding of an input grid from its first bytes. Binary grids carry no
// magic number: they are told by their nodata value -9999, or else by a file size that is
// exactly what their header's counts say.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "grid/binary/binary_layout.h"
#include "grid/base/grid_header.h"

namespace grid {

// The nodata value that tells a binary grid by itself: a file whose nodata slot holds exactly
// this, in the slot's own width, is taken for a grid of that width.
constexpr double binary_sentinel_nodata = -9999;

// Bytes the probe looks at: a whole double header.
constexpr std::size_t probe_bytes = header_bytes(GridEncoding::double_);

// Names the encoding of a file whose first `size` bytes (at most probe_bytes matter) are
// `bytes`, tested in this order:
//   text    the file starts with the four bytes "ncol", or with a header keyword in any
//           letter case followed by a blank (see begins_with_header_keyword);
//   double  the nodata slot of a double header (grid/binary/binary_layout.h) holds the
//           little-endian 64-bit value -9999 (00 00 00 00 80 87 C3 C0);
//   single  the nodata slot of a single header holds the little-endian 32-bit value
//           -9999 (00 3C 1C C6);
//   double  then single, whatever the nodata: ncols and nrows (slots 1 and 2) are positive
//           whole numbers within the supported sizes (header_size_supported) and `file_size`
//           is exactly the header plus ncols x nrows values of that width.
// A value the file does not hold in full never matches; a `file_size` below 0 (unknown, as
// for a pipe) matches no size. Empty when nothing fits.
std::optional<GridEncoding> classify_grid_bytes(const unsigned char* bytes, std::size_t size,
                                                long long file_size = -1);

enum class ProbeResult { recognised, unrecognised, reopen_failed, not_repositionable };

// Reads the first bytes of `file` (just opened "rb" at offset 0) and classifies them. On
// success the file is ready for the header read: a text grid is closed and reopened by
// `name` for text reading ("rt"), a binary one stands at offset 0 again. On reopen_failed
// `file` is nullptr. A file that cannot go back to its start (a pipe) would lose the probed
// bytes, so a recognised one gives not_repositionable instead, with `file` left open.
ProbeResult detect_input_encoding(std::FILE*& file, const std::string& name,
                                  GridEncoding& encoding);

// True when an Esri raster header, `name` with its extension replaced by ".hdr" (or ".HDR"),
// stands beside `name`: then the file is one half of an Esri raw grid pair (GDAL's EHdr), which
// its header describes, whatever its first bytes look like.
bool has_esri_header_beside(const std::string& name);

}  // namespace grid
