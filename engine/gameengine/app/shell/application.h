// Application_PC: the application shell around the engine: start-up and
// shutdown around each game body, the application loop (one engine frame per
// iteration, throttled while suspended or in the background), the message
// pump with its filters and idle handlers, and the system cursor.
// Main thread only.
#pragma once

#include <cstdint>

namespace window {
struct Message;
}

class Application_PC {
public:
    // Sees every message before it is dispatched; true consumes it.
    class MessageFilter {
    public:
        virtual ~MessageFilter() = default;
        virtual bool PreTranslateMessage(const window::Message& message) = 0;
    };
    // Runs once per loop iteration, after the pump.
    class IdleHandler {
    public:
        virtual ~IdleHandler() = default;
        virtual void OnIdle() = 0;
    };

    // Clears quit; the first time since a shutdown also starts the window
    // layer and asks the platform whether the game may run (false: it may not).
    static bool Initialize();
    // Clears quit, then iterations until quit is set.
    static void Run();
    static void Tick();
    // One pass of the message pump; a nested call does nothing.
    static void PumpMessages();
    // The system cursor shown or hidden; the value stored.
    static bool ShowCursor(bool show);
    static void Shutdown();

    static bool IsQuit();
    static void SetQuit();
    static void ClearQuit();
    // The code of the last quit message.
    // Specified with no engine user named.
    static int32_t GetExitCode();
    // Specified with no engine user named.
    static bool IsInitialized();
    // Specified with no engine user named.
    static bool IsShutDown();
    // Specified with no engine user named.
    static bool IsCursorShown();
    // Whether the application is the active one (the window's activation
    // messages set it).
    static void SetAppActive(bool active);
    // Specified with no engine user named.
    static bool IsAppActive();

    // Filters are offered a message newest first.
    static void AddMessageFilter(MessageFilter* filter);
    static void RemoveMessageFilter(MessageFilter* filter);
    // Idle handlers run once per iteration, in the order added.
    // Specified with no engine user named.
    static void AddIdleHandler(IdleHandler* handler);
    // Specified with no engine user named.
    static void RemoveIdleHandler(IdleHandler* handler);
};
