// The credential cache read over any bytes. The first byte picks the path:
// odd, the rest is taken as a cache file as it lies on disk (so every
// tampered, cut or foreign blob must be refused); even, the rest is sealed
// under the run's own key first, so the property-set reader sees it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/services/networkapi.h"
#include "platform/os/file.h"
#include "platform/os/protectedstorage.h"

namespace {

struct CacheFuzzRig {
    CacheFuzzRig() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        path = os::GetTempFolder() + "/qvcachefuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~CacheFuzzRig() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CacheFuzzRig rig;
    if (size == 0) return 0;
    const bool asOnDisk = (data[0] & 1) != 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string blob = input;
    if (!asOnDisk && !os::ProtectData(input.data(), input.size(), &blob)) __builtin_trap();
    PropertySet set;
    const bool read = NetworkAPI::ReadCacheBytes(blob.data(), blob.size(), set);
    // Nothing but the run's own sealing opens.
    if (asOnDisk && read) __builtin_trap();
    set.GetNumKeys(true);
    PropertySet::FlushPendingCallbacks();
    return 0;
}
