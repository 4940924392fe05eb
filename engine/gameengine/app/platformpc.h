// Platform_PC: the platform of this engine on Linux: system information,
// opening web pages, fatal errors, registry values in a file, the user's
// save, temp and disk-cache folders, and the game's local content folders.
#pragma once

#include "gameengine/app/qvplatform.h"

class Platform_PC : public QVPlatform {
public:
    Platform_PC();
    ~Platform_PC() override;

    // Starts a program with an argument vector (no shell); false when it
    // cannot start. Tests record the calls instead.
    using SpawnFunction = bool (*)(const char* program, const char* const* argv);
    static void SetSpawnFunction(SpawnFunction spawn);
    // Ends the process after a fatal error; tests stop short of it.
    using ExitFunction = void (*)(int code);
    static void SetExitFunction(ExitFunction exit);
    // "Platform" settings: "platform.prop", handed to OnPlatformSettingsLoaded.
    static void LoadPlatformProps(QVPlatform& platform);
    // The fatal-error text of a kind.
    static String GetFatalErrorText(int32_t kind);

    void GetSystemInfo(PlatformInfoRecord& info) override;
    bool IsConnectedToInternet() override { return mbConnected; }
    // http and https pages only, opened through xdg-open.
    void OpenURL(const String& url) override;
    void ResetSystemHardware() override;
    void PollInputDevices() override;
    String GetBuildVersion() override;
    void ShowFatalError(int32_t kind) override;
    bool IsRunningFromPack() override { return mbRunningFromPack; }
    bool IsDebuggerPresent() override;
    bool RegistrySetInt(const String& key, const String& name, int32_t value) override;
    bool RegistrySetString(const String& key, const String& name, const String& value) override;
    bool RegistryGetString(const String& key, const String& name, String& out) override;
    void StartExternalPlatforms() override;
    void UpdateLocalResourceSets() override;
    Ptr<ResourceDirectory> GetUserDataDirectory() override { return mUserDataDirectory; }
    Ptr<ResourceConcreteLocation> CreateUserDataLocation(Symbol name, const String& storage) override;
    String GetSaveGameFolder(const String& storage) override;
    Ptr<ResourceConcreteLocation> CreateTempLocation(Symbol name, const String& storage) override;
    Ptr<ResourceConcreteLocation> CreateDiskCacheLocation(Symbol name, const String& storage) override;

    // The registry key path of a key: "Software\Quorvane Games\<key>\".
    static String MakeKeyPath(const String& key);
    // A "SaveGameFolderName" value is one plain folder name, one trailing '/'
    // allowed; false for anything else.
    static bool IsPlainFolderName(const String& name);

private:
    bool EnsureUserDataDirectory(const String& storage);

    String mSaveFolder;
    Ptr<ResourceDirectory> mUserDataDirectory;
    bool mbConnected = false;
    bool mbRunningFromPack = false;
    bool mbReportedFolderName = false;
};
