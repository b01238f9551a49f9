// The record operations that the pack directory's tables share, for its own use and its tests.
// Not installed.
#pragma once

#include <cstdint>

#include "gamekit/support/pack.h"

namespace gamekit {

// Operations on either table, given the table and its count.

// The first of the count records whose name matches; null when none does.
PackRecord* findRecord(PackRecord* table, std::int32_t count, const char* name);

// The record at index *count, the count raised by one, for the caller to fill; null, nothing
// changed, when a record of a matching name exists or the table (capacity records) is full.
PackRecord* addRecord(PackRecord* table, std::int32_t* count, std::int32_t capacity,
                      const char* name);

// Removes the first record whose name matches; the later ones move up, keeping their order,
// and the freed last record is left empty. Nothing changes when no record matches.
void removeRecord(PackRecord* table, std::int32_t* count, const char* name);

}  // namespace gamekit
