#pragma once
// Where each value of a binary grid stands: a header of twelve little-endian IEEE values (the
// GridHeader slots in order), then nrows rows of ncols values, with no magic number, padding
// or trailer. Every byte offset into a binary grid is computed from here.
//
//   encoding  value  header bytes  nodata_value (slot 6)  statistics (slots 7-12)  first cell
//   single    4      48            bytes 20-23            bytes 24-47              byte 48
//   double    8      96            bytes 40-47            bytes 48-95              byte 96

#include "grid/base/grid_header.h"

namespace grid {

// Slots counted from 0, in GridHeader order.
constexpr int nodata_slot = 5;
constexpr int statistics_first_slot = 6;
static_assert(header_slot_count - statistics_first_slot == stats_count);

// Bytes of one value: 4 for single, 8 for double.
constexpr int value_width(GridEncoding encoding)
{
    return encoding == GridEncoding::single ? 4 : 8;
}

// The byte at which header slot `slot` (from 0) starts.
constexpr int slot_offset(GridEncoding encoding, int slot)
{
    return slot * value_width(encoding);
}

// Bytes of the whole header, which is where the first cell starts.
constexpr int header_bytes(GridEncoding encoding)
{
    return slot_offset(encoding, header_slot_count);
}

static_assert(header_bytes(GridEncoding::single) == 48 && header_bytes(GridEncoding::double_) == 96);
static_assert(slot_offset(GridEncoding::single, nodata_slot) == 20 &&
              slot_offset(GridEncoding::double_, nodata_slot) == 40);

}  // namespace grid
