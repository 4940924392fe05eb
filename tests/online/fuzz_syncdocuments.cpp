// Sync documents over any text: answers of a Sync session (with a request
// id) and ".mft" manifests read as a Commit. A refused document leaves the
// location as it was; an accepted one names only plain files.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

struct SyncFuzzRig {
    SyncFuzzRig() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SyncFuzzRig rig;
    const String text(reinterpret_cast<const char*>(data), size);
    for (int32_t kind : {eCloudSession_Sync, eCloudSession_Commit}) {
        CloudLocation location;
        location.mName = "slots";
        location.mSessionKind = kind;
        location.mRequestId = kind == eCloudSession_Sync ? 1 : 0;
        location.mFiles["kept.bin"].mName = "kept.bin";
        const bool accepted = kind == eCloudSession_Sync
                                  ? NetworkCloudSync::ParseSyncResponse(location, text)
                                  : NetworkCloudSync::ParseDocument(location, text, true);
        if (!accepted && (location.mFiles.size() != 1 || location.mFlags != 0 || location.mType != 0))
            __builtin_trap();
        for (const auto& [name, file] : location.mFiles)
            if (!IsPlainCloudName(name) ||
                (!IsCloudHashText(file.mServerHash) && file.mServerHash != "unknown"))
                __builtin_trap();
        location.WriteFileList();
    }
    return 0;
}
