// The Win32 backend through services.h, in this process: classes, windows and their text and
// place, bitmap sections, the program's name, process creation, and the messages a class's
// procedure gets. The launcher's cases, seen from another process, are in launcher_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"

namespace gamekit {
namespace {

// Exercises the backend's service functions against the running system and checks both their
// results and the messages that reach a window procedure. The fixture registers one class for each
// test that uses it. Windows of that class hand their messages to recordingProcedure, settle()
// drains the queue, and the shared delivered list holds what arrived. That list is emptied at
// set-up, and again inside a test just before the part it measures. The program name, process,
// lock and pointer tests need no window and stand outside the fixture.
struct Delivered {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
// Global because a window procedure is a plain function with no place for test state. It has no
// lock, so windows must be created and pumped on the test's own thread.
std::vector<Delivered> delivered;

// Records what the game would react to and leaves the rest to the default procedure.
std::intptr_t recordingProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    // Only these messages are kept, so that exact counts further down are not upset by whatever
    // else the system sends a window.
    switch (message) {
        case kMessageKeyDown:
        case kMessageKeyUp:
        case kMessageLeftButtonDown:
        case kMessageLeftButtonUp:
        case kMessageRightButtonDown:
        case kMessagePaint:
        case kMessageClose:
        case kMessageDestroy:
            delivered.push_back({message, wParam, lParam});
            break;
        default:
            break;
    }
    // Recorded messages are passed on too. The close test depends on it, and a paint that nobody
    // validates would be generated again and again.
    return defaultWindowProcedure(window, message, wParam, lParam);
}

class Win32Backend : public ::testing::Test {
  protected:
    void SetUp() override {
        delivered.clear();
        WindowClass windowClass = {
            0,       &recordingProcedure,         0,       0,     nullptr, nullptr,
            nullptr, getStockObject(kWhiteBrush), nullptr, kClass};
        ASSERT_NE(registerWindowClass(&windowClass), 0);
    }
    void TearDown() override {
        // The window has to go first, since a class that still has a window refuses to be
        // unregistered. A test that loses its window earlier sets window_ to null.
        if (window_ != nullptr) destroyWindow(window_);
        EXPECT_TRUE(unregisterWindowClass(kClass, nullptr));
    }
    // Remembers one window only: a second call in the same test would drop the first handle, and
    // the class could then not be unregistered at teardown. PlaceAndVisibilityAreTheSystems relies
    // on the position and size given here.
    WindowHandle makeWindow(const char16_t* title, std::uint32_t style = kStylePopup) {
        window_ = createWindow(0, kClass, title, style, 10, 20, 64, 48, nullptr, nullptr, nullptr,
                               nullptr);
        return window_;
    }
    // Handles what is queued now, however much.
    static void settle() {
        while (processWindowEvents(0)) {
        }
    }

    static constexpr char16_t kClass[] = u"gamekit-win32-test";
    WindowHandle window_ = nullptr;
};

TEST(Win32BackendChoice, IsTheBackendInUse) {
    EXPECT_STREQ(platformName(), "win32");
}

TEST_F(Win32Backend, ClassesFollowThePlatformsRules) {
    // Uses a different procedure from the fixture's class, so the name alone is what makes this
    // registration fail.
    WindowClass again = {
        0, &defaultWindowProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kClass};
    EXPECT_EQ(registerWindowClass(&again), 0) << "a taken name";
    EXPECT_EQ(registerWindowClass(nullptr), 0);
    EXPECT_EQ(createWindow(0, u"gamekit-no-such-class", u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr),
              nullptr);
    ASSERT_NE(makeWindow(u"held"), nullptr);
    EXPECT_FALSE(unregisterWindowClass(kClass, nullptr)) << "a class with a window";
}

TEST_F(Win32Backend, ATopLevelWindowIsFoundByClassAndTitleUntilItGoes) {
    WindowHandle window = makeWindow(u"first title");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(findWindow(kClass, u"first title"), window);
    // A null title matches any title, while the class must still agree.
    EXPECT_EQ(findWindow(kClass, nullptr), window);
    EXPECT_EQ(findWindow(kClass, u"other"), nullptr);

    EXPECT_TRUE(setWindowText(window, u"second"));
    char16_t text[16];
    EXPECT_EQ(getWindowText(window, text, 16), 6);
    EXPECT_EQ(std::u16string(text), u"second");
    // The capacity counts the terminator: with room for 4 units, three are copied and the fourth
    // is the zero, giving "sec".
    EXPECT_EQ(getWindowText(window, text, 4), 3);
    EXPECT_EQ(std::u16string(text), u"sec");
    EXPECT_EQ(findWindow(kClass, u"second"), window);

    EXPECT_TRUE(destroyWindow(window));
    // Cleared so that teardown does not destroy it twice. The local copy keeps the dead handle on
    // purpose, for the failing calls below.
    window_ = nullptr;
    EXPECT_EQ(findWindow(kClass, nullptr), nullptr);
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_EQ(getWindowText(window, text, 16), 0);
    // The buffer still held "sec", so this shows that a failed read writes an empty string and
    // does not leave the old text.
    EXPECT_EQ(text[0], 0);
}

TEST_F(Win32Backend, PlaceAndVisibilityAreTheSystems) {
    WindowHandle window = makeWindow(u"placed");
    ASSERT_NE(window, nullptr);
    Rect rect = {};
    ASSERT_TRUE(getWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right - rect.left, 64);
    // The last two numbers are a width and a height, not a corner: top 40 and height 60 put the
    // bottom at 100.
    EXPECT_TRUE(moveWindow(window, 30, 40, 50, 60, true));
    ASSERT_TRUE(getWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.bottom - rect.top, 60);
    // The result is the earlier visibility, not success, so the first call on a hidden window
    // returns false although it shows it.
    EXPECT_FALSE(showWindow(window, kShowNormal)) << "it was hidden";
    EXPECT_TRUE(showWindow(window, kShowHide)) << "it was shown";
    EXPECT_GT(getSystemMetric(kMetricScreenWidth), 0);
    EXPECT_EQ(getSystemMetric(7), 0);
}

TEST_F(Win32Backend, ABitmapSectionIsZeroedMemoryThatAWindowShows) {
    WindowHandle window = makeWindow(u"bitmap", kStylePopup | kStyleVisible);
    ASSERT_NE(window, nullptr);
    // Three pixels by two rows at 24 bits; the negative height means that the top row comes first
    // in memory.
    const BitmapInfoHeader header = {sizeof(BitmapInfoHeader), 3, -2, 1, 24, 0, 0, 0, 0, 0, 0};
    DeviceContext context = getDeviceContext(window);
    ASSERT_NE(context, nullptr);
    void* bits = nullptr;
    BitmapHandle bitmap = createDibSection(context, &header, kDibRgbColours, &bits, nullptr, 0);
    // Released before the bits are touched: the pixel memory belongs to the bitmap and does not
    // need the context any longer.
    EXPECT_EQ(releaseDeviceContext(window, context), 1);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    const std::vector<unsigned char> zero(2 * 12, 0);  // rows of 9 bytes padded to 12
    EXPECT_EQ(std::memcmp(bits, zero.data(), zero.size()), 0);
    // Fills all 24 bytes, which shows that the section is writable to its full size and gives the
    // paint below something other than zeros.
    std::memset(bits, 0x5A, zero.size());

    EXPECT_TRUE(setWindowBitmap(window, bitmap));
    settle();
    // Detached before the bitmap is deleted, so that the window is not left referring to a dead
    // object.
    EXPECT_TRUE(setWindowBitmap(window, nullptr));
    EXPECT_TRUE(deleteObject(bitmap));
    EXPECT_FALSE(deleteObject(nullptr));

    const BitmapInfoHeader paletted = {sizeof(BitmapInfoHeader), 4, 4, 1, 8, 0, 0, 0, 0, 0, 0};
    BitmapHandle grey = createDibSection(nullptr, &paletted, kDibRgbColours, &bits, nullptr, 0);
    ASSERT_NE(grey, nullptr) << "a palette of zeros is made for the header that comes alone";
    EXPECT_FALSE(setWindowBitmap(window, grey)) << "only 24 and 32 bits are drawn";
    EXPECT_TRUE(deleteObject(grey));
}

TEST(Win32Program, TheModuleNameIsThisProgramsAndNeverCut) {
    char16_t name[MAX_PATH];
    const std::uint32_t units = getModuleFileName(nullptr, name, MAX_PATH);
    ASSERT_GT(units, 4u);
    // Built from the returned count, which must leave out the terminator; if it were included, the
    // last four units would be "exe" and a zero, not ".exe".
    const std::u16string path(name, units);
    EXPECT_EQ(path.substr(path.size() - 4), u".exe");
    // Filled with x beforehand, so that the zero found afterwards must have been written by the
    // call. A name that does not fit yields 0 and an empty string, not a shortened path.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(getModuleFileName(nullptr, small, 4), 0u);
    EXPECT_EQ(small[0], 0);
}

TEST(Win32Process, AProgramStartsWithItsQuotedPathBeforeTheCommandLine) {
    testing::TempFolder folder;
    // The helper writes probe.txt beside itself, so a private copy keeps the report inside this
    // test's folder.
    testing::copyFile(GAMEKIT_HELPER_PATH, folder.file("game.exe"));
    const std::u16string program = testing::units(testing::handheld(folder.file("game.exe")));
    ProcessRecord record = {};
    ASSERT_TRUE(createProcess(program.c_str(), u"probe", nullptr, nullptr, false, 0, nullptr,
                              nullptr, nullptr, &record));
    EXPECT_NE(record.processId, 0u);
    // The report is read only after the process has ended, when the helper has finished writing
    // it.
    ASSERT_EQ(WaitForSingleObject(record.process, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(waitForProcess(record.process, 0)) << "it has ended";
    EXPECT_TRUE(closeHandle(record.process));
    EXPECT_TRUE(closeHandle(record.thread));
    const std::string report = testing::readFile(folder.file("probe.txt"));
    // The helper writes raw two-byte units with no terminator, so half the byte count is the
    // length of the line.
    const std::u16string line(reinterpret_cast<const char16_t*>(report.data()), report.size() / 2);
    EXPECT_EQ(line, u"\"" + program + u"\" probe");

    EXPECT_FALSE(createProcess(testing::units(testing::handheld(folder.file("none.exe"))).c_str(),
                               u"", nullptr, nullptr, false, 0, nullptr, nullptr, nullptr,
                               &record));
    // Same program and arguments as the successful start; only the inherit flag differs, so the
    // refusal comes from that.
    EXPECT_FALSE(createProcess(program.c_str(), u"probe", nullptr, nullptr, true, 0, nullptr,
                               nullptr, nullptr, &record))
        << "inherited handles are the platform's, never the framework's";
    EXPECT_FALSE(closeHandle(nullptr));
}

// A named lock is a mutex of the session: one holder at a time (another thread waits), and a
// holder that ends without letting go leaves it to the next.
TEST(Win32NamedLock, HasOneHolderAtATime) {
    constexpr auto kPatience = std::chrono::seconds(60);
    constexpr std::int32_t kPatienceMs = 60000;
    EXPECT_EQ(acquireNamedLock(nullptr, kPatienceMs), nullptr);
    LockHandle held = acquireNamedLock(u"a lock", kPatienceMs);
    ASSERT_NE(held, nullptr);
    // Needs a real second thread: a Windows mutex lets its owning thread take it again, so asking
    // from this thread would not wait.
    std::future<LockHandle> second =
        std::async(std::launch::async, [] { return acquireNamedLock(u"a lock", kPatienceMs); });
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Must run on the thread that acquired the lock, because a mutex can be released only by its
    // owner.
    releaseNamedLock(held);
    ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
    // Its thread has ended holding it: abandoned, it goes to the next.
    ASSERT_NE(second.get(), nullptr);
    std::future<LockHandle> third =
        std::async(std::launch::async, [] { return acquireNamedLock(u"a lock", kPatienceMs); });
    ASSERT_EQ(third.wait_for(kPatience), std::future_status::ready);
    EXPECT_NE(third.get(), nullptr);
}

// The wait for a held lock ends at its bound, with nothing locked.
TEST(Win32NamedLock, TheWaitForAHeldLockEndsAtItsBound) {
    constexpr auto kPatience = std::chrono::seconds(60);
    // A bound of 0 still takes a lock that is free.
    LockHandle held = acquireNamedLock(u"a held lock", 0);
    ASSERT_NE(held, nullptr);
    // The -1 matters because, cast to the system's unsigned wait time, it would equal INFINITE;
    // here it has to end like the other bounds.
    for (std::int32_t bound : {-1, 0, 100}) {
        std::future<LockHandle> waiter = std::async(
            std::launch::async, [bound] { return acquireNamedLock(u"a held lock", bound); });
        const bool ended = waiter.wait_for(kPatience) == std::future_status::ready;
        // Let go, so that a waiter without end ends.
        if (!ended) releaseNamedLock(held);
        ASSERT_TRUE(ended) << "the wait passed its bound of " << bound << " ms";
        EXPECT_EQ(waiter.get(), nullptr) << "taken while held, bound " << bound;
    }
    releaseNamedLock(held);
}

TEST_F(Win32Backend, KeysButtonsPaintAndCloseReachTheProcedure) {
    WindowHandle window = makeWindow(u"messages", kStylePopup | kStyleVisible);
    ASSERT_NE(window, nullptr);
    settle();
    // Showing the window has already caused messages such as a paint; dropping them makes the
    // count of four exact.
    delivered.clear();
    HWND system = reinterpret_cast<HWND>(window);
    PostMessageW(system, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(system, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    PostMessageW(system, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
    PostMessageW(system, WM_LBUTTONUP, 0, MAKELPARAM(7, 9));
    settle();
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0].message, kMessageKeyDown);
    EXPECT_EQ(delivered[0].wParam, kKeyEscape);
    EXPECT_EQ(delivered[1].message, kMessageKeyUp);
    EXPECT_EQ(delivered[2].message, kMessageLeftButtonDown);
    EXPECT_EQ(pointerX(delivered[2].lParam), 7);
    EXPECT_EQ(pointerY(delivered[2].lParam), 9);
    EXPECT_EQ(delivered[3].message, kMessageLeftButtonUp);

    delivered.clear();
    InvalidateRect(system, nullptr, TRUE);
    settle();
    // Only the first entry is checked, since the number of paints is not fixed.
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0].message, kMessagePaint);

    // The user's close: the default procedure destroys the window, which is told so.
    delivered.clear();
    PostMessageW(system, WM_CLOSE, 0, 0);
    settle();
    // Close comes first because the procedure records a message before passing it on, and the
    // destroy message is sent from within that default handling.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].message, kMessageClose);
    EXPECT_EQ(delivered[1].message, kMessageDestroy);
    EXPECT_EQ(findWindow(kClass, nullptr), nullptr);
    window_ = nullptr;
}

TEST(PointerParameter, KeepsSignedCoordinates) {
    // Each coordinate takes 16 bits, so -3 is stored as 0xFFFD; read back without its sign it
    // would be 65533.
    EXPECT_EQ(pointerX(pointerParameter(-3, 700)), -3);
    EXPECT_EQ(pointerY(pointerParameter(-3, 700)), 700);
    EXPECT_EQ(pointerParameter(7, 9), MAKELPARAM(7, 9));
}

}  // namespace
}  // namespace gamekit
