// ResourceDirectory_Linux: the directory of one folder of the file system,
// answering name queries from a listing of the folder's files.
#pragma once

#include <unordered_map>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "platform/os/sync.h"

// The listing is taken when the directory is made and again on Refresh; names
// are looked up in it without letter case (a name and the file on disk may
// differ in case), while attributes, information, deletion, renaming and
// opening go to the file system. Names given to create or rename a file
// must stay inside the folder: one holding '/', '\', NUL, being "." or "..",
// longer than a file name may be, or making the path too long is refused
// (logged, and nothing in the folder changes). Every operation holds the
// directory's lock for its whole run.
class ResourceDirectory_Linux final : public ResourceDirectory {
public:
    // Normalizes the path ('\' to '/', one final '/'); null when it is too
    // long. With createFolders every missing folder level is made first.
    static Ptr<ResourceDirectory> Create(const String& path, bool createFolders);
    ~ResourceDirectory_Linux() override;

    void Refresh() override;
    bool GetResourceNames(Set<String>& names, const String* filter) override;
    // Sub-folders that are not hidden, as "<folder path><name>/".
    bool GetSubdirectoryNames(Set<String>& paths, const String* filter) override;
    bool HasResource(Symbol name) override;
    int32_t GetResourceAccess(Symbol name) override;
    bool SetResourceAccess(Symbol name, int32_t bits) override;
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    // A listed name whose file was never committed (its stream dropped) is
    // taken out of the listing.
    bool DeleteResource(Symbol name) override;
    // Onto an existing name (in any letter case) the old file is replaced.
    bool RenameResource(Symbol name, const String& newName) override;
    // Writes a new file that replaces the old one when committed; onto a
    // listed name in other letter case it replaces that file.
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override;
    // The folder's ".qvnew-<pid>-<n>" files of processes that are gone.
    int32_t RemoveStaleScratchFiles() override;
    // flags 1: create or replace; otherwise only an existing file.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;

    // True when a name may be used to create or rename a file in the folder;
    // logs the refusal otherwise.
    static bool IsAcceptableName(const String& folder, const String& name);

private:
    explicit ResourceDirectory_Linux(const String& path);

    void BuildListing();
    // The one-entry memory of the last lookup.
    bool Select(Symbol name);
    void ClearSelection();

    os::CriticalSection mLock{4000};
    Symbol mSelectedName;
    String mFullPath;  // the folder path, then the selected file's name when it was found
    bool mbSelectedFound = false;
    // Every file: its name's symbol to its name on disk. Hashed, since lookups
    // by name are the directory's hot path and nothing needs the order.
    struct SymbolHash {
        size_t operator()(Symbol s) const noexcept { return size_t(s.GetCRC()); }
    };
    std::unordered_map<Symbol, String, SymbolHash> mListing;
};
