// Save bundles: libFuzzer target loading one input as a save game. The
// bytes are the bundle file in a user folder; the load is requested and the
// frame's save-and-load step carries it out (the bundle, its "default.save"
// record, the runtime sets it names read back). Built and run by
// scripts/fuzz.sh; the seeds in tests/data/save/fuzz are made by the save
// seed test.
//
// Whatever the bytes, the step ends, the boot script it hands the script
// runtime is a plain name, and every placement it keeps came from the
// record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/save/savegame.h"
#include "gameengine/save/savegamemanager.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/file.h"

namespace {

const char* const kFile = "fuzz.bundle";

// The user folder the input is written into.
std::string& Folder() {
    static std::string folder;
    return folder;
}

bool Ready() {
    static const bool ready = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::RegisterEngineTypes();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        if (!JobCallbackQueues::Initialize()) __builtin_trap();
        GetMetaClassDescription<SaveGame>();
        GetMetaClassDescription<LocationInfo>();
        std::string pattern = os::GetTempFolder() + "/qvfuzz-save-XXXXXX";
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        Folder() = pattern + "/";
        static Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol(SaveGameManager::kUserLocation), String(Folder().c_str()), false);
        if (!user) __builtin_trap();
        ResourceGetRootLocation()->AddChild(Symbol("user"), 5, user.get());
        std::atexit([] {
            std::remove((Folder() + kFile).c_str());
            ::rmdir(Folder().c_str());
        });
        return true;
    }();
    return ready;
}

bool IsPlainName(const String& name) {
    if (name.find("..") != String::npos) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    {
        std::ofstream out(Folder() + kFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ResourceDirectory::RefreshAll();
    if (!ObjCacheMgr::Initialize()) __builtin_trap();
    SaveGameManager::Initialize();
    {
        Handle<ResourceBundle> bundle(ResourceAddress(Symbol(kFile)),
                                      GetMetaClassDescription<ResourceBundle>());
        SaveGameManager::LoadGame(bundle);
    }
    const bool carried = SaveGameManager::Update();
    if (SaveGameManager::HasPendingRequest()) __builtin_trap();
    const String boot = ScriptManager::GetBootScript();
    if (carried == boot.empty()) __builtin_trap();
    if (!IsPlainName(boot)) __builtin_trap();
    const SaveGame* record = SaveGameManager::GetLoadedSave().GetObject();
    const int32_t pending = SaveGameManager::GetPendingPlacements().GetSize();
    if (pending > 0 && (!record || pending > record->mAgentInfo.GetSize())) __builtin_trap();
    ScriptManager::SetBootScript(String(), false);
    ResourceBundle::WaitForAllPendingJobs();
    SaveGameManager::Shutdown();
    ObjCacheMgr::Shutdown();
    return 0;
}
