// The picture interface: the class chosen for a file name, a new picture's state, and what the
// interface itself answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gamekit/image/image.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"
#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

// Checks which picture class createImageForFile picks for a name, what a fresh picture holds, and
// what the base interface answers when nothing is overridden. The factory tests go through
// kindFor, which creates a picture, lets kindOf turn its dynamic type into a Kind, and destroys it
// again. The remaining tests call the pictures directly and compare status codes, and those that
// try to save also check that no file appeared.
enum class Kind { kNone, kTga, kJpeg };

// An unknown class is recorded as a failure before kNone is returned, so it can't pass unnoticed
// in a case that expects no picture.
Kind kindOf(const Image* picture) {
    if (picture == nullptr) return Kind::kNone;
    if (dynamic_cast<const TgaImage*>(picture) != nullptr) return Kind::kTga;
    if (dynamic_cast<const JpegImage*>(picture) != nullptr) return Kind::kJpeg;
    ADD_FAILURE() << "a picture of neither class";
    return Kind::kNone;
}

// The unique_ptr owns the new picture and deletes it after its kind has been read.
Kind kindFor(const std::string& name) {
    std::unique_ptr<Image> picture(createImageForFile(name.c_str()));
    return kindOf(picture.get());
}

TEST(CreateImageForFile, ChoosesTheClassByTheLowerCasedName) {
    struct Case {
        const char* name;
        Kind kind;
    };
    // The extension is searched for anywhere in the whole path, not just at its end. That is why
    // photo.jpeg gives no picture: it nowhere contains ".jpg".
    const Case cases[] = {
        {"picture.TGA", Kind::kTga},
        {"PICTURE.tga", Kind::kTga},
        {"\\Game\\art\\title.tga", Kind::kTga},
        {"photo.JPG", Kind::kJpeg},
        {"photo.jpg", Kind::kJpeg},
        {"a.tga.jpg", Kind::kTga},  // ".tga" is looked for first
        {"a.JPG.TgA", Kind::kTga},
        {"\\x.tga.d\\photo.jpg", Kind::kTga},  // a folder's name counts too
        {"\\x.jpg\\readme.txt", Kind::kJpeg},
        {"photo.jpg.bak", Kind::kJpeg},  // the extension need not end the name
        {"photo.jpeg", Kind::kNone},
        {"photo.png", Kind::kNone},
        {"photo.tg", Kind::kNone},
        {"photo_tga", Kind::kNone},
        {"photo", Kind::kNone},
        {"", Kind::kNone},
        {".tga", Kind::kTga},
        {"\xC9.TGA", Kind::kTga},  // bytes above 127 are left alone
    };
    // The name is added to the message to show which row failed.
    for (const Case& c : cases) EXPECT_EQ(kindFor(c.name), c.kind) << c.name;
}

TEST(CreateImageForFile, LeavesTheNameAsItWas) {
    // A writable array, so that lower-casing done in place would show up in the comparison below.
    char name[] = "\\Game\\TITLE.TGA";
    std::unique_ptr<Image> picture(createImageForFile(name));
    EXPECT_EQ(kindOf(picture.get()), Kind::kTga);
    EXPECT_STREQ(name, "\\Game\\TITLE.TGA");
}

TEST(CreateImageForFile, NamesThatDoNotFitTheBufferGiveNoPicture) {
    // 1023 characters and the NUL fill the 1024-byte buffer exactly.
    const std::string longest = std::string(1019, 'a') + ".tga";
    ASSERT_EQ(longest.size(), 1023u);
    EXPECT_EQ(kindFor(longest), Kind::kTga);
    // One more character makes 1024, which leaves no room for the NUL.
    EXPECT_EQ(kindFor("b" + longest), Kind::kNone);
    EXPECT_EQ(kindFor(std::string(5000, 'c') + ".jpg"), Kind::kNone);
    // Called directly because kindFor takes a std::string, which can't stand for a null name.
    EXPECT_EQ(createImageForFile(nullptr), nullptr);
}

TEST(NewPicture, IsEmptyAndReleasesNothing) {
    for (const char* name : {"new.tga", "new.jpg"}) {
        std::unique_ptr<Image> picture(createImageForFile(name));
        // Stops the test here, since the checks below dereference the picture.
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_EQ(picture->width, 0) << name;
        EXPECT_EQ(picture->height, 0) << name;
        EXPECT_EQ(picture->bitsPerPixel, 0) << name;
        EXPECT_EQ(picture->data, nullptr) << name;
        // Releasing a picture that holds no data still counts as done, and data stays null.
        EXPECT_EQ(picture->release(), kImageDone) << name;
        EXPECT_EQ(picture->data, nullptr) << name;
        EXPECT_EQ(picture->spareOperation(), kImageUnsupported) << name;
    }
}

TEST(NewPicture, JpegPicturesWriteNoFile) {
    TempFolder folder;
    const std::string path = folder.file("out.jpg");
    // Twelve bytes are exactly 2 by 2 pixels at 24 bits, so the arguments agree with each other
    // and the refusal doesn't come from a wrong size.
    const std::uint8_t pixels[12] = {};
    JpegImage picture;
    EXPECT_EQ(picture.saveFile(handheld(path).c_str(), pixels, 24, 2, 2), kImageUnsupported);
    EXPECT_FALSE(fileExists(path));
}

// A class that overrides nothing shows what the interface answers by itself.
class BarePicture : public Image {};

// Each call goes to the base class's own version. The zeroed destination and the null data pointer
// serve to show that the refused operations changed nothing.
TEST(ImageInterface, AnswersEveryOperationAsUnsupported) {
    TempFolder folder;
    const std::string path = folder.file("bare.tga");
    std::uint8_t block[32] = {};
    std::uint8_t destination[16] = {};
    BarePicture picture;
    EXPECT_EQ(picture.loadFile(handheld(path).c_str()), kImageUnsupported);
    // A stack array will do here because the base class refuses the block; a TgaImage would free
    // it and needs one from heapBlock.
    EXPECT_EQ(picture.loadMemory(block, sizeof block), kImageUnsupported);
    EXPECT_EQ(picture.saveFile(handheld(path).c_str(), block, 8, 2, 2), kImageUnsupported);
    EXPECT_FALSE(fileExists(path));
    // Differs from new TGA and JPEG pictures, whose release answers kImageDone.
    EXPECT_EQ(picture.release(), kImageUnsupported);
    EXPECT_EQ(picture.spareOperation(), kImageUnsupported);
    EXPECT_EQ(picture.convertChannel(destination, 0, 1, 4, 8, 0, 4, 4), kImageUnsupported);
    EXPECT_EQ(picture.convertPixels(destination, 0, 1, 4, 3, 3, 2, 0, 5, 2, 0, 0, 4, 4),
              kImageUnsupported);
    // Its result isn't checked through a status code, only through data staying null.
    picture.ditherPixels(5, 6, 5);
    EXPECT_EQ(picture.data, nullptr);
    for (std::uint8_t byte : destination) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace gamekit::testing
