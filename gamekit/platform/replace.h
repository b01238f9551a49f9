// The replacing writer: a file's whole contents replaced in one step, so that no stop leaves it
// torn.
#pragma once

#include <cstddef>

namespace gamekit {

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

// Where a streamed write's bytes go, a piece at a time, in order: false when they cannot be
// taken, which fails the write (the producer then stops).
struct ByteSink {
    bool (*write)(void* sink, const void* bytes, std::size_t count);
    void* sink;
};

// Makes a file's whole new contents while they are written, handing them to the sink: for
// contents too large to hold at once (a decoded picture's rows). False when they cannot all be
// made, which fails the write as a write error would: nothing written.
struct ByteProducer {
    bool (*produce)(void* context, const ByteSink& sink);
    void* context;
};

// replaceFile of the contents the producer makes, written as they come: the new file takes the
// name only once the producer has made them all, so a producer that fails midway (error
// ECANCELED, unless a write failed first) leaves the file as it was. Where the file has to be
// written in place (no new file fits beside it), the contents are made whole in memory first,
// so that a failed producer still changes nothing; a device or a pipe is written as they come.
ReplaceResult replaceFileStreamed(const char* path, const ByteProducer& producer, ReplaceSync sync);

// The same for the file of a single name in a folder opened by the caller (a host folder
// descriptor), for writers that walk folders themselves.
ReplaceResult replaceFileAt(int folder, const char* name, const void* bytes, std::size_t count,
                            ReplaceSync sync);

// Whether a name has the form of the writer's new files. On POSIX: ".gknew-", the file's inode
// number in 16 hex digits, "-" and 6 letters or digits; on Windows ".gknew-" and 6 characters.
// A name alone proves nothing: a user's file may be called so.
bool isReplacementName(const char* name);

// Whether the file at a path (either separator) is one of the writer's new files, of a writer
// still running or of one that died: on POSIX, a regular file of the writer's form whose name
// carries its own inode number and that has no other name; on Windows, a name of the form.
// Such files are left out of what is copied or packed; any other file is the user's.
bool isReplacementFile(const char* path);

// Serialises read, change and replace of the files of one folder among processes, for callers
// that read a file, change it and write it back whole (the tool's settings commands). The lock
// is a file of the folder (".gklock") that only those who may write the folder can open, so a
// user who may only read the folder cannot hold it; it is removed again when let go, and by a
// signal that ends the holder, and the next holder takes over one that a killed holder left.
// Where the folder takes no new file, the file itself is locked for writing. A file that
// cannot be written at all needs no lock: handle -1 and error 0. On Windows, none: the caller
// serialises (handle -1, error ENOSYS).
struct UpdateLock {
    int handle;  // -1 when no lock is held
    int error;   // the system's error number of a lock that could not be taken; 0 otherwise
};

UpdateLock lockFolderForUpdate(const char* path);
void unlockFolderForUpdate(UpdateLock lock);

}  // namespace gamekit
