// The application shell's calls into the resource framer. The framer is not
// built yet: the folders are held here, and an assembly mounts each one (and
// every archive directly in it) on the root, once per folder.
#include "gameengine/app/resourceframerlink.h"

#include <algorithm>
#include <vector>

#include "gameengine/app/applog.h"
#include "gameengine/core/string.h"
#include "gameengine/meta/set.h"
#include "gameengine/resource/resourcedirectory.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/resource/resourcelocationqvarchive.h"

namespace {

std::vector<Ptr<ResourceDirectory>> gDirectories;
std::vector<ResourceDirectory*> gMounted;  // folders mounted by an earlier assembly
int32_t gMountCounter = 0;

// The framer's cache mode of an archive, from its lower-cased name.
int32_t CacheModeOf(String name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (name.find("_mem") != String::npos) return eArchiveCache_Memory;
    if (name.find("_sync") != String::npos) return eArchiveCache_DiskSynchronous;
    if (name.find("_disc") == String::npos) return eArchiveCache_DiskBackground;
    return eArchiveCache_None;
}

void MountFolder(const Ptr<ResourceDirectory>& directory) {
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    if (!root) return;
    const String number(int(gMountCounter++));
    Ptr<ResourceConcreteLocation> folder =
        ResourceConcreteLocation_Directory::Create(Symbol("<GameDataMountPoint" + number + ">/"), directory);
    if (!folder) return;
    root->AddChild(folder->GetName(), 0, folder.get());
    Set<String> names;
    const String pattern("*.qvarch2");
    directory->GetResourceNames(names, &pattern);
    for (const String& name : names) {
        Ptr<DataStream> file = folder->OpenStream(Symbol(name), kResourceStreamRead, 0);
        if (!file) {
            AppLog("cannot open the archive %s%s", directory->GetPath().c_str(), name.c_str());
            continue;
        }
        Ptr<ResourceConcreteLocation> archive = ResourceLocation_QVArchive::Create(
            Symbol("<GameDataMountPoint" + number + ">/" + name + "/"), file, CacheModeOf(name),
            ResourceAddress());
        if (archive) root->AddChild(archive->GetName(), 0, archive.get());
    }
}

}  // namespace

namespace ResourceFramerLink {

void Initialize() {}

void AddDirectory(const Ptr<ResourceDirectory>& directory) {
    if (!directory) return;
    if (std::find(gDirectories.begin(), gDirectories.end(), directory) == gDirectories.end())
        gDirectories.push_back(directory);
}

bool AssembleResources(bool keepDirectories, bool) {
    for (const Ptr<ResourceDirectory>& directory : gDirectories) {
        if (std::find(gMounted.begin(), gMounted.end(), directory.get()) != gMounted.end()) continue;
        gMounted.push_back(directory.get());
        MountFolder(directory);
    }
    if (!keepDirectories) gDirectories.clear();
    return true;
}

void Shutdown() {
    gDirectories.clear();
    gMounted.clear();
    gMountCounter = 0;
}

int32_t GetDirectoryCount() { return int32_t(gDirectories.size()); }

}  // namespace ResourceFramerLink
