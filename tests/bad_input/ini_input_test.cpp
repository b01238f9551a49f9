// Hostile settings files through the store and the tool: texts with NUL bytes, binary bytes,
// endless lines, unclosed headers and piles of headers are read, listed and written without
// reading outside the text, and a write keeps every byte of them that it does not change.
#include <gtest/gtest.h>

#include <string>

#include "gamekit/support/ini.h"
#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

// The explicit size keeps NUL bytes in the text, where a plain conversion from a literal would
// stop at the first one. The size has to match the literal: `[s]\r\nk=a\0b\r\n` is 5 + 5 + 2 = 12
// bytes.
std::string bytes(const char* text, std::size_t size) {
    return std::string(text, size);
}

// Holds the values 0 to 255 in order, so `[` and `]` fall in the middle of a line, after the line
// breaks at 10 and 13. That is why the tests below expect no section from it.
std::string allBytes() {
    std::string text;
    for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
    return text;
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The tool runs as its own process and reads the file from disk, so what the store has cached in
// this process does not reach it.
RunResult ini(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAMEKIT_TOOL_PATH, "ini"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

// Cached settings belong to the process, not to a test, so they are released after each test.
// `path()` is for the tool and direct file access, `name()` for calls into the store.
class BadSettings : public ::testing::Test {
  protected:
    void TearDown() override { releaseIniCache(); }
    std::string path() const { return folder_.file("game.ini"); }
    std::string name() const { return handheld(path()); }

  private:
    TempFolder folder_;
};

TEST_F(BadSettings, HostileTextsReadAsTheirWholeLinesSay) {
    struct Case {
        const char* label;
        std::string text;
        std::string value;  // of key k in section s
    };
    // Some limits fixed here: a 300-byte value comes back as its first 255 bytes, and in `k \t= =
    // =\t v ` the run of blanks and `=` before the value is dropped while the blank after it
    // stays, giving `v `. A name holding a NUL does not match `s`, so the later plain `[s]`
    // supplies the value.
    const Case cases[] = {
        {"a NUL inside the value", bytes("[s]\r\nk=a\0b\r\n", 12), "a"},
        {"a value of 300 bytes", "[s]\r\nk=" + std::string(300, 'v'), std::string(255, 'v')},
        {"a value at the very end", "[s]\r\nk=v", "v"},
        {"an empty value at the very end", "[s]\r\nk=", ""},
        {"a key without '=' at the very end", "[s]\r\nk", ""},
        {"a header without ']'", "[s\r\nk=v\r\n", ""},
        {"a header cut at the end", "[", ""},
        {"only blanks and line breaks", " \t\r\n\n\r \t", ""},
        {"every byte value once", allBytes(), ""},
        {"a line of 100000 bytes before the key", "[s]\r\n" + std::string(100000, 'x') + "\r\nk=v",
         "v"},
        {"10000 headers before the section", repeated("[a]\r\n", 10000) + "[s]\r\nk=v", "v"},
        {"runs of '=' and blanks", "[s]\r\nk \t= = =\t v ", "v "},
        {"NUL bytes in the section's name", bytes("[s\0]\r\nk=x\r\n[s]\r\nk=v", 19), "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path(), c.text);
        // All cases reuse one path, so the cache is released between writing the new text and
        // reading it.
        releaseIniCache();
        EXPECT_EQ(getIniString(name().c_str(), "s", "k"), c.value);
        // The tool prints a key it finds and exits 1 on one the store does not find.
        const bool found = hasIniKey(name().c_str(), "s", "k");
        // An empty string alone does not tell a missing key from an empty value. A found empty
        // value makes the tool print a bare line break and exit 0; a missing key prints nothing
        // and exits 1.
        if (!found) {
            EXPECT_EQ(c.value, "");
        }
        RunResult got = ini({"get", path(), "s", "k"});
        EXPECT_EQ(got.exitCode, found ? 0 : 1) << got.err;
        EXPECT_EQ(got.out, found ? c.value + "\n" : "");
    }
}

TEST_F(BadSettings, ListingsOfHostileTextsStayInsideTheText) {
    struct Case {
        const char* label;
        std::string text;
        std::string listed;  // by the tool, a name a line
    };
    // A nameless `[]` ends the listing even with `[b]` after it, and `[a]` behind a NUL does not
    // start its line, so it is not listed. The unclosed `[b` is listed, although a lookup does not
    // accept such a header. The 10000 headers end without a line break.
    const Case cases[] = {
        {"a last header without ']'", "[a]\r\n[b", "a\nb\n"},
        {"an empty name ends the list", "[]\r\n[b]", ""},
        {"a lone '['", "[", ""},
        {"NUL bytes around the names", bytes("\0[a]\0\r\n[b]", 10), "b\n"},
        {"every byte value once", allBytes(), ""},
        {"10000 headers", repeated("[h]", 1) + repeated("\r\n[h]", 9999), repeated("h\n", 10000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path(), c.text);
        RunResult listed = ini({"sections", path()});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.out, c.listed);
    }
}

TEST_F(BadSettings, WritesKeepEveryByteTheyDoNotChange) {
    struct Case {
        const char* label;
        std::string text;
        std::string after;  // once k in s is set to v
    };
    const std::string binary = allBytes();
    // A section that is not found is appended, after a line break that completes an unfinished
    // last line. The unclosed `[s` does not count as section `s`, so a proper one is added below
    // it.
    const Case cases[] = {
        {"NUL bytes before the section", bytes("x\0y\r\n[s]\r\nk=old\r\n", 17),
         bytes("x\0y\r\n[s]\r\nk=v\r\n", 15)},
        {"a last line without its end", "[t]x", "[t]x\r\n[s]\r\nk=v\r\n"},
        {"a header without ']' at the end", "[s", "[s\r\n[s]\r\nk=v\r\n"},
        {"binary bytes", binary, binary + "\r\n[s]\r\nk=v\r\n"},
        {"the value at the very end", "[s]\r\nk=old", "[s]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path(), c.text);
        RunResult set = ini({"set", path(), "s", "k", "v"});
        EXPECT_EQ(set.exitCode, 0) << set.err;
        // Compared inside EXPECT_TRUE so that a failure reports a size instead of dumping binary
        // bytes.
        EXPECT_TRUE(readFile(path()) == c.after) << readFile(path()).size() << " bytes";
    }
}

TEST_F(BadSettings, NamesTooLongForALineLeaveTheFileAsItWas) {
    const std::string text = "[s]\r\nk=old\r\n";
    struct Case {
        const char* label;
        std::string section;
        std::string key;
        std::string value;
    };
    // One part is too long in each case and the others are short, so each limit is tested by
    // itself.
    const Case cases[] = {
        {"a section of 2000 characters", std::string(2000, 's'), "k", "v"},
        {"a key of 2000 characters", "s", std::string(2000, 'k'), "v"},
        {"a value of 2000 characters", "s", "k", std::string(2000, 'v')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path(), text);
        releaseIniCache();
        EXPECT_EQ(setIniString(name().c_str(), c.section.c_str(), c.key.c_str(), c.value.c_str()),
                  0);
        EXPECT_EQ(readFile(path()), text);
        // The store must still answer with the old value, so a refused change may not linger in
        // its cache either.
        EXPECT_STREQ(getIniString(name().c_str(), "s", "k"), "old");
    }
}

}  // namespace
}  // namespace gamekit::testing
