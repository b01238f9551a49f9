// A backend for tests: the one in use, with message boxes recorded instead of shown, so that
// a test reads the boxes a call showed whatever the backend (a desktop's would wait for a
// user). Set for the scope of a RecordedBoxes; one at a time.
#pragma once

#include <string>

#include "gamekit/platform/backend.h"
#include "gamekit/platform/common/common.h"

namespace gamekit::testing {

class RecordedBoxes {
  public:
    RecordedBoxes() : replaced_(currentBackend()), recording_(replaced_) {
        recording_.messageBox = &record;
        boxes() = "";
        setBackend(recording_);
    }
    ~RecordedBoxes() { setBackend(replaced_); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;

    // The boxes shown so far, one line "CAPTION: TEXT" each; taken, so the next call starts
    // afresh.
    std::string take() {
        std::string shown = boxes();
        boxes() = "";
        return shown;
    }

  private:
    static std::string& boxes() {
        static std::string shown;
        return shown;
    }
    // Answered as the user's OK, or the type's default button, would be.
    static std::int32_t record(WindowHandle, const char16_t* text, const char16_t* caption,
                               std::uint32_t type) {
        boxes() += common::hostText(caption) + ": " + common::hostText(text) + "\n";
        return common::boxButtonsOf(type).ids[common::defaultButtonOf(type)];
    }

    const PlatformBackend& replaced_;
    PlatformBackend recording_;
};

}  // namespace gamekit::testing
