// The part of the standard error capture that every system shares; taking standard error over
// and giving it back is in the system's files.cpp.
#include <cstdio>
#include <string>

#include "tools/host.h"

namespace gamekit::cli {

ErrorCapture::~ErrorCapture() {
    end();
}

std::string ErrorCapture::text() {
    end();
    return text_;
}

std::string ErrorCapture::linesOf(void* captured) {
    auto* file = static_cast<std::FILE*>(captured);
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\r') continue;
        text += c == '\n' ? std::string("; ") : std::string(1, static_cast<char>(c));
    }
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "; ") == 0) {
        text.resize(text.size() - 2);
    }
    return text;
}

}  // namespace gamekit::cli
