// PlaybackController: the global list, the end callbacks, the sweep of
// unreferenced controllers and what script threads' waits ask of them.
#include "gameengine/animation/playbackcontroller.h"

#include "gameengine/meta/delegate.h"
#include "gameengine/script/scripthooks.h"
#include "gameengine/script/scriptthread.h"

namespace {

// Oldest first.
LinkedList<PlaybackController, 0> gControllers;

}  // namespace

QV_DEFINE_CLASS_POOL(PlaybackController, "PlaybackController")

void PlaybackController::InstallScriptHooks() { ScriptHooks::SetControllerSweep(&DeleteUnreferenced); }

PlaybackController::PlaybackController() { gControllers.AddTail(this); }

PlaybackController::~PlaybackController() {
    gControllers.Remove(this);
    mEndCallbacks.Clear();
}

void PlaybackController::CallEndCallbacks() { mEndCallbacks.Call(this, nullptr); }

void PlaybackController::AddEndCallback(ScriptThread* thread) {
    mEndCallbacks.Add(MakeMethodDelegate(thread, &ScriptThread::OnControllerComplete));
}

void PlaybackController::RemoveEndCallback(ScriptThread* thread) {
    mEndCallbacks.RemoveMethod(thread, &ScriptThread::OnControllerComplete);
}

void PlaybackController::DeleteUnreferenced() {
    bool deleted = true;
    while (deleted) {
        deleted = false;
        PlaybackController* controller = gControllers.GetHead();
        while (controller) {
            PlaybackController* next = LinkedList<PlaybackController, 0>::Next(controller);
            if (controller->GetRefCount() == 0) {
                delete controller;
                deleted = true;
            }
            controller = next;
        }
    }
}

int32_t PlaybackController::GetLiveCount() { return gControllers.GetCount(); }
