// The Windows suites' helper program, in one of two parts:
//   helper hold CLASS TITLE READY RELEASE
//       holds a top-level window of that class and title from the signal of event READY
//       until event RELEASE is signalled;
//   helper [ARGUMENT...], any other arguments: the probe, the launcher's game. Writes its
//       command line to probe.txt beside itself, signals the event that $GAMEKIT_PROBE_READY
//       names, stays until the one that $GAMEKIT_PROBE_RELEASE names is signalled, then
//       signals $GAMEKIT_PROBE_ENDED's (each when set).
// It uses the system directly, so that the launcher is seen from outside the framework.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kLongestStay = 60000;  // never outlives a suite that forgot it

HANDLE eventNamed(const wchar_t* variable) {
    wchar_t name[256];
    if (GetEnvironmentVariableW(variable, name, 256) == 0) return nullptr;
    return OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
}

std::wstring besideSelf(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

int probe() {
    // Written whole under another name first, so that a reader never sees half of it.
    const std::wstring report = besideSelf(L"probe.txt");
    const std::wstring partial = report + L".part";
    if (FILE* file = _wfopen(partial.c_str(), L"wb")) {
        const wchar_t* line = GetCommandLineW();
        std::fwrite(line, sizeof(wchar_t), wcslen(line), file);
        std::fclose(file);
        MoveFileExW(partial.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (HANDLE ready = eventNamed(L"GAMEKIT_PROBE_READY")) SetEvent(ready);
    if (HANDLE release = eventNamed(L"GAMEKIT_PROBE_RELEASE")) {
        WaitForSingleObject(release, kLongestStay);
    }
    if (HANDLE ended = eventNamed(L"GAMEKIT_PROBE_ENDED")) SetEvent(ended);
    return 0;
}

int hold(const wchar_t* className, const wchar_t* title, const wchar_t* readyName,
         const wchar_t* releaseName) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    if (RegisterClassW(&windowClass) == 0) return 2;
    HWND window = CreateWindowExW(0, className, title, WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window == nullptr) return 2;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, releaseName);
    if (ready == nullptr || release == nullptr) return 2;
    SetEvent(ready);
    const ULONGLONG end = GetTickCount64() + kLongestStay;
    while (GetTickCount64() < end) {
        const DWORD left = static_cast<DWORD>(end - GetTickCount64());
        if (MsgWaitForMultipleObjects(1, &release, FALSE, left, QS_ALLINPUT) == WAIT_OBJECT_0) {
            break;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"hold") {
        if (argc == 6) return hold(argv[2], argv[3], argv[4], argv[5]);
        std::fprintf(stderr, "usage: helper hold CLASS TITLE READY RELEASE\n");
        return 2;
    }
    return probe();
}
