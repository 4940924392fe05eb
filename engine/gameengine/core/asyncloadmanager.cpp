// The asynchronous load manager's entry points, loading synchronously until
// the background loader exists.
#include "gameengine/core/asyncloadmanager.h"

#include "gameengine/core/handleobjectinfo.h"

AsyncLoadManager* AsyncLoadManager::Get() { return nullptr; }

bool AsyncLoadManager::LoadAsync(HandleObjectInfo* info, const AsyncLoadRequest& request) {
    if (!info || info->mObjectName.IsEmpty()) return false;
    if (info->IsLoaded()) {
        info->mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return true;
    }
    (void)request;
    info->EnsureIsLoaded();
    return info->IsLoaded();
}

bool AsyncLoadManager::QueueFromStream(MetaStream*, HandleObjectInfo* info) {
    if (!info || info->mObjectName.IsEmpty()) return false;
    info->EnsureIsLoaded();
    return info->IsLoaded();
}

void AsyncLoadManager::WaitForRequest(HandleObjectInfo* info) {
    // Nothing is ever pending while loads are synchronous.
    if (info) info->mpAsyncRequest = nullptr;
}
