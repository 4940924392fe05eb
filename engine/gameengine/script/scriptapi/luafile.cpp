// File script functions of list 51: listing a mounted folder by mask,
// testing, deleting, copying and protecting resources, the file-name text
// operations, and the fixed answers of the save-file and folder queries.
// Apart from FileExistsGlobal, which asks the file system about a native
// path, they work on resources found through the root location.
#include <glob.h>
#include <lua.h>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The one open search of FileFindFirst and FileFindNext; null when none is
// open. Kept as a plain pointer so that no destructor runs after the engine
// heaps are gone.
struct FileSearch {
    Set<String> mNames;
    Set<String>::const_iterator mPosition;
    String mMask;
};
FileSearch* gFileSearch = nullptr;

void CloseSearch() {
    delete gFileSearch;
    gFileSearch = nullptr;
}

// Pushes the next name of the open search and advances; false (the search
// closed) past the last one.
bool PushNextName(lua_State* L) {
    if (!gFileSearch || gFileSearch->mPosition == gFileSearch->mNames.end()) {
        CloseSearch();
        return false;
    }
    ScriptPushString(L, *gFileSearch->mPosition);
    ++gFileSearch->mPosition;
    return true;
}

int luaFileFindFirst(lua_State* L) {
    ScriptCallFrame frame(L);
    const String mask = frame.GetString(1);
    const String path = frame.GetString(2);
    frame.Clear();
    if (!gFileSearch) gFileSearch = new FileSearch();
    gFileSearch->mNames.clear();
    // The path must be the folder of a mounted folder location.
    const ResourceAddress address(String("file:") + path);
    if (address.GetKind() == eResourceAddress_File)
        if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(address))
            location->GetResourceNames(gFileSearch->mNames, &mask);
    gFileSearch->mMask = mask;
    gFileSearch->mPosition = gFileSearch->mNames.begin();
    if (!PushNextName(L)) lua_pushnil(L);
    return frame.Results();
}

int luaFileFindNext(lua_State* L) {
    ScriptCallFrame frame(L);
    const String mask = frame.GetString(1);
    frame.Clear();
    if (!gFileSearch || gFileSearch->mMask != mask || !PushNextName(L)) {
        CloseSearch();
        lua_pushnil(L);
    }
    return frame.Results();
}

int luaFileExists(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1).FileName();
    frame.Clear();
    lua_pushboolean(L, !name.empty() && ResourceExistsInRoot(Symbol(name)));
    return frame.Results();
}

// The path as a glob(3) pattern, the shell never involved: true when a file
// or folder matches.
int luaFileExistsGlobal(lua_State* L) {
    ScriptCallFrame frame(L);
    const String path = frame.GetString(1);
    frame.Clear();
    bool found = false;
    if (!path.empty()) {
        glob_t matches = {};
        found = glob(path.c_str(), GLOB_NOSORT, nullptr, &matches) == 0 && matches.gl_pathc > 0;
        globfree(&matches);
    }
    lua_pushboolean(L, found);
    return frame.Results();
}

int luaFileDelete(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    const Symbol symbol(name);
    if (!name.empty() && ResourceExistsInRoot(symbol))
        if (Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(symbol))
            location->DeleteResource(symbol);
    return frame.Results();
}

int luaFileCopy(lua_State* L) {
    ScriptCallFrame frame(L);
    const String source = frame.GetString(1);
    const String target = frame.GetString(2);
    frame.Clear();
    if (source.empty() || target.empty()) return frame.Results();
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(Symbol(source));
    if (!location) return frame.Results();
    Ptr<DataStream> in = location->OpenStream(Symbol(source), kResourceStreamRead, 0);
    if (!in) return frame.Results();
    Ptr<DataStream> out = ResourceConcreteLocation::OpenResource(location.get(), target, kResourceStreamWrite);
    if (!out) return frame.Results();
    // An empty source copies as an empty resource.
    if (in->GetSize() == 0)
        out->Commit();
    else
        DataStream::CopyAllAndCommit(in, out);
    return frame.Results();
}

// The location of the argument's handle sets the resource's access: 3
// writeable, 1 read-only. Nothing when it names no resource in a location.
void SetAccess(lua_State* L, int32_t bits) {
    ScriptCallFrame frame(L);
    const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, 1);
    frame.Clear();
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || info == HandleObjectInfo::GetEmptyInfo()) return;
    if (ResourceConcreteLocation* location = ResourceConcreteLocation::Of(info->GetLocation()).get())
        location->SetResourceAccess(info->GetName(), bits);
}

int luaFileMakeWriteable(lua_State* L) {
    SetAccess(L, 3);
    return 0;
}

int luaFileMakeReadOnly(lua_State* L) {
    SetAccess(L, 1);
    return 0;
}

// ---- names ---------------------------------------------------------------------------

int luaFileGetFileName(lua_State* L) {
    ScriptCallFrame frame(L);
    const String path = frame.GetString(1);
    frame.Clear();
    ScriptPushString(L, path.FileName());
    return frame.Results();
}

int luaFileGetExtension(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    ScriptPushString(L, name.Extension());
    return frame.Results();
}

int luaFileSetExtension(lua_State* L) {
    ScriptCallFrame frame(L);
    String name = frame.GetString(1);
    const String extension = frame.GetString(2);
    frame.Clear();
    name.SetExtension(extension.c_str());
    ScriptPushString(L, name);
    return frame.Results();
}

int luaFileStripExtension(lua_State* L) {
    ScriptCallFrame frame(L);
    String name = frame.GetString(1);
    frame.Clear();
    name.RemoveExtension();
    ScriptPushString(L, name);
    return frame.Results();
}

// FileSetCWD reads its path and does nothing; the folder and save-file
// queries have fixed answers.
int luaFileSetCWD(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetString(1);
    frame.Clear();
    return frame.Results();
}

constinit ScriptFunctionNode gFileFunctions[] = {
    {&ScriptAnswerNothing, "FileClearLastErrorCorruptSaveFile"},
    {&luaFileCopy, "FileCopy"},
    {&luaFileDelete, "FileDelete"},
    {&luaFileExists, "FileExists"},
    {&luaFileExistsGlobal, "FileExistsGlobal"},
    {&luaFileFindFirst, "FileFindFirst"},
    {&luaFileFindNext, "FileFindNext"},
    {&luaFileGetExtension, "FileGetExtension"},
    {&luaFileGetFileName, "FileGetFileName"},
    {&ScriptAnswerEmptyString, "FileGetHomeDirectory"},
    {&ScriptAnswerFalse, "FileIsLastErrorCorruptSaveFile"},
    {&luaFileMakeReadOnly, "FileMakeReadOnly"},
    {&luaFileMakeWriteable, "FileMakeWriteable"},
    {&luaFileSetCWD, "FileSetCWD"},
    {&luaFileSetExtension, "FileSetExtension"},
    {&luaFileSetExtension, "FileSetExtention"},
    {&luaFileStripExtension, "FileStripExtension"},
    {&luaFileStripExtension, "FileStripExtention"},
};

}  // namespace

void LinkScriptFunctions_Files(ScriptFunctionList& list) { list.LinkAll(gFileFunctions); }
