// The replacing writer fed by a producer: the file takes the new contents only once they are
// all made, a producer that stops midway leaves the old file and no new one beside it, and a
// pipe gets the pieces as they come.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "gamekit/platform/replace.h"
#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

// Pieces of the contents, one a call of the sink; stops, failing, before the piece failAt.
struct Pieces {
    std::vector<std::string> pieces;
    std::size_t failAt = SIZE_MAX;
    std::string path;        // whose contents are looked at when the last piece has gone
    std::string seenMidway;  // what the path held then
};

bool producePieces(void* context, const ByteSink& sink) {
    auto* made = static_cast<Pieces*>(context);
    for (std::size_t i = 0; i < made->pieces.size(); ++i) {
        if (i == made->failAt) return false;
        if (!sink.write(sink.sink, made->pieces[i].data(), made->pieces[i].size())) return false;
    }
    made->seenMidway = readFile(made->path);
    return true;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(ReplaceStreamed, TheFileTakesTheContentsOnlyOnceTheyAreAllMade) {
    TempFolder folder;
    const std::string path = folder.file("out.bin");
    writeFile(path, "old contents");
    // Pieces of every size, one larger than any buffer of the writer's.
    Pieces made;
    made.pieces = {"a", std::string(200000, 'b'), "", "cd"};
    made.path = path;
    const ReplaceResult done =
        replaceFileStreamed(path.c_str(), ByteProducer{&producePieces, &made}, ReplaceSync::none);
    EXPECT_EQ(done.status, ReplaceStatus::replaced);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(made.seenMidway, "old contents");
    EXPECT_EQ(readFile(path), "a" + std::string(200000, 'b') + "cd");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"out.bin"});

    for (const std::size_t failAt : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(failAt);
        writeFile(path, "old contents");
        Pieces stopped;
        stopped.pieces = {"x", std::string(100000, 'y'), "z"};
        stopped.failAt = failAt;
        stopped.path = path;
        const ReplaceResult failed = replaceFileStreamed(
            path.c_str(), ByteProducer{&producePieces, &stopped}, ReplaceSync::full);
        EXPECT_EQ(failed.status, ReplaceStatus::nothingWritten);
        EXPECT_EQ(failed.error, ECANCELED);
        EXPECT_EQ(readFile(path), "old contents");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"out.bin"});
    }
    // A missing file is made, or, when the producer stops, not made at all.
    const std::string fresh = folder.file("fresh.bin");
    Pieces stopped;
    stopped.pieces = {"x", "y"};
    stopped.failAt = 1;
    stopped.path = fresh;
    EXPECT_EQ(replaceFileStreamed(fresh.c_str(), ByteProducer{&producePieces, &stopped},
                                  ReplaceSync::none)
                  .status,
              ReplaceStatus::nothingWritten);
    EXPECT_FALSE(fileExists(fresh));
}

TEST(ReplaceStreamed, APipeGetsThePiecesAsTheyCome) {
    TempFolder folder;
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader first, so that the writer's open finds one.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Pieces made;
    made.pieces = {"one ", "two"};
    made.path = "/dev/null";
    const ReplaceResult done =
        replaceFileStreamed(fifo.c_str(), ByteProducer{&producePieces, &made}, ReplaceSync::none);
    EXPECT_EQ(done.status, ReplaceStatus::writtenInPlace);
    char bytes[16] = {};
    EXPECT_EQ(read(reader, bytes, sizeof bytes), 7);
    EXPECT_EQ(std::string(bytes), "one two");
    close(reader);
}

}  // namespace
}  // namespace gamekit::testing
