// EventLogger: per-thread contexts, delivery to the sinks and the sink list.
#include "gameengine/online/eventlog/eventlogger.h"

#include <algorithm>
#include <atomic>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/thread.h"
#include "platform/os/sync.h"

namespace {

constexpr uint32_t kLoggerSpinCount = 4000;
constexpr int32_t kRegistryGrowth = 10;

// One instance serves all threads, while open events stay in each thread's own context and need no
// lock. mLock guards mLogs. mLogCount repeats the list's size and is stored under the lock after
// each change, so EndEvent and AddValue can skip the lock when no sink is listed.
struct LoggerState {
    os::CriticalSection mLock{kLoggerSpinCount};
    DCArray<Ptr<EventLog>> mLogs;  // one reference each
    std::atomic<int32_t> mLogCount{0};  // read without the lock: no sink, no lock
    // Last id handed out. AssignIds adds 1 before use, so the first event gets 1 and 0 stays free
    // to mean "no id yet".
    std::atomic<uint32_t> mLastID{0};
};

std::atomic<LoggerState*> gLogger{nullptr};

// The calling thread's context, cached beside its slot (the slot owns it).
thread_local EventLoggerThreadContext* tContext = nullptr;

// The cached pointer is cleared before the delete, because FindContext trusts tContext first and
// would otherwise return a freed context.
void DestroyContext(void* value) {
    if (tContext == value) tContext = nullptr;
    delete static_cast<EventLoggerThreadContext*>(value);
}

const ThreadLocal& ContextSlot() {
    static const ThreadLocal slot(&DestroyContext);
    return slot;
}

// Looks up without creating, so EndEvent and AddValue do nothing on a thread that never got a
// context. GetThreadContext is the variant that creates one.
EventLoggerThreadContext* FindContext() {
    if (tContext) return tContext;
    tContext = static_cast<EventLoggerThreadContext*>(ContextSlot().Get());
    return tContext;
}

// Raised for the duration of a logger operation, so that what a sink logs is dropped.
class Busy {
public:
    // Uses the same counter as PushSuppression, so IsSuppressed also reports true while a sink is
    // being called. The context must be non-null and outlive the scope.
    explicit Busy(EventLoggerThreadContext* c) : mpContext(c) { ++mpContext->mSuppressionCount; }
    ~Busy() { --mpContext->mSuppressionCount; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    EventLoggerThreadContext* mpContext;
};

// The empty debug print: the dump's lines go nowhere.
void EmptyPrint(const char*, ...) {}

// Keeps the highest answer. Callers start from 1, so sinks answering 0, 3 and 2 give 3, and sinks
// that all answer below 1 still give 1.
int32_t Combine(int32_t result, int32_t answer) { return answer > result ? answer : result; }

}  // namespace

// ---- the context -----------------------------------------------------------

EventLoggerThreadContext::EventLoggerThreadContext() : mpHeap(new LinearHeap(kHeapPageSize)) {}

EventLoggerThreadContext::~EventLoggerThreadContext() { delete mpHeap; }

// Only unlinks: the event's memory stays in the heap and its mpParent link is kept, which
// AssignIds needs afterwards. With A and then B open, the first call returns B and makes A
// current. The second returns A and clears both ends of the list.
EventLoggerEvent* EventLoggerThreadContext::PopEvent() {
    EventLoggerEvent* event = mpCurrentEvent;
    if (!event) return nullptr;
    mpCurrentEvent = event->mpPrev;
    if (mpCurrentEvent)
        mpCurrentEvent->mpNext = nullptr;
    else
        mpFirstEvent = nullptr;
    event->mpPrev = event->mpNext = nullptr;
    --mDepth;
    return event;
}

void EventLoggerEventPtr::Release() {
    if (!mpEvent) return;
    // The hold is lowered while this pointer's reference still covers the event, and only then is
    // the reference given up.
    --mpEvent->mHoldCount;
    mpEvent->Release();
    mpEvent = nullptr;
}

// ---- the logger ------------------------------------------------------------

void EventLogger::Create() {
    if (gLogger.load(std::memory_order_acquire)) return;
    gLogger.store(new LoggerState, std::memory_order_release);
}

void EventLogger::Destroy() {
    // The global pointer is cleared first, so a sink destroyed by the Clear below finds no logger
    // in UnregisterLog and returns without touching the list or its lock.
    LoggerState* logger = gLogger.exchange(nullptr, std::memory_order_acq_rel);
    if (!logger) return;
    {
        // The inner scope ends the lock's life before the delete, since the lock belongs to the
        // object being deleted.
        os::ScopedLock lock(logger->mLock);
        logger->mLogs.Clear();
        logger->mLogCount.store(0, std::memory_order_release);
    }
    delete logger;
}

bool EventLogger::Exists() { return gLogger.load(std::memory_order_acquire) != nullptr; }

EventLoggerThreadContext* EventLogger::GetThreadContext() {
    if (EventLoggerThreadContext* context = FindContext()) return context;
    const ThreadLocal& slot = ContextSlot();
    // Checked before allocating, so a thread without an engine context gets null and leaves
    // nothing in the slot.
    if (!Thread::GetCurrentContext()) return nullptr;
    auto* context = new EventLoggerThreadContext;
    // The slot takes ownership and frees the context through DestroyContext; tContext is only a
    // shortcut to it.
    slot.Set(context);
    tContext = context;
    return context;
}

uint32_t EventLogger::GetLastEventID() {
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    return logger ? logger->mLastID.load(std::memory_order_relaxed) : 0;
}

// Opens an event as the new end of the thread's list and child of the event that was current.
// While suppressed it opens nothing and EndEvent closes nothing, so a begin and its end must run
// at the same suppression state to stay paired.
void EventLogger::BeginEvent(const char* sourceFile, int32_t line) {
    (void)sourceFile;
    (void)line;
    if (!Exists()) return;
    EventLoggerThreadContext* c = GetThreadContext();
    if (!c || c->mSuppressionCount > 0) return;
    Busy busy(c);
    EventLoggerEvent* parent = c->mDepth != 0 ? c->mpCurrentEvent : nullptr;
    EventLoggerEvent* event = EventLoggerEvent::New(c->mpHeap);
    // A failed allocation leaves the list and depth as they were, so no event stands for this
    // call.
    if (!event) return;
    event->mpPrev = c->mpCurrentEvent;
    if (c->mpCurrentEvent)
        c->mpCurrentEvent->mpNext = event;
    else
        c->mpFirstEvent = event;
    c->mpCurrentEvent = event;
    ++c->mDepth;
    // The parent link holds a reference of its own. The outermost event has no parent, which is
    // where the walk in AssignIds ends.
    if (parent) {
        parent->AddRef();
        event->mpParent = parent;
    }
}

// Closes the current event and returns the highest sink answer, or 1 when nothing was delivered.
// An event whose highest severity is 0 or less is popped without reaching a sink.
int32_t EventLogger::EndEvent() {
    int32_t result = 1;
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    if (!logger) return result;
    EventLoggerThreadContext* c = FindContext();
    if (!c || c->mSuppressionCount > 0) return result;
    Busy busy(c);
    if (c->mDepth == 0 || !c->mpCurrentEvent) return result;
    EventLoggerEvent* event = c->PopEvent();
    if (event->mMaxSeverity > 0 && logger->mLogCount.load(std::memory_order_acquire) > 0) {
        os::ScopedLock lock(logger->mLock);
        // The list is looked at again under the lock, because the last sink may have left after
        // the count was read.
        if (!logger->mLogs.IsEmpty()) {
            // Ids are taken only once a delivery is certain. Open ancestors are numbered here too,
            // so a parent has a lower id than its child although it closes later, and may own an
            // id without being delivered itself.
            EventLoggerEvent::AssignIds(event, logger->mLastID);
            // The count is read again before each call: a sink may unregister itself.
            for (int32_t i = 0; i < logger->mLogs.GetSize(); ++i)
                result = Combine(result, logger->mLogs[i]->ReceiveEvent(*event));
        }
    }
    // The heap can be rewound only when the outermost event closes: until then the parents still
    // open live in the same memory.
    if (c->mDepth == 0) {
        c->mpFirstEvent = c->mpCurrentEvent = nullptr;
        c->mpHeap->Reset();
    }
    return result;
}

// Stores the value in the current event and, from kImmediateSeverity on, passes it to the sinks
// while the event is still open. Returns 1 when the value is dropped: no open event, logging
// suppressed, or the event held through an EventLoggerEventPtr.
int32_t EventLogger::AddValue(Symbol key, const EventLoggerEvent::Value& value, int32_t mergeMode) {
    int32_t result = 1;
    EventLoggerThreadContext* c = FindContext();
    if (!c || c->mSuppressionCount > 0 || !c->mpCurrentEvent || c->mpCurrentEvent->mHoldCount > 0) return result;
    Busy busy(c);
    EventLoggerEvent* event = c->mpCurrentEvent;
    EventLoggerEvent::Value* stored = event->AddValue(key, value, mergeMode);
    // The incoming severity decides, not the merged one. A value of severity 5 merged into one of
    // 25 is not sent again, while one of 30 sends the merged result at once. This path assigns no
    // ids, so the event's id may still be 0.
    if (!stored || value.mSeverity < kImmediateSeverity) return result;
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    if (!logger || logger->mLogCount.load(std::memory_order_acquire) == 0) return result;
    os::ScopedLock lock(logger->mLock);
    for (int32_t i = 0; i < logger->mLogs.GetSize(); ++i)
        result = Combine(result, logger->mLogs[i]->ReceiveValue(*event, *stored));
    return result;
}

namespace {
// Saturates instead of cutting bits off: 200 becomes 127, whereas a plain cast would give -56 and
// drop the value below the immediate threshold.
int8_t ClampSeverity(int32_t severity) {
    return int8_t(severity < INT8_MIN ? INT8_MIN : (severity > INT8_MAX ? INT8_MAX : severity));
}
}  // namespace

int32_t EventLogger::AddSymbol(Symbol key, Symbol value, int32_t severity, int32_t mergeMode) {
    return AddValue(key, EventLoggerEvent::Value::MakeSymbol(value, ClampSeverity(severity)), mergeMode);
}

int32_t EventLogger::AddSymbol(Symbol key, const String& value, int32_t severity, int32_t mergeMode) {
    return AddSymbol(key, Symbol(value), severity, mergeMode);
}

int32_t EventLogger::AddSymbol(Symbol key, const char* value, int32_t severity, int32_t mergeMode) {
    // A null text is recorded like an empty one.
    return AddSymbol(key, Symbol(String(value ? value : "")), severity, mergeMode);
}

int32_t EventLogger::AddInteger(Symbol key, int64_t value, int32_t severity, int32_t mergeMode) {
    return AddValue(key, EventLoggerEvent::Value::MakeInteger(value, ClampSeverity(severity)), mergeMode);
}

int32_t EventLogger::AddNumber(Symbol key, double value, int32_t severity, int32_t mergeMode) {
    return AddValue(key, EventLoggerEvent::Value::MakeDouble(value, ClampSeverity(severity)), mergeMode);
}

// Values other than the agent and controller ones fall under kTraceKeyOther. Append mode keeps
// different symbols side by side under the key, while a repeated symbol is merged into its earlier
// entry.
int32_t EventLogger::AddTraceSymbol(TraceKey which, Symbol value, int32_t severity) {
    const Symbol key = which == eTrace_Agent        ? kTraceKeyAgent
                       : which == eTrace_Controller ? kTraceKeyController
                                                    : kTraceKeyOther;
    return AddSymbol(key, value, severity, eEventMerge_Append);
}

// Whatever the pointer held before is released first, so it can be reused. The hold covers this
// event only: a nested event opened meanwhile still accepts values.
EventLoggerEventPtr& EventLogger::GetCurrentEvent(EventLoggerEventPtr& out) {
    out.Release();
    EventLoggerThreadContext* c = FindContext();
    if (c && c->mpCurrentEvent) {
        out.mpEvent = c->mpCurrentEvent;
        out.mpEvent->AddRef();
        ++out.mpEvent->mHoldCount;
    }
    return out;
}

bool EventLogger::HasCurrentEvent() {
    EventLoggerThreadContext* c = FindContext();
    return c && c->mpCurrentEvent;
}

int32_t EventLogger::GetCurrentMaxSeverity() {
    EventLoggerThreadContext* c = FindContext();
    return c && c->mpCurrentEvent ? c->mpCurrentEvent->mMaxSeverity : -10;
}

bool EventLogger::IsSuppressed() {
    EventLoggerThreadContext* c = GetThreadContext();
    return c && c->mSuppressionCount > 0;
}

void EventLogger::PushSuppression() {
    if (EventLoggerThreadContext* c = GetThreadContext()) ++c->mSuppressionCount;
}

void EventLogger::PopSuppression() { EventLoggerThreadContext::LeaveGuard(); }

EventLoggerThreadContext* EventLoggerThreadContext::Get() { return EventLogger::GetThreadContext(); }

void EventLoggerThreadContext::LeaveGuard() {
    // An unmatched call at zero changes nothing, so the counter cannot go negative and cancel a
    // later suppression.
    EventLoggerThreadContext* c = EventLogger::GetThreadContext();
    if (c && c->mSuppressionCount > 0) --c->mSuppressionCount;
}

void EventLogger::FlushAll() {
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    if (!logger) return;
    for (int32_t i = 0; i < logger->mLogs.GetSize(); ++i)
        logger->mLogs[i]->Flush();
}

void EventLogger::DumpCurrent() {
    EventLoggerThreadContext* c = FindContext();
    if (!c) return;
    if (c->mpCurrentEvent) EmptyPrint("Current:");
    EmptyPrint("Stack:\n");
    EmptyPrint("Depth: %d\n", c->mDepth);
}

// The registry's own reference keeps the sink alive until UnregisterLog or Destroy. The same sink
// is not looked for first, so registering it twice lists it twice.
bool EventLogger::RegisterLog(EventLog* log) {
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    if (!logger || !log) return false;
    os::ScopedLock lock(logger->mLock);
    // The registry grows by ten places at a time at first, then doubles.
    DCArray<Ptr<EventLog>>& logs = logger->mLogs;
    if (logs.GetSize() == logs.GetCapacity() && !logs.Resize(std::max(logs.GetCapacity(), kRegistryGrowth)))
        return false;
    logs.PushBack(Ptr<EventLog>(log));
    logger->mLogCount.store(logs.GetSize(), std::memory_order_release);
    return true;
}

// Removes the first match only and keeps the order of the others.
void EventLogger::UnregisterLog(EventLog* log) {
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    if (!logger || !log) return;
    os::ScopedLock lock(logger->mLock);
    DCArray<Ptr<EventLog>>& logs = logger->mLogs;
    for (int32_t i = 0; i < logs.GetSize(); ++i) {
        if (logs[i].get() != log) continue;
        logs.RemoveElement(i);
        logger->mLogCount.store(logs.GetSize(), std::memory_order_release);
        return;
    }
}

// The calls must be paired on one thread with the same logger alive throughout, because
// UnlockDelivery loads the global pointer again.
void EventLogger::LockDelivery() {
    if (LoggerState* logger = gLogger.load(std::memory_order_acquire)) logger->mLock.Enter();
}

void EventLogger::UnlockDelivery() {
    if (LoggerState* logger = gLogger.load(std::memory_order_acquire)) logger->mLock.Leave();
}

// The returned pointers carry no references, so they are good only as long as something else keeps
// the sinks alive.
std::vector<EventLog*> EventLogger::GetLogs() {
    LoggerState* logger = gLogger.load(std::memory_order_acquire);
    if (!logger) return {};
    os::ScopedLock lock(logger->mLock);
    std::vector<EventLog*> logs;
    for (const Ptr<EventLog>& log : logger->mLogs)
        logs.push_back(log.get());
    return logs;
}

// ---- the sink base ---------------------------------------------------------

EventLog::EventLog() { EventLogger::RegisterLog(this); }

EventLog::~EventLog() { EventLogger::UnregisterLog(this); }

// 1 is also the value EndEvent and AddValue start from, so a sink that overrides nothing leaves
// the combined answer unchanged.
int32_t EventLog::ReceiveValue(EventLoggerEvent&, EventLoggerEvent::Value&) { return 1; }

int32_t EventLog::ReceiveEvent(EventLoggerEvent&) { return 1; }

void EventLog::Flush() {}
