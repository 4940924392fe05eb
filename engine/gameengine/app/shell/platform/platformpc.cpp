// Platform_PC: construction and destruction (with their slots), system
// information, web pages, fatal errors, registry values and the platform
// settings file.
#include "gameengine/app/shell/platform/platformpc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/window/gamewindowmodes.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/app/shell/platform/registryvalues.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/meta/properties/propertyset.h"
#include "platform/os/process.h"
#include "platform/os/system.h"
#include "platform/window/window.h"

namespace {

// Started with /dev/null for its standard handles and none of the engine's
// descriptors; reaped by a later spawn.
bool SpawnDetached(const char* program, const char* const* argv) {
    std::vector<std::string> arguments;
    for (const char* const* a = argv + 1; *a; ++a)
        arguments.emplace_back(*a);
    const os::SpawnedProcess started = os::SpawnProcess(program, arguments, std::string(), true);
    if (started.mPid < 0) AppLog("OpenURL: %s: %s", program, started.mError.c_str());
    return started.mPid >= 0;
}

[[noreturn]] void ExitProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

Platform_PC::SpawnFunction gSpawn = &SpawnDetached;
Platform_PC::ExitFunction gExit = &ExitProcess;

bool StartsWithNoCase(const String& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The platform whose construction or destruction steps are running.
Platform_PC* gStepping = nullptr;

// Construction: the platform part (1), then its own members (2), then the
// services it starts (3 to 6).
void ConstructMembers() { Platform_PC::InstallSystemInfoQuery(true); }

// The window layer reports raw pointer records; the engine has not taken the mouse yet.
void RegisterRawInput() {
    window::SetRawMouseEnabled(true);
    RawPointers::ResetCapture();
    EngineSteps::CallSlot(ePhase_PlatformCreate, "4");
}

void GameControllers() {
    PadInput::InitDirectInput();
    EngineSteps::CallSlot(ePhase_PlatformCreate, "5");
}
void StartMonitor() { gStepping->StartNetConMon(); }
void StartSteam() {
    if (GetSteamAdapter().IsActive()) return;
    CreateSteamHolder();
    UpdateSteam();
}

// An engine restart keeps every storefront adapter running.
void ShutdownStorefronts() {
    if (!GameEngine::IsRestartRequested()) Platform_PC::ShutdownStorefronts();
}
void StopMonitor() { gStepping->StopNetConMon(); }
void DestroyMembers() {
    Platform_PC::InstallSystemInfoQuery(false);
    PadInput::Shutdown();
}

}  // namespace

extern const EngineStep kPlatformCreateStepList[] = {
    {"1", "the platform part", nullptr, 0},
    {"2", "the connectivity monitor's stop event and the cached folders", &ConstructMembers, 0},
    {"3", "the connectivity monitor thread \"NetConMon\"", &StartMonitor, 0},
    {"4", "raw mouse input", &RegisterRawInput, EngineStep::eSlot},
    {"5", "game controllers", &GameControllers, EngineStep::eSlot},
    {"6", "the Steam adapter's start-up", &StartSteam, 0},
};
extern const EngineStepTable kPlatformCreateSteps = {kPlatformCreateStepList, 6};

extern const EngineStep kPlatformDestroyStepList[] = {
    {"1", "the Steam, GOG Galaxy and Rail adapters, unless restarting", &ShutdownStorefronts, 0},
    {"2", "the connectivity monitor thread stopped", &StopMonitor, 0},
    {"3", "the cached save folder and the stop event", &DestroyMembers, 0},
    {"4", "the platform part", nullptr, 0},
};
extern const EngineStepTable kPlatformDestroySteps = {kPlatformDestroyStepList, 4};

Platform_PC::Platform_PC() {
    Platform_PC* outer = gStepping;
    gStepping = this;
    EngineSteps::Run(ePhase_PlatformCreate);
    gStepping = outer;
}

Platform_PC::~Platform_PC() {
    Platform_PC* outer = gStepping;
    gStepping = this;
    EngineSteps::Run(ePhase_PlatformDestroy);
    gStepping = outer;
}

void Platform_PC::SetSpawnFunction(SpawnFunction spawn) { gSpawn = spawn ? spawn : &SpawnDetached; }
void Platform_PC::SetExitFunction(ExitFunction exit) { gExit = exit ? exit : &ExitProcess; }

void Platform_PC::LoadPlatformProps(QVPlatform& platform) {
    Handle<PropertySet> settings(ResourceAddress(String("platform.prop")),
                                 GetMetaClassDescription<PropertySet>());
    platform.OnPlatformSettingsLoaded(settings);
}

void Platform_PC::GetSystemInfo(PlatformInfoRecord& info) {
    info.processorCount = GetProcessorCount();
    info.deviceType = "PC";
    info.deviceModel = "PC";
    char name[1024] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
    info.deviceName = name;
}

bool Platform_PC::IsOpenableURL(const String& url) {
    // A "file:" page, or a text without a scheme, could name a local program
    // for the desktop to run.
    for (const char* scheme : {"http://", "https://", "mailto:", "steam://", "goggalaxy://", "wegame://"})
        if (StartsWithNoCase(url, scheme)) return true;
    return false;
}

void Platform_PC::OpenURL(const String& url) {
    if (!IsOpenableURL(url)) {
        AppLog("OpenURL refused a page that is not http, https, mailto or a storefront's: %s", url.c_str());
        return;
    }
    if (OpenStorefrontPage(url)) return;
    // The page is one argument of xdg-open: no shell sees it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (!gSpawn("xdg-open", argv)) AppLog("OpenURL: xdg-open could not be started for %s", url.c_str());
}

void Platform_PC::ResetSystemHardware() { GameEngine::RequestRestart(); }

void Platform_PC::PollInputDevices() {
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    window::StepSyntheticInput(gameWindow ? gameWindow->GetWindow() : nullptr);
    PadInput::PollInputDevices();
}

bool Platform_PC::HasJoystick() { return PadInput::HasJoystick(); }
bool Platform_PC::SupportsInputEvent(int32_t code) { return PadInput::SupportsInputEvent(code); }
bool Platform_PC::IsVKeyPressed(int32_t code) { return PadInput::IsVKeyPressed(code); }
int32_t Platform_PC::GetVibrationNumAxes() { return PadInput::GetVibrationNumAxes(); }
void Platform_PC::SetVibration(float left, float right) { PadInput::SetVibration(left, right); }

String Platform_PC::GetBuildVersion() { return GameEngine::GetExecutableFileVersion(); }

String Platform_PC::GetFatalErrorText(int32_t kind) {
    switch (kind) {
        case 1:
            return "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any "
                   "other applications that might be running.\nYou will need a video card that supports at "
                   "least pixel shader version 1.2.\n";
        case 2:
            return "Could not initialize Audio Hardware.\nMake sure you have current audio drivers "
                   "and\nclose "
                   "any other applications that might be running.\n";
        case 3:
            return "Could not load game data!\nMake sure you are running the application from the\ndirectory "
                   "it was installed to.\n";
        default: {
            char text[512];
            std::snprintf(text, sizeof text, "Unknown error has occured: %d", kind);
            return text;
        }
    }
}

void Platform_PC::ShowFatalError(int32_t kind) {
    os::ShowMessageBox("Error", GetFatalErrorText(kind).c_str());
    os::ShowMessageBox("Error", "Unfortunately, this error cannot be recovered.");
    gExit(1);
}

bool Platform_PC::IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
}

String Platform_PC::MakeKeyPath(const String& key) { return "Software\\Quorvane Games\\" + key + "\\"; }

bool Platform_PC::RegistrySetInt(const String& key, const String& name, int32_t value) {
    return RegistrySetString(key, name, String(int(value)));
}

bool Platform_PC::RegistrySetString(const String& key, const String& name, const String& value) {
    return RegistryValues::Set(std::string(MakeKeyPath(key).view()), std::string(name.view()),
                               std::string(value.view()));
}

bool Platform_PC::RegistryGetString(const String& key, const String& name, String& out) {
    std::string value;
    if (!RegistryValues::Get(std::string(MakeKeyPath(key).view()), std::string(name.view()), &value))
        return false;
    // A value is read through a buffer of 1,024 bytes of UTF-16 text with its
    // terminator; a longer one reads as failure.
    size_t units = 0;
    if (!RegistryValues::CountUtf16Units(value, &units) || (units + 1) * 2 > kRegistryReadBufferBytes)
        return false;
    out.assign(value.data(), value.size());
    return true;
}

void Platform_PC::StartExternalPlatforms() {
    // The main thread keeps its processors: here every thread it starts
    // afterwards inherits its set (and the processor count reads it), so
    // holding it to the first processor would hold the job workers, the
    // sound and the streams to that one processor too.
    if (GameEngine::IsRestartRequested()) return;
    StartStorefronts();
}
