// WaitableController: a playback controller as script threads wait on it:
// counted, named, and calling a thread back when it ends. The animation area's
// PlaybackController implements it, so script never includes that area.
#pragma once

#include "gameengine/core/text/symbol.h"

class ScriptThread;

// The count never deletes: the controllers' owner sweeps those left at 0
// (ScriptHooks::DeleteUnreferencedControllers).
class WaitableController {
public:
    WaitableController() = default;
    WaitableController(const WaitableController&) = delete;
    WaitableController& operator=(const WaitableController&) = delete;

    // Adds the thread's ScriptThread::OnControllerComplete delegate to the
    // callbacks the controller calls when it reaches its end or is killed.
    virtual void AddEndCallback(ScriptThread* thread) = 0;
    // Removes that delegate; nothing when the thread has none there. Safe
    // from inside the thread's own callback.
    virtual void RemoveEndCallback(ScriptThread* thread) = 0;
    virtual void ModifyRefCount(int delta) = 0;
    virtual Symbol GetName() const = 0;

protected:
    ~WaitableController() = default;
};

inline void PtrModifyRefCount(WaitableController* controller, int delta) {
    controller->ModifyRefCount(delta);
}
