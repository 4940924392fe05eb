// Process entry and engine main: the single-instance lock, the OpenGL
// runtime check, the engine cycles with their restarts, and the game body.
#include "gameengine/app/shell/gameengine.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/app/shell/application.h"
#include "gameengine/app/base/applog.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/diag/crashhandler.h"
#include "gameengine/core/log/fatalerror.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/file.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kCaption = "Quorvane Games";
constexpr const char* kNoOpenGL = "Please install OpenGL 4.5.\n";
constexpr const char* kStartUpFailed = "The application failed to initialize.";
// The GL library the runtime check loads (a setting: this variable, else the default).
constexpr const char* kGLLibraryVariable = "QUORVANE_GL_LIBRARY";
constexpr const char* kDefaultGLLibrary = "libGL.so.1";
constexpr const char* kBootScript = "_boot.lua";

String gExecutablePath;
int gInstanceLock = -1;

// The folders the instance lock may be in, in the order they are tried: the
// runtime folder, then the cache folders. The cache folders are made when
// missing; the runtime folder is the session's and is never made here. A
// variable that is unset, empty or not an absolute path is passed over, as
// the XDG base directories ask.
struct LockFolder {
    std::string mPath;
    bool mbMake;
};
std::vector<LockFolder> LockFolders() {
    std::vector<LockFolder> folders;
    auto add = [&folders](std::string path, bool make) {
        if (path.empty() || path[0] != '/') return;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        for (const LockFolder& folder : folders)
            if (folder.mPath == path) return;
        folders.push_back({path, make});
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) add(runtime, false);
    if (const char* cache = std::getenv("XDG_CACHE_HOME")) add(cache, true);
    add(os::GetHomeFolder() + "/.cache", true);
    return folders;
}

// The line a run without a boot script ends with.
String NoBootScriptText() {
    return String::Format("no game data in %s: \"%s\" was not found through the resource locations",
                          os::GetCurrentFolder().c_str(), kBootScript);
}

// The script shutdown function runs here, while the scripts still exist:
// engine shutdown, which would call it otherwise, comes after this reset.
void ScriptReset() {
    GameEngine::CallShutdownCallback();
    ScriptManager::Shutdown();
    EngineSteps::CallSlot(ePhase_GameBody, "6");
}

void ForgetWindow() {
    if (GameEngine::IsRestartRequested()) return;
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    GameWindow_WTL::DestroyAndDelete(gameWindow);
    GameEngine::SetGameWindow(nullptr);
}

constexpr EngineStep kGameBody[] = {
    {"6", "script runtime reset", &ScriptReset, EngineStep::eSlot},
    {"7", "scenes torn down", nullptr, EngineStep::eSlot},
    {"8", "game window destroyed, unless restarting", &ForgetWindow, 0},
};

}  // namespace

extern const EngineStepTable kGameBodySteps = {kGameBody, int32_t(sizeof kGameBody / sizeof kGameBody[0])};

bool GameEngine::AcquireInstanceLock(const char* executableFileName) {
    if (!executableFileName || !*executableFileName) return true;
    const std::vector<LockFolder> folders = LockFolders();
    for (size_t i = 0; i < folders.size(); ++i) {
        const LockFolder& folder = folders[i];
        const bool last = i + 1 == folders.size();
        // Without a lock file one instance cannot be enforced; the game still runs.
        const char* next = last ? "the game runs without the lock" : "the next folder is tried";
        if (folder.mbMake) os::CreateFolders(folder.mPath.c_str());
        const std::string path = folder.mPath + "/" + executableFileName + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            AppLog("cannot open the instance lock %s: %s; %s", path.c_str(), std::strerror(errno), next);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                // The player sees why nothing starts.
                AppLog("another instance is running: it holds the lock %s", path.c_str());
                return false;
            }
            AppLog("cannot lock %s: %s; %s", path.c_str(), std::strerror(error), next);
            continue;
        }
        if (gInstanceLock >= 0) ::close(gInstanceLock);
        gInstanceLock = fd;  // held for the life of the process
        return true;
    }
    return true;
}

bool GameEngine::HasBootScript() {
    // Engine commands name the script they boot.
    if (HasCommandLine() || ResourceFindConcreteLocation(Symbol(kBootScript))) return true;
    AppLog("%s", NoBootScriptText().c_str());
    return false;
}

bool GameEngine::ProbeGraphicsRuntime() {
    const char* library = std::getenv(kGLLibraryVariable);
    if (!library || !*library) library = kDefaultGLLibrary;
    // Stays loaded: the GPU layer uses it.
    return dlopen(library, RTLD_NOW | RTLD_GLOBAL) != nullptr;
}

int GameEngine::ProcessEntry(const char* commandLine) {
    const std::string commandText = commandLine ? commandLine : "";
    window::InstallMessageBoxHandler();
    SetFatalErrorCommandLineQuery(&GameEngine::HasCommandLine);
    const std::string path = os::GetExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && !AcquireInstanceLock(path.c_str() + slash + 1)) return 0;
    if (!ProbeGraphicsRuntime()) {
        window::ShowMessageBox(kCaption, kNoOpenGL);
        return 0;
    }
    SetExecutablePath(path.c_str());
    Run(commandText.c_str());
}

void GameEngine::Run(const char* commandLine) {
    CrashHandler::Install();
    const int code = RunCycles(commandLine);
    std::fflush(nullptr);
    std::exit(code);
}

int GameEngine::RunCycles(const char* commandLine) {
    int exitCode = 0;
    bool initialized = IsInitialized();
    for (;;) {
        Thread::GetCurrentContext();
        const bool started = initialized || Initialize(commandLine);
        // Every later cycle initializes the engine again.
        initialized = false;
        ClearRestartRequest();
        if (!started || !HasBootScript()) {
            // A start-up that failed, or nothing to boot: the run ends now
            // with a failure, not in an empty frame loop, as a game body
            // that ran no frame would.
            // The line the terminal gets is also shown on the screen, in a
            // box, once the game window is gone: a player who started the
            // game from a menu sees why it ends.
            const String why = started ? NoBootScriptText()
                                       : String::Format("start-up failed: %s; the run ends",
                                                        GetStartUpFailure().c_str());
            if (!started) AppLog("%s", why.c_str());
            if (IsInitialized()) {
                EngineSteps::Run(ePhase_GameBody);
                Shutdown();
            }
            window::ShowMessageBox(kCaption, why.c_str());
            exitCode = 1;
            break;
        }
        std::printf("cycle %d: reset code %d, user bits 0x%02x\n", GetCycleCount(), GetResetCode(),
                    (GetResetFlags() >> 8) & 0xFF);
        std::fflush(stdout);
        ScriptManager::SetBootScript(GetCycleBootScript(), false);
        exitCode = StartGame(nullptr);
        Shutdown();
        if (!IsRestartRequested()) break;
        std::printf("cycle %d: restarting\n", GetCycleCount());
        std::fflush(stdout);
        Application_PC::ClearQuit();
    }
    std::printf("cycle %d: exit code %d, user bits 0x%02x\n", GetCycleCount(), exitCode,
                (GetResetFlags() >> 8) & 0xFF);
    std::fflush(stdout);
    return exitCode;
}

String GameEngine::GetCycleBootScript() {
    const String& chosen = ScriptManager::GetChosenBootScript();
    return chosen.empty() ? String(kBootScript) : chosen;
}

int GameEngine::StartGame(const char* commandText) {
    const bool onThread = ShouldRunOnThread(commandText);
    SetCommandText(commandText);
    if (!onThread) return RunGame();
    std::thread body([] { RunGame(); });
    body.join();
    return 0;
}

int GameEngine::RunGame() {
    if (!Application_PC::Initialize()) {
        window::ShowMessageBox(kCaption, kStartUpFailed);
        return 1;
    }
    int exitCode = 0;
    if (HasCommandLine()) exitCode = RunCommandStep(GetCommandLine(), exitCode);
    if (GameWindow_WTL* gameWindow = GetGameWindow()) gameWindow->Show(1);
    Application_PC::Run();
    EngineSteps::Run(ePhase_GameBody);
    return exitCode;
}

void GameEngine::SetExecutablePath(const char* utf8Path) {
    gExecutablePath = String(utf8Path ? utf8Path : "");
}

const char* GameEngine::GetExecutablePath() { return gExecutablePath.c_str(); }
