// Dropping a cached resource for cloud sync, and the sync's transfer progress.
#include "gameengine/render/engine/resourceunload.h"

#include <cmath>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Points at a byte that somebody else owns, so that byte has to outlive its registration or be
// replaced through SetCancelFlag first.
std::atomic<const std::atomic<uint8_t>*> gCancelFlag{nullptr};

}  // namespace

void UnloadResourceIfPossible(String&& name) {
    {
        HandleBase handle;
        // A name the cache does not hold leaves the handle empty, which the first test below
        // catches before the object is asked anything.
        ObjCacheMgr::FindCachedObject(handle, ResourceAddress(name));
        if (!(handle == HandleBase::kEmptyHandle) && handle.IsLoaded() && handle.CanUnload())
            ObjCacheMgr::UnloadObject(handle.GetObjectInfo());
    }
    name.clear();
}

void SyncFs::SetCancelFlag(const std::atomic<uint8_t>* flag) { gCancelFlag.store(flag, std::memory_order_release); }

bool SyncFs::IsCancelRequested() {
    // The acquire pairs with the release in SetCancelFlag, so whatever was written before
    // registering is visible here. The byte itself guards no other data, hence the relaxed read.
    const std::atomic<uint8_t>* flag = gCancelFlag.load(std::memory_order_acquire);
    return flag && flag->load(std::memory_order_relaxed) != 0;
}

bool SyncFs::OnTransferProgress(TransferProgress* progress, uint64_t received, uint64_t expected) {
    // With nothing to report, or nobody to report to, a cancel request still gets through.
    if (!progress || expected == 0 || progress->mCallbackName.empty()) return IsCancelRequested();
    // The bytes still to come of this request are taken off the end of its
    // file, so the request's completion reaches the file's end.
    const uint64_t remaining = expected - received;
    // For example, with 1000 bytes before, a file of 500 and 200 of 300 expected bytes received,
    // 100 remain and 1400 are done. Of a total of 2000 that is 0.7.
    const uint64_t done = progress->mBytesBefore + progress->mFileSize - remaining;
    float ratio = float(double(done) / double(progress->mTotalBytes));
    // A total of 0 makes the division give NaN, reported as 0, or infinity, which the next line
    // turns into 1.
    if (std::isnan(ratio) || ratio < 0.0f) ratio = 0.0f;
    if (ratio >= 1.0f) ratio = 1.0f;
    const int32_t doneLow = int32_t(uint32_t(done));
    const int32_t totalLow = int32_t(uint32_t(progress->mTotalBytes));

    auto* call = new LuaCallback(progress->mCallbackName);
    call->AddArgument(&ratio, GetMetaClassDescription<float>());
    call->AddArgument(&doneLow, GetMetaClassDescription<int32_t>());
    call->AddArgument(&totalLow, GetMetaClassDescription<int32_t>());
    // The call is only queued here; the transfer does not wait for the script function to run.
    ScriptManager::QueueCall(call);
    return IsCancelRequested();
}
