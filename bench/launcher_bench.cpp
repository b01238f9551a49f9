// Speed of the launcher as a user meets it: from its start until the game's main runs, and a
// start that finds the game's window and does nothing, on the host backend (its desktop folder
// on a disk and on tmpfs) and on X11 when a display is named. Each is set against starting a
// process in the same run: posix_spawn of a static program until its main has run, or of
// /bin/true until it has ended. A case's label names its reference; scripts/bench.sh divides.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 2.0;  // the most a launcher case may take, as a multiple of its peer
constexpr char kSpawnReference[] = "reference/posix_spawn of a static program, to its main";
constexpr char kTrueReference[] = "reference/posix_spawn of /bin/true, to its end";
// A case's label names its reference's run, which the manually timed runs' suffix ends.
const std::string kSpawnLabel = std::string(kSpawnReference) + "/manual_time";
const std::string kTrueLabel = std::string(kTrueReference) + "/manual_time";

// Made under the bench's own folder (and removed at the end): the game folder, the desktops.
fs::path workFolder;
fs::path tmpfsDesktop;     // on /dev/shm, where it is a tmpfs; empty when there is none
std::string gamePath;      // the static program, also the game's install.dat
std::string launcherPath;  // start, copied beside it

// The environment of a started program: this one's, less what chooses a backend or a desktop,
// with the given settings.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const char* name : {"GAMEKIT_PLATFORM=", "GAMEKIT_DESKTOP=", "XDG_RUNTIME_DIR="}) {
            replaced = replaced || text.rfind(name, 0) == 0;
        }
        if (!replaced) out.push_back(text);
    }
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The orphans that started programs leave (a game outlives its launcher) come here.
void reapOrphans() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Starts argv with standard output into output (or left as it is for -1); -1 on failure.
pid_t spawnWith(std::vector<std::string> argv, std::vector<std::string> environment, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    std::vector<char*> args = pointersOf(argv);
    std::vector<char*> env = pointersOf(environment);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

using Clock = std::chrono::steady_clock;

// Each iteration: the program started with a pipe as its standard output, timed until the
// first byte comes through it (written by the game's main), then waited for untimed.
void untilMainRuns(benchmark::State& state, const std::string& program,
                   const std::vector<std::string>& settings) {
    const std::vector<std::string> environment = environmentWith(settings);
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const auto start = Clock::now();
        const pid_t pid = spawnWith({program}, environment, pipeEnds[1]);
        close(pipeEnds[1]);
        char ran = 0;
        const bool read1 = pid > 0 && read(pipeEnds[0], &ran, 1) == 1;
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (pid > 0) waitpid(pid, nullptr, 0);
        close(pipeEnds[0]);
        reapOrphans();
        if (!read1) {
            state.SkipWithError(("the game did not run: " + program).c_str());
            break;
        }
    }
}

// Each iteration: the program started and timed until it has ended. Its standard output is a
// pipe, so that a game that it starts (when it finds no window) is seen.
void untilEnd(benchmark::State& state, const std::string& program,
              const std::vector<std::string>& settings) {
    const std::vector<std::string> environment = environmentWith(settings);
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const auto start = Clock::now();
        const pid_t pid = spawnWith({program}, environment, pipeEnds[1]);
        int status = 0;
        const bool ended = pid > 0 && waitpid(pid, &status, 0) == pid;
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        close(pipeEnds[1]);
        char ran = 0;
        const bool gameRan = read(pipeEnds[0], &ran, 1) == 1;
        close(pipeEnds[0]);
        reapOrphans();
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || gameRan) {
            state.SkipWithError(("did not end well, or started the game: " + program).c_str());
            break;
        }
    }
}

// A window held by the tool (`gamekit window hold CLASS TITLE`) on the backend and desktop of
// the settings, until its standard input closes.
struct HeldWindow {
    pid_t pid = -1;
    int input = -1;
};

HeldWindow holdWindow(const std::string& tool, const char* className,
                      const std::vector<std::string>& settings) {
    HeldWindow held;
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return held;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return held;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> argv = {tool, "window", "hold", className, className};
    std::vector<std::string> environment = environmentWith(settings);
    std::vector<char*> args = pointersOf(argv);
    std::vector<char*> env = pointersOf(environment);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    // Its line comes once the window is there.
    char first = 0;
    const bool ready = started && read(output[0], &first, 1) == 1;
    close(output[0]);
    held.pid = started ? pid : -1;
    held.input = input[1];
    if (!ready) {
        std::fprintf(stderr, "launcher_bench: no window of class %s could be held\n", className);
    }
    return held;
}

bool isHeld(const HeldWindow& held) {
    return held.pid > 0;
}

void release(HeldWindow& held) {
    if (held.input >= 0) close(held.input);
    if (held.pid > 0) waitpid(held.pid, nullptr, 0);
    held = HeldWindow{};
}

// Held for the whole run.
std::vector<HeldWindow> heldForTheRun;

// The kind of file system of a folder, for the case's name.
std::string fileSystemOf(const fs::path& folder) {
    struct statfs info;
    if (statfs(folder.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:
            return "ext4";
        case TMPFS_MAGIC:
            return "tmpfs";
        case BTRFS_SUPER_MAGIC:
            return "btrfs";
        case XFS_SUPER_MAGIC:
            return "xfs";
        case OVERLAYFS_SUPER_MAGIC:
            return "overlayfs";
        default:
            return "another file system";
    }
}

fs::path privateFolder(const fs::path& path) {
    fs::create_directories(path);
    chmod(path.c_str(), 0700);
    return path;
}

void registerLauncher(const std::string& name, const std::string& reference,
                      void (*run)(benchmark::State&, const std::string&,
                                  const std::vector<std::string>&),
                      const std::vector<std::string>& settings) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [reference, run, settings](benchmark::State& state) {
                                     state.SetLabel(reference);
                                     state.counters["target"] = kTarget;
                                     run(state, launcherPath, settings);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

void registerAll(const std::string& tool) {
    benchmark::RegisterBenchmark(
        kSpawnReference, [](benchmark::State& state) { untilMainRuns(state, gamePath, {}); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kTrueReference,
                                 [](benchmark::State& state) { untilEnd(state, "/bin/true", {}); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    // Host: the desktop beside the bench (a disk, as a home is) and, where there is one, on
    // tmpfs; no runtime folder, as for root and in containers.
    std::vector<fs::path> desktops = {privateFolder(workFolder / "desktop")};
    if (fs::is_directory("/dev/shm") && fileSystemOf("/dev/shm") == "tmpfs") {
        char shm[] = "/dev/shm/gamekit-bench.XXXXXX";
        if (mkdtemp(shm) != nullptr) {
            tmpfsDesktop = privateFolder(shm);
            desktops.push_back(tmpfsDesktop);
        }
    }
    for (const fs::path& desktop : desktops) {
        const std::vector<std::string> host = {"GAMEKIT_PLATFORM=host",
                                               "GAMEKIT_DESKTOP=" + desktop.string()};
        registerLauncher("start/to the game's main, host, desktop on " + fileSystemOf(desktop),
                         kSpawnLabel, untilMainRuns, host);
    }
    // With the game's window there, which a launcher then finds and does nothing.
    const fs::path windowDesktop = privateFolder(workFolder / "desktop-with-window");
    const std::vector<std::string> hostWithWindow = {"GAMEKIT_PLATFORM=host",
                                                     "GAMEKIT_DESKTOP=" + windowDesktop.string()};
    heldForTheRun.push_back(holdWindow(tool, "game", hostWithWindow));
    if (isHeld(heldForTheRun.back())) {
        registerLauncher("start/with the game's window, host", kTrueLabel, untilEnd,
                         hostWithWindow);
    }

#if GAMEKIT_BENCH_X11
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        std::fprintf(stderr, "launcher_bench: no DISPLAY, so no x11 cases\n");
        return;
    }
    // The named locks of X11 programs go in the runtime folder: a private one here.
    const std::string runtime = "XDG_RUNTIME_DIR=" + privateFolder(workFolder / "runtime").string();
    const std::vector<std::string> x11 = {"GAMEKIT_PLATFORM=x11", runtime};
    // An X server resets when its last client leaves, and a launcher would then wait for it: on
    // a desktop other clients stay, as this window's holder does.
    heldForTheRun.push_back(holdWindow(tool, "other", x11));
    registerLauncher("start/to the game's main, x11", kSpawnLabel, untilMainRuns, x11);
    // After the case without the window, which would otherwise find it.
    benchmark::RegisterBenchmark("start/with the game's window, x11",
                                 [x11, tool](benchmark::State& state) {
                                     state.SetLabel(kTrueLabel);
                                     state.counters["target"] = kTarget;
                                     HeldWindow held = holdWindow(tool, "game", x11);
                                     if (!isHeld(held)) {
                                         state.SkipWithError("no window could be held on X11");
                                         return;
                                     }
                                     untilEnd(state, launcherPath, x11);
                                     release(held);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The games that outlive their launchers are reaped here, not left to init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Beside the bench program: the build tree is on a disk, as a home folder is.
    std::string pattern =
        (fs::absolute(fs::path(argv[0]).parent_path()) / "launcher-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    workFolder = pattern;
    const fs::path gameFolder = workFolder / "game";
    fs::create_directories(gameFolder);
    fs::copy_file(GAMEKIT_BENCH_GAME, gameFolder / "install.dat");
    fs::copy_file(GAMEKIT_BENCH_START, gameFolder / "start");
    gamePath = (gameFolder / "install.dat").string();
    launcherPath = (gameFolder / "start").string();
    benchmark::AddCustomContext("desktop beside the bench", fileSystemOf(workFolder));
    registerAll(GAMEKIT_BENCH_TOOL);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (HeldWindow& held : heldForTheRun) release(held);
    reapOrphans();
    std::error_code ignored;
    fs::remove_all(workFolder, ignored);
    if (!tmpfsDesktop.empty()) fs::remove_all(tmpfsDesktop, ignored);
    return 0;
}
