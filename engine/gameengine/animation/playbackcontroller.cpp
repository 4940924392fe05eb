// PlaybackController: the global list, the end callbacks and the sweep of
// unreferenced controllers.
#include "gameengine/animation/playbackcontroller.h"

namespace {

// Oldest first.
LinkedList<PlaybackController, 0> gControllers;

}  // namespace

QV_DEFINE_CLASS_POOL(PlaybackController, "PlaybackController")

PlaybackController::PlaybackController() { gControllers.AddTail(this); }

PlaybackController::~PlaybackController() {
    gControllers.Remove(this);
    mEndCallbacks.Clear();
}

void PlaybackController::CallEndCallbacks() { mEndCallbacks.Call(this, nullptr); }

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
