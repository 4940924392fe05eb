// EventLog: the base of every consumer of logged events. A sink registers
// itself with the event logger when it is made (when the logger exists then)
// and unregisters when it is destroyed; its owner deletes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/online/eventlog/eventloggerevent.h"

class EventLog {
public:
    // Test double's entry: the engine never calls this; tests' own sinks register at once through it (the engine's store defers).
    EventLog();
    virtual ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // A value of severity 20 or more, at the moment it is added (the event is still open).
    virtual int32_t ReceiveValue(EventLoggerEvent& event, EventLoggerEvent::Value& value);
    // A closed event whose highest severity is above 0; valid only during the call.
    virtual int32_t ReceiveEvent(EventLoggerEvent& event);
    // Once per engine frame, on the main thread.
    virtual void Flush();

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() { mRefCount.fetch_sub(1, std::memory_order_relaxed); }
    // Test double's entry: the engine never calls this; tests read the count through it.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

protected:
    // A sink that registers later (EventLogger::RegisterLog), once it is ready to receive.
    struct DeferRegistration {};
    explicit EventLog(DeferRegistration) {}

private:
    std::atomic<int32_t> mRefCount{0};
};

// Sinks are counted while they are listed, never deleted through the count:
// their owners delete them.
inline void PtrModifyRefCount(EventLog* log, int delta) {
    if (delta > 0)
        log->AddRef();
    else
        log->Release();
}

QV_META_TYPE_NAME(EventLog, "class EventLog");
QV_DECLARE_CONTAINER(DCArray<Ptr<EventLog>>);
