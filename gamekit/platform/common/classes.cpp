// The process's window classes, kept alike by every backend: a class is a name
// with its instance and an atom, and it stays registered while windows of it exist.
#include <map>
#include <string>

#include "gamekit/platform/common/common.h"

namespace gamekit::common {
namespace {

constexpr std::uint16_t kFirstAtom = 0xC000;

struct ClassRecord {
    WindowProcedure procedure;
    InstanceHandle instance;
    std::uint16_t atom;
    int windows;  // windows of the class that exist
};

std::map<std::u16string, ClassRecord> classes;
std::uint16_t nextAtom = kFirstAtom;

}  // namespace

// A close asked by the user destroys the window, as on the platform; nothing else needs doing.
std::intptr_t defaultWindowProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t,
                                     std::intptr_t) {
    if (message == kMessageClose) gamekit::destroyWindow(window);
    return 0;
}

std::uint16_t registerWindowClass(const WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->className == nullptr ||
        windowClass->className[0] == 0) {
        return 0;
    }
    std::u16string name(windowClass->className);
    if (classes.count(name) != 0) return 0;
    std::uint16_t atom = nextAtom++;
    if (nextAtom == 0) nextAtom = kFirstAtom;
    classes[name] = ClassRecord{windowClass->procedure, windowClass->instance, atom, 0};
    return atom;
}

bool unregisterWindowClass(const char16_t* className, InstanceHandle instance) {
    if (className == nullptr) return false;
    auto found = classes.find(className);
    if (found == classes.end() || found->second.instance != instance || found->second.windows > 0) {
        return false;
    }
    classes.erase(found);
    return true;
}

WindowProcedure procedureOf(const std::u16string& className) {
    auto found = classes.find(className);
    return found != classes.end() ? found->second.procedure : nullptr;
}

bool isWindowClass(const char16_t* className) {
    return className != nullptr && classes.count(className) != 0;
}

void addClassWindow(const std::u16string& className) {
    auto found = classes.find(className);
    if (found != classes.end()) ++found->second.windows;
}

void removeClassWindow(const std::u16string& className) {
    auto found = classes.find(className);
    if (found != classes.end()) --found->second.windows;
}

}  // namespace gamekit::common
