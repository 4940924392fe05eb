// Application_PC: the application loop, the message pump and the system
// cursor over the window layer.
#include "gameengine/app/shell/application.h"

#include <algorithm>
#include <vector>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "platform/os/time.h"
#include "platform/window/window.h"

namespace {

// In seconds, while the sleep below it is in milliseconds: a suspended iteration that follows the
// last one by less than 33 ms sleeps 30 ms.
constexpr double kSuspendedInterval = 0.033;
constexpr int32_t kSuspendedSleepMs = 30;

struct AppState {
    bool mbQuit = false;
    int32_t mExitCode = 0;
    bool mbInitialized = false;
    bool mbShutDown = false;
    bool mbCursorShown = true;
    bool mbAppActive = false;
    // Above 0 while PumpMessages is running, so a message handler that pumps again returns at once
    // instead of dispatching inside a dispatch.
    int32_t mPumpDepth = 0;
    int64_t mLastInactiveTick = 0;
    bool mbInactiveTickSet = false;
    std::vector<Application_PC::MessageFilter*> mFilters;
    std::vector<Application_PC::IdleHandler*> mIdleHandlers;
};

AppState gApp;

// The condition Tick waits on while suspended. Having no renderer counts as flushed, otherwise
// that wait would have nothing to end it.
bool RenderFlushed(void*) {
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    return !renderer || renderer->IsFlushed();
}

// Messages of the game window and the thread's own ones (power) go to the
// game window's map; others have no receiver here.
void Dispatch(const window::Message& message) {
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    if (!gameWindow) return;
    if (message.window && message.window != gameWindow->GetWindow()) return;
    int32_t result = 0;
    gameWindow->ProcessWindowMessage(message, &result);
}

}  // namespace

bool Application_PC::Initialize() {
    gApp.mbQuit = false;
    if (!gApp.mbInitialized) {
        QVPlatform* platform = QVPlatform::Get();
        // A refusal leaves mbInitialized false, so the next call asks the platform again. Without
        // a platform object nothing is asked and start-up goes on.
        if (platform && !platform->VerifyAccess()) return false;
        gApp.mbInitialized = true;
        gApp.mbShutDown = false;
    }
    return true;
}

void Application_PC::Run() {
    gApp.mbQuit = false;
    while (!gApp.mbQuit) Tick();
}

void Application_PC::Tick() {
    if (!GameEngine::IsSuspended()) {
        // Quit ends Run for a restart as well as for a real exit; Shutdown tells the two apart by
        // the restart request, which must therefore still be set when it runs.
        if (!GameEngine::Loop(false) || GameEngine::IsRestartRequested()) gApp.mbQuit = true;
    }
    // Read again: the frame itself may have suspended the game.
    if (GameEngine::IsSuspended()) {
        if (EngineRenderer* renderer = GetEngineServices().mpRenderer) {
            // The flush has to be requested before the wait, because RenderFlushed merely polls
            // for its completion.
            renderer->StartFlush();
            GameEngine::WaitServingMainQueue(&RenderFlushed, nullptr);
        }
        const int64_t now = os::QueryPerformanceCounter();
        // The first suspended iteration has no earlier tick to compare with, so it measures 0
        // seconds and sleeps. The flag stays set from then on, so the first iteration of a later
        // suspension measures from the previous one and normally skips the sleep.
        if (!gApp.mbInactiveTickSet) {
            gApp.mLastInactiveTick = now;
            gApp.mbInactiveTickSet = true;
        }
        const double elapsed =
            double(uint64_t(now - gApp.mLastInactiveTick)) / double(os::QueryPerformanceFrequency());
        // Stored before the sleep, so the next measurement includes it: 30 ms of sleep plus 1 ms
        // of work is 31 ms and sleeps again, while an iteration that took 40 ms goes straight on.
        gApp.mLastInactiveTick = now;
        if (elapsed < kSuspendedInterval) GameEngine::Sleep(kSuspendedSleepMs);
    }

    if (QVPlatform* platform = QVPlatform::Get()) platform->PollInputDevices();
    JobCallbackQueues::Dispatch(0);

    // Without a game window, or with an inactive one, the cursor is shown; the window's own flag
    // decides only while the window is active and the pointer lies within 0 to 1 on both axes,
    // edges included.
    bool show = true;
    bool active = false;
    if (GameWindow_WTL* gameWindow = GameEngine::GetGameWindow()) {
        active = gameWindow->IsActive();
        if (active) {
            const Vector2 position = Cursor::GetLogicalPosByIndex(0);
            if (position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f)
                show = gameWindow->GetSystemCursorFlag();
        }
    }
    if (show != gApp.mbCursorShown) ShowCursor(show);

    // Either flag keeps the loop turning and merely yields the processor; with both clear the
    // iteration waits in the window layer for a message before it pumps.
    if (active || gApp.mbAppActive)
        GameEngine::Sleep(0);
    else
        window::WaitMessage();

    PumpMessages();

    // Walked by index because OnIdle may add or remove handlers, which would invalidate iterators.
    // A handler added here still runs in this pass; one that removes itself moves its successor
    // into its place, and that one waits for the next pass.
    for (size_t i = 0; i < gApp.mIdleHandlers.size(); ++i) gApp.mIdleHandlers[i]->OnIdle();
}

void Application_PC::PumpMessages() {
    // The window's messages are the main thread's; another thread's pump
    // (a worker waiting for a load) has none to take, and leaves the main
    // thread's pump depth alone.
    if (!Thread::IsMainThread() || gApp.mPumpDepth > 0) return;
    ++gApp.mPumpDepth;
    window::Message message;
    while (window::PeekMessage(&message)) {
        const bool keyDown =
            message.kind == window::eMessage_KeyDown || message.kind == window::eMessage_SysKeyDown;
        // Repeats of a held key are dropped ahead of the filters, so neither they nor the window
        // see more than the first press.
        if (keyDown && message.repeat) continue;
        bool consumed = false;
        for (size_t i = gApp.mFilters.size(); i-- > 0 && !consumed;)
            consumed = gApp.mFilters[i]->PreTranslateMessage(message);
        if (!consumed && message.kind != window::eMessage_Quit) Dispatch(message);
        // A filter can see the quit message but cannot stop it, since this test ignores
        // `consumed`. The break leaves later messages in the queue.
        if (message.kind == window::eMessage_Quit) {
            gApp.mbQuit = true;
            gApp.mExitCode = message.code;
            break;
        }
    }
    --gApp.mPumpDepth;
}

bool Application_PC::ShowCursor(bool show) {
    gApp.mbCursorShown = show;
    window::ShowCursor(show);
    return show;
}

void Application_PC::Shutdown() {
    if (gApp.mbShutDown) return;
    // On a restart both lists survive into the next game body, so whoever registered a filter or
    // handler must stay alive or remove it first.
    if (!GameEngine::IsRestartRequested()) {
        // Nothing registered for this game body outlives it.
        gApp.mFilters.clear();
        gApp.mIdleHandlers.clear();
    }
    // Makes the next Initialize verify access again; that call also clears mbShutDown, without
    // which a later Shutdown would return early.
    gApp.mbInitialized = false;
    gApp.mbShutDown = true;
}

bool Application_PC::IsQuit() { return gApp.mbQuit; }
void Application_PC::SetQuit() { gApp.mbQuit = true; }
void Application_PC::ClearQuit() { gApp.mbQuit = false; }
int32_t Application_PC::GetExitCode() { return gApp.mExitCode; }
bool Application_PC::IsInitialized() { return gApp.mbInitialized; }
bool Application_PC::IsShutDown() { return gApp.mbShutDown; }
bool Application_PC::IsCursorShown() { return gApp.mbCursorShown; }
void Application_PC::SetAppActive(bool active) { gApp.mbAppActive = active; }
bool Application_PC::IsAppActive() { return gApp.mbAppActive; }

void Application_PC::AddMessageFilter(MessageFilter* filter) {
    // The pointer is not owned, and duplicates are not checked: a filter added twice is asked
    // twice, and RemoveMessageFilter takes out both entries.
    if (filter) gApp.mFilters.push_back(filter);
}

void Application_PC::RemoveMessageFilter(MessageFilter* filter) {
    gApp.mFilters.erase(std::remove(gApp.mFilters.begin(), gApp.mFilters.end(), filter), gApp.mFilters.end());
}

void Application_PC::AddIdleHandler(IdleHandler* handler) {
    if (handler) gApp.mIdleHandlers.push_back(handler);
}

void Application_PC::RemoveIdleHandler(IdleHandler* handler) {
    gApp.mIdleHandlers.erase(std::remove(gApp.mIdleHandlers.begin(), gApp.mIdleHandlers.end(), handler),
                             gApp.mIdleHandlers.end());
}

