// QVPlatform: the one object through which the engine reaches host services
// (system information, storage locations, per-user registry values,
// storefronts, input devices, start-up checks and fatal errors), with a
// neutral default for every operation; the table of platform kinds.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

class PropertySet;
class ScriptThread;
struct lua_State;
template <class T>
class DCArray;

// What GetSystemInfo fills.
struct PlatformInfoRecord {
    int32_t processorCount = 0;
    // Used by the job scheduler instead of the processor count when at least 1.
    int32_t workerCount = 0;
    int32_t reserved = 0;
    String deviceType;
    String deviceModel;
    String deviceName;
};

// The platform kinds, by value 0 to 15.
struct PlatformTableEntry {
    const char* mpName;
    Symbol mNameSymbol;
    int32_t mValue;
};
constexpr int32_t kPlatformTypeCount = 16;
// Specified with no engine user named.
const PlatformTableEntry* GetPlatformTable();
// "Unknown" outside 0 to 15.
const char* GetPlatformNameByIndex(int32_t index);
// The value of the row whose name has the same symbol; 0 when none does.
int32_t GetPlatformIndexByName(const String& name);

class QVPlatform {
public:
    QVPlatform() = default;
    QVPlatform(const QVPlatform&) = delete;
    QVPlatform& operator=(const QVPlatform&) = delete;

    static QVPlatform* Get();
    // The Linux platform, when none exists yet.
    static void Create();
    static void Shutdown();
    // For tests: a platform of their own in place of the global one.
    // Test double's entry: the engine never calls this; tests install a platform of their own.
    static void Set(QVPlatform* platform);
    // The engine's kind: 2, "PC" (or the kind a test set below).
    static int32_t GetPlatformType();
    // Tests only: run as another platform kind (its quality levels, shader
    // package code and feature exclusions), -1 going back to 2. Nothing reads
    // it from a preference, the command line or a file; a test that sets it
    // resets it before it ends.
    // Test double's entry: the engine never calls this; tests run as another kind.
    static void SetPlatformTypeForTests(int32_t type);
    static bool GetShowNetworkDisconnectMessage();
    static void SetShowNetworkDisconnectMessage(bool show);

    virtual void GetSystemInfo(PlatformInfoRecord&) {}
    virtual bool IsConnectedToInternet() { return false; }
    // Specified with no engine user named.
    virtual bool IsUpdateRequired() { return false; }
    virtual void RequestSignIn(bool, void*& out) { out = nullptr; }
    virtual bool IsUserSpaceAvailable() { return true; }
    virtual bool IsUserSignedIn() { return true; }
    virtual void OnUserLocationCreated() {}
    virtual void OpenURL(const String&) {}
    virtual void OpenStore(const String&) {}
    virtual void ResetSystemHardware() {}
    virtual void OnShutdown() {}
    virtual void PollInputDevices() {}
    virtual String GetMachineID() { return String(); }
    virtual bool IsAgeRestricted() { return false; }
    virtual String GetPlatformName() { return String("PC"); }
    virtual String GetRegion() { return String(); }
    virtual String GetUserID() { return String(); }
    virtual String GetBuildVersion() { return String(); }
    virtual void ShowFatalError(int32_t) {}
    virtual bool IsSystemPaused() { return false; }
    virtual String GetOsString() { return String(); }
    virtual String GetCpuString() { return String(); }
    virtual String GetGpuString() { return String(); }
    virtual String GetNotificationID() { return String(); }
    virtual String GetLocale() { return String(); }
    virtual String GetTimeZone() { return String(); }
    virtual void UpdateSystemLanguage() {}
    virtual int32_t GetSystemLanguage() { return 0; }
    virtual String GetUserSystemLanguage();
    virtual bool VerifyAccess() { return true; }
    virtual bool IsRunningFromPack() { return true; }
    // Specified with no engine user named.
    virtual bool IsDebuggerPresent() { return false; }
    virtual bool HasJoystick() { return true; }
    virtual bool SupportsInputEvent(int32_t) { return true; }
    virtual bool IsVKeyPressed(int32_t) { return false; }
    virtual int32_t GetVibrationNumAxes() { return 0; }
    virtual void SetVibration(float, float) {}
    // Specified with no engine user named.
    virtual bool RegistrySetInt(const String&, const String&, int32_t) { return false; }
    virtual bool RegistrySetString(const String&, const String&, const String&) { return false; }
    virtual bool RegistryGetString(const String&, const String&, String&) { return false; }
    virtual bool UnlockAchievement(const String&) { return false; }
    // Whether unlocks are held back: an unlock is then recorded and not made.
    // Never on the desktop.
    virtual bool AreAchievementsSuppressed() { return false; }
    virtual bool SetStatInt(const String&, int32_t) { return false; }
    virtual bool SetStatFloat(const String&, float) { return false; }
    virtual bool GetStatInt(const String&, int32_t&) { return false; }
    virtual bool GetStatFloat(const String&, float&) { return false; }
    virtual void ResetStatsAndAchievements(bool) {}
    // Pushes nil onto the caller's stack and forgets the caller.
    virtual void GetAchievements(lua_State*& caller, const DCArray<String>* names);
    virtual void StartExternalPlatforms() {}
    // The calling script thread's slot; no picker exists here, so nothing
    // waits and the slot is cleared.
    virtual void OpenAccountPickerUI(Ptr<ScriptThread>& caller);
    // Specified with no engine user named.
    virtual void OpenHelpUI() {}
    virtual void OpenAchievementUI() {}
    // Specified with no engine user named.
    virtual void PlayerSessionStart(bool) {}
    // Specified with no engine user named.
    virtual void PlayerSessionPause(bool) {}
    // Specified with no engine user named.
    virtual void ReportProgress(float) {}
    // Specified with no engine user named.
    virtual void ReportEpisodesCompleted(int32_t) {}
    // Specified with no engine user named.
    virtual void ReportIncrementChoiceMade() {}
    // Specified with no engine user named.
    virtual void ReportIncrementTimesDied() {}
    virtual void SetRichPresence(const String&, const String&) {}
    // Specified with no engine user named.
    virtual void OnResourceBundleEvent() {}
    virtual void UpdateLocalResourceSets() {}
    virtual Ptr<ResourceDirectory> GetUserDataDirectory();
    // Where the cloud file manager keeps its files: the user-data directory
    // and the save-game folder unless a platform says otherwise.
    virtual Ptr<ResourceDirectory> GetCloudDataDirectory() { return GetUserDataDirectory(); }
    // The same operation under the name the synchronization code knows it by.
    // Specified with no engine user named.
    Ptr<ResourceDirectory> GetUserDataDirectoryForSync() { return GetCloudDataDirectory(); }
    virtual Ptr<ResourceConcreteLocation> CreateUserDataLocation(Symbol name, const String& storage);
    virtual String GetSaveGameFolder(const String&) { return String(); }
    virtual String GetCloudDataFolder(const String& storage) { return GetSaveGameFolder(storage); }
    // Specified with no engine user named.
    String GetSaveGameFolderForSync(const String& storage) { return GetCloudDataFolder(storage); }
    virtual Ptr<ResourceConcreteLocation> CreateTempLocation(Symbol name, const String& storage);
    virtual Ptr<ResourceConcreteLocation> CreateDiskCacheLocation(Symbol name, const String& storage);
    // Specified with no engine user named.
    virtual uint64_t GetFreeDiskSpace() { return 0; }
    // Specified with no engine user named.
    virtual bool GetDiskCacheFreeSpace(uint64_t&) { return false; }
    // Specified with no engine user named.
    virtual bool OnDiskCacheTrimmed() { return false; }
    // Specified with no engine user named.
    virtual bool IsDiscBootGame() { return false; }
    virtual void BeginSaveNotification() {}
    virtual void EndSaveNotification() {}
    virtual int32_t GetHardwareVersion() { return 0; }
    // Specified with no engine user named.
    virtual void ChunkPrioritize(int32_t) {}
    // Every content chunk counts as fully present.
    virtual float GetChunkProgress(int32_t) { return 1.0f; }
    // Specified with no engine user named.
    float ChunkCheckProgress(int32_t chunk) { return GetChunkProgress(chunk); }
    // Specified with no engine user named.
    virtual int32_t ChunkCheckETA(int32_t) { return 0; }
    // Specified with no engine user named.
    virtual int32_t ChunkGetNumber() { return 0; }
    virtual ~QVPlatform();
    virtual void OnPlatformSettingsLoaded(const Handle<PropertySet>&) {}
    // Whether the session event log may start here: true on every platform.
    virtual bool SupportsSessionLog() { return true; }
};
