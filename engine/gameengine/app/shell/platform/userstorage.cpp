// User storage locations: the save folder under the user's data folder, the
// user-data and temp locations over it (no disk-cache location: the
// container disk cache stays off here), and the local content folders handed
// to the resource framer.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/framer/resourceframer.h"
#include "platform/os/file.h"

namespace {

// The part after the last '/', '\' or '!'.
String FileNameOf(const String& path) {
    const size_t cut = path.find_last_of("/\\!");
    return cut == String::npos ? path : String(path, cut + 1);
}

// The name of the folder that holds the executable.
String ExecutableFolderName(const String& executable) {
    size_t cut = executable.rfind('\\');
    if (cut == String::npos) cut = executable.rfind('/');
    String folder = cut == String::npos ? String() : String(executable, 0, cut + 1);
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return FileNameOf(folder);
}

// A local content folder for the next start-up assembly, with the origin its
// place gives it (the user-data folder holds downloads).
void AddFramerDirectory(const Ptr<ResourceDirectory>& directory) {
    ResourceFramer* framer = ResourceFramer::Get();
    if (!framer || !directory) return;
    framer->AddDirectory(directory, ResourceFramer::GetFolderOrigin(*directory));
}

}  // namespace

bool Platform_PC::IsPlainFolderName(const String& name) {
    String plain = name;
    if (!plain.empty() && plain.back() == '/') plain.pop_back();
    if (plain.empty() || plain == "." || plain == "..") return false;
    for (char c : plain)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

String Platform_PC::GetSaveGameFolder(const String&) {
    String folder(os::GetUserDataFolder().c_str());
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += "Quorvane Games/";
    os::CreateFolder(folder.c_str());

    const String executable(GameEngine::GetExecutablePath());
    String name = ExecutableFolderName(executable);
    String stored;
    if (RegistryGetString(FileNameOf(executable), "SaveGameFolderName", stored)) {
        if (IsPlainFolderName(stored)) {
            name = stored;
        } else if (!mbReportedFolderName) {
            mbReportedFolderName = true;
            AppLog("SaveGameFolderName is not one plain folder name; the save folder stays %s", name.c_str());
        }
    }
    folder += name;
    if (folder.back() != '/') folder += '/';
    mSaveFolder = folder;
    return folder;
}

bool Platform_PC::EnsureUserDataDirectory(const String& storage) {
    if (mUserDataDirectory) return true;
    const String folder = GetSaveGameFolder(storage);
    mUserDataDirectory = ResourceDirectory::GetOrCreate(folder, true);
    if (!mUserDataDirectory) {
        AppLog("no user-data folder at %s", folder.c_str());
        return false;
    }
    // The folder is still mounted (what it holds is read), but the player
    // learns at once where preferences and saves cannot go.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        AppLog("the user folder %s cannot be written (%s): preferences and saved games are not kept",
               folder.c_str(), std::strerror(errno));
    return true;
}

Ptr<ResourceConcreteLocation> Platform_PC::CreateUserDataLocation(Symbol name, const String& storage) {
    if (!EnsureUserDataDirectory(storage)) return Ptr<ResourceConcreteLocation>();
    return ResourceConcreteLocation_Directory::Create(name, mUserDataDirectory);
}

Ptr<ResourceConcreteLocation> Platform_PC::CreateTempLocation(Symbol name, const String& storage) {
    if (!EnsureUserDataDirectory(storage)) return Ptr<ResourceConcreteLocation>();
    const String folder = mSaveFolder + "Temp/";
    os::CreateFolder(folder.c_str());
    return ResourceConcreteLocation_Directory::CreateForPath(name, folder, true);
}

void Platform_PC::UpdateLocalResourceSets() {
    String folder(os::GetCurrentFolder().c_str());
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    Ptr<ResourceDirectory> directory = ResourceDirectory::GetOrCreate(folder, false);
    if (!directory) return;
    AddFramerDirectory(directory);
    ::Set<String> subfolders;
    directory->GetSubdirectoryNames(subfolders, nullptr);
    for (const String& path : subfolders)
        AddFramerDirectory(ResourceDirectory::GetOrCreate(path, false));
}
