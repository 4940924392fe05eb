// ResourceDirectory_Linux: the directory of one folder of the file system,
// answering name queries from a listing of the folder's files.
#include "gameengine/resource/tree/resourcedirectorylinux.h"

#include <cstring>

#include "gameengine/core/text/stringutil.h"
#include "gameengine/stream/datastreamfile.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/file.h"

namespace {

// Presents one folder as a directory of resources looked up without letter case. BuildListing
// fills a map from a file's symbol to its spelling on disk; Select answers from that map and
// remembers the last name asked along with its full path. Operations on an existing resource call
// Select first and then work on mFullPath, which belongs to a name only after Select returned true
// for it. Select and ClearSelection take no lock themselves, so their callers must hold mLock.
bool Matches(const String* filter, const char* name) {
    return !filter || MatchWildcard(filter->c_str(), name);
}

}  // namespace

Ptr<ResourceDirectory> ResourceDirectory_Linux::Create(const String& path, bool createFolders) {
    String folder = path;
    folder.ReplaceBackslashes();
    // Paths are built by plain concatenation, so the folder must end in a slash: "data\levels"
    // becomes "data/levels/". An empty path becomes "/", and the empty test must come first
    // because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder.size() > os::MaxPathLength()) {
        ResourceLog("folder path of %zu bytes is too long: %.64s...", folder.size(), folder.c_str());
        return Ptr<ResourceDirectory>();
    }
    if (createFolders && folder.size() > 1) os::CreateFolders(folder.c_str());
    return Ptr<ResourceDirectory>(new ResourceDirectory_Linux(folder));
}

ResourceDirectory_Linux::ResourceDirectory_Linux(const String& path)
    : ResourceDirectory(path), mFullPath(path) {
    BuildListing();
}

ResourceDirectory_Linux::~ResourceDirectory_Linux() = default;

// The first reason that fits is the one logged. Only the exact names "." and ".." are refused as
// folders; "..." passes. The NUL test goes by size(), since a C string function would stop at the
// NUL.
bool ResourceDirectory_Linux::IsAcceptableName(const String& folder, const String& name) {
    const char* why = nullptr;
    if (name.empty())
        why = "it is empty";
    else if (std::memchr(name.data(), '\0', name.size()))
        why = "it holds a NUL";
    else if (name.find_first_of("/\\") != String::npos)
        why = "it holds a path separator";
    else if (name == "." || name == "..")
        why = "it names a folder";
    else if (name.size() > os::kMaxFileName)
        why = "it is longer than a file name may be";
    else if (folder.size() + name.size() > os::MaxPathLength())
        why = "the path would be too long";
    if (!why) return true;
    ResourceLog("refused the name \"%.64s\" in %s: %s", name.c_str(), folder.c_str(), why);
    return false;
}

void ResourceDirectory_Linux::BuildListing() {
    // Refresh calls this with mLock already held, so the lock has to stay recursive.
    os::ScopedLock lock(mLock);
    mListing.clear();
    os::ListFolder(
        GetPath().c_str(),
        [](const os::FolderEntry& entry, void* user) {
            if (entry.isDirectory) return;
            auto& listing = *static_cast<decltype(mListing)*>(user);
            const String name(entry.name);
            auto [it, added] = listing.emplace(Symbol(name), name);
            // Names that differ only in case share a symbol: the smallest
            // spelling wins, whatever order the folder lists them in.
            if (!added && name < it->second) it->second = name;
        },
        &mListing);
}

void ResourceDirectory_Linux::ClearSelection() {
    mSelectedName = Symbol();
    mFullPath = GetPath();
    mbSelectedFound = false;
}

// A repeated name is answered from memory without a map lookup. On a miss mFullPath keeps its
// former value, so it must not be used after a false result.
bool ResourceDirectory_Linux::Select(Symbol name) {
    if (name == mSelectedName) return mbSelectedFound;
    mSelectedName = name;
    mbSelectedFound = false;
    auto it = mListing.find(name);
    if (it != mListing.end()) {
        mbSelectedFound = true;
        mFullPath = GetPath() + it->second;
    }
    return mbSelectedFound;
}

void ResourceDirectory_Linux::Refresh() {
    os::ScopedLock lock(mLock);
    // Forgotten together with the old listing, or Select would go on answering for a file that has
    // since vanished from the folder.
    ClearSelection();
    BuildListing();
}

bool ResourceDirectory_Linux::GetResourceNames(Set<String>& names, const String* filter) {
    os::ScopedLock lock(mLock);
    for (const auto& [symbol, name] : mListing)
        if (Matches(filter, name.c_str())) names.insert(name);
    return true;
}

// Reads the folder anew instead of using mListing, which holds files only. The filter sees the
// bare name: under "data/" the entry "maps" is matched as "maps" and added as "data/maps/".
bool ResourceDirectory_Linux::GetSubdirectoryNames(Set<String>& paths, const String* filter) {
    os::ScopedLock lock(mLock);
    struct Visit {
        Set<String>* paths;
        const String* filter;
        const String* folder;
    } visit{&paths, filter, &GetPath()};
    return os::ListFolder(
        GetPath().c_str(),
        [](const os::FolderEntry& entry, void* user) {
            const auto& v = *static_cast<Visit*>(user);
            if (!entry.isDirectory || entry.isHidden || !Matches(v.filter, entry.name)) return;
            v.paths->insert(*v.folder + entry.name + "/");
        },
        &visit);
}

bool ResourceDirectory_Linux::HasResource(Symbol name) {
    os::ScopedLock lock(mLock);
    return Select(name);
}

// Gives 0 when the resource is not there, 1 when it can only be read and 3 when it can be written
// too; SetResourceAccess tests the same bit 2.
int32_t ResourceDirectory_Linux::GetResourceAccess(Symbol name) {
    os::ScopedLock lock(mLock);
    if (!Select(name)) return 0;
    // A name listed by a stream opened to create it, which was dropped
    // before it was committed, has no file: it is not there to access.
    if (!os::PathExists(mFullPath.c_str())) return 0;
    os::FileAttributes attributes;
    // Attributes that cannot be read count as read-only.
    if (!os::GetFileAttributes(mFullPath.c_str(), &attributes) || attributes.isReadOnly) return 1;
    return 3;
}

bool ResourceDirectory_Linux::SetResourceAccess(Symbol name, int32_t bits) {
    os::ScopedLock lock(mLock);
    if (!Select(name)) return false;
    os::FileAttributes attributes;
    const bool readOnly = !os::GetFileAttributes(mFullPath.c_str(), &attributes) || attributes.isReadOnly;
    // Only bit 2 counts: 3 asks for a writable file, 1 or 0 for a read-only one. Unreadable
    // attributes count as read-only here as well.
    const bool wantReadOnly = (bits & 2) == 0;
    if (readOnly == wantReadOnly) return true;
    return os::SetFileReadOnly(mFullPath.c_str(), wantReadOnly);
}

bool ResourceDirectory_Linux::GetResourceInfo(Symbol name, ResourceInfo& info) {
    os::ScopedLock lock(mLock);
    if (!Select(name)) return false;
    os::FileAttributes attributes;
    if (!os::GetFileAttributes(mFullPath.c_str(), &attributes)) return false;
    info.mSize = attributes.size;
    info.mCreated = DateStamp(time_t(attributes.createdNs / 1000000000));
    info.mModified = DateStamp(time_t(attributes.modifiedNs / 1000000000));
    return true;
}

String ResourceDirectory_Linux::GetResourceName(Symbol name) {
    os::ScopedLock lock(mLock);
    if (!Select(name)) return String();
    return mFullPath.substr(GetPath().size());
}

bool ResourceDirectory_Linux::DeleteResource(Symbol name) {
    os::ScopedLock lock(mLock);
    if (!Select(name)) return false;
    os::FileAttributes attributes;
    if (os::GetFileAttributes(mFullPath.c_str(), &attributes) && attributes.isReadOnly)
        os::SetFileReadOnly(mFullPath.c_str(), false);
    // A name listed by a stream opened to create it, which was dropped
    // before it was committed, has no file: deleting it takes the name out.
    if (!os::DeleteFile(mFullPath.c_str()) && os::PathExists(mFullPath.c_str())) return false;
    // The memory goes with the entry; otherwise Select would still report the deleted name as
    // found. Both happen only once the file is gone, so a failed deletion keeps the name listed.
    ClearSelection();
    mListing.erase(name);
    return true;
}

bool ResourceDirectory_Linux::RenameResource(Symbol name, const String& newName) {
    os::ScopedLock lock(mLock);
    if (!IsAcceptableName(GetPath(), newName)) return false;
    if (!Select(name)) return false;
    const Symbol newSymbol(newName);
    // Onto another listed file the move replaces that file under its own
    // spelling, so no second file differing only in case appears.
    String spelling = newName;
    // A change of case alone, "door.mesh" to "Door.mesh", gives equal symbols and skips this
    // lookup, so the new spelling is used.
    if (newSymbol != name)
        if (auto it = mListing.find(newSymbol); it != mListing.end()) spelling = it->second;
    const String target = GetPath() + spelling;
    if (!os::RenameFile(mFullPath.c_str(), target.c_str())) return false;
    // Erase comes before insert: when only the case changes both use the same key, and the other
    // order would remove the new entry.
    mListing.erase(name);
    mListing[newSymbol] = spelling;
    mSelectedName = newSymbol;
    mbSelectedFound = true;
    mFullPath = target;
    return true;
}

Ptr<DataStream> ResourceDirectory_Linux::CreateStream(const String& name, int32_t mode) {
    if (!(mode & kResourceStreamWrite)) return Ptr<DataStream>();
    os::ScopedLock lock(mLock);
    if (!IsAcceptableName(GetPath(), name)) return Ptr<DataStream>();
    const Symbol symbol(name);
    mSelectedName = symbol;
    // A listed file keeps its spelling: the new content replaces it.
    auto [it, added] = mListing.emplace(symbol, name);
    mFullPath = GetPath() + it->second;
    Ptr<DataStream> stream =
        DataStreamFile_Linux::Open(mFullPath, uint32_t(mode) & 3u, eFileStream_CreateOrReplace);
    mbSelectedFound = bool(stream);
    return stream;
}

int32_t ResourceDirectory_Linux::RemoveStaleScratchFiles() {
    os::ScopedLock lock(mLock);
    return os::RemoveStaleReplacements(GetPath().c_str());
}

Ptr<DataStream> ResourceDirectory_Linux::OpenStream(Symbol name, int32_t mode, int32_t flags) {
    if (mode == 0) return Ptr<DataStream>();
    os::ScopedLock lock(mLock);
    // The remembered answer is dropped so that the listing decides: a CreateStream whose open
    // failed leaves its name listed but remembered as not found.
    ClearSelection();
    if (!Select(name)) return Ptr<DataStream>();
    return DataStreamFile_Linux::Open(mFullPath, uint32_t(mode) & 3u,
                                      flags == 1 ? eFileStream_CreateOrReplace : eFileStream_OpenExisting);
}
