// QVPlatform: the global platform, the defaults that need more than a
// constant, and the table of platform kinds.
#include "gameengine/app/shell/platform/qvplatform.h"

#include <lua.h>

#include <atomic>

#include "gameengine/app/shell/platform/languageregion.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

// Holds the one platform and owns it: Create fills it when empty, Shutdown deletes what it points
// to, and Set overwrites it without deleting the previous object.
QVPlatform* gPlatform = nullptr;
bool gShowNetworkDisconnectMessage = false;

// Each row's position must equal its value, because GetPlatformNameByIndex indexes by position
// while GetPlatformIndexByName returns the stored value; "Linux" is row 10 and holds 10.
constexpr PlatformTableEntry kPlatforms[kPlatformTypeCount] = {
    {"None", Symbol("None"), 0},    {"All", Symbol("All"), 1},       {"PC", Symbol("PC"), 2},
    {"Wii", Symbol("Wii"), 3},      {"Xbox", Symbol("Xbox"), 4},     {"PS3", Symbol("PS3"), 5},
    {"Mac", Symbol("Mac"), 6},      {"iPhone", Symbol("iPhone"), 7}, {"Android", Symbol("Android"), 8},
    {"Vita", Symbol("Vita"), 9},    {"Linux", Symbol("Linux"), 10},  {"PS4", Symbol("PS4"), 11},
    {"XBOne", Symbol("XBOne"), 12}, {"WiiU", Symbol("WiiU"), 13},    {"Win10", Symbol("Win10"), 14},
    {"NX", Symbol("NX"), 15},
};

}  // namespace

const PlatformTableEntry* GetPlatformTable() { return kPlatforms; }

const char* GetPlatformNameByIndex(int32_t index) {
    return index >= 0 && index < kPlatformTypeCount ? kPlatforms[index].mpName : "Unknown";
}

int32_t GetPlatformIndexByName(const String& name) {
    const Symbol symbol(name);
    for (const PlatformTableEntry& entry : kPlatforms)
        if (entry.mNameSymbol == symbol) return entry.mValue;
    // 0 is also the value of "None", so a caller cannot tell an unknown name from that row.
    return 0;
}

QVPlatform* QVPlatform::Get() { return gPlatform; }

void QVPlatform::Create() {
    // The constructor runs its creation steps before the assignment, so Get still returns null to
    // code called from them.
    if (!gPlatform) gPlatform = new Platform_PC;
}

void QVPlatform::Shutdown() {
    QVPlatform* platform = gPlatform;
    // Cleared before the delete, so Get returns null while the destruction steps run; a second
    // Shutdown then deletes null, which does nothing.
    gPlatform = nullptr;
    delete platform;
}

// A platform still installed when Shutdown runs is deleted there, so it must come from new or be
// replaced first.
void QVPlatform::Set(QVPlatform* platform) { gPlatform = platform; }

namespace {
// -1: no test override, the engine runs as PC.
std::atomic<int32_t> gTestPlatformType{-1};
}  // namespace

int32_t QVPlatform::GetPlatformType() {
    const int32_t type = gTestPlatformType.load(std::memory_order_relaxed);
    return type >= 0 && type < kPlatformTypeCount ? type : 2;
}

void QVPlatform::SetPlatformTypeForTests(int32_t type) {
    // Any kind outside the table is stored as -1, so 16 makes GetPlatformType answer 2 again.
    gTestPlatformType.store(type >= 0 && type < kPlatformTypeCount ? type : -1, std::memory_order_relaxed);
}

bool QVPlatform::GetShowNetworkDisconnectMessage() { return gShowNetworkDisconnectMessage; }
void QVPlatform::SetShowNetworkDisconnectMessage(bool show) { gShowNetworkDisconnectMessage = show; }

QVPlatform::~QVPlatform() = default;

// GetSystemLanguage is virtual, so a derived platform's language is named here without overriding
// this method.
String QVPlatform::GetUserSystemLanguage() { return LanguageName(GetSystemLanguage()); }

void QVPlatform::GetAchievements(lua_State*& caller, const DCArray<String>*) {
    if (caller) lua_pushnil(caller);
    // The parameter is a reference, so this clears the caller's own variable.
    caller = nullptr;
}

Ptr<ResourceDirectory> QVPlatform::GetUserDataDirectory() { return Ptr<ResourceDirectory>(); }

Ptr<ResourceConcreteLocation> QVPlatform::CreateUserDataLocation(Symbol, const String&) {
    return Ptr<ResourceConcreteLocation>();
}

void QVPlatform::OpenAccountPickerUI(Ptr<ScriptThread>& caller) { caller = nullptr; }

Ptr<ResourceConcreteLocation> QVPlatform::CreateTempLocation(Symbol, const String&) {
    return Ptr<ResourceConcreteLocation>();
}

Ptr<ResourceConcreteLocation> QVPlatform::CreateDiskCacheLocation(Symbol, const String&) {
    return Ptr<ResourceConcreteLocation>();
}
