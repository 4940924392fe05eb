// Display preferences: the windowed state, the two size caches, the
// display-changed flag and the four re-entry guards.
#include "gameengine/app/shell/window/displayprefs.h"

#include <algorithm>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "platform/window/window.h"

namespace DisplayPrefs {
namespace {

// This is compared with a squared length, so 1e-6 stands for a move of 0.001, and a one-pixel
// change passes.
constexpr float kMinimumSquaredChange = 1e-6f;

struct State {
    bool mbWindowed = true;
    Vector2 mWindowSize;
    Vector2 mFullscreenSize;
    bool mbDisplayChanged = false;
    bool mbInSetWindowed = false;
    bool mbInToggle = false;
    bool mbInWindowSize = false;
    bool mbInFullscreenSize = false;
};

State gState;
DisplaySwitch gSwitch;

// Enters full screen when the window was windowed, else leaves it.
void SwitchFrom(bool wasWindowed) {
    if (wasWindowed) {
        if (gSwitch.mpEnterFullScreen) gSwitch.mpEnterFullScreen();
    } else if (gSwitch.mpLeaveFullScreen) {
        gSwitch.mpLeaveFullScreen();
    }
}

// Holds a guard for a scope; a guard already held makes the scope nested.
class Guard {
public:
    // The flag is read into mbNested before the body raises it; the other way round, the outermost
    // guard would also count as nested.
    explicit Guard(bool& flag) : mFlag(flag), mbNested(flag) { mFlag = true; }
    ~Guard() {
        // A nested guard leaves the flag raised, because the outer scope that raised it is still
        // running.
        if (!mbNested) mFlag = false;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool Nested() const { return mbNested; }

private:
    bool& mFlag;
    bool mbNested;
};

// The cache takes the size when it moved far enough; the key follows.
bool StoreSize(bool& guardFlag, Vector2& cached, const Vector2& size, const char* key) {
    Guard guard(guardFlag);
    if (guard.Nested()) return true;
    const float dx = cached.x - size.x;
    const float dy = cached.y - size.y;
    // From (816, 459) to (1280, 720) the differences are -464 and -261, whose squares sum to
    // 283417, so the size is kept; the same size again gives 0 and nothing is written or flagged.
    if (dx * dx + dy * dy >= kMinimumSquaredChange) {
        // The cache changes before the key is written, so a reader woken by the write already gets
        // the new size. Without a preferences object the cache and the flag still change.
        cached = size;
        if (PropertySet* prefs = GameEngine::GetPreferencesObject()) prefs->SetKeyValue<Vector2>(key, cached);
        gState.mbDisplayChanged = true;
    }
    return false;
}

bool ServiceIsWindowed() { return gState.mbWindowed; }
void ServiceSetWindowed(bool windowed) { SetWindowed(windowed); }
void ServiceSetWindowSize(int32_t width, int32_t height) {
    SetWindowSize(Vector2(float(width), float(height)));
}

}  // namespace

void SetDisplaySwitch(const DisplaySwitch& displaySwitch) { gSwitch = displaySwitch; }

bool SetWindowed(bool windowed) {
    Guard guard(gState.mbInSetWindowed);
    if (guard.Nested()) return true;
    // While a toggle is running the call changes nothing, yet still answers false, since only
    // nesting in SetWindowed itself counts.
    if (windowed != gState.mbWindowed && !gState.mbInToggle) {
        Guard toggle(gState.mbInToggle);
        const bool wasWindowed = gState.mbWindowed;
        // The state flips before the switch runs, so code called from it that asks IsWindowed gets
        // the new state.
        gState.mbWindowed = !wasWindowed;
        SwitchFrom(wasWindowed);
        (void)GameEngine::GetPreferencesObject();
        gState.mbDisplayChanged = true;
    }
    return false;
}

void ToggleFullScreen(bool store) {
    Guard guard(gState.mbInToggle);
    // SetWindowed holds the same flag during its switch, so a toggle from inside either function
    // ends here.
    if (guard.Nested()) return;
    const bool wasWindowed = gState.mbWindowed;
    gState.mbWindowed = !wasWindowed;
    SwitchFrom(wasWindowed);
    if (PropertySet* prefs = GameEngine::GetPreferencesObject(); prefs && store)
        prefs->SetKeyValue<bool>("Windowed", gState.mbWindowed);
    gState.mbDisplayChanged = true;
}

bool SetWindowSize(const Vector2& size) {
    return StoreSize(gState.mbInWindowSize, gState.mWindowSize, size, "Window Size");
}

void SetFullscreenSize(const Vector2& size) {
    StoreSize(gState.mbInFullscreenSize, gState.mFullscreenSize, size, "Fullscreen Size");
}

void InitFullscreenSize() {
    constexpr int32_t kMaxWidth = 1920;
    constexpr int32_t kMaxHeight = 1080;
    int32_t width = kMaxWidth, height = kMaxHeight;
    if (!window::GetScreenSize(&width, &height) || width <= 0 || height <= 0) {
        // One bad side replaces both, so a real width is never paired with a fallback height.
        width = kMaxWidth;
        height = kMaxHeight;
    }
    // A 2560 by 1440 desktop gives 1920 by 1080, while 1600 by 1200 gives 1600 by 1080, so the
    // shape can change. The display-changed flag stays as it was.
    gState.mFullscreenSize = Vector2(float(std::min(width, kMaxWidth)), float(std::min(height, kMaxHeight)));
}

void StoreAll() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!prefs) return;
    prefs->SetKeyValue<bool>("Windowed", gState.mbWindowed);
    prefs->SetKeyValue<Vector2>("Window Size", gState.mWindowSize);
    prefs->SetKeyValue<Vector2>("Fullscreen Size", gState.mFullscreenSize);
}

bool IsWindowed() { return gState.mbWindowed; }
Vector2 GetWindowSize() { return gState.mWindowSize; }
Vector2 GetFullscreenSize() { return gState.mFullscreenSize; }
bool IsDisplayChanged() { return gState.mbDisplayChanged; }
void ClearDisplayChanged() { gState.mbDisplayChanged = false; }

void InstallServices() {
    EngineServices& services = GetEngineServices();
    services.mpIsWindowed = &ServiceIsWindowed;
    services.mpSetWindowed = &ServiceSetWindowed;
    services.mpSetWindowSize = &ServiceSetWindowSize;
}

// Guard flags are cleared too, so this belongs outside any guarded call; the installed gSwitch
// stays.
void Reset() { gState = State(); }

}  // namespace DisplayPrefs
