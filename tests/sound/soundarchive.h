// A folder packed by qvarch-pack into a qvarch2 archive in another folder,
// and the archive mounted under the resource root.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "stream/resourcetest.h"

namespace soundtest {

// `packs` holds the archive file; `archive` the mounted archive.
inline void PackAndMount(const std::string& folder, restest::TempFolder& packs,
                         Ptr<ResourceConcreteLocation>& packsLocation,
                         Ptr<ResourceConcreteLocation>& archive) {
    const std::string path = packs.File("Sound.qvarch2");
    const std::string command =
        std::string("'") + QV_QVARCH_PACK + "' '" + folder + "' '" + path + "' > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    packsLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), packs.Folder(), false);
    Ptr<DataStream> file = packsLocation->OpenStream(Symbol("Sound.qvarch2"), kResourceStreamRead, 0);
    ASSERT_TRUE(file);
    archive = ResourceLocation_QVArchive::Create(Symbol("<Sound>/"), file, 0, ResourceAddress());
    ASSERT_TRUE(archive);
    ResourceGetRootLocation()->AddChild(Symbol("sound"), 0, archive.get());
}

}  // namespace soundtest
