// The JPEG pictures' data source, which libjpeg reads a block in memory through; the tests
// drive it directly. Not installed.
#pragma once

#include <cstdint>

struct jpeg_decompress_struct;

namespace gamekit {

// Points the decompression record at a block in memory, read in place: the data source is
// allocated from the record's permanent pool on first use and reused after. At the end of the
// block the source warns (premature end) and supplies an end-of-image marker, as often as it
// is asked; a skip beyond the end stops at the end. A size of 0 or less reads as no bytes.
void setMemorySource(jpeg_decompress_struct* record, const std::uint8_t* block, std::int32_t size);

}  // namespace gamekit
