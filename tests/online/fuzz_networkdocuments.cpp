// The document list's split of an answer over any bytes: the first line is
// the item key, the rest the body. Documents land as "IN_" files in a
// "<Temp>/" folder of the run's own; a name that is not plain never does.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/file.h"

namespace {

struct DocumentFuzzRig {
    DocumentFuzzRig() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        path = os::GetTempFolder() + "/qvdocfuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Temp>/"),
                                                                     String((path + "/").c_str()), false);
    }
    ~DocumentFuzzRig() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
    Ptr<ResourceConcreteLocation> location;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DocumentFuzzRig rig;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string key = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string body = newline == std::string::npos ? input : input.substr(newline + 1);
    NetworkDocumentList list;
    const String error = list.ParseResponse(String(body.data(), body.size()), String(key.data(), key.size()));
    for (const auto& [name, document] : list.GetDocuments()) {
        if (!IsPlainCloudName(name)) __builtin_trap();
        String text;
        list.ReadDocumentText(name, text);
    }
    (void)error;
    // Every "IN_" file is the run's own: start each input on an empty folder.
    for (const auto& [name, document] : list.GetDocuments())
        rig.location->DeleteResource(Symbol(String("IN_") + name));
    return 0;
}
