// ResourceFramer: the start-up assembly of the game's data. Folders handed to
// it are scanned for "_res*" description scripts, which run through the
// assembler library (our own Lua text) and create the logical locations,
// folder and archive locations and resource sets they describe.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

// The framer drives the Lua state, so it lives with the script runtime; the
// resource sets below reach it only through the reassembly hook it installs.
// Main thread only.
class ResourceFramer {
public:
    // Where a folder's content comes from. Installed content runs its
    // descriptions; downloaded content (the user-data folder and the folders
    // in it: sync and cloud content) runs them only once its downloader has
    // verified them, and only as text, never compiled.
    enum DirectoryOrigin : int32_t {
        eOrigin_Installed = 0,
        eOrigin_Download = 1,
    };

    // The engine's copy of one registered description; every field is named
    // after its description key. Fields a description leaves out stay at
    // these values.
    struct ResourceLocationConfiguration {
        String name;
        String setName;
        String descriptionFilenameOverride;
        String logicalName;
        String logicalDestination;
        int32_t priority = 0;
        String localDir;
        String enableMode;
        String version;
        int32_t descriptionPriority = 0;
        String gameDataName;
        int32_t gameDataPriority = 0;
        String gameDataEnableMode;
        bool localDirIncludeBase = false;
        bool localDirRecurse = false;
        Set<String> localDirIncludeOnly;
        Set<String> localDirExclude;
        Set<String> gameDataArchives;
    };

    // The description pattern.
    static constexpr const char* kDescriptionPattern = "_res*";

    // Creates the framer once per process (engine initialization).
    static void Initialize();
    // Null before Initialize and after Shutdown.
    static ResourceFramer* Get();
    // Frees the lists and the framer (engine shutdown).
    static void Shutdown();

    // A folder for the next assemblies to scan; adding it again keeps it
    // once, with the origin given last.
    void AddDirectory(const Ptr<ResourceDirectory>& directory, DirectoryOrigin origin = eOrigin_Installed);
    // The downloader's word on a downloaded folder's descriptions.
    void SetDescriptionsVerified(const ResourceDirectory* directory, bool verified);
    // False for a folder not handed in.
    // Test double's entry: the engine never calls this; tests read the framer's state through it.
    bool AreDescriptionsVerified(const ResourceDirectory* directory) const;
    // Downloaded for a folder inside the user-data folder ("<User>/"), or the
    // folder itself; installed otherwise.
    static DirectoryOrigin GetFolderOrigin(const ResourceDirectory& directory);
    // The origin a folder was last handed in with, kept after the folder has
    // been scanned (installed for a folder never handed in).
    DirectoryOrigin GetKnownOrigin(const ResourceDirectory& directory) const;

    // Scans the folders, runs their descriptions and the library's assembly,
    // enables the sets that were pending; runs on a temporary Lua state when
    // there is none. With keepDirectories false the folders are let go.
    bool AssembleResources(bool keepDirectories, bool skipEffectPackages);
    // Runs the failed descriptions again (from a script; no state is made).
    void RetryFailedDescriptions();
    void AddConfiguration(const ResourceLocationConfiguration& configuration);

    // Test double's entry: the engine never calls this; tests read the framer's state through it.
    const std::vector<ResourceLocationConfiguration>& GetConfigurations() const { return mConfigurations; }
    // Test double's entry: the engine never calls this; tests read the framer's state through it.
    const std::list<String>& GetFailedDescriptions() const { return mFailedDescriptions; }
    // Test double's entry: the engine never calls this; tests read the framer's state through it.
    int32_t GetMountCounter() const { return mMountCounter; }
    // Test double's entry: the engine never calls this; tests read the framer's state through it.
    int32_t GetDirectoryCount() const { return int32_t(mDirectories.size()); }

    // The assembler library, run before the descriptions.
    static const char* GetAssemblerLibrary();

    // Where the shader packages found after an assembly go (the effect
    // cache); without one they are not looked for.
    using ShaderPackageLoader = void (*)(const ResourceLocationMap& packages);
    static void SetShaderPackageLoader(ShaderPackageLoader loader);

private:
    ResourceFramer() = default;

    struct Folder {
        Ptr<ResourceDirectory> mpDirectory;
        DirectoryOrigin mOrigin = eOrigin_Installed;
        bool mbVerified = false;
    };

    // Sets the three globals of a description run through the C API, so no
    // name is ever pasted into Lua text, then runs the file; false when it
    // failed.
    static bool RunDescription(const String& path);

    // Ordered by identity.
    std::map<const ResourceDirectory*, Folder> mDirectories;
    // The folders handed in as downloads, by address: the locations a
    // description makes over them later take no compiled scripts.
    std::set<ResourceAddress> mDownloads;
    std::vector<ResourceLocationConfiguration> mConfigurations;
    std::list<String> mFailedDescriptions;
    int32_t mMountCounter = 0;
};
