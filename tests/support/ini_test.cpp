// The INI settings store as tables of (text before, operation, text after or value read), byte
// for byte; then the two-slot cache, erasing, forgetting, listing and the limits. Every case has
// a file of its own, so it never meets a copy that an earlier case left in the cache.
#include "gamekit/support/ini.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

// The fixture gives a test its own temporary folder and numbered file names, and the tests drive
// the store through its functions by file name, section and key. A file's text goes from the disk
// into one of two cache slots on its first use, and later reads and writes work on that copy, so a
// test checks either what the store answers or, through onDisk, the bytes that reached the file.
// The cache lives outside the fixture, so it is released after each test. Tests that change a file
// behind the cache rely on the order in which the files were made and loaded.
class IniStore : public ::testing::Test {
  protected:
    void TearDown() override { releaseIniCache(); }

    // A new file of the folder (missing when bytes is nullopt), as the store names it.
    std::string newFile(const std::optional<std::string>& bytes) {
        // The counter goes up before it is used, so the first file of a test is settings1.ini and
        // the second settings2.ini. Tests that rewrite a file behind the store's back spell out
        // these names and depend on how many newFile calls came before.
        std::string host = folder_.file("settings" + std::to_string(++files_) + ".ini");
        if (bytes) writeFile(host, *bytes);
        // The result is the name in the store's form, not the host's path. To reach the same file
        // without the store, a test uses onDisk or builds the host path from folder_ again.
        return handheld(host);
    }
    // Turns a name from newFile back into a host path by swapping the backslashes, then reads the
    // file directly. It bypasses the cache, so it shows what was really written even where the
    // cached copy differs.
    static std::string onDisk(const std::string& name) {
        std::string host = name;
        for (char& c : host) {
            if (c == '\\') c = '/';
        }
        return readFile(host);
    }

    TempFolder folder_;
    int files_ = 0;
};

// An empty value stands both for a key that is missing and for a key with nothing behind its =,
// since getIniString answers "" for either. Telling the two apart is left to the tests of
// copyIniString and readIniString.
struct ReadCase {
    const char* label;
    std::string text;
    const char* section;
    const char* key;
    std::string value;
};

TEST_F(IniStore, ReadsTheValueThatTheRulesName) {
    // The run of = and blanks behind a key is skipped as a whole, while blanks at the end of a
    // value belong to it: "key = = \t=v" gives "v" and "key \t= \t value  " gives "value  ". A
    // section's body ends at the next line that begins with [, even one without a closing bracket,
    // and only the first section of a name is searched.
    const ReadCase cases[] = {
        {"CR LF", "[game]\r\nspeed=3\r\nlevel=7\r\n", "game", "level", "7"},
        {"LF alone", "[game]\nspeed=3\nlevel=7\n", "game", "level", "7"},
        {"CR alone", "[game]\rspeed=3\rlevel=7\r", "game", "level", "7"},
        {"no line end at the end", "[game]\r\nlevel=7", "game", "level", "7"},
        {"empty lines and indentation", "\r\n\n  [game]\r\n\r\n\t  level=7\r\n", "game", "level",
         "7"},
        {"blanks around =", "[s]\r\nkey \t= \t value  \r\n", "s", "key", "value  "},
        {"value beginning with =", "[s]\r\nkey===x=y\r\n", "s", "key", "x=y"},
        {"= and blanks mixed", "[s]\r\nkey = = \t=v\r\n", "s", "key", "v"},
        {"empty value at the end", "[s]\r\nkey=", "s", "key", ""},
        {"empty value before a line", "[s]\r\nkey=  \r\nnext=1", "s", "key", ""},
        {"quotes are characters", "[s]\r\nk=\"a b\"", "s", "k", "\"a b\""},
        {"other letter case", "[Game]\r\nLevel=7", "gAME", "lEVEL", "7"},
        {"only ASCII letters fold", "[\xC4]\r\nk=1", "\xE4", "k", ""},
        {"blank inside the brackets", "[my game]\r\nk=1", "my game", "k", "1"},
        {"blank inside the brackets, name without", "[my game]\r\nk=1", "mygame", "k", ""},
        {"blank before the name", "[ game]\r\nk=1", "game", "k", ""},
        {"header name longer than asked", "[stage]\r\nk=1", "st", "k", ""},
        {"header name shorter than asked", "[st]\r\nk=1", "stage", "k", ""},
        {"text behind the header", "[s] note\r\nk=1", "s", "k", "1"},
        {"key that is a prefix", "[s]\r\nkeyboard=1\r\nkey=2", "s", "key", "2"},
        {"blank inside a key line", "[s]\r\nkey board=1", "s", "key", ""},
        {"key line before the first header", "k=0\r\n[s]\r\nother=1", "s", "k", ""},
        {"key on the header line", "[s]k=5\r\nk=6", "s", "k", "5"},
        {"key on the header line after blanks", "[s]  k=5", "s", "k", "5"},
        {"first of two sections", "[s]\r\nk=1\r\n[s]\r\nk=2\r\nj=3", "s", "k", "1"},
        {"second section of a name is never read", "[s]\r\nk=1\r\n[s]\r\nj=3", "s", "j", ""},
        {"first of two keys", "[s]\r\nk=1\r\nk=2", "s", "k", "1"},
        {"[ line ends the body", "[s]\r\na=1\r\n[not a header\r\nb=2", "s", "b", ""},
        {"indented [ line ends the body", "[s]\r\na=1\r\n  [x\r\nb=2", "s", "b", ""},
        {"[ inside a line does not", "[s]\r\na=[1]\r\nb=2", "s", "b", "2"},
        {"key of a later section", "[a]\r\nk=1\r\n[b]\r\nk=2", "b", "k", "2"},
        {"; is no comment", "[s]\r\n;k=0\r\nk=1", "s", ";k", "0"},
        {"line after ;", "[s]\r\n;k=0\r\nk=1", "s", "k", "1"},
        {"missing section", "[s]\r\nk=1", "t", "k", ""},
        {"missing key", "[s]\r\nk=1", "s", "j", ""},
        {"empty text", "", "s", "k", ""},
        {"value of 255 characters", "[s]\r\nk=" + std::string(255, 'v') + "\r\n", "s", "k",
         std::string(255, 'v')},
        {"longer value is cut", "[s]\r\nk=" + std::string(300, 'v'), "s", "k",
         std::string(255, 'v')},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = newFile(c.text);
        // The expected value is a std::string, so this compares characters. Between two C strings
        // EXPECT_EQ would compare addresses, which is why literals are checked with EXPECT_STREQ
        // elsewhere.
        EXPECT_EQ(getIniString(file.c_str(), c.section, c.key), c.value);
        // A later read answers the same from the cache.
        EXPECT_EQ(getIniString(file.c_str(), c.section, c.key), c.value);
    }
    // A file that does not exist reads as an empty text and is no error. The temporary name lives
    // until the end of the whole expression, so its c_str() is valid during the call.
    EXPECT_STREQ(getIniString(newFile(std::nullopt).c_str(), "s", "k"), "");
}

TEST_F(IniStore, MissingKeyLeavesTheValueBufferAsItWas) {
    std::string file = newFile("[s]\r\nk=7\r\n");
    // This pointer leads into the store's one value buffer and is not assigned again below, so
    // each later look at it shows what the calls in between did to that buffer.
    const char* found = getIniString(file.c_str(), "s", "k");
    const char* missing = getIniString(file.c_str(), "s", "nothing");
    EXPECT_STREQ(missing, "");
    // The two addresses must differ: a miss answers with an empty string kept elsewhere. If it
    // cleared the shared buffer instead, the 7 that found points to would be gone.
    EXPECT_NE(missing, found);
    EXPECT_STREQ(found, "7");
    EXPECT_STREQ(getIniString(file.c_str(), "no section", "k"), "");
    EXPECT_STREQ(found, "7");
    // The number writers format into that same buffer.
    setIniInt(file.c_str(), "s", "n", 42);
    // The pointer is still the one from the first read. Writing 42 as text reused the buffer, so
    // even a write makes an earlier result of getIniString stale.
    EXPECT_STREQ(found, "42");
}

// The trap of the static buffer: a copied value outlives the next read of the store.
TEST_F(IniStore, CopiedValuesOutliveLaterReads) {
    std::string file = newFile("[game]\r\ntitle=Hello\r\nwidth=160\r\n");
    char title[32];
    std::string text;
    // The result counts the characters without the NUL, so "Hello" gives 5 though 6 bytes are
    // written.
    EXPECT_EQ(copyIniString(file.c_str(), "game", "title", title, sizeof title), 5);
    ASSERT_TRUE(readIniString(file.c_str(), "game", "title", &text));
    const char* shared = getIniString(file.c_str(), "game", "title");
    // Reading a number fetches its text through the shared buffer as well, so this call replaces
    // "Hello" with "160" under the pointer taken just before.
    EXPECT_EQ(getIniInt(file.c_str(), "game", "width"), 160);
    EXPECT_STREQ(shared, "160");  // what the copies guard against
    EXPECT_STREQ(title, "Hello");
    EXPECT_EQ(text, "Hello");
}

TEST_F(IniStore, CopyIntoABufferCutsToItsCapacityAndTellsTheWholeLength) {
    const std::string longValue(300, 'v');
    // One file serves the whole table, since copying changes nothing in it. The long value has 300
    // characters, more than the 255 that the store reads, so that the store's cut and the caller's
    // capacity can be told apart.
    const std::string file =
        newFile("[s]\r\nk=Hello\r\nempty=\r\nlong=" + longValue + "\r\n[t]\r\nx=1");
    const struct {
        const char* label;
        const char* section;
        const char* key;
        std::int32_t capacity;
        // The length of the value, not of what was copied: with capacity 5 "Hello" is cut to
        // "Hell" and a NUL, yet the result is 5. The 300 characters count as 255 because the store
        // cuts first. A missing key gives -1, an empty value 0.
        std::int32_t result;
        std::string copied;  // what output holds; "untouched" when nothing may be written
    } cases[] = {
        {"fits with room", "s", "k", 16, 5, "Hello"},
        {"fits exactly with its NUL", "s", "k", 6, 5, "Hello"},
        {"one byte short: cut", "s", "k", 5, 5, "Hell"},
        {"only the NUL fits", "s", "k", 1, 5, ""},
        {"capacity 0 asks for the length", "s", "k", 0, 5, "untouched"},
        {"negative capacity writes nothing", "s", "k", -3, 5, "untouched"},
        {"empty value is found", "s", "empty", 16, 0, ""},
        {"missing key", "s", "nothing", 16, -1, ""},
        {"missing section", "u", "k", 16, -1, ""},
        {"key of another section", "t", "k", 16, -1, ""},
        {"case of the names does not count", "S", "K", 16, 5, "Hello"},
        {"the store reads 255 characters", "s", "long", 400, 255, std::string(255, 'v')},
        {"and cuts them to the capacity", "s", "long", 10, 255, std::string(9, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char output[400];
        // The filling makes stray writes visible. The largest copy takes 255 characters and a NUL,
        // so there is still a filled byte behind it to look at.
        std::memset(output, '#', sizeof output);
        EXPECT_EQ(copyIniString(file.c_str(), c.section, c.key, output, c.capacity), c.result);
        // The word is a marker in the table, not a value. An empty expected string means that a
        // NUL was written to the first byte; this case means that not even that happened.
        if (c.copied == "untouched") {
            EXPECT_EQ(output[0], '#');
        } else {
            // The string is built up to the first NUL, so the check covers the terminator too. The
            // byte looked at next is the one behind it: for "Hell" that is output[5], which must
            // still be the filling.
            EXPECT_EQ(std::string(output), c.copied);
            // Nothing beyond the NUL is written.
            EXPECT_EQ(output[c.copied.size() + 1], '#');
        }
    }
    // Without an output the call only measures, whatever the capacity says. A null file or section
    // name counts as not found and gives -1, not 0.
    EXPECT_EQ(copyIniString(file.c_str(), "s", "k", nullptr, 0), 5);
    EXPECT_EQ(copyIniString(file.c_str(), "s", "k", nullptr, 8), 5);
    EXPECT_EQ(copyIniString(file.c_str(), nullptr, "k", nullptr, 0), -1);
    EXPECT_EQ(copyIniString(nullptr, "s", "k", nullptr, 0), -1);
}

TEST_F(IniStore, ReadIntoAStringTellsAMissingKeyFromAnEmptyValue) {
    const std::string file = newFile("[s]\r\nk= spaced value \r\nempty=\r\n");
    // The value is set to "old" before each call, because a failed read must clear it as well.
    // Without that a caller who ignores the result could take an earlier value for this one.
    std::string value = "old";
    EXPECT_TRUE(readIniString(file.c_str(), "s", "k", &value));
    EXPECT_EQ(value, "spaced value ");
    value = "old";
    EXPECT_TRUE(readIniString(file.c_str(), "s", "empty", &value));
    EXPECT_EQ(value, "");
    value = "old";
    EXPECT_FALSE(readIniString(file.c_str(), "s", "nothing", &value));
    EXPECT_EQ(value, "");
    value = "old";
    EXPECT_FALSE(readIniString(newFile(std::nullopt).c_str(), "s", "k", &value));
    EXPECT_EQ(value, "");
    // The key exists here, so the false comes from the missing place to put the value.
    EXPECT_FALSE(readIniString(file.c_str(), "s", "k", nullptr));
}

TEST_F(IniStore, NumbersReadAsTheRuntimeConvertsThem) {
    // The integer conversion is decimal and stops at the first character that does not fit: "0x1F"
    // gives 0 and "1e3" gives 1, while the float conversion takes the whole of both, 31 and 1000.
    // Integers out of range stop at the nearest limit, and floats out of range become infinite.
    // The \v is skipped by the conversion, as it is not one of the blanks that the store strips.
    const struct {
        std::string value;
        std::int32_t integer;
        float real;
    } cases[] = {
        {"42", 42, 42.0f},
        {"-17xyz", -17, -17.0f},
        {"+8", 8, 8.0f},
        {"\v12", 12, 12.0f},
        {"3.9", 3, 3.9f},
        {"0x1F", 0, 31.0f},
        {"abc", 0, 0.0f},
        {"", 0, 0.0f},
        {"1e3", 1, 1000.0f},
        {"0.1", 0, 0.1f},
        {"2147483647", std::numeric_limits<std::int32_t>::max(), 2147483647.0f},
        {"2147483648", std::numeric_limits<std::int32_t>::max(), 2147483648.0f},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), -2147483648.0f},
        {"-2147483649", std::numeric_limits<std::int32_t>::min(), -2147483649.0f},
        {"99999999999999999999999", std::numeric_limits<std::int32_t>::max(), 1e23f},
        {"3.5e39", 3, std::numeric_limits<float>::infinity()},
        {"-1e300", -1, -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string file = newFile("[n]\r\nv=" + c.value + "\r\n");
        EXPECT_EQ(getIniInt(file.c_str(), "n", "v"), c.integer);
        // An exact comparison is right here: the text and the literal must round to the same
        // float. So 2147483647 is met by 2147483648, the nearest float to both.
        EXPECT_EQ(getIniFloat(file.c_str(), "n", "v"), c.real);
    }
    // This case stays out of the table because NaN is not equal to itself, so EXPECT_EQ could not
    // pass. The text is there only to be recognised as a number's special form.
    std::string file = newFile("[n]\r\nv=nan\r\n");
    EXPECT_TRUE(std::isnan(getIniFloat(file.c_str(), "n", "v")));
    EXPECT_EQ(getIniInt(file.c_str(), "n", "missing"), 0);
    EXPECT_EQ(getIniFloat(file.c_str(), "n", "missing"), 0.0f);
}

struct WriteCase {
    const char* label;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(IniStore, WritesChangeTheTextAsTheRulesSay) {
    // A new key goes in front of the first text of the body, not at its end, and takes over the
    // indentation it finds: "  a=1" becomes "  k=v", then "a=1". A changed value replaces what
    // lies from its first character to the next text, so the empty lines after "k=old" and the
    // blanks before "next=1" go with it. Lines that the store writes end in CR LF, and the other
    // lines keep the ends they had.
    const WriteCase cases[] = {
        {"missing file", std::nullopt, "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"empty file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"blanks only", "   ", "s", "k", "v", "   [s]\r\nk=v\r\n"},
        {"new section after a line end", "[a]\r\nx=1\r\n", "s", "k", "v",
         "[a]\r\nx=1\r\n[s]\r\nk=v\r\n"},
        {"new section after a last line without line end", "[a]\r\nx=1", "s", "k", "v",
         "[a]\r\nx=1\r\n[s]\r\nk=v\r\n"},
        {"... and with blanks behind it", "[a]\r\nx=1 \t", "s", "k", "v",
         "[a]\r\nx=1 \t\r\n[s]\r\nk=v\r\n"},
        {"new section after LF", "[a]\nx=1\n", "s", "k", "v", "[a]\nx=1\n[s]\r\nk=v\r\n"},
        {"new section after a line end and blanks", "[a]\r\nx=1\r\n  ", "s", "k", "v",
         "[a]\r\nx=1\r\n  [s]\r\nk=v\r\n"},
        {"new key as the first body line", "[s]\r\na=1\r\nb=2\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\na=1\r\nb=2\r\n"},
        {"new key behind empty lines and indentation", "[s]\r\n\r\n  a=1\r\n", "s", "k", "v",
         "[s]\r\n\r\n  k=v\r\na=1\r\n"},
        {"new key under a header without line end", "[s]", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"new key in an empty section before another", "[s]\r\n[t]\r\nx=1\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\n[t]\r\nx=1\r\n"},
        {"new key behind a key on the header line", "[s]a=1\r\nb=2\r\n", "s", "k", "v",
         "[s]a=1\r\nk=v\r\nb=2\r\n"},
        {"... without line end", "[s]a=1", "s", "k", "v", "[s]a=1\r\nk=v\r\n"},
        {"key on the header line changed", "[s]k=1\r\nb=2", "s", "k", "v", "[s]k=v\r\nb=2"},
        {"changed value", "[s]\r\nk=old\r\nnext=1\r\n", "s", "k", "v", "[s]\r\nk=v\r\nnext=1\r\n"},
        {"changed value keeps the key as written", "[s]\r\n  K \t= = old value  \r\nn=1", "s", "k",
         "v", "[s]\r\n  K \t= = v\r\nn=1"},
        {"changed value eats the empty lines after it", "[s]\r\nk=old\r\n\r\n\r\n   next=1\r\n",
         "s", "k", "v", "[s]\r\nk=v\r\nnext=1\r\n"},
        {"changed value at the end", "[s]\r\nk=old", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"changed value among LF lines", "[s]\nk=old\nn=1\n", "s", "k", "v", "[s]\nk=v\r\nn=1\n"},
        {"changed empty value", "[s]\r\nk=\r\nn=1", "s", "k", "v", "[s]\r\nk=v\r\nn=1"},
        {"other letter case", "[S]\r\nK=old\r\n", "s", "k", "v", "[S]\r\nK=v\r\n"},
        {"first of two sections", "[s]\r\nk=1\r\n[s]\r\nk=2\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\n[s]\r\nk=2\r\n"},
        {"first of two keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "v", "[s]\r\nk=v\r\nk=2\r\n"},
        {"key of the second section is not seen", "[s]\r\na=1\r\n[s]\r\nk=2\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\na=1\r\n[s]\r\nk=2\r\n"},
        {"key behind a [ line is not seen", "[s]\r\na=1\r\n[junk\r\nk=2\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\na=1\r\n[junk\r\nk=2\r\n"},
        {"key before the first header is kept", "k=0\r\n[s]\r\n", "s", "k", "v",
         "k=0\r\n[s]\r\nk=v\r\n"},
        {"other lines are kept", "; top\r\n[s]\r\n; note\r\nk=1\r\n", "s", "k", "v",
         "; top\r\n[s]\r\n; note\r\nk=v\r\n"},
        {"value beginning with =", "[s]\r\n", "s", "k", "=x", "[s]\r\nk==x\r\n"},
        {"empty value", "[s]\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
        {"section named with a blank", "[my game]\r\n", "my game", "k", "v",
         "[my game]\r\nk=v\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = newFile(c.before);
        // A successful write returns the size of the whole file, not of the line added: a new file
        // with "[s]" and "k=v" gives 10, five bytes for each line with its CR LF.
        EXPECT_EQ(setIniString(file.c_str(), c.section, c.key, c.value),
                  static_cast<std::int32_t>(c.after.size()));
        EXPECT_EQ(onDisk(file), c.after);
        // A value is read back without the = and blanks that begin it.
        std::string stored = c.value;
        // Derives what a read should give from what was written: "=x" is stored as "k==x" and
        // comes back as "x". For an empty value the search finds nothing, so the whole string is
        // erased and stays empty.
        stored.erase(0, stored.find_first_not_of("= \t") == std::string::npos
                            ? stored.size()
                            : stored.find_first_not_of("= \t"));
        EXPECT_EQ(getIniString(file.c_str(), c.section, c.key), stored);
    }
}

TEST_F(IniStore, SeveralWritesBuildTheFileInTheirOrder) {
    std::string file = newFile(std::nullopt);
    EXPECT_GT(setIniString(file.c_str(), "video", "width", "240"), 0);
    EXPECT_GT(setIniString(file.c_str(), "video", "height", "320"), 0);
    EXPECT_GT(setIniString(file.c_str(), "sound", "volume", "5"), 0);
    EXPECT_GT(setIniString(file.c_str(), "VIDEO", "WIDTH", "480"), 0);
    // The height stands above the width because a new key becomes the first line of its section.
    // The last write found the width despite its capitals and changed it in place, so the names
    // keep their first spelling and the line its position.
    EXPECT_EQ(onDisk(file), "[video]\r\nheight=320\r\nwidth=480\r\n[sound]\r\nvolume=5\r\n");
}

TEST_F(IniStore, NumbersAreWrittenWithTheirFormats) {
    // Floats are written with six decimals and no exponent: 1e10 comes out in full, and 0.0000001
    // rounds to "0.000000", so a small value does not survive being stored. The smallest integer
    // checks that the sign is handled without overflow.
    const struct {
        bool integer;
        std::int32_t whole;
        float real;
        const char* text;
    } cases[] = {
        {true, 42, 0, "42"},
        {true, -7, 0, "-7"},
        {true, std::numeric_limits<std::int32_t>::min(), 0, "-2147483648"},
        {false, 0, 1.5f, "1.500000"},
        {false, 0, -0.1f, "-0.100000"},
        {false, 0, 1e10f, "10000000000.000000"},
        {false, 0, 0.0000001f, "0.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string file = newFile(std::nullopt);
        std::int32_t written = c.integer ? setIniInt(file.c_str(), "n", "v", c.whole)
                                         : setIniFloat(file.c_str(), "n", "v", c.real);
        const std::string after = std::string("[n]\r\nv=") + c.text + "\r\n";
        EXPECT_EQ(written, static_cast<std::int32_t>(after.size()));
        EXPECT_EQ(onDisk(file), after);
    }
}

TEST_F(IniStore, CachedCopyAnswersUntilItDropsOutInLoadingOrder) {
    std::string a = newFile("[s]\r\nk=a1\r\n");
    std::string b = newFile("[s]\r\nk=b1\r\n");
    std::string c = newFile("[s]\r\nk=c1\r\n");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a1");
    EXPECT_STREQ(getIniString(b.c_str(), "s", "k"), "b1");
    // A hit does not make a the newer of the two: the order is that of loading.
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a1");
    writeFile(folder_.file("settings1.ini"), "[s]\r\nk=a2\r\n");
    writeFile(folder_.file("settings2.ini"), "[s]\r\nk=b2\r\n");
    // Both files now hold other values on disk, yet both answers come from the cached copies. The
    // store does not look whether a file has changed since it was loaded.
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a1");
    EXPECT_STREQ(getIniString(b.c_str(), "s", "k"), "b1");

    // Both slots are taken, so loading a third file pushes out the one loaded first. That is a,
    // although a was read more recently than b before the files were rewritten, which rules out an
    // order by last use.
    EXPECT_STREQ(getIniString(c.c_str(), "s", "k"), "c1");  // a drops out
    // This must come before a is read again, because that load pushes b out. Each load changes
    // what is cached, so these four reads cannot change places.
    EXPECT_STREQ(getIniString(b.c_str(), "s", "k"), "b1");  // b is still cached
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a2");  // a is read again; b drops out
    EXPECT_STREQ(getIniString(b.c_str(), "s", "k"), "b2");
}

// Linux's file systems tell A.INI from a.ini, and so does the cache: each name answers from
// its own file and a write reaches only the file named. Windows takes both for one file, and so
// does the cache: one copy answers for every spelling, and a write through one is read through
// the others. Sections and keys ignore case either way.
TEST_F(IniStore, CacheSlotsTellFileNamesApartByCaseAsTheFileSystemDoes) {
    const std::string lower = handheld(folder_.file("a.ini"));
    const std::string upper = handheld(folder_.file("A.INI"));
    // The question is put to the file system at run time, since the two outcomes need different
    // files: here a.ini and A.INI are one file, below they are two with different contents.
    if (fileNamesIgnoreCase()) {
        writeFile(folder_.file("a.ini"), "[s]\r\nk=one\r\n");
        EXPECT_STREQ(getIniString(lower.c_str(), "s", "k"), "one");
        ASSERT_GT(setIniString(upper.c_str(), "S", "K", "changed"), 0);
        EXPECT_STREQ(getIniString(lower.c_str(), "s", "k"), "changed");
        EXPECT_EQ(onDisk(lower), "[s]\r\nk=changed\r\n");
        // A third spelling, and the file read afresh, answer the same.
        const std::string mixed = handheld(folder_.file("A.ini"));
        EXPECT_STREQ(getIniString(mixed.c_str(), "s", "k"), "changed");
        // Until here the answers could come from the shared copy alone. With the cache empty the
        // same answer has to come from the disk, which shows that the write through the other
        // spelling reached the file.
        releaseIniCache();
        EXPECT_STREQ(getIniString(mixed.c_str(), "s", "k"), "changed");
        return;
    }
    writeFile(folder_.file("a.ini"), "[s]\r\nk=lower\r\n");
    writeFile(folder_.file("A.INI"), "[s]\r\nk=upper\r\n");
    EXPECT_STREQ(getIniString(lower.c_str(), "s", "k"), "lower");
    EXPECT_STREQ(getIniString(upper.c_str(), "S", "K"), "upper");
    ASSERT_GT(setIniString(upper.c_str(), "s", "k", "changed"), 0);
    EXPECT_EQ(onDisk(upper), "[s]\r\nk=changed\r\n");
    EXPECT_EQ(onDisk(lower), "[s]\r\nk=lower\r\n");
    // Both files are cached at this point, so this is the copy of a.ini. If the names shared a
    // slot it would answer "changed".
    EXPECT_STREQ(getIniString(lower.c_str(), "S", "k"), "lower");
    // A name cached in no case at all is a file of its own, missing here.
    const std::string mixed = handheld(folder_.file("A.ini"));
    // It reads as an empty text. A cache that ignored case would have answered from one of the
    // other two copies.
    EXPECT_STREQ(getIniString(mixed.c_str(), "s", "k"), "");
}

// Two spellings of one file share one slot: a write through one is never lost by a later
// write through the other, which would otherwise still hold the text from before it.
TEST_F(IniStore, OneFileSpelledTwoWaysTakesOneSlot) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows compares names by case alone";
#endif
    // The folder has to exist for "sub/../c.ini" to lead anywhere, because the system walks
    // through sub before it goes back up.
    std::filesystem::create_directory(folder_.file("sub"));
    // A bare name ends up in the program's folder, which other test processes may share, so the
    // process number keeps their files apart.
    const std::string bare = "ini-slot-" + std::to_string(processId()) + ".ini";
    struct Case {
        const char* label;
        std::string first;
        std::string second;
        std::string host;  // the file both name
    };
    const Case cases[] = {
        {"a dot part", handheld(folder_.file("a.ini")), handheld(folder_.file("./a.ini")),
         folder_.file("a.ini")},
        {"a doubled separator", handheld(folder_.file("b.ini")), handheld(folder_.file("/b.ini")),
         folder_.file("b.ini")},
        {"a parent part", handheld(folder_.file("c.ini")), handheld(folder_.file("sub/../c.ini")),
         folder_.file("c.ini")},
        {"a bare name and ./", bare, "./" + bare, programFolder() + "/" + bare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(c.host, "[s]\r\nold=1\r\n");
        EXPECT_STREQ(getIniString(c.first.c_str(), "s", "old"), "1");
        EXPECT_STREQ(getIniString(c.second.c_str(), "s", "old"), "1");
        ASSERT_GT(setIniString(c.first.c_str(), "s", "one", "1"), 0);
        ASSERT_GT(setIniString(c.second.c_str(), "s", "two", "2"), 0);
        // Each new key goes to the top of the section, so the second write stands first. With a
        // slot for each spelling, the second write would have started from the text with only
        // old=1 and the line one=1 would be missing here.
        EXPECT_EQ(readFile(c.host), "[s]\r\ntwo=2\r\none=1\r\nold=1\r\n");
        EXPECT_STREQ(getIniString(c.first.c_str(), "s", "two"), "2");
        // Both steps matter: the slots are emptied so that the next case starts with nothing
        // cached, and the file is removed by hand because the last case's lies in the program's
        // folder, which the temporary folder's cleanup does not reach.
        releaseIniCache();
        std::filesystem::remove(c.host);
    }
}

TEST_F(IniStore, WritesWorkOnTheCachedTextNotOnTheFileBehindIt) {
    std::string a = newFile("[s]\r\nk=1\r\n");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "1");
    writeFile(folder_.file("settings1.ini"), "[other]\r\nz=9\r\n");
    EXPECT_GT(setIniString(a.c_str(), "s", "j", "2"), 0);
    // The section that was put on disk in the meantime is gone. The write added its line to the
    // copy loaded before and then replaced the whole file with it.
    EXPECT_EQ(onDisk(a), "[s]\r\nj=2\r\nk=1\r\n");
}

TEST_F(IniStore, WriteThatCannotReachItsFileKeepsTheChangeInTheCache) {
    std::string missingFolder = handheld(folder_.file("no-such-folder/settings.ini"));
    // The 0 tells only that the disk was not reached. The change stays in the cached copy, so the
    // next read sees it, and it is lost when the slot is given up.
    EXPECT_EQ(setIniString(missingFolder.c_str(), "s", "k", "v"), 0);
    EXPECT_STREQ(getIniString(missingFolder.c_str(), "s", "k"), "v");
    EXPECT_EQ(setIniInt(missingFolder.c_str(), "s", "k", 3), 0);
    // The second failed write worked on the text left by the first and changed v to 3, so failed
    // writes add up in the cache.
    EXPECT_EQ(getIniInt(missingFolder.c_str(), "s", "k"), 3);
}

TEST_F(IniStore, EraseEmptiesTheFileAndItsCachedCopyOnly) {
    std::string a = newFile("[s]\r\nk=a1\r\n");
    std::string b = newFile("[s]\r\nk=b1\r\n");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a1");
    EXPECT_STREQ(getIniString(b.c_str(), "s", "k"), "b1");
    eraseIniFile(a.c_str());
    // Erasing keeps the file and takes away its contents, which is why its existence and its
    // emptiness are checked separately.
    EXPECT_TRUE(fileExists(folder_.file("settings1.ini")));
    EXPECT_EQ(onDisk(a), "");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "");
    EXPECT_STREQ(getIniString(b.c_str(), "s", "k"), "b1");
    // a stays cached as an empty text: what appears on disk is not seen, and is overwritten.
    writeFile(folder_.file("settings1.ini"), "[s]\r\nk=disk\r\n");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "");
    EXPECT_GT(setIniString(a.c_str(), "t", "j", "v"), 0);
    // The write began from the empty cached text, so the key that had appeared on disk is
    // overwritten and only the new section remains.
    EXPECT_EQ(onDisk(a), "[t]\r\nj=v\r\n");
    // Erasing a file that is not cached, or missing, leaves an empty file.
    std::string c = newFile("[x]\r\n");
    eraseIniFile(c.c_str());
    EXPECT_EQ(onDisk(c), "");
    eraseIniFile(handheld(folder_.file("created.ini")).c_str());
    EXPECT_TRUE(fileExists(folder_.file("created.ini")));
    EXPECT_EQ(readFile(folder_.file("created.ini")), "");
}

TEST_F(IniStore, ForgetEmptiesTheFileAndDropsItsSlot) {
    std::string a = newFile("[s]\r\nk=a1\r\n");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a1");
    // The result tells whether a slot was found: 0 when the file was cached. Unlike an erase,
    // which leaves an empty copy behind, this frees the slot, so the new contents on disk are seen
    // by the next read.
    EXPECT_EQ(forgetIniFile(a.c_str()), 0);
    EXPECT_EQ(onDisk(a), "");
    writeFile(folder_.file("settings1.ini"), "[s]\r\nk=a2\r\n");
    EXPECT_STREQ(getIniString(a.c_str(), "s", "k"), "a2");  // read from disk again

    std::string notCached = newFile("[s]\r\nk=1\r\n");
    // The failure means only that there was no slot to drop. The file is emptied all the same, as
    // the checks below show, so a caller cannot take a nonzero result for "nothing happened".
    EXPECT_NE(forgetIniFile(notCached.c_str()), 0);
    EXPECT_TRUE(fileExists(folder_.file("settings2.ini")));
    EXPECT_EQ(onDisk(notCached), "");
    EXPECT_NE(forgetIniFile(notCached.c_str()), 0);  // the erase did not cache it
}

TEST_F(IniStore, ListingReadsTheFileAfreshAndTheOldCopyNoLongerAnswers) {
    char list[64];
    // Both places are tried because listing replaces a cached copy, and that must neither push out
    // the other file nor depend on which of the two was loaded first.
    for (bool listedInFirstSlot : {false, true}) {
        SCOPED_TRACE(listedInFirstSlot ? "listed file in the first slot" : "in the second");
        std::string first = newFile("[s]\r\nk=old\r\n");
        std::string second = newFile("[s]\r\nk=old\r\n");
        EXPECT_STREQ(getIniString(first.c_str(), "s", "k"), "old");
        EXPECT_STREQ(getIniString(second.c_str(), "s", "k"), "old");
        const std::string& listed = listedInFirstSlot ? first : second;
        const std::string& other = listedInFirstSlot ? second : first;
        // The counter keeps running over both passes, so the names are worked out from it: the
        // first pass uses settings1.ini and settings2.ini, the second settings3.ini and
        // settings4.ini. Both files are changed, so that an answer of "old" can only come from the
        // cache.
        writeFile(folder_.file("settings" + std::to_string(files_ - 1) + ".ini"),
                  "[s]\r\nk=new\r\n[t]\r\n");
        writeFile(folder_.file("settings" + std::to_string(files_) + ".ini"),
                  "[s]\r\nk=new\r\n[t]\r\n");

        // Each name takes its characters and a NUL, and one more NUL closes the list: two bytes
        // for s, two for t and one at the end make 5.
        EXPECT_EQ(listIniSections(listed.c_str(), list, sizeof list), 5);
        EXPECT_EQ(std::string(list, 5), std::string("s\0t\0\0", 5));
        // The listing put the fresh text into the slot of the old one. The write that follows must
        // work on it too, or section t would not be found and its header would be added a second
        // time.
        EXPECT_STREQ(getIniString(listed.c_str(), "s", "k"), "new");
        EXPECT_GT(setIniString(listed.c_str(), "t", "j", "1"), 0);
        EXPECT_EQ(onDisk(listed), "[s]\r\nk=new\r\n[t]\r\nj=1\r\n");
        // The listing cost the other file its place in neither case.
        EXPECT_STREQ(getIniString(other.c_str(), "s", "k"), "old");
        // Empties both slots, so that the next pass again loads its first file into the first one.
        releaseIniCache();
    }
}

TEST_F(IniStore, ListingNamesEveryHeaderInFileOrder) {
    // The expected lists carry explicit lengths because they contain NULs. A name runs to the
    // first ], even over line ends, or to the end of the text: in "[a\r\nk=1\r\n[b]" the first
    // name is "a\r\nk=1\r\n[b", and the line with b is then listed as well. Duplicates are kept,
    // and a list without names is a single NUL.
    const struct {
        const char* label;
        std::string text;
        std::string list;
    } cases[] = {
        {"empty text", "", std::string("\0", 1)},
        {"no headers", "k=1\r\n", std::string("\0", 1)},
        {"two headers", "[a]\r\nx=1\r\n[b]\r\n", std::string("a\0b\0\0", 5)},
        {"blanks before the first", "  [a]", std::string("a\0\0", 3)},
        {"line break before the first", "\r\n[a]\r\n", std::string("a\0\0", 3)},
        {"every line end and an empty name", "[my game]\n[Two]\r[]\r\n[c]",
         std::string("my game\0Two\0\0c\0\0", 16)},
        {"up to the first ]", "[a]x]\r\n", std::string("a\0\0", 3)},
        {"] on a later line", "[a\r\nk=1\r\n[b]\r\n", std::string("a\r\nk=1\r\n[b\0b\0\0", 14)},
        {"[ without ] at the end", "[x]\r\n[open\r\nk=1", std::string("x\0open\r\nk=1\0\0", 13)},
        {"[ alone", "[", std::string("\0\0", 2)},
        {"[ inside a line", "a [b]\r\n", std::string("\0", 1)},
        {"duplicates", "[a]\r\n[A]", std::string("a\0A\0\0", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = newFile(c.text);
        char list[64];
        std::memset(list, '#', sizeof list);
        EXPECT_EQ(listIniSections(file.c_str(), list, sizeof list),
                  static_cast<std::int32_t>(c.list.size()));
        EXPECT_EQ(std::string(list, c.list.size()), c.list);
        EXPECT_EQ(list[c.list.size()], '#');
    }
    char list[4];
    std::memset(list, '#', sizeof list);
    listIniSections(newFile(std::nullopt).c_str(), list, sizeof list);
    // A missing file gives the empty list, one NUL, and the byte behind it keeps its filling.
    EXPECT_EQ(std::string(list, 2), std::string("\0#", 2));
}

TEST_F(IniStore, ListingNeverWritesPastItsCapacity) {
    const std::string whole("alpha\0beta\0\0", 12);
    // Names are written whole or not at all, with room kept for the closing NUL. "alpha" needs 6
    // bytes and the closing NUL a seventh, so a capacity of 7 holds it and 6 leaves only the empty
    // list. The whole list needs 6 + 5 + 1 = 12.
    const struct {
        std::int32_t capacity;
        std::string written;
    } cases[] = {
        {12, whole},
        {11, std::string("alpha\0\0", 7)},
        {7, std::string("alpha\0\0", 7)},
        {6, std::string("\0", 1)},
        {1, std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::string file = newFile("[alpha]\r\nk=1\r\n[beta]\r\n");
        char list[32];
        std::memset(list, '#', sizeof list);
        // The result is the size needed, whatever was written, so a caller sees a cut list by a
        // result above the capacity and can come back with a larger buffer.
        EXPECT_EQ(listIniSections(file.c_str(), list, c.capacity), 12);
        EXPECT_EQ(std::string(list, c.written.size()), c.written);
        for (std::size_t i = c.written.size(); i < sizeof list; ++i) {
            ASSERT_EQ(list[i], '#') << "byte " << i;
        }
    }
    char untouched = '#';
    std::string file = newFile("[alpha]\r\n");
    // With no room at all the answer is 0 and not the size needed, and a null buffer gives the
    // same. The size can therefore not be asked for this way, as copyIniString allows for a
    // value's length.
    EXPECT_EQ(listIniSections(file.c_str(), &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(listIniSections(file.c_str(), nullptr, 16), 0);
}

TEST_F(IniStore, ManyUnclosedHeadersCountTheWholeListAndWriteWithinTheCapacity) {
    // Each `[` line names the rest of the text: the needed size grows with the square of the
    // headers, while the written part stays within the capacity.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "[\n";
    std::string file = newFile(text);
    char list[16];
    std::int64_t needed = 0;
    // With n headers left, the name is what follows the [, 2n - 1 characters, and its NUL makes
    // 2n. Over 20000 headers that adds up to 20000 * 20001 = 400020000, and the closing NUL makes
    // 400020001. This is still below the limit of the result's type; the 64-bit sum and the
    // comparison keep the expectation right if the count is raised.
    for (int n = 20000; n > 0; --n) needed += 2 * std::int64_t{n} - 1 + 1;
    EXPECT_EQ(listIniSections(file.c_str(), list, sizeof list),
              needed + 1 > std::numeric_limits<std::int32_t>::max()
                  ? std::numeric_limits<std::int32_t>::max()
                  : static_cast<std::int32_t>(needed + 1));
    // The first name alone has 39999 characters, so nothing fits into 16 bytes but the closing
    // NUL.
    EXPECT_EQ(list[0], '\0');
}

TEST_F(IniStore, LinesThatDoNotFitTheLineBufferAreRefusedWholly) {
    const std::string before = "[s]\r\nk=1\r\n";
    // The limits agree when the whole line is counted: 1019 characters of a section name with two
    // brackets and CR LF make 1023, as do "n=" with 1019 characters and CR LF, and a changed value
    // of 1021 with CR LF. One more character is refused. In the third case the header would fit
    // but its key line would not.
    const struct {
        const char* label;
        std::string section, key, value;
        bool fits;
    } cases[] = {
        {"new section of 1019", std::string(1019, 'S'), "k", "", true},
        {"new section of 1020", std::string(1020, 'S'), "k", "", false},
        {"key line of a new section too long", "t", "k", std::string(1020, 'v'), false},
        {"new key and value of 1020", "s", "n", std::string(1019, 'v'), true},
        {"new key and value of 1021", "s", "n", std::string(1020, 'v'), false},
        {"changed value of 1021", "s", "k", std::string(1021, 'v'), true},
        {"changed value of 1022", "s", "k", std::string(1022, 'v'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = newFile(before);
        std::int32_t written =
            setIniString(file.c_str(), c.section.c_str(), c.key.c_str(), c.value.c_str());
        if (c.fits) {
            EXPECT_GT(written, 0);
            EXPECT_NE(onDisk(file), before);
            continue;
        }
        EXPECT_EQ(written, 0);
        // The file is compared as a whole, so a refused key line must not leave the header of its
        // new section behind.
        EXPECT_EQ(onDisk(file), before);
        // The cached text is unchanged too: the next write adds only its own line.
        EXPECT_GT(setIniString(file.c_str(), "s", "j", "2"), 0);
        EXPECT_EQ(onDisk(file), "[s]\r\nj=2\r\nk=1\r\n");
    }
}

TEST_F(IniStore, NamesTheStoreCannotHoldAreRefused) {
    const std::string tooLong = handheld(folder_.file(std::string(250, 'n')));
    // Makes sure that the name really is too long, since its length depends on where the temporary
    // folder lies. The last part alone, at 250 characters, is one that common file systems accept,
    // so the refusal is the store's own.
    ASSERT_GE(tooLong.size(), static_cast<std::size_t>(kIniFileNameBytes));
    EXPECT_EQ(setIniString(tooLong.c_str(), "s", "k", "v"), 0);
    EXPECT_FALSE(fileExists(folder_.file(std::string(250, 'n'))));
    // Here nothing is kept in the cache either, unlike a write whose folder is missing, where the
    // value can still be read back.
    EXPECT_STREQ(getIniString(tooLong.c_str(), "s", "k"), "");
    EXPECT_EQ(setIniString(nullptr, "s", "k", "v"), 0);
    EXPECT_EQ(setIniString("", "s", "k", "v"), 0);
    EXPECT_STREQ(getIniString(nullptr, "s", "k"), "");
    EXPECT_STREQ(getIniString("", "s", "k"), "");
    EXPECT_NE(forgetIniFile(""), 0);

    std::string file = newFile("[s]\r\nk=1\r\n");
    EXPECT_EQ(setIniString(file.c_str(), nullptr, "k", "v"), 0);
    EXPECT_EQ(setIniString(file.c_str(), "s", nullptr, "v"), 0);
    EXPECT_EQ(setIniString(file.c_str(), "s", "k", nullptr), 0);
    EXPECT_STREQ(getIniString(file.c_str(), nullptr, "k"), "");
    EXPECT_STREQ(getIniString(file.c_str(), "s", nullptr), "");
    // The refused calls must have changed neither the file nor the cached copy, which the read
    // after this one looks at.
    EXPECT_EQ(onDisk(file), "[s]\r\nk=1\r\n");
    EXPECT_STREQ(getIniString(file.c_str(), "s", "k"), "1");
}

TEST_F(IniStore, BareNameIsAFileInTheProgramsFolder) {
    const std::string name = "ini-test-" + std::to_string(processId()) + ".ini";
    const std::string host = programFolder() + "/" + name;
    EXPECT_EQ(setIniString(name.c_str(), "s", "k", "v"), 10);
    EXPECT_EQ(readFile(host), "[s]\r\nk=v\r\n");
    // The write left the file cached, so the slot is found and the result is 0. Forgetting only
    // empties the file, so it still has to be removed from the program's folder by hand.
    EXPECT_EQ(forgetIniFile(name.c_str()), 0);
    std::filesystem::remove(host);
}

}  // namespace
}  // namespace gamekit::testing
