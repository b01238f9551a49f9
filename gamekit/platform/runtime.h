// The runtime library's seam: opening a buffered stream by a handheld path, and replacing a
// file's whole contents in one step.
#pragma once

#include <cstddef>
#include <cstdio>

namespace gamekit {

// Opens the file at a handheld path (backslashes or slashes as separators) with an fopen mode
// string; null when it cannot be opened. The stream is closed with std::fclose.
std::FILE* openStream(const char* path, const char* mode);

// Whether two names given for files are the same name as the file system compares them:
// exactly, byte for byte, on Linux. Either null: false.
bool sameFileName(const char* first, const char* second);

// A block for a whole picture's pixels that is written before it is read, freed with std::free;
// null when memory is short. Its bytes are not set. On Linux a large block lies in huge pages
// where the system grants them on request, which spares most of the page faults of its first
// write (a few hundred instead of one every 4 KiB).
void* allocatePixelBlock(std::size_t bytes);

// The one writer of whole files: settings, packs, extracted files and pictures all go through
// it. The new bytes go to a new file beside the file, which takes the file's name only once
// they are all written, so that whenever the program stops, the name holds either the old
// contents or all of the new ones. A symbolic link at the name is replaced itself, as a rename
// does: its target is never written. A device or a pipe is written to as it is.
enum class ReplaceSync {
    full,  // the data synced before the rename and the folder after it: survives a power loss
    none,  // renamed without waiting for the disk: a crash of the program still leaves old or new
};

enum class ReplaceStatus {
    replaced,        // the name holds the new bytes, in a new file
    writtenInPlace,  // the folder takes no new file: the space was reserved, the file written
                     // over and then cut to size; done, but a stop midway would have torn it
    nothingWritten,  // the file is as it was (or still missing)
    damaged,         // written in place and failed midway: the file holds neither old nor new
};

struct ReplaceResult {
    ReplaceStatus status;
    int error;  // the system's error number of a failure, 0 when done
};

// Replaces the whole contents of the file at a handheld path (either separator) by count bytes.
ReplaceResult replaceFile(const char* path, const void* bytes, std::size_t count, ReplaceSync sync);

// A piece of a file's new contents.
struct ByteSpan {
    const void* bytes;
    std::size_t count;
};

// replaceFile of count pieces, written one after another as one block: for contents that lie
// in more than one place (a header and the pixels after it), without copying them together.
ReplaceResult replaceFileGathered(const char* path, const ByteSpan* spans, std::size_t count,
                                  ReplaceSync sync);

// The same for the file of a single name in a folder opened by the caller (a host folder
// descriptor), for writers that walk folders themselves.
ReplaceResult replaceFileAt(int folder, const char* name, const void* bytes, std::size_t count,
                            ReplaceSync sync);

// Whether a name in a folder is one of the writer's new files (of a writer still running or of
// one that died): ".gknew-" and six more characters. Such names are better left out of what is
// copied or packed.
bool isReplacementName(const char* name);

// Whether the processor is a 64-bit ARM one with the AES instructions, which the system reports
// (the image layer's NEON tier is built with them); false on any other processor.
bool processorHasArmAes();

}  // namespace gamekit
