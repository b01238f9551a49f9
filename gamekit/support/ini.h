// The INI settings store: values addressed by file, section and key, answered from the cached
// texts of the two files loaded last; every write goes back to its file whole, at once. Names
// without a leading backslash are files in the program's folder. Static state: not reentrant.
#pragma once

#include <cstdint>
#include <string>

namespace gamekit {

inline constexpr int kIniFileNameBytes = 256;  // a cached file name, with its NUL
inline constexpr int kIniValueBytes = 256;     // a value read, with its NUL
inline constexpr int kIniLineBytes = 1024;     // a line written, with its CR LF and NUL

// Section names and keys match without regard to the case of ASCII letters. A cache slot is
// found by the file its name names, not by the spelling (sameFile in file.h): a bare name and
// the full path of one file, or a name with "." parts or doubled separators, share a slot.
// A null or empty file name, or one of more than kIniFileNameBytes - 1 characters, is never
// loaded or cached: reads give the empty value, writes 0, listings an empty list.

// The value of the key, in a static value buffer of kIniValueBytes that the next getIni* or
// setIniInt/setIniFloat overwrites; a value longer than kIniValueBytes - 1 is cut there. When
// the section or the key is missing, a constant empty string (the value buffer keeps its
// contents). The store owns the text; never null.
const char* getIniString(const char* file, const char* section, const char* key);

// Prefer these two to getIniString: the value is the caller's, so no later call of the store
// changes it. Both read the value as getIniString does (at most kIniValueBytes - 1 characters,
// a longer one cut there) and reuse its value buffer, so a pointer that getIniString gave
// earlier no longer holds its value afterwards.
//
// Copies the value into output with a NUL after it, writing at most capacity bytes: a value
// of capacity bytes or more is cut to its first capacity - 1 bytes. Returns the value's whole
// length without the NUL, so a result of capacity or more means the copy was cut. -1 when the
// file has no such key in that section (as hasIniKey tells; output then holds the empty
// string). A capacity below 1 writes nothing, and output may then be null; the result is the
// same, so a call with capacity 0 asks for the length.
std::int32_t copyIniString(const char* file, const char* section, const char* key, char* output,
                           std::int32_t capacity);

// The value into *value, replacing what it held. True when the key is there (an empty value
// included); false, *value empty, when the key is missing, value is null, or there is no
// memory for the copy. Throws nothing.
bool readIniString(const char* file, const char* section, const char* key,
                   std::string* value) noexcept;

// Whether the file has the key in the section (the one getIniString reads), by the same rules;
// false for a missing or unreadable file.
bool hasIniKey(const char* file, const char* section, const char* key);

// The value as a decimal integer: leading white space, an optional sign, the digits up to the
// first other byte; 0 when there are none. A number beyond 32 bits gives INT32_MIN or INT32_MAX.
std::int32_t getIniInt(const char* file, const char* section, const char* key);

// The value converted as a double by the runtime, then to single precision; beyond the float
// range it becomes an infinity of its sign. 0 when no number begins the value.
float getIniFloat(const char* file, const char* section, const char* key);

// Puts the value into the cached text (adding the section and the key as needed) and writes the
// whole text to the file. Returns the bytes written, the text's length, on success; 0 when the
// file cannot be written (the cached text keeps the change), and 0 with the cached text and the
// file unchanged when a line does not fit kIniLineBytes, memory runs out or an argument is null,
// or when the file is there but could not be read whole (lastWholeFileWrite tells why): what
// was read of it would replace what could not be.
std::int32_t setIniString(const char* file, const char* section, const char* key,
                          const char* value);

// The number formatted with "%d" into the value buffer, then setIniString.
std::int32_t setIniInt(const char* file, const char* section, const char* key, std::int32_t value);

// The number widened to double and formatted with "%f" into the value buffer, then setIniString.
std::int32_t setIniFloat(const char* file, const char* section, const char* key, float value);

// Reads the file afresh (the copy it replaces no longer answers) and writes the name of every
// section header into output, each followed by a NUL, and one more NUL after the last: an empty
// name reads as the list's end. A `[` without a `]` after it names the rest of the text. Never
// writes more than capacity bytes: when the list does not fit, output holds the whole names
// that fit and the final NUL. Returns the bytes that the whole list needs (at most INT32_MAX),
// so a result above capacity means the list was cut; 0 when nothing could be written (null
// output or a capacity below 1).
std::int32_t listIniSections(const char* file, char* output, std::int32_t capacity);

// Empties the file (created if missing). If it is cached, its text is freed and it stays cached
// as an empty text.
void eraseIniFile(const char* file);

// eraseIniFile, then the file is no longer cached. 0 when it was cached, 1 when it was not.
std::int32_t forgetIniFile(const char* file);

// Frees both cached texts and empties both slots; a later call starts from an empty cache.
void releaseIniCache();

}  // namespace gamekit
