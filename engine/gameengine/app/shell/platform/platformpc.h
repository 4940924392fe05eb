// Platform_PC: the platform of this engine on Linux: system information,
// language and region, the machine identifier, the connectivity monitor,
// the storefront adapters, opening web pages, fatal errors, registry values
// in a file, the user's save and temp folders, and the game's
// local content folders.
#pragma once

#include <atomic>
#include <string>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "platform/os/sync.h"

class Thread;

class Platform_PC : public QVPlatform {
public:
    Platform_PC();
    ~Platform_PC() override;

    // Starts a program with an argument vector (no shell); false when it
    // cannot start. Tests record the calls instead.
    using SpawnFunction = bool (*)(const char* program, const char* const* argv);
    // Test double's entry: the engine never calls this; tests inject a recorder of the spawned programs.
    static void SetSpawnFunction(SpawnFunction spawn);
    // Ends the process after a fatal error; tests stop short of it.
    using ExitFunction = void (*)(int code);
    // Test double's entry: the engine never calls this; tests inject a recorder in place of the process exit.
    static void SetExitFunction(ExitFunction exit);
    // "Platform" settings: "platform.prop", handed to OnPlatformSettingsLoaded.
    static void LoadPlatformProps(QVPlatform& platform);
    // The fatal-error text of a kind.
    static String GetFatalErrorText(int32_t kind);

    void GetSystemInfo(PlatformInfoRecord& info) override;
    // The last probe's answer; false until the first probe ends.
    bool IsConnectedToInternet() override { return mbConnected.load(std::memory_order_relaxed); }
    String GetMachineID() override;
    String GetPlatformName() override;
    String GetRegion() override;
    String GetUserID() override;
    String GetOsString() override;
    String GetCpuString() override;
    String GetGpuString() override;
    int32_t GetSystemLanguage() override;
    bool UnlockAchievement(const String& name) override;
    bool SetStatInt(const String& name, int32_t value) override;
    bool SetStatFloat(const String& name, float value) override;
    bool GetStatInt(const String& name, int32_t& out) override;
    bool GetStatFloat(const String& name, float& out) override;
    void ResetStatsAndAchievements(bool includeAchievements) override;
    void GetAchievements(lua_State*& caller, const DCArray<String>* names) override;
    void OpenAchievementUI() override;
    void SetRichPresence(const String& key, const String& value) override;
    // http, https, mailto and the storefronts' own pages only: a storefront's
    // overlay when one offers it, else xdg-open started directly.
    void OpenURL(const String& url) override;
    static bool IsOpenableURL(const String& url);
    void ResetSystemHardware() override;
    void PollInputDevices() override;
    bool HasJoystick() override;
    bool SupportsInputEvent(int32_t code) override;
    bool IsVKeyPressed(int32_t code) override;
    int32_t GetVibrationNumAxes() override;
    void SetVibration(float left, float right) override;
    String GetBuildVersion() override;
    void ShowFatalError(int32_t kind) override;
    bool IsRunningFromPack() override { return mbRunningFromPack; }
    // Specified with no engine user named.
    bool IsDebuggerPresent() override;
    // Specified with no engine user named.
    bool RegistrySetInt(const String& key, const String& name, int32_t value) override;
    bool RegistrySetString(const String& key, const String& name, const String& value) override;
    bool RegistryGetString(const String& key, const String& name, String& out) override;
    void StartExternalPlatforms() override;
    void UpdateLocalResourceSets() override;
    Ptr<ResourceDirectory> GetUserDataDirectory() override { return mUserDataDirectory; }
    Ptr<ResourceConcreteLocation> CreateUserDataLocation(Symbol name, const String& storage) override;
    String GetSaveGameFolder(const String& storage) override;
    Ptr<ResourceConcreteLocation> CreateTempLocation(Symbol name, const String& storage) override;

    // The registry key path of a key: "Software\Quorvane Games\<key>\".
    static String MakeKeyPath(const String& key);
    // The read buffer of RegistryGetString, in bytes.
    static constexpr size_t kRegistryReadBufferBytes = 1024;
    // A "SaveGameFolderName" value is one plain folder name, one trailing '/'
    // allowed; false for anything else.
    static bool IsPlainFolderName(const String& name);

    // The connectivity monitor: started by the constructor, stopped by the
    // destructor; the probe resolves QUORVANE_PROBE_HOST (default
    // "example.com"). Tests replace the resolver.
    void StartNetConMon();
    void StopNetConMon();
    static void NetConMonThread(void* platform);
    static String GetProbeHost();
    using Resolver = bool (*)(const char* host);
    // Test double's entry: the engine never calls this; tests inject a resolver of their own.
    static void SetResolver(Resolver resolver);
    // The pause between probes: a second unless set; 0 or less restores it.
    static constexpr int kDefaultProbePeriodMs = 1000;
    // Test double's entry: the engine never calls this; tests shorten the pause between probes.
    static void SetProbePeriodMs(int milliseconds);
    static int GetProbePeriodMs();

    // System information: the processor name and the graphics adapter text
    // (false without one: the render layer names the adapter).
    static bool ReadCpuName(String& out);
    static bool ReadGpuInfo(String& out);
    static int32_t GetProcessorCount();
    // A byte count in megabytes, as a float scaled by 2^-20 and truncated.
    static int32_t MegabytesOf(uint64_t bytes);
    static void InstallSystemInfoQuery(bool install);

    // Storefronts: the holders (StartExternalPlatforms), their shutdown, and
    // a storefront overlay or browser for a page.
    static void StartStorefronts();
    static void ShutdownStorefronts();
    static bool OpenStorefrontPage(const String& url);

private:
    bool EnsureUserDataDirectory(const String& storage);

    String mSaveFolder;
    Ptr<ResourceDirectory> mUserDataDirectory;
    std::atomic<bool> mbConnected{false};
    std::atomic<bool> mbStopRequested{false};
    os::Event mStopEvent{true, false};
    Thread* mpNetConMon = nullptr;
    std::string mProbeHost;
    bool mbRunningFromPack = false;
    bool mbReportedFolderName = false;
};

// The operating system's display name: the distribution, the kernel release
// in place of a build number, and the bitness.
bool GetOsDisplayString(String& out);
