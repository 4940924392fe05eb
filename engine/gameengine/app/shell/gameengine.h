// GameEngine: the process entry and the engine main with its restart cycles,
// the game body, engine initialization and shutdown, the engine frame with
// suspension, the frame clocks, the engine state kept across restarts, and
// the command-line queries. Main thread only unless a function says otherwise.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"

class Agent;
class GameWindow_WTL;
class ResourceLogicalLocation;
class LinearHeap;
class LuaRef;
class PropertySet;
template <class T>
class DCArray;

class GameEngine {
public:
    // ---- process entry and engine main (gameengine.cpp) ------------------

    // The process entry: one instance per executable file name (a lock file
    // held for the process), the OpenGL runtime check, the executable's
    // path, then the engine main. Returns 0 when it refuses to start;
    // otherwise it ends the process and does not return.
    static int ProcessEntry(const char* commandLine);
    // The engine cycles: initialize, the game body, shut down, again while a
    // restart is requested; the game body's exit code. A start-up that
    // failed, or no boot script, ends the run with 1 and a line saying what
    // failed, shown as well in a message box once the engine is shut down
    // (with a display). Run ends the process with it (static destructors run).
    static int RunCycles(const char* commandLine);
    // The script a cycle boots: the one LoadScript (the script function or
    // the command) chose last, else "_boot.lua".
    static String GetCycleBootScript();
    [[noreturn]] static void Run(const char* commandLine);
    static int RunGame();
    static int StartGame(const char* commandText);
    static void SetExecutablePath(const char* utf8Path);
    static const char* GetExecutablePath();
    // The host module: this engine always runs as its own executable.
    // Specified with no engine user named.
    static void GetHostModulePath(String& out);

    // The single-instance lock of an executable file name ("<name>.lock"),
    // in the first folder of $XDG_RUNTIME_DIR, $XDG_CACHE_HOME and ~/.cache
    // where it can be opened and locked (a missing runtime folder passes the
    // lock on; the cache folders are made when missing); false when another
    // process holds it. The lock is kept for the process; where no folder
    // can hold it, a line says so and the game runs without it.
    static bool AcquireInstanceLock(const char* executableFileName);
    // The OpenGL library is present (GL library setting, default "libGL.so.1").
    static bool ProbeGraphicsRuntime();
    // "_boot.lua" is found through the resource locations (or engine commands
    // name what to boot); false, with a line naming the folder, otherwise.
    static bool HasBootScript();

    // ---- initialization and shutdown (gameengineinit.cpp) ---------------

    // Runs every initialization step; false when one of them reported that
    // start-up failed (the steps ran all the same: Shutdown takes them down).
    static bool Initialize(const char* commandLine);
    static void Shutdown();
    static bool IsInitialized();
    // A step's report that the engine cannot start (the first one is kept):
    // what failed, for the run's last line.
    static void ReportStartUpFailure(const char* what);
    // Empty when this cycle's start-up reported no failure.
    static const String& GetStartUpFailure();
    static void InitGraphics();
    static void ShutdownGraphics();
    // The engine's global linear heap (pages of 0x80000 bytes, made with the
    // graphics): the scene frame builder's per-frame records, reset at the
    // end of each frame's render step. Null outside a cycle.
    static LinearHeap* GetLinearHeap();
    // The engine preferences ("prefs.prop"); empty outside a cycle.
    static const Handle<PropertySet>& GetPreferences();
    static PropertySet* GetPreferencesObject();
    // The game window (Part of the engine since graphics start-up).
    static GameWindow_WTL* GetGameWindow();
    static void SetGameWindow(GameWindow_WTL* window);
    // Cycles initialized since process start.
    static int32_t GetCycleCount();

    // ---- preferences and project properties (preferences.cpp) -----------

    // The user-data location "<User>/" for the storage name; true.
    static bool MountUserLocation();
    // Runs once "<User>/" is mounted (cloud sync loads its locations then);
    // none until the online area installs it.
    using UserLocationHook = void (*)();
    static void SetUserLocationHook(UserLocationHook hook);
    // The project name setting, else "default": the user and temp storage.
    static String GetStorageName();
    // "prefs.prop" of "<User>" copied into the preferences (an empty one is
    // written when there is none); false without "<User>/".
    static bool LoadPreferences();
    // "prefs.prop" saved on a job; false when nothing was started (always
    // for an executable named exactly "autorun.exe").
    static bool SavePreferences();
    // "project.prop" with every "project_*.prop" but "project_tool.prop" as
    // parents, its own keys copied into the preferences and the set made
    // their parent; the "<Project>" location, or null.
    static ResourceLogicalLocation* LoadProjectProperties();
    // The preference handlers, the language, the project windows and
    // counters, the window keys' watches, then every pending callback run.
    static void BindPreferences(bool reload);
    static bool GetProjectNameSetting(String& out);
    // The always-set switch follows its preference key.
    static void AddPrefsCallback();
    static void RemovePrefsCallback();
    static void SetPropertyAlwaysSet(bool on);

    // ---- runtime game-logic properties (gamelogicprops.cpp) -------------

    static void InitGameLogicProps();
    static void SetGameLogicProps(const Handle<PropertySet>& handle);
    static void SetGameLogicAgent(Agent* agent);
    static Handle<PropertySet>& GetGameLogicProps();
    static void ClearGameLogicProps();
    // Shutdown: the handle released.
    static void ReleaseGameLogicProps();

    // ---- engine frame (gameloop.cpp) --------------------------------------

    static bool Loop(bool quiet = false);
    static bool RenderFrame();
    static void SetSuspended(bool suspended);
    static bool IsSuspended();
    static uint32_t GetFrameNumber();
    static void SetPostUpdateCallEnabled(bool enabled);
    // Frames still to render as skipped frames.
    static int32_t GetSkipRenderCount();
    // Whether this frame's render step rendered (false until it has run).
    static bool WasFrameRendered();
    static void RaiseSkipRenderCount(int32_t atLeast);
    // 0 none, 1 user name and password, 2 text; cleared by the render step.
    static void SetPromptRequest(int32_t request);
    static int32_t GetPromptRequest();
    // Runs one pass of the message pump (long waits on the main thread).
    static void PumpMessages();
    // The main thread waits until `done` answers true, running the main
    // queue's actions meanwhile (threads blocked on the main thread would
    // otherwise wait on it while it waits on them).
    static void WaitServingMainQueue(bool (*done)(void* user), void* user);

    // ---- frame clocks (frametime.cpp) --------------------------------------

    static void UpdateFrameTime(float minimumFrameTime);
    static void AdvanceFrameStatistics();
    static void ResetFrameStatistics();
    // The draws of the last executed frame (published by the render thread).
    static void SetLastFrameDrawCount(uint32_t draws);
    // Specified with no engine user named: the application shell's loop
    // reads no draw count.
    static uint32_t GetLastFrameDrawCount();
    static uint32_t StartTickClock();
    // Specified with no engine user named.
    static uint32_t GetTickCount();
    static int64_t GetCalendarTime();
    // The calendar time of the first initialization of the process.
    static void InitBootTime();
    static int64_t GetBootTime();
    static float GetFrameTime();
    // Specified with no engine user named.
    static float GetRawFrameTime();
    // The real time of the last frame as real-time consumers read it (turns,
    // animations that ignore the time scale, the TAA motion test): the raw
    // frame time, or under a fixed step the step, so that the machine's
    // speed does not reach a run meant to be the same each time.
    static float GetMeasuredFrameTime();
    // The real time in seconds from any origin as the same consumers read it
    // (time stamps, timed conditions): the OS's monotonic clock, or under a
    // fixed step the game's total time.
    static double GetMeasuredSeconds();
    static int32_t GetFrameCount();
    // The frame count back to 10.
    // Specified with no engine user named.
    static void ResetFrameCount();
    static float GetTotalTime();
    static float GetAverageFrameTime();
    static float GetAverageDeltaTime();
    static float GetTimeScale();
    static void SetTimeScale(float scale);
    // Specified with no engine user named.
    static float GetDebugSleep();
    // Kept in [0, 5]; the history restarts.
    // Specified with no engine user named.
    static void SetDebugSleep(float seconds);
    static void SetFixedTimeStep(float seconds);
    // The fixed step in force (0 when the frames follow the clock).
    static float GetFixedTimeStep();
    // Test double's entry: the engine never calls this; tests inject the next frame's delta.
    static void SetNextDeltaOverride(float seconds);
    static void SetMillisecondClock(bool on);
    static void ResetThresholdFrameTimeFail(float framesPerSecond);
    static int32_t GetThresholdFrameTimeFailCount();
    // Milliseconds of main-thread work of the current frame's slot.
    static void AddFrameStatistics(int32_t slot, float milliseconds);
    // Test double's entry: the engine never calls this; tests read the current slot's milliseconds.
    static float GetFrameStatistics(int32_t slot);
    // A low-memory warning received this frame (the object cache reads the
    // count and, with the last eight frames', the memory pressure).
    // Specified with no engine user named: nothing on this platform sends one.
    static void AddFrameEvent();
    static int32_t GetFrameEventCount();
    static int32_t GetFrameEventSum();
    // Every sleep of the frame clock, the application loop and the waits of
    // this class goes through this (tests drive an injected clock with it).
    using SleepFunction = void (*)(int32_t milliseconds);
    // Test double's entry: the engine never calls this; tests inject a sleep that drives their clock.
    static void SetSleepFunction(SleepFunction sleep);
    static void Sleep(int32_t milliseconds);

    // ---- engine state (enginestate.cpp) -----------------------------------

    static void RequestRestart();
    static bool IsRestartRequested();
    static void ClearRestartRequest();
    // Reset kinds (bits 4 to 6) and the eight user bits (8 to 15).
    enum : uint32_t {
        eReset_FirstStart = 0x10,
        eReset_Engine = 0x20,
        eReset_Other = 0x40,
        eReset_KindMask = 0x70,
    };
    static void SetResetFlags(uint32_t bits, bool replaceKind);
    static uint32_t GetResetFlags();
    // 2 after an engine reset, 3 after the other kind, else 1.
    static int32_t GetResetCode();
    static void SetResetUserBit(int32_t index, bool on);
    static bool GetResetUserBit(int32_t index);
    // At most 511 bytes: a longer name is cut at a character boundary.
    static void SetGameName(const char* name);
    static const char* GetGameName();
    // Up to 64 labels of 1024 characters in all; an empty or known one is ignored.
    static void AddBuildVersionInfo(const char* label);
    static int32_t GetBuildVersionInfoCount();
    // The label at the index in the order added; null outside the list.
    static const char* GetBuildVersionInfo(int32_t index);
    static String GetVersionString();
    // "dd/mm/yyyy hh:mm:ss" of the build and 12 characters of its revision.
    static const char* GetBuildStamp();
    static String GetExecutableFileVersion();
    static String GetProductProjectName();
    // The script function a script registered to run at shutdown (the value
    // of the named global when registered, replacing an earlier one; called
    // once, then let go) and the suspend callback (a LuaRef slot held by the
    // engine).
    static void SetShutdownCallback(const String& globalName);
    static void CallShutdownCallback();
    static void SetSuspendCallback(const LuaRef& callback);
    static void CallSuspendCallback(bool suspended);
    static void ResetSuspendCallback();
    // The scene-audio scales the sound update applies to its category buses:
    // the last value the bottom scene's agent gave each key, 1.0 until one does.
    static float GetSceneAudioVoiceScale();
    static float GetSceneAudioSfxScale();
    static float GetSceneAudioMusicScale();
    static float GetSceneAudioAmbientScale();

    // ---- command line (enginecommands.cpp) --------------------------------

    static void SetCommandText(const char* text);
    static bool HasCommandLine();
    static const char* GetCommandLine();
    static void RegisterEngineCommands();
    static void DestroyEngineCommands();
    static bool ParseCommandLine(const char* text, DCArray<String>& out);
    static bool ShouldRunOnThread(const char* text);
    // The game body's command step: the exit code it leaves.
    static int RunCommandStep(const char* text, int exitCode);

    // ---- script functions (luaengine.cpp) --------------------------------

    // Gives the engine-family and platform script functions built here their
    // nodes.
    static void RegisterScriptFunctions();
};
