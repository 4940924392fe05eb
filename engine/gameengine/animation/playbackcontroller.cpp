// PlaybackController: the global list, the end callbacks, the sweep of
// unreferenced controllers and what script threads' waits ask of them.
#include "gameengine/animation/playbackcontroller.h"

#include "gameengine/meta/delegate.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/script/scripthooks.h"
#include "gameengine/script/scriptmanager.h"
#include "gameengine/script/scriptobject.h"
#include "gameengine/script/scriptthread.h"

namespace {

// Oldest first.
LinkedList<PlaybackController, 0> gControllers;

}  // namespace

QV_DEFINE_CLASS_POOL(PlaybackController, "PlaybackController")

void MetaType<PlaybackController>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ScriptLock, &PlaybackController::MetaOperation_ScriptLock},
        {MetaOperation_ScriptUnlock, &PlaybackController::MetaOperation_ScriptUnlock},
    };
    d->InstallOperations(sOperations);
}

void PlaybackController::InstallScriptHooks() {
    ScriptHooks::SetControllerSweep(&DeleteUnreferenced);
    ScriptHooks::RegisterType(ScriptHooks::eType_PlaybackController,
                              GetMetaClassDescription<PlaybackController>());
}

// The count starts at 0, so a new controller that nobody references yet is deleted by the next
// sweep.
PlaybackController::PlaybackController() { gControllers.AddTail(this); }

PlaybackController::~PlaybackController() {
    gControllers.Remove(this);
    // The flag spares controllers without a script lock the lookup of their script object.
    if (mbScriptLocked) {
        // Scripts may still hold the table: the collector decides when it goes.
        if (Ptr<ScriptObject> mirror = ScriptManager::FindScriptObject(this)) {
            mirror->Lock(ScriptManager::GetState(), false);
            mirror->UpdatePropsMirror(nullptr, nullptr);
        }
        mbScriptLocked = false;
    }
    // The callbacks are dropped without being called, so deleting a controller does not report an
    // end to waiting threads.
    mEndCallbacks.Clear();
}

int32_t PlaybackController::MetaOperation_ScriptLock(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void*) {
    // Only the flag changes, not the reference count: a script lock alone does not keep the
    // controller from the sweep.
    static_cast<PlaybackController*>(object)->mbScriptLocked = true;
    return 1;
}

int32_t PlaybackController::MetaOperation_ScriptUnlock(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->mbScriptLocked = false;
    return 1;
}

void PlaybackController::CallEndCallbacks() { mEndCallbacks.Call(this, nullptr); }

void PlaybackController::AddEndCallback(ScriptThread* thread) {
    // RemoveEndCallback looks for this same pair of thread and method, so the two must change
    // together.
    mEndCallbacks.Add(MakeMethodDelegate(thread, &ScriptThread::OnControllerComplete));
}

void PlaybackController::RemoveEndCallback(ScriptThread* thread) {
    mEndCallbacks.RemoveMethod(thread, &ScriptThread::OnControllerComplete);
}

// Repeats full passes because a destructor may release the last reference on a controller the pass
// has already gone by. Say A stands before B, A has count 1 and B has 0: the first pass skips A
// and deletes B; if that drops A to 0, the second pass deletes A, and the third finds nothing and
// ends the loop.
void PlaybackController::DeleteUnreferenced() {
    bool deleted = true;
    while (deleted) {
        deleted = false;
        PlaybackController* controller = gControllers.GetHead();
        while (controller) {
            // Fetched before the delete, since the link is stored in the controller itself.
            PlaybackController* next = LinkedList<PlaybackController, 0>::Next(controller);
            if (controller->GetRefCount() == 0) {
                delete controller;
                deleted = true;
            }
            controller = next;
        }
    }
}

// Includes controllers whose count is already 0 but which no sweep has deleted yet.
int32_t PlaybackController::GetLiveCount() { return gControllers.GetCount(); }
