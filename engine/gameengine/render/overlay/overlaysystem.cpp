// The overlay system: entries and their lists, the main thread's requests
// and hand-back, and the render thread's overlay pass with its screen fades.
#include "gameengine/render/overlay/overlaysystem.h"

#include <algorithm>
#include <thread>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/overlay/overlayinstance.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// The system; the render thread's pass counts itself in while it uses it,
// so that Shutdown can wait for a pass under way.
std::atomic<OverlaySystem*> gSystem{nullptr};
std::atomic<int32_t> gPassesRunning{0};
// Null means that RunPass draws with the render utility's own drawer.
std::atomic<const OverlayDrawer*> gDrawer{nullptr};

// Keeps the division for the fade speed finite: a fade time of 0 gives a speed of about a million
// per second, so each leg of the fade ends in one ordinary step.
constexpr float kMinimumFadeTime = 0.000001f;
constexpr float kHitchBumpThreshold = 0.000001f;

// The commands' own pool: its elements keep the pointer alignment the
// size-class pool of their size (20 bytes) does not.
ObjectPool& CommandPool() {
    static ObjectPool pool(false, "RenderOverlayCommand", int(sizeof(RenderOverlayCommand)), 64, 64,
                           eHeap_GP2Preferred);
    return pool;
}

// Null when the pool gives no block; QueueCommand then drops the request.
RenderOverlayCommand* NewCommand() {
    void* block = CommandPool().Alloc(sizeof(RenderOverlayCommand), "RenderOverlayCommand");
    return block ? new (block) RenderOverlayCommand() : nullptr;
}

void FreeCommand(RenderOverlayCommand* command) {
    if (!command) return;
    command->~RenderOverlayCommand();
    CommandPool().Free(command);
}

// Takes a whole chain, null included. The next pointer is read before the command goes back to the
// pool, as the block may not be touched after that.
void FreeCommands(RenderOverlayCommand* command) {
    while (command) {
        RenderOverlayCommand* next = command->mpNext;
        FreeCommand(command);
        command = next;
    }
}

RenderPassParams BackBufferPass() {
    RenderPassParams p;
    p.mbBackBuffer = 1;
    return p;
}

// A view of its own in the render thread's frame.
RenderView* AddNamedView(RenderFrameViews* views, const char* name) {
    // A missing frame, scene or view gives null here, and AddNamedPass takes that null in turn, so
    // callers chain the two without checks.
    RenderSceneData* scene = views ? views->AddEmptyScene() : nullptr;
    RenderView* view = scene ? views->AddView(scene, RenderViewParams()) : nullptr;
    if (view) view->SetName("%s", name);
    return view;
}

RenderPass* AddNamedPass(RenderView* view, const char* name) {
    RenderPass* pass = view ? view->AddPass(BackBufferPass(), nullptr) : nullptr;
    if (pass) pass->SetName("%s", name);
    return pass;
}

// ---- the engine's steps ----

void StartUp() {
    // The system has to exist before the show, since Show does nothing without one.
    OverlaySystem::Initialize();
    OverlaySystem::ShowOverStartUp(OverlaySystem::GetLoadingScreen());
}

void FrameUpdate() { OverlaySystem::Update(GameEngine::WasFrameRendered()); }

void ShutDown() { OverlaySystem::Shutdown(); }

}  // namespace

// ---- lifecycle ----

void OverlaySystem::Initialize() {
    if (!gSystem.load()) gSystem.store(new OverlaySystem());
}

void OverlaySystem::Shutdown() {
    // The pointer is taken away before the count is read, while a pass raises the count before it
    // loads the pointer. So a pass either finds null, or is counted and waited for here. Swapping
    // the order on either side would let the system be deleted under a running pass.
    OverlaySystem* system = gSystem.exchange(nullptr);
    if (!system) return;
    // A pass that saw the system finishes with it first.
    while (gPassesRunning.load() > 0)
        std::this_thread::yield();
    delete system;
}

OverlaySystem* OverlaySystem::Get() { return gSystem.load(std::memory_order_relaxed); }

// The lists in mLists only link entries, while mEntries holds each one and is where they are
// deleted. All links are undone first. Deleting an instance also releases its resources, and
// commands that no pass has consumed are freed with their entry.
OverlaySystem::~OverlaySystem() {
    for (EntryList& list : mLists)
        while (Entry* e = list.GetHead())
            list.Remove(e);
    while (Entry* e = mEntries.GetHead()) {
        mEntries.Remove(e);
        delete e->mpInstance;
        FreeCommands(e->mpFirstCommand);
        delete e;
    }
}

namespace {

// An overlay sprite's particle sprite, loaded through its handle.
bool GetOverlaySprite(const HandleBase& handle, OverlaySpriteData* out) {
    // Runs for each sprite object during OverlayBuilder::Build. A false return makes the builder
    // leave that sprite out, and `out` is then untouched.
    const Handle<ParticleSprite> sprite(handle);
    const ParticleSprite* s = sprite.GetObject();
    if (!s || !out) return false;
    out->mhTexture = s->mhTexture[0];
    out->mTextureX = s->mTextureX;
    out->mTextureY = s->mTextureY;
    out->mSpriteSize = s->mSpriteSize;
    out->mBlendMode = s->mBlendMode.mVal;
    // The list is emptied first, so filling the same data twice does not leave animations of the
    // earlier sprite.
    out->mAnimations.clear();
    for (const ParticleSprite::Animation& a : s->mAnimations)
        out->mAnimations.push_back({a.mName, a.mStartFrame, a.mFrameCount});
    return true;
}

}  // namespace

// Only the first call registers anything. The current sources are read, changed in one member and
// set again, so that the other sources stay as they were.
void OverlaySystem::Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Overlay sprites read their sprite from the particle sprite resource.
    OverlaySources sources = K7OverlayObject::GetSources();
    sources.mpGetSprite = &GetOverlaySprite;
    K7OverlayObject::SetSources(sources);
    EngineSteps::SetSlot(ePhase_Initialize, "41", &StartUp);
    EngineSteps::SetSlot(ePhase_Frame, "7", &FrameUpdate);
    EngineSteps::SetSlot(ePhase_Shutdown, "22.1", &ShutDown);
}

const Handle<K7OverlayData>& OverlaySystem::GetLoadingScreen() {
    return Tunables::gLoadingScreenOverlay.mValue;
}
const Handle<K7OverlayData>& OverlaySystem::GetSaveIndicator() {
    return Tunables::gSaveIndicatorOverlay.mValue;
}

// Showing takes effect through the queue at once, but hiding waits a number of rendered frames. A
// show that comes within that wait cancels the hide, so the screen does not flicker between two
// loads.
void OverlaySystem::ShowLoadingScreen(bool show) {
    const Handle<K7OverlayData>& loading = GetLoadingScreen();
    if (!loading.GetObject()) return;
    if (show)
        Show(loading, eMode_ShowWithFade);
    else
        HideDeferred(loading);
}

void OverlaySystem::ShowOverStartUp(const Handle<K7OverlayData>& overlay) {
    Show(overlay, eMode_ShowWithFade);
    // The show above has already created the entry where it could, so this is a lookup, and null
    // here means that nothing was shown.
    OverlaySystem* system = Get();
    Entry* entry = system ? system->FindOrCreateInstance(overlay, false) : nullptr;
    // Only a background fades the screen; set once the show is queued.
    if (entry && entry->mpInstance && entry->mpInstance->mbHasBackground) system->mbStartBlack.store(true);
}

// Holds from the start's show until RunPass clears mbStartBlack, once the overlay has risen or was
// hidden. The one exception is a wanted frame while the fade is still going to black.
bool OverlaySystem::IsHoldingSceneFrames(bool wanted) {
    OverlaySystem* system = gSystem.load();
    if (!system || !system->mbStartBlack.load(std::memory_order_acquire)) return false;
    return !(wanted && system->mFadeState == eFade_ToBlack);
}

void OverlaySystem::SetDrawer(const OverlayDrawer* drawer) { gDrawer.store(drawer); }

// ---- entries ----

OverlaySystem::Entry* OverlaySystem::FindOrCreateInstance(const Handle<K7OverlayData>& overlay, bool create) {
    HandleObjectInfo* info = overlay.GetObjectInfo();
    // The overlay itself must be available, even for a plain lookup, so null can also mean that
    // the resource could not be brought in.
    if (!info || overlay.IsEmpty() || !overlay.GetObject()) return nullptr;
    const Symbol name = overlay.GetObjectName();
    for (Entry* e = mEntries.GetHead(); e; e = LinkedList<Entry, 0>::Next(e))
        if (e->mName == name) return e;
    if (!create) return nullptr;
    // A new entry has no instance yet and waits in the idle list; Activate builds the instance on
    // first use.
    auto* e = new Entry();
    e->mName = name;
    e->mhOverlay = overlay;
    mEntries.AddTail(e);
    mLists[eList_Idle].AddTail(e);
    return e;
}

// Moves an entry from idle to the list the render thread collects from. An active entry is left
// alone wherever it is, since it may be in the render thread's hands. The instance is built once
// and reused by later shows.
void OverlaySystem::Activate(Entry* entry) {
    if (!entry || entry->mbActive) return;
    if (!entry->mpInstance) entry->mpInstance = OverlayBuilder::Build(entry->mhOverlay);
    if (!entry->mpInstance) return;
    // Must come before the entry enters the to-draw list: from then on a pass can take it and
    // draw.
    entry->mpInstance->AcquireResources();
    entry->mbActive = true;
    mLists[eList_Idle].Remove(entry);
    // The idle list is touched by the main thread's calls alone and needs no lock; the to-draw
    // list is shared with RunPass.
    os::ScopedLock lock(mToDrawLock);
    mLists[eList_ToDraw].AddTail(entry);
}

// Appends at the tail, so a pass applies the requests in the order they were made: a show followed
// by a hide ends hidden. The command is filled before the lock is taken, which keeps the locked
// part to linking and counting.
void OverlaySystem::QueueCommand(Entry* entry, int32_t type, float seconds, int32_t mode) {
    RenderOverlayCommand* command = NewCommand();
    if (!command) return;
    command->mType = type;
    if (type == RenderOverlayCommand::eType_Display)
        command->mMode = mode;
    else
        command->mSeconds = seconds;
    os::ScopedLock lock(mCommandLock);
    if (entry->mpLastCommand)
        entry->mpLastCommand->mpNext = command;
    else
        entry->mpFirstCommand = command;
    entry->mpLastCommand = command;
    // Changes under the same lock as the chain, so that Update can tell from the count alone
    // whether requests are waiting.
    ++entry->mCommandCount;
}

int32_t OverlaySystem::GetCommandCount(Entry* entry) {
    if (!entry) return 0;
    os::ScopedLock lock(mCommandLock);
    return entry->mCommandCount;
}

// ---- main thread requests ----

void OverlaySystem::Show(const Handle<K7OverlayData>& overlay, int32_t mode) {
    OverlaySystem* system = Get();
    if (!system) return;
    MemoryCategoryScope category(overlay.GetObjectName());
    // Hiding an overlay that has no entry creates none and ends here.
    Entry* entry = system->FindOrCreateInstance(overlay, mode != eMode_Hide);
    if (!entry) return;
    // Activation comes before queueing because only entries in the drawing list have their
    // commands applied.
    system->Activate(entry);
    // A new request overrides a deferred hide that is still counting down.
    entry->mHideCountdown = 0;
    system->QueueCommand(entry, RenderOverlayCommand::eType_Display, 0.0f, mode);
}

// Only sets the countdown; Update lowers it on rendered frames and queues the hide when it reaches
// 0. Calling again during the wait starts the count afresh, and an overlay without an entry is
// ignored.
void OverlaySystem::HideDeferred(const Handle<K7OverlayData>& overlay) {
    OverlaySystem* system = Get();
    Entry* entry = system ? system->FindOrCreateInstance(overlay, false) : nullptr;
    if (entry && entry->mHideCountdown < kHideDeferredFrames + 1) entry->mHideCountdown = kHideDeferredFrames;
}

// Unlike a show, this needs no later hide: the overlay goes once its time has run out. The time is
// applied by the next pass that takes commands, not here.
void OverlaySystem::Bump(const Handle<K7OverlayData>& overlay, float seconds) {
    OverlaySystem* system = Get();
    Entry* entry = system ? system->FindOrCreateInstance(overlay, true) : nullptr;
    if (!entry) return;
    system->Activate(entry);
    entry->mHideCountdown = 0;
    system->QueueCommand(entry, RenderOverlayCommand::eType_Bump, seconds, 0);
}

// Arms the entry without showing it. The pass stores the seconds in mHitchBump and bumps the
// instance on each hitch it sees. While that value is above 0 the entry stays in the drawing list,
// with its resources held, so it can appear without loading; queueing 0 disarms it.
void OverlaySystem::BumpOnHitch(const Handle<K7OverlayData>& overlay, float seconds) {
    OverlaySystem* system = Get();
    Entry* entry = system ? system->FindOrCreateInstance(overlay, true) : nullptr;
    if (!entry) return;
    system->Activate(entry);
    entry->mHideCountdown = 0;
    system->QueueCommand(entry, RenderOverlayCommand::eType_BumpOnHitch, seconds, 0);
}

bool OverlaySystem::IsShowing(const Handle<K7OverlayData>& overlay) {
    OverlaySystem* system = Get();
    Entry* entry = system ? system->FindOrCreateInstance(overlay, false) : nullptr;
    // Active means from activation until Update takes the entry back. That includes the fade out,
    // and an overlay that is armed for hitches but not visible.
    return entry && entry->mbActive;
}

void OverlaySystem::SetDeviceOverlay(uint32_t bit, bool on) {
    OverlaySystem* system = Get();
    // The mask has 32 bits, and shifting by 32 or more is undefined, so larger bits are ignored.
    if (!system || bit >= 32) return;
    os::ScopedLock lock(system->mDeviceLock);
    if (on)
        system->mDeviceOverlays |= 1u << bit;
    else
        system->mDeviceOverlays &= ~(1u << bit);
}

void OverlaySystem::ToggleDeviceOverlay(uint32_t bit) {
    OverlaySystem* system = Get();
    if (!system || bit >= 32) return;
    // Reading and flipping happen under one lock, so a change from another thread is not lost in
    // between.
    os::ScopedLock lock(system->mDeviceLock);
    system->mDeviceOverlays ^= 1u << bit;
}

uint32_t OverlaySystem::GetDeviceOverlays() {
    OverlaySystem* system = Get();
    if (!system) return 0;
    os::ScopedLock lock(system->mDeviceLock);
    return system->mDeviceOverlays;
}

// Takes back what the render thread has finished with, then counts down the deferred hides. An
// entry travels idle, to draw, drawing, finished and back to idle, and is in one of these lists at
// a time outside the moves.
void OverlaySystem::Update(bool frameRendered) {
    OverlaySystem* system = Get();
    if (!system) return;
    EntryList finished;
    {
        os::ScopedLock lock(system->mFinishedLock);
        // The whole list is taken in one go, so the render thread waits only for the splice and
        // not for the release of resources.
        finished.AppendAll(system->mLists[eList_Finished]);
    }
    EntryList back;
    while (Entry* e = finished.GetHead()) {
        finished.Remove(e);
        // A request made after the pass gave the entry up found it still active, so Activate did
        // not list it again. It goes back to be drawn with its resources still held; without this
        // the request would wait in an idle entry.
        if (system->GetCommandCount(e) > 0) {
            back.AddTail(e);
            continue;
        }
        // The instance stays for the next show.
        if (e->mpInstance) e->mpInstance->ReleaseResources();
        // Cleared only after the resources are released, and from here on the next Activate
        // acquires them again.
        e->mbActive = false;
        system->mLists[eList_Idle].AddTail(e);
    }
    if (!back.IsEmpty()) {
        os::ScopedLock lock(system->mToDrawLock);
        system->mLists[eList_ToDraw].AppendAll(back);
    }
    if (!frameRendered) return;
    // Only rendered frames count, so a hide waits for frames that were really drawn. A countdown
    // of 3 queues the hide on the third such update.
    for (Entry* e = system->mEntries.GetHead(); e; e = LinkedList<Entry, 0>::Next(e))
        if (e->mHideCountdown > 0 && --e->mHideCountdown == 0)
            system->QueueCommand(e, RenderOverlayCommand::eType_Display, 0.0f, eMode_Hide);
}

// ---- the render thread's pass ----

int32_t OverlaySystem::RenderThreadPass(RenderFrameViews* views, RenderTargetTable*, float sinceLastTurn,
                                        bool arrived, float sinceArrival) {
    // Under the frame clock's fixed step the fades keep the game's time, as
    // everything else does: a step for each frame that arrived, nothing for
    // the passes between frames (and no frame is a hitch), and what the main
    // thread handed over waits for the next frame's pass, after its step.
    // The frame a fade ends at is then the same however long frames took.
    const float fixed = GameEngine::GetFixedTimeStep();
    // Without a fixed step, real time drives the fades and the hitch test.
    if (fixed <= 0.0f) return RenderOverlayPass(views, sinceLastTurn, sinceArrival);
    // The count goes up before the system is loaded, which is what Shutdown's wait relies on.
    gPassesRunning.fetch_add(1);
    OverlaySystem* system = gSystem.load();
    // With a fixed step of 1/30 and three passes for one frame, the fade moves by 1/30, 0 and 0.
    // Without a system the result is 1, the same as when no fade overlay was handled.
    const int32_t result = system ? system->RunPass(views, arrived ? fixed : 0.0f, fixed, arrived) : 1;
    gPassesRunning.fetch_sub(1);
    return result;
}

int32_t OverlaySystem::RenderOverlayPass(RenderFrameViews* views, float frameTime, float sinceLastFrame) {
    gPassesRunning.fetch_add(1);
    OverlaySystem* system = gSystem.load();
    const int32_t result = system ? system->RunPass(views, frameTime, sinceLastFrame) : 1;
    gPassesRunning.fetch_sub(1);
    return result;
}

// Applies an entry's waiting requests to its instance and to the shared fade. The entry needs an
// instance. The result says whether it is the fade overlay afterwards, as a show with fade can
// make it so.
bool OverlaySystem::ApplyCommands(Entry* entry, bool isFadeOverlay) {
    RenderOverlayCommand* commands;
    {
        os::ScopedLock lock(mCommandLock);
        // The chain is detached under the lock and worked through without it, so the main thread
        // can queue more meanwhile; those wait for a later pass.
        commands = entry->mpFirstCommand;
        entry->mpFirstCommand = entry->mpLastCommand = nullptr;
        entry->mCommandCount = 0;
    }
    OverlayInstance* instance = entry->mpInstance;
    for (RenderOverlayCommand* c = commands; c; c = c->mpNext) {
        if (c->mType == RenderOverlayCommand::eType_Bump) {
            instance->Bump(c->mSeconds);
        } else if (c->mType == RenderOverlayCommand::eType_BumpOnHitch) {
            // Only stored here; RunPass does the bump when a hitch comes, which can be in this
            // same pass.
            entry->mHitchBump = c->mSeconds;
        } else if (c->mType == RenderOverlayCommand::eType_Display) {
            if (c->mMode == eMode_ShowWithFade || c->mMode == eMode_Show) {
                instance->SetShowing(true);
                if (c->mMode == eMode_ShowWithFade && isFadeOverlay) {
                    // Shown again while it goes out: it comes back from where
                    // the fade is, rather than being reset when the fade ends.
                    if (mFadeState == eFade_OverlayOut)
                        mFadeState = eFade_OverlayIn;
                    else if (mFadeState == eFade_FromBlack)
                        mFadeState = eFade_ToBlack;
                } else if (c->mMode == eMode_ShowWithFade && instance->mbHasBackground) {
                    // mFadeValue is how much is visible: of the scene in the two black states, of
                    // the overlay in the two overlay states. With no fade running the scene is
                    // fully visible, so the way to black starts at 1.
                    if (mFadeState == eFade_None) {
                        mFadeValue = 1.0f;
                        mFadeState = eFade_ToBlack;
                    } else if (mFadeState == eFade_ToBlack || mFadeState == eFade_FromBlack) {
                        // The screen is already partly black for another overlay, so the value is
                        // kept and the darkening goes on from there without a jump.
                        mFadeState = eFade_ToBlack;
                    } else {
                        // Another overlay is on its way in or out, so the black leg is skipped and
                        // this one rises from 0.
                        mFadeValue = 0.0f;
                        mFadeState = eFade_OverlayIn;
                    }
                    // The fade time is for one leg, not for the whole fade. With 0.5 seconds the
                    // speed is 2 per second, so going to black takes 0.5 and the overlay's rise
                    // another 0.5.
                    mFadeSpeed = 1.0f / std::max(instance->mFadeTime, kMinimumFadeTime);
                    mFadeOverlay = entry->mName;
                    // Later commands in the same chain, such as a hide, must already see this
                    // entry as the fade overlay.
                    isFadeOverlay = true;
                }
            } else if (c->mMode == eMode_Hide && instance->IsShowing()) {
                // The way out depends on how far the fade has come. A fully shown overlay goes out
                // from 1, a rising one turns back at its present value, and one still in a black
                // state is never seen: the scene comes back from the darkness reached.
                if (isFadeOverlay) {
                    if (mFadeState == eFade_None) {
                        mFadeValue = 1.0f;
                        mFadeState = eFade_OverlayOut;
                    } else if (mFadeState == eFade_OverlayIn || mFadeState == eFade_OverlayOut) {
                        mFadeState = eFade_OverlayOut;
                    } else {
                        mFadeState = eFade_FromBlack;
                    }
                    // Gives the overlay time for its way out. It comes before SetShowing(false)
                    // because Bump applies the minimum display time only to a hidden instance.
                    instance->Bump(instance->mFadeTime);
                }
                instance->SetShowing(false);
            }
        }
    }
    FreeCommands(commands);
    return isFadeOverlay;
}

// Advances the fade, collects new entries, draws the black and then the overlays, and hands
// finished entries back. A full fade goes to black, overlay in, none, and after a hide overlay
// out, from black, none. Commands are applied in the drawing loop, after the fade has stepped, so
// a fade started in this pass first moves in the next.
int32_t OverlaySystem::RunPass(RenderFrameViews* views, float frameTime, float sinceLastFrame,
                               bool takeHandovers) {
    // 1. The fade steps on.
    const float step = frameTime * mFadeSpeed;
    // These describe the state the pass began with. On the step that reaches full black the state
    // already becomes eFade_OverlayIn, but blackPhase stays true and the frame is still drawn as
    // black.
    bool blackPhase = false, blackCover = false, fadeEnded = false;
    switch (mFadeState) {
        case eFade_ToBlack:
            blackPhase = true;
            mFadeValue -= step;
            // Reaching the end clamps the value and starts the next leg from there. What is left
            // of the step is dropped, so one pass never runs through two legs.
            if (mFadeValue <= 0.0f) {
                mFadeState = eFade_OverlayIn;
                mFadeValue = 0.0f;
            }
            break;
        case eFade_OverlayIn:
            mFadeValue += step;
            if (mFadeValue >= 1.0f) {
                mFadeValue = 1.0f;
                mFadeState = eFade_None;
            }
            break;
        case eFade_OverlayOut:
            mFadeValue -= step;
            // While the overlay goes out, full black lies beneath it, so the scene does not show
            // through before its own leg brings it back.
            blackCover = !mFadeOverlay.IsEmpty();
            if (mFadeValue <= 0.0f) {
                mFadeState = eFade_FromBlack;
                mFadeValue = 0.0f;
            }
            break;
        case eFade_FromBlack:
            blackPhase = true;
            mFadeValue += step;
            if (mFadeValue >= 1.0f) {
                mFadeValue = 1.0f;
                mFadeState = eFade_None;
                fadeEnded = true;
            }
            break;
        default:
            break;
    }
    // 2.
    const bool hitch = sinceLastFrame > kHitchSeconds;
    // 3. What the main thread handed over joins the drawing list.
    if (takeHandovers) {
        // Only the to-draw list is shared. The drawing list belongs to the render thread, so the
        // loop below runs without a lock.
        os::ScopedLock lock(mToDrawLock);
        mLists[eList_Drawing].AppendAll(mLists[eList_ToDraw]);
    }
    // 4. and 5. The screen's black, then the overlays.
    int32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    // Read once, so a drawer set during the pass takes effect with the next one.
    const OverlayDrawer* drawer = gDrawer.load();
    OverlayPass pass;
    pass.mpDrawer = drawer ? drawer : &OverlayDrawer::GetRenderUtility();
    pass.mWidth = width;
    pass.mHeight = height;
    RenderView* progress = AddNamedView(views, "Progress Overlay");
    pass.mpPass = AddNamedPass(progress, "Overlay Pass");
    // At the engine's start nothing was on screen: up to the overlay's rise
    // the screen is black, whatever the scene's frames hold.
    const bool startBlack =
        mbStartBlack.load(std::memory_order_acquire) &&
        (mFadeState == eFade_ToBlack || (mFadeState == eFade_None && mFadeOverlay.IsEmpty()));
    // A black phase with the value at 1 would be fully transparent and draws nothing.
    if (((blackPhase && mFadeValue < 1.0f) || blackCover || startBlack) && pass.mpDrawer->mpFullScreenQuad) {
        RenderUtilityDrawParams black;
        // Taken before the overlays get their keys, as the black is meant to lie beneath them.
        black.mSortKey = pass.TakeSortKey();
        // On the way to black a value of 0.25 gives an alpha of 0.75. The start's black ignores
        // the value and is solid.
        black.mColor = Color{0.0f, 0.0f, 0.0f, blackPhase && !startBlack ? 1.0f - mFadeValue : 1.0f};
        black.mViewportWidth = width;
        black.mViewportHeight = height;
        pass.mpDrawer->mpFullScreenQuad(pass.mpPass, black);
    }
    bool treated = false;
    EntryList finished;
    for (Entry* e = mLists[eList_Drawing].GetHead(); e;) {
        // Read before the body, because moving the entry to the finished list changes its link.
        Entry* next = EntryList::Next(e);
        OverlayInstance* instance = e->mpInstance;
        if (!instance) {
            mLists[eList_Drawing].Remove(e);
            finished.AddTail(e);
            e = next;
            continue;
        }
        bool isFade = !mFadeOverlay.IsEmpty() && e->mName == mFadeOverlay;
        // On a pass without handovers the commands stay queued, so their effect waits for the next
        // frame's step.
        if (takeHandovers) isFade = ApplyCommands(e, isFade);
        if (hitch && e->mHitchBump > kHitchBumpThreshold) instance->Bump(e->mHitchBump);
        OverlayInstance::DrawParams params;
        params.mFrameTime = frameTime;
        if (isFade) {
            treated = true;
            // Both the phase the pass began with and the present state count, as a command applied
            // just above may have turned the fade back to black. In either case the overlay is
            // drawn with alpha 0 while its time still runs.
            const bool black = blackPhase || mFadeState == eFade_ToBlack || mFadeState == eFade_FromBlack;
            if (black) {
                params.mOverlayAlpha = params.mBackgroundAlpha = 0.0f;
                if (fadeEnded) {
                    // An overlay shown again meanwhile stays.
                    if (!instance->IsShowing()) instance->Reset();
                    // Frees the fade for the next overlay. It happens only when this overlay's
                    // entry is reached, so that its reset is not missed.
                    mFadeOverlay = Symbol();
                }
            } else {
                const bool fading = mFadeState == eFade_OverlayIn || mFadeState == eFade_OverlayOut;
                params.mOverlayAlpha = params.mBackgroundAlpha = fading ? mFadeValue : 1.0f;
            }
        } else {
            params.mOverlayAlpha = 1.0f;
            // An overlay that does not own the fade shows its sprites and texts but not its
            // background, which would cover the scene at once.
            params.mBackgroundAlpha = 0.0f;
        }
        instance->Draw(pass, params);
        // The fade overlay is drawn until its fade has ended, though its own time ran out first.
        const bool stillFading =
            !mFadeOverlay.IsEmpty() && e->mName == mFadeOverlay && mFadeState != eFade_None;
        // An entry leaves when nothing can make it visible again without a new request: no hitch
        // time armed, not showing, no time left, and no fade of its own still running.
        if (!(e->mHitchBump > 0.0f) && !instance->IsActive() && !stillFading) {
            mLists[eList_Drawing].Remove(e);
            finished.AddTail(e);
        }
        e = next;
    }
    // The start's fade has passed its black and its rise (or was turned into a hide).
    if (!mFadeOverlay.IsEmpty() && mFadeState != eFade_ToBlack && mFadeState != eFade_OverlayIn)
        mbStartBlack.store(false, std::memory_order_release);
    // 6. Finished entries go back to the main thread.
    if (!finished.IsEmpty()) {
        // Resources are not released here; Update does that on the main thread once it has taken
        // the entry over.
        os::ScopedLock lock(mFinishedLock);
        mLists[eList_Finished].AppendAll(finished);
    }
    // 7. The device overlays.
    RenderView* device = AddNamedView(views, "Device Overlay");
    // The view is added on every pass, but its pass only when at least one device overlay bit is
    // set.
    if (GetDeviceOverlays()) AddNamedPass(device, "Default Overlay Pass");
    // 2 tells the caller that the fade overlay was among the entries drawn, 1 that it was not.
    return treated ? 2 : 1;
}
