// EventLogger: nested, keyed events recorded by any engine thread. Each
// thread keeps its open events in its own context (a heap rewound when its
// outermost event closes); closed events whose highest severity is above 0
// go to every registered sink, under the logger's lock, on the closing thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/online/eventlog/eventlog.h"

class LinearHeap;

// One thread's open events.
struct EventLoggerThreadContext {
    static constexpr int32_t kHeapPageSize = 512 * 1024;

    EventLoggerThreadContext();
    ~EventLoggerThreadContext();
    EventLoggerThreadContext(const EventLoggerThreadContext&) = delete;
    EventLoggerThreadContext& operator=(const EventLoggerThreadContext&) = delete;

    // The calling thread's context, made on first use (EventLogger::GetThreadContext).
    // Specified with no engine user named.
    static EventLoggerThreadContext* Get();
    // Unlinks the current (last) event, making the previous one current.
    EventLoggerEvent* PopEvent();
    // Lowers the calling thread's re-entrancy depth (the logger's entry
    // points raise it and do nothing while it is above 0); never below 0.
    static void LeaveGuard();

    int32_t mDepth = 0;
    EventLoggerEvent* mpFirstEvent = nullptr;
    EventLoggerEvent* mpCurrentEvent = nullptr;
    LinearHeap* mpHeap = nullptr;
    int32_t mSuppressionCount = 0;
};

// A held pointer to an open event: while held, values added to it are dropped.
class EventLoggerEventPtr {
public:
    EventLoggerEventPtr() = default;
    ~EventLoggerEventPtr() { Release(); }
    EventLoggerEventPtr(const EventLoggerEventPtr&) = delete;
    EventLoggerEventPtr& operator=(const EventLoggerEventPtr&) = delete;
    void Release();
    // Test double's entry: the engine never calls this; tests read the event through it.
    EventLoggerEvent* Get() const { return mpEvent; }

private:
    friend class EventLogger;
    EventLoggerEvent* mpEvent = nullptr;
};

class EventLogger {
public:
    // The keys of AddTraceSymbol.
    static constexpr Symbol kTraceKeyAgent{0x7A3C1E5B0D2F4A61ull};
    static constexpr Symbol kTraceKeyController{0x7A3C1E5B0D2F4A62ull};
    static constexpr Symbol kTraceKeyOther{0x7A3C1E5B0D2F4A63ull};
    enum TraceKey : int32_t { eTrace_Agent = 0, eTrace_Controller = 1, eTrace_Other = 2 };

    // Severity from which a value reaches the sinks at once.
    static constexpr int32_t kImmediateSeverity = 20;

    static void Create();
    static void Destroy();
    static bool Exists();

    static void BeginEvent(const char* sourceFile, int32_t line);
    static int32_t EndEvent();
    static int32_t AddValue(Symbol key, const EventLoggerEvent::Value& value, int32_t mergeMode);
    static int32_t AddSymbol(Symbol key, Symbol value, int32_t severity, int32_t mergeMode);
    static int32_t AddSymbol(Symbol key, const String& value, int32_t severity, int32_t mergeMode);
    // Specified with no engine user named.
    static int32_t AddSymbol(Symbol key, const char* value, int32_t severity, int32_t mergeMode);
    static int32_t AddInteger(Symbol key, int64_t value, int32_t severity, int32_t mergeMode);
    static int32_t AddNumber(Symbol key, double value, int32_t severity, int32_t mergeMode);
    static int32_t AddTraceSymbol(TraceKey which, Symbol value, int32_t severity);

    // Takes the thread's current event (empty when none) and raises its hold count.
    // Specified with no engine user named.
    static EventLoggerEventPtr& GetCurrentEvent(EventLoggerEventPtr& out);
    static bool HasCurrentEvent();
    // -10 when the thread has no open event.
    // Specified with no engine user named.
    static int32_t GetCurrentMaxSeverity();
    // Specified with no engine user named.
    static bool IsSuppressed();
    static void PushSuppression();
    static void PopSuppression();

    // Every sink's Flush, in list order (main thread).
    static void FlushAll();
    // The debug dump through the empty print hook: no output.
    static void DumpCurrent();

    // False (and nothing listed) when the logger does not exist.
    static bool RegisterLog(EventLog* log);
    static void UnregisterLog(EventLog* log);
    // The lock delivery holds, for changes that deliveries must not see half made.
    static void LockDelivery();
    static void UnlockDelivery();
    // The sinks in registration order (tests).
    // Test double's entry: the engine never calls this; tests read the sinks through it.
    static std::vector<EventLog*> GetLogs();

    // The calling thread's context, made on first use; null on a thread the
    // engine gave no thread context.
    static EventLoggerThreadContext* GetThreadContext();
    // The last id handed out.
    // Test double's entry: the engine never calls this; tests read the last id through it.
    static uint32_t GetLastEventID();
};

// Suppression of the calling thread's logging for a scope.
class EventLoggerSuppressScope {
public:
    EventLoggerSuppressScope() { EventLogger::PushSuppression(); }
    ~EventLoggerSuppressScope() { EventLogger::PopSuppression(); }
    EventLoggerSuppressScope(const EventLoggerSuppressScope&) = delete;
    EventLoggerSuppressScope& operator=(const EventLoggerSuppressScope&) = delete;
};
