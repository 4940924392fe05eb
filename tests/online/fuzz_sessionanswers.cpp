// Session answers over any bytes: the item key (the first byte gives its
// length) and the body go through the cloud manager's evaluation into a
// location, with and without auto continue. Whatever is accepted names only
// plain files; nothing is sent (no account token) and no transfer runs.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

struct SessionFuzzRig {
    SessionFuzzRig() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        char pattern[] = "/tmp/qvsessionfuzzXXXXXX";
        const char* folder = mkdtemp(pattern);
        if (!folder) std::abort();
        base = folder;
        std::filesystem::create_directories(base + "/user");
        std::filesystem::create_directories(base + "/temp");
        user = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"),
                                                                 String((base + "/user/").c_str()), true);
        temp = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Temp>/"),
                                                                 String((base + "/temp/").c_str()), true);
        NetworkCloudSync::Initialize();
        // No transfer is started from here.
        NetworkCloudSyncFileManager::Destroy();
    }
    ~SessionFuzzRig() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    std::string base;
    Ptr<ResourceConcreteLocation> user;
    Ptr<ResourceConcreteLocation> temp;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SessionFuzzRig rig;
    if (size == 0) return 0;
    const size_t keyLength = std::min<size_t>(data[0] % 8, size - 1);
    const String key(reinterpret_cast<const char*>(data) + 1, keyLength);
    const String body(reinterpret_cast<const char*>(data) + 1 + keyLength, size - 1 - keyLength);
    NetworkCloudSync* cloud = NetworkCloudSync::Get();
    for (bool autoContinue : {false, true}) {
        cloud->EraseLocation("slots");
        cloud->ConfigureLocation("slots", eCloudType_UserDataSync, Set<String>(), String());
        CloudLocation* location = cloud->FindLocationRecord("slots");
        if (!location) __builtin_trap();
        location->mSessionKind = autoContinue ? eCloudSession_Sync : eCloudSession_Commit;
        location->mRequestId = 1;
        cloud->EvaluateSessionResponse("slots", autoContinue, String(), 200, key, body);
        for (const auto& [name, file] : location->mFiles)
            if (!IsPlainCloudName(name)) __builtin_trap();
    }
    // Nothing of one input outlives it, so the leak check sees each input's
    // own allocations.
    cloud->EraseLocation("slots");
    return 0;
}
