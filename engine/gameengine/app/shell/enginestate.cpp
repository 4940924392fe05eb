// Engine state kept across restarts: the restart request, the reset flags
// and user bits, the game name, the version text and build stamp, the
// executable version, the script callbacks and the scene-audio scales.
#include <lua.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/buildinfo.h"
#include "gameengine/core/shared/buildlabels.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Includes the terminator, which leaves 511 bytes for the text.
constexpr size_t kGameNameBytes = 512;
constexpr const char* kDefaultExecutableVersion = "1.0.0.3";
constexpr const char* kProductProjectName = "Quorvane";

struct EngineState {
    bool mbRestartRequested = false;
    uint32_t mResetFlags = GameEngine::eReset_FirstStart;
    char mGameName[kGameNameBytes] = {};
    // Empty until GetBuildStamp first fills it.
    char mBuildStamp[64] = {};
    // The last scales read from a scene, in the order voice, effects, music, ambient; 1 until a
    // scene supplies a value.
    float mSceneAudio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

EngineState gState;

// The script's shutdown function: the named global's value when it was
// registered, held in the registry until engine shutdown calls it.
class ShutdownFunction final : public LUAFunction {
public:
    void Call() {
        lua_State* L = ScriptManager::GetState();
        if (!L) return;
        const int top = lua_gettop(L);
        // The type is tested because the value held need not be a function. The call takes no
        // arguments, keeps no results and discards an error, so a failing script cannot stop
        // engine shutdown.
        if (PushFunction(L) && lua_type(L, -1) == LUA_TFUNCTION) ScriptManager::PCallDiscardError(L, 0, 0);
        // Drops whatever the push or the call left, so the stack is balanced on each path.
        lua_settop(L, top);
    }
};

// Made when a script registers one, deleted once engine shutdown has run it;
// a script runtime reset in between lets its reference go with every other.
ShutdownFunction* gpShutdownCallback = nullptr;

// Released by engine shutdown; never destroyed with the process statics,
// which may outlive the script runtime's slot table.
LuaRef& SuspendCallback() {
    static LuaRef* callback = new LuaRef;
    return *callback;
}

// The compiler's "Mmm dd yyyy" and "hh:mm:ss" as "dd/mm/yyyy hh:mm:ss".
void FormatBuildDate(char* out, size_t size) {
    static constexpr const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    int month = 1;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, kMonths + 3 * i, 3) == 0) month = i + 1;
    // The compiler pads a one-digit day with a blank, which atoi skips: "Mar  7" yields day 7,
    // printed as 07, and "Mar" matches at offset 6 of kMonths, giving month 3.
    const int day = std::atoi(date + 4);
    const int year = std::atoi(date + 7);
    std::snprintf(out, size, "%02d/%02d/%04d %s", day, month, year, __TIME__);
}

float SceneAudioScale(int32_t index, const char* key) {
    // If the service, the property set or the key is absent, the remembered scale is kept, so a
    // scene that does not name a scale inherits the previous scene's rather than going back to 1.
    if (auto properties = GetEngineServices().mpBottomSceneAgentProperties)
        if (PropertySet* set = properties())
            if (const float* value = set->GetKeyValue<float>(key)) gState.mSceneAudio[index] = *value;
    return gState.mSceneAudio[index];
}

}  // namespace

void GameEngine::RequestRestart() { gState.mbRestartRequested = true; }
bool GameEngine::IsRestartRequested() { return gState.mbRestartRequested; }
void GameEngine::ClearRestartRequest() { gState.mbRestartRequested = false; }

void GameEngine::SetResetFlags(uint32_t bits, bool replaceKind) {
    // Replacing touches only the bits under eReset_KindMask and ignores others passed in `bits`.
    // Without it bits are only added, so an earlier kind stays set beside the new one.
    if (replaceKind)
        gState.mResetFlags = (gState.mResetFlags & ~eReset_KindMask) | (bits & eReset_KindMask);
    else
        gState.mResetFlags |= bits;
}

uint32_t GameEngine::GetResetFlags() { return gState.mResetFlags; }

int32_t GameEngine::GetResetCode() {
    // The engine bit is tested first and wins when both are set; 1 is the answer when neither is.
    if (gState.mResetFlags & eReset_Engine) return 2;
    if (gState.mResetFlags & eReset_Other) return 3;
    return 1;
}

void GameEngine::SetResetUserBit(int32_t index, bool on) {
    if (index < 0 || index > 7) return;
    // User bits 0 to 7 occupy bits 8 to 15 of the reset flags: index 3 gives 0x800. An index
    // outside that range would reach into other flags, hence the test above.
    const uint32_t bit = 1u << (8 + index);
    gState.mResetFlags = on ? (gState.mResetFlags | bit) : (gState.mResetFlags & ~bit);
}

bool GameEngine::GetResetUserBit(int32_t index) {
    if (index < 0 || index > 7) return false;
    return (gState.mResetFlags & (1u << (8 + index))) != 0;
}

void GameEngine::SetGameName(const char* name) {
    const char* text = name ? name : "";
    size_t length = std::strlen(text);
    if (length >= kGameNameBytes) {
        // Example: in a 600-byte name a three-byte character starts at byte 510. The length starts
        // at 511, byte 511 is a continuation byte, so it drops to 510; byte 510 is the lead byte,
        // which ends the loop, and the whole character is left out.
        length = kGameNameBytes - 1;
        // Never half a UTF-8 character: back off its continuation bytes.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(gState.mGameName, text, length);
    gState.mGameName[length] = 0;
}

const char* GameEngine::GetGameName() { return gState.mGameName; }

// The labels live in the process-wide build-label registry.
void GameEngine::AddBuildVersionInfo(const char* label) { ::AddBuildVersionInfo(label); }

const char* GameEngine::GetBuildStamp() {
    if (!gState.mBuildStamp[0]) {
        char date[32];
        FormatBuildDate(date, sizeof date);
        // The date takes 19 characters, then a blank and at most 12 characters of the build id: 32
        // in all, well inside the 64-byte buffer. Formatted once; later calls return the same
        // pointer.
        std::snprintf(gState.mBuildStamp, sizeof gState.mBuildStamp, "%s %.12s", date, BuildInfo::GetBuildId());
    }
    return gState.mBuildStamp;
}

int32_t GameEngine::GetBuildVersionInfoCount() {
    int count = 0;
    ::GetBuildVersionInfo(&count);
    return count;
}

const char* GameEngine::GetBuildVersionInfo(int32_t index) {
    int count = 0;
    const char* const* labels = ::GetBuildVersionInfo(&count);
    return index >= 0 && index < count ? labels[index] : nullptr;
}

String GameEngine::GetVersionString() {
    int count = 0;
    const char* const* labels = ::GetBuildVersionInfo(&count);
    String text;
    // Runs from the last label to the first: labels A and B give "B | A | " followed by the build
    // stamp.
    for (int32_t i = count - 1; i >= 0; --i) {
        if (i != count - 1) text += " | ";
        text += labels[i];
    }
    text += " | ";
    text += GetBuildStamp();
    return text;
}

String GameEngine::GetExecutableFileVersion() {
    unsigned major = 0, minor = 0, patch = 0;
    char tail = 0;
    // The trailing %c detects leftovers: "1.2.3" converts three fields and passes, "1.2.3-x"
    // converts four and "1.2" two, and both of those fall back to the default.
    if (std::sscanf(BuildInfo::GetVersion(), "%u.%u.%u%c", &major, &minor, &patch, &tail) != 3)
        return String(kDefaultExecutableVersion);
    char text[64];
    // Each part is cut to 16 bits, the width of a field in a Windows file version, so 65537 would
    // come out as 1.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", major & 0xFFFF, minor & 0xFFFF, patch & 0xFFFF,
                  BuildInfo::GetBuildNumber() & 0xFFFF);
    return String(text);
}

String GameEngine::GetProductProjectName() { return String(kProductProjectName); }

void GameEngine::GetHostModulePath(String& out) {
    const char* path = GetExecutablePath();
    out = String(path ? path : "");
}

void GameEngine::SetShutdownCallback(const String& globalName) {
    // One object serves every registration, so registering again replaces the earlier function
    // instead of adding to it.
    if (!gpShutdownCallback) gpShutdownCallback = new ShutdownFunction;
    gpShutdownCallback->SetFromName(globalName);
}

void GameEngine::CallShutdownCallback() {
    ShutdownFunction* callback = gpShutdownCallback;
    if (!callback) return;
    // Cleared before the call, so a second shutdown call during the script finds nothing to run,
    // and a function the script registers meanwhile goes into a new object that the delete below
    // does not touch.
    gpShutdownCallback = nullptr;
    // With no reference or no script runtime the call is skipped, but the object is still deleted.
    if (callback->GetRef() != LUAFunction::kNoRef && ScriptManager::IsInitialized()) callback->Call();
    delete callback;
}

void GameEngine::SetSuspendCallback(const LuaRef& callback) { SuspendCallback() = callback; }

void GameEngine::CallSuspendCallback(bool suspended) {
    const LuaRef& callback = SuspendCallback();
    lua_State* L = ScriptManager::GetState();
    if (!callback.IsSet() || !L) return;
    const int top = lua_gettop(L);
    callback.Push(L);
    // The script function receives one boolean, true on suspension and false on resumption; a
    // value that is not callable as a plain function is dropped by the settop below.
    if (lua_type(L, -1) == LUA_TFUNCTION) {
        lua_pushboolean(L, suspended);
        ScriptManager::PCallDiscardError(L, 1, 0);
    }
    lua_settop(L, top);
}

void GameEngine::ResetSuspendCallback() { SuspendCallback().Reset(); }

// Each index must stay paired with its own key, because it selects the remembered value that is
// returned when the scene has none.
float GameEngine::GetSceneAudioVoiceScale() { return SceneAudioScale(0, "Scene Audio: Voice"); }
float GameEngine::GetSceneAudioSfxScale() { return SceneAudioScale(1, "Scene Audio: SFX"); }
float GameEngine::GetSceneAudioMusicScale() { return SceneAudioScale(2, "Scene Audio: Music"); }
float GameEngine::GetSceneAudioAmbientScale() { return SceneAudioScale(3, "Scene Audio: Ambient"); }
