// FuzzFolder: what the online fuzz targets that write resources set up once:
// the allocators, the main thread, the location root, and a folder of the
// run's own under the temporary folder with a directory location over it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/file.h"

struct FuzzFolder {
    // The folder is "<temp>/<prefix>-<pid>", the location's name `locationName`.
    FuzzFolder(const char* prefix, const char* locationName) {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        path = os::GetTempFolder() + "/" + prefix + "-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol(locationName),
                                                                     String((path + "/").c_str()), false);
    }
    std::string File(const char* name) const { return path + "/" + name; }

    std::string path;
    Ptr<ResourceConcreteLocation> location;
};
