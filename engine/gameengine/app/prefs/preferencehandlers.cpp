// The engine preference handlers: thirty keys whose values are copied into
// engine settings, and the watches of the three window keys.
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// Ties preference keys to the fields of one static settings record and to the display state.
// Register adds callbacks that store each delivered value straight into its field, so readers use
// GetEnginePreferenceSettings instead of looking keys up. The window keys are watched separately
// and act on the game window, DisplayPrefs and the cameras.
EnginePreferenceSettings gSettings;

// The cast is right only if the setting really is a T; Watch ensures that by taking both from the
// same template argument.
template <class T>
void CopyInto(void* setting, const T* value) {
    *static_cast<T*>(setting) = *value;
}

// The one handle setting takes a handle of any resource type.
class HandleKeyCallback final : public FunctionBase {
public:
    explicit HandleKeyCallback(HandleBase* setting) : mpSetting(setting) {}
    // Two callbacks are equal when they write the same handle; the cast gives null for a callback
    // of another kind.
    bool IsEqual(const FunctionBase* other) const override {
        const auto* o = dynamic_cast<const HandleKeyCallback*>(other);
        return o && o->mpSetting == mpSetting;
    }
    void* GetObject() const override { return mpSetting; }
    // The type is checked before the cast because the value arrives untyped. Anything that isn't a
    // handle is ignored and the setting keeps its old value.
    void Invoke1(void* value, MetaClassDescription* type) override {
        if (value && type && type->HasFlags(MetaFlag_Handle))
            *mpSetting = *static_cast<const HandleBase*>(value);
    }

private:
    HandleBase* mpSetting;
};

template <class T>
void Watch(PropertySet& prefs, Symbol key, T* setting) {
    prefs.AddKeyCallback(key, new PrefsKeyCallback<T>(setting, &CopyInto<T>), false);
}

// Key i feeds setting i, so the order of a key table matters. N is deduced from both arrays: ten
// keys compile only with ten settings.
template <class T, size_t N>
void WatchAll(PropertySet& prefs, const uint64_t (&keys)[N], T (&settings)[N]) {
    for (size_t i = 0; i < N; ++i)
        Watch(prefs, Symbol(keys[i]), &settings[i]);
}

constexpr uint64_t kSoundMixAKeys[] = {0xea625c4f584f9e98ull, 0xd6c6e8fbc7217f7aull, 0xf1cd8ffffe1cb324ull,
                                       0xe0f0ca9c0b601f3aull, 0x8ae2d5acaeeb9a75ull};
constexpr uint64_t kSoundMixBKeys[] = {0xdf545b0016b9c1adull, 0x744cbf2b6060ac37ull, 0x5347d82f595d6069ull,
                                       0x427a9d4cac21cc77ull, 0x1d61944c4e3efb08ull};
constexpr uint64_t kSwitchKeys[] = {0x4543b82f66134883ull, 0x8fe24527cd312b9full, 0x1c999ce846a7fafdull,
                                    0xac5e09ffe3931e76ull, 0x656e21a13c0b804bull, 0x2027c901262bcb26ull,
                                    0xc37e6e04e00c2666ull, 0x0a27ede172c276b2ull, 0xedb650d098b3a2f0ull,
                                    0x6550fac8f4a97397ull};
constexpr uint64_t kSwitchBKeys[] = {0xa630f7d394b1d054ull, 0x5b3119b71692af29ull};
constexpr uint64_t kSwitchCKeys[] = {0x6961effdcdae4d59ull, 0x20aafbee776a2cf8ull};

// The flag is inverted for the window: windowed true calls OnFullscreenChanged(false).
// DisplayPrefs is updated even when there is no window.
void WindowedChanged(void*, const bool* windowed) {
    if (GameWindow_WTL* window = GameEngine::GetGameWindow()) window->OnFullscreenChanged(!*windowed);
    DisplayPrefs::SetWindowed(*windowed);
}

void WindowSizeChanged(void*, const Vector2* size) {
    GameWindow_WTL* window = GameEngine::GetGameWindow();
    // Only a windowed game is resized; in fullscreen the size is just recorded for later. The
    // conversion drops fractions, so 1279.9 becomes 1279.
    if (window && DisplayPrefs::IsWindowed()) window->SetClientSize(int32_t(size->x), int32_t(size->y));
    DisplayPrefs::SetWindowSize(*size);
}

// The dialog-graph switch follows the preference when it turns on.
void Dlg20SystemChanged(void* setting, const bool* on) {
    *static_cast<bool*>(setting) = *on;
    // The service receives the value whether it is true or false; without the service only the
    // setting changes.
    if (auto enable = GetPreferenceServices().mpEnableDlg20System) enable(*on);
}

// The size is stored first, so cameras rebuilt after the invalidation find the new one. In
// windowed mode it doesn't affect the picture, and they are left alone.
void FullscreenSizeChanged(void*, const Vector2* size) {
    DisplayPrefs::SetFullscreenSize(*size);
    if (!DisplayPrefs::IsWindowed())
        if (auto invalidate = GetEngineServices().mpInvalidateCameras) invalidate();
}

}  // namespace

const EnginePreferenceSettings& GetEnginePreferenceSettings() { return gSettings; }

namespace EnginePreferenceHandlers {

// The callbacks keep the addresses of gSettings' fields, which is why the record is static.
void Register(PropertySet& prefs) {
    Watch(prefs, Symbol(0x01645b8163c2a614ull), &gSettings.mbFirst);
    WatchAll(prefs, kSoundMixAKeys, gSettings.mSoundMixA);
    Watch(prefs, Symbol(0x2584a25244b91688ull), &gSettings.mbSoundSwitch);
    WatchAll(prefs, kSoundMixBKeys, gSettings.mSoundMixB);
    WatchAll(prefs, kSwitchKeys, gSettings.mbSwitches);
    prefs.AddKeyCallback(Symbol(0x32e6e2049ad4cf52ull),
                         new PrefsKeyCallback<bool>(&gSettings.mbDlg20System, &Dlg20SystemChanged), false);
    WatchAll(prefs, kSwitchBKeys, gSettings.mbSwitchesB);
    prefs.AddKeyCallback(Symbol(0xf7f8107d50396e9dull), new HandleKeyCallback(&gSettings.mHandle), false);
    Watch(prefs, Symbol(0x3712b771a6c6e374ull), &gSettings.mbScriptObjectTables);
    Watch(prefs, Symbol(0x44aaf221905aecf2ull), &gSettings.mScriptStateSetting);
    WatchAll(prefs, kSwitchCKeys, gSettings.mbSwitchesC);
}

// The setting pointer is null because these handlers ignore it and work through DisplayPrefs.
void WatchWindowKeys(PropertySet& prefs) {
    prefs.AddKeyCallback("Windowed", new PrefsKeyCallback<bool>(nullptr, &WindowedChanged), false);
    prefs.AddKeyCallback("Window Size", new PrefsKeyCallback<Vector2>(nullptr, &WindowSizeChanged), false);
    prefs.AddKeyCallback("Fullscreen Size", new PrefsKeyCallback<Vector2>(nullptr, &FullscreenSizeChanged),
                         false);
}

void SwitchToFullScreen() { DisplayPrefs::SetWindowed(false); }

// Assigns defaults in place, so the addresses held by registered callbacks stay valid.
void Reset() { gSettings = EnginePreferenceSettings(); }

}  // namespace EnginePreferenceHandlers
