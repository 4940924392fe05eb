// The overlay system: one Entry for every overlay resource that was ever
// shown, found by the overlay's name, with its built OverlayInstance; show,
// hide and keep-alive requests handed from the main thread to the render
// thread as commands; the render thread's overlay pass, which draws the
// active overlays over every presented frame and fades the whole screen to
// black and back around a full-screen overlay; and the hand-back of
// finished overlays to the main thread.
//
// An entry is in exactly one of four lists: 0 idle and 1 drawing (each
// touched by one thread only), 2 to draw and 3 finished (handed over, each
// under its own lock). Commands sit on their entry under the command lock;
// the device overlay bits under theirs. No two of these locks are held at
// once.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/app/tunables/overlaystandins.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/overlay/k7overlayobject.h"
#include "platform/os/sync.h"

class OverlayInstance;
class RenderFrameViews;
class RenderTargetTable;

// A command queued on an entry for the render thread (from the pool
// "RenderOverlayCommand").
struct RenderOverlayCommand {
    enum Type : int32_t {
        eType_Bump = 0,         // seconds: keep the overlay drawn at least that long
        eType_BumpOnHitch = 1,  // seconds: the entry's hitch bump
        eType_Display = 2,      // mode: 0 show with a screen fade, 1 show, 2 hide
    };
    RenderOverlayCommand* mpNext = nullptr;
    int32_t mType = eType_Bump;
    union {
        float mSeconds = 0.0f;
        int32_t mMode;
    };
};

class OverlaySystem {
public:
    enum : int32_t { eMode_ShowWithFade = 0, eMode_Show = 1, eMode_Hide = 2 };
    enum : int32_t {
        eList_Idle = 0,
        eList_Drawing = 1,
        eList_ToDraw = 2,
        eList_Finished = 3,
        kListCount = 4
    };
    // Fade states: the scene to black, the overlay in from black, the
    // overlay out to black, black back to the scene.
    enum : int32_t {
        eFade_None = 0,
        eFade_ToBlack = 1,
        eFade_OverlayIn = 2,
        eFade_OverlayOut = 3,
        eFade_FromBlack = 4
    };
    static constexpr uint32_t kLockSpinCount = 4000;
    // A deferred hide lands this many rendered frames later.
    static constexpr int32_t kHideDeferredFrames = 4;
    // A presentation this long after the one before is a hitch.
    static constexpr float kHitchSeconds = 0.5f;

    struct Entry : ListNode<Entry, 0>, ListNode<Entry, 1> {
        Symbol mName;
        Handle<K7OverlayData> mhOverlay;
        OverlayInstance* mpInstance = nullptr;  // owned; built on the first activation and kept
        // Under the command lock.
        int32_t mCommandCount = 0;
        RenderOverlayCommand* mpFirstCommand = nullptr;
        RenderOverlayCommand* mpLastCommand = nullptr;
        float mHitchBump = 0.0f;     // render thread
        int32_t mHideCountdown = 0;  // main thread, frames
        bool mbActive = false;       // from activation until the main thread takes the entry back
    };
    using EntryList = LinkedList<Entry, 1>;

    // ---- main thread ----

    // Creates the system unless it exists.
    static void Initialize();
    // Every entry deleted with its instance and commands, then the system.
    static void Shutdown();
    static OverlaySystem* Get();

    // Each finds the overlay's entry (the overlay loaded now when needed)
    // and does nothing for an empty handle or an overlay that cannot be
    // loaded. Show creates the entry unless the mode hides; it activates it,
    // clears the hide countdown and queues the mode.
    static void Show(const Handle<K7OverlayData>& overlay, int32_t mode);
    // The hide queued kHideDeferredFrames rendered frames later, unless a
    // show or bump comes first; nothing for an overlay never shown.
    static void HideDeferred(const Handle<K7OverlayData>& overlay);
    static void Bump(const Handle<K7OverlayData>& overlay, float seconds);
    static void BumpOnHitch(const Handle<K7OverlayData>& overlay, float seconds);
    // From its activation until the main thread takes it back.
    static bool IsShowing(const Handle<K7OverlayData>& overlay);
    // Specified with no engine user named.
    static void SetDeviceOverlay(uint32_t bit, bool on);
    // Specified with no engine user named.
    static void ToggleDeviceOverlay(uint32_t bit);
    static uint32_t GetDeviceOverlays();
    // Once a frame after rendering: finished entries taken back, deferred
    // hides counted down when the frame was rendered.
    static void Update(bool frameRendered);

    // The loading screen and the saving indicator: the overlays their
    // preferences name.
    static const Handle<K7OverlayData>& GetLoadingScreen();
    static const Handle<K7OverlayData>& GetSaveIndicator();
    // While the loading screen loads: shown with a fade, or its end deferred
    // (HideDeferred).
    static void ShowLoadingScreen(bool show);
    // The engine's start: the overlay shown with its fade over a screen that
    // has shown nothing yet. Its fade to black is black throughout (there is
    // no scene to fade from), and the scene's frames wait behind it until it
    // has come up (IsHoldingSceneFrames), so that the screen shows black for
    // one fade time, then the overlay rising over another. An overlay without
    // a background does not fade, and then nothing is held.
    static void ShowOverStartUp(const Handle<K7OverlayData>& overlay);

    // ---- render thread ----

    // Draws the overlays into a view of `views` (null: nothing recorded, the
    // timing still runs): `frameTime` since the last pass, `sinceLastFrame`
    // since the frame before was presented. 2 while the fade overlay is
    // drawn, 1 otherwise and without a system.
    static int32_t RenderOverlayPass(RenderFrameViews* views, float frameTime, float sinceLastFrame);
    // The render thread's service: the pass with the time since its last
    // turn and the time since the last frame arrived; under the frame
    // clock's fixed step, the step for a turn a frame arrived at and 0 for
    // the others.
    static int32_t RenderThreadPass(RenderFrameViews* views, RenderTargetTable* targets, float sinceLastTurn,
                                    bool arrived, float sinceArrival);
    // True from ShowOverStartUp until its overlay has come up (or was hidden
    // first): the render thread keeps the scene's frames back meanwhile.
    // A frame that a device acquisition waits for (`wanted`: the scene's
    // open flushes the frames in flight) is not held while the screen is
    // still black: it is drawn under the black, and the open goes on in the
    // fade's time rather than after it. During the overlay's rise it waits.
    static bool IsHoldingSceneFrames(bool wanted = false);
    // Replaces the render utility's draws (tests; null restores them).
    // Test double's entry: the engine never calls this; tests inject a recorder of the overlay draws.
    static void SetDrawer(const OverlayDrawer* drawer);

    // The engine's slots: start-up "41" (the system and the loading screen),
    // frame "7", shutdown "22.1"; the render thread's overlay pass; and the
    // overlay sprites' source, the particle sprite resource.
    static void Install();

    // ---- the entries, for the operations above and for tests ----

    // The lookup every show, hide and bump goes through: the entry (the
    // overlay's instance record) whose name is the overlay's; created
    // (appended to the entries and list 0) when asked for and absent. Null
    // for an empty handle, an overlay that cannot be loaded (its load is
    // started), and an overlay without entry when `create` is false.
    Entry* FindOrCreateInstance(const Handle<K7OverlayData>& overlay, bool create);
    // Unless active: the instance built when missing, its resources
    // acquired, the entry active and moved from list 0 to list 2.
    void Activate(Entry* entry);

    // Test double's entry: the engine never calls this; tests read the overlays shown so far.
    const LinkedList<Entry, 0>& GetEntries() const { return mEntries; }
    // Lists 2 and 3 only while the other thread cannot touch them.
    // Test double's entry: the engine never calls this; tests read one list of the entries.
    const EntryList& GetList(int32_t list) const { return mLists[list]; }
    // Test double's entry: the engine never calls this; tests read the fade's state.
    int32_t GetFadeState() const { return mFadeState; }
    // Test double's entry: the engine never calls this; tests read the fade's value.
    float GetFadeValue() const { return mFadeValue; }
    // Test double's entry: the engine never calls this; tests read the overlay the fade brings in.
    Symbol GetFadeOverlay() const { return mFadeOverlay; }
    // Commands queued on the entry now.
    int32_t GetCommandCount(Entry* entry);

private:
    OverlaySystem() = default;
    ~OverlaySystem();
    OverlaySystem(const OverlaySystem&) = delete;
    OverlaySystem& operator=(const OverlaySystem&) = delete;

    void QueueCommand(Entry* entry, int32_t type, float seconds, int32_t mode);
    // `takeHandovers` false: what the main thread handed over (new entries
    // and their commands) waits for a later pass.
    int32_t RunPass(RenderFrameViews* views, float frameTime, float sinceLastFrame,
                    bool takeHandovers = true);
    // The entry's commands applied; whether the entry is the fade overlay now.
    bool ApplyCommands(Entry* entry, bool isFadeOverlay);

    LinkedList<Entry, 0> mEntries;
    EntryList mLists[kListCount];
    os::CriticalSection mDeviceLock{kLockSpinCount};
    os::CriticalSection mToDrawLock{kLockSpinCount};
    os::CriticalSection mFinishedLock{kLockSpinCount};
    os::CriticalSection mCommandLock{kLockSpinCount};
    uint32_t mDeviceOverlays = 0;
    // Render thread.
    Symbol mFadeOverlay;
    int32_t mFadeState = eFade_None;
    float mFadeValue = 0.0f;
    float mFadeSpeed = 0.0f;  // per second
    // Set by ShowOverStartUp, cleared by the render thread once the fade has
    // passed its fade to black and its overlay's rise.
    std::atomic<bool> mbStartBlack{false};
};
