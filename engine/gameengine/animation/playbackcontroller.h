// PlaybackController: the clock of everything that plays. So far the part
// the script runtime waits on: the use count, the name, the global list and
// the end callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/linkedlist.h"
#include "gameengine/core/objectpool.h"
#include "gameengine/core/symbol.h"
#include "gameengine/meta/callbacklist.h"
#include "gameengine/meta/metatype.h"
#include "gameengine/script/waitablecontroller.h"

class PlaybackController;

// Counts only: a controller whose count is 0 is deleted by the next
// DeleteUnreferenced.
void PtrModifyRefCount(PlaybackController* controller, int delta);

// Created and used on the main thread only.
class PlaybackController : public ListNode<PlaybackController, 0>, public WaitableController {
public:
    QV_POOLED_ALLOCATION();

    // Installs what the script runtime asks of controllers through its hooks
    // (the sweep of unreferenced ones, the controllers' type). Called before
    // any script runs.
    static void InstallScriptHooks();

    // Appended at the tail of the global list.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Unlinks from the global list and deletes the callbacks; a script
    // object made for the controller is let go to the collector.
    virtual ~PlaybackController();

    Symbol GetName() const final { return mName; }
    void SetName(Symbol name) { mName = name; }

    // Delegates taking the controller, called when it reaches its end or is
    // killed; a delegate may remove itself while the list is being called.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }
    void CallEndCallbacks();
    void AddEndCallback(ScriptThread* thread) final;
    void RemoveEndCallback(ScriptThread* thread) final;

    void ModifyRefCount(int delta) final { mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Deletes every controller of the global list whose count is 0, walking
    // again while a walk deleted one.
    static void DeleteUnreferenced();
    static int32_t GetLiveCount();

    // A script object holds the controller (its script-lock operation).
    bool IsScriptLocked() const { return mbScriptLocked; }
    static int32_t MetaOperation_ScriptLock(void* object, MetaClassDescription* type,
                                            MetaMemberDescription* member, void* user);
    static int32_t MetaOperation_ScriptUnlock(void* object, MetaClassDescription* type,
                                              MetaMemberDescription* member, void* user);

private:
    Symbol mName;
    bool mbScriptLocked = false;
    std::atomic<int32_t> mRefCount{0};
    CallbackList mEndCallbacks;
};

inline void PtrModifyRefCount(PlaybackController* controller, int delta) {
    controller->ModifyRefCount(delta);
}

// Described without type functions: scripts see controllers only through
// their script objects.
QV_META_TYPE_NAME(PlaybackController, "class PlaybackController");
template <>
struct MetaType<PlaybackController> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
