// ResourceDirectory_CloudSync: a read-only view of a cloud location's files.
#include "gameengine/online/cloud/resourcedirectorycloudsync.h"

#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/http/httpclient.h"

namespace {

// Either action hides the file: mSyncAction can still say Delete after a Commit answer has given
// mAction another value. DeleteOnServer does not hide it.
bool IsVisible(const NetworkCloudSyncFileManager::CloudFileInfo& file) {
    return file.mAction != eCloudAction_Delete && file.mSyncAction != eCloudAction_Delete;
}

}  // namespace

// The path is the underlying path plus the manifest's name: "<User>/" and location "saves" give
// "<User>/saves.mft/". Only the location's name is handed over; the record itself is looked up on
// first use.
Ptr<ResourceDirectory_CloudSync> ResourceDirectory_CloudSync::Create(const Ptr<ResourceDirectory>& underlying,
                                                                     const CloudLocation& location) {
    const String base = underlying ? underlying->GetPath() : String();
    Ptr<ResourceDirectory_CloudSync> directory(
        new ResourceDirectory_CloudSync(underlying, base + location.mName + ".mft/", location.mName));
    ResourceDirectory::Register(directory.get());
    return directory;
}

ResourceDirectory_CloudSync::~ResourceDirectory_CloudSync() = default;

// The record is cached only once its files have been refreshed, so a failed lookup or refresh is
// tried again on the next call. After a success the files are not refreshed again from here, and
// the cached record must outlive its use by this directory.
CloudLocation* ResourceDirectory_CloudSync::ResolveCloudLocation() {
    if (mpLocation) return mpLocation;
    CloudLocation* location = NetworkCloudSync::FindLocation(mLocationName);
    if (location && NetworkCloudSync::RefreshLocationFiles(*location, true)) mpLocation = location;
    return mpLocation;
}

void ResourceDirectory_CloudSync::Disable() {
    // Taken out of the registry before the path changes, while the directory still has the path it
    // had until now.
    ResourceDirectory::Unregister(this);
    Repoint(kDisabledPath);
    // The cached location stays as it was: a disabled directory never
    // looks at it again (every listing stops at the missing directory).
    mpUnderlying.Clear();
}

// Adds to the set without clearing it. False means the view cannot be listed, because it is
// disabled or its location cannot be resolved; an empty location still returns true.
bool ResourceDirectory_CloudSync::GetResourceNames(Set<String>& names, const String* filter) {
    if (!mpUnderlying) return false;
    CloudLocation* location = ResolveCloudLocation();
    if (!location) return false;
    for (const auto& [name, file] : location->mFiles)
        if (IsVisible(file) && (!filter || filter->WildcardMatch(name)) && !IsPartial(name)) names.insert(name);
    return true;
}

// The one test behind HasResource, and through it behind info, name and stream requests. The
// underlying directory turns the symbol into a file name, which must then be listed in the
// location, visible and not partial; empty text means not shown.
String ResourceDirectory_CloudSync::VisibleName(Symbol name) {
    if (!mpUnderlying) return String();
    CloudLocation* location = ResolveCloudLocation();
    if (!location) return String();
    const String fileName = mpUnderlying->GetResourceName(name);
    if (fileName.empty()) return String();
    auto it = location->mFiles.find(fileName);
    return it != location->mFiles.end() && IsVisible(it->second) && !IsPartial(fileName) ? fileName : String();
}

// A download cut or killed before its end stays beside its marker; the view
// never shows it.
bool ResourceDirectory_CloudSync::IsPartial(const String& fileName) {
    // The marker is looked for in the underlying directory on each call, so a file appears as soon
    // as its marker is gone.
    return mpUnderlying && mpUnderlying->HasResource(Symbol(HttpPartialMarkerName(fileName)));
}

bool ResourceDirectory_CloudSync::HasResource(Symbol name) { return !VisibleName(name).empty(); }

bool ResourceDirectory_CloudSync::GetResourceInfo(Symbol name, ResourceInfo& info) {
    // HasResource is true only with an underlying directory, so it must be asked before
    // mpUnderlying is used.
    return HasResource(name) && mpUnderlying->GetResourceInfo(name, info);
}

String ResourceDirectory_CloudSync::GetResourceName(Symbol name) {
    return HasResource(name) ? mpUnderlying->GetResourceName(name) : String();
}

Ptr<DataStream> ResourceDirectory_CloudSync::OpenStream(Symbol name, int32_t mode, int32_t flags) {
    // Only mode 1 with flags 0, the pair manifests are opened with, is let through; any other
    // request gets a null stream, as does a hidden or partial file.
    if (mode != 1 || flags != 0 || !HasResource(name)) return Ptr<DataStream>();
    return mpUnderlying->OpenStream(name, mode, flags);
}
