// SaveEvents: where the save games' events go. The event logger of the
// online services, above this area, registers itself; until then every call
// does nothing and nothing is recorded.
#pragma once

#include <cstdint>

#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"

struct SaveEventHooks {
    // Opens an event on the calling thread's logger, attributed to a source
    // file and line; values join the open event; closing it hands it to the
    // event logs.
    void (*mpBeginEvent)(const char* file, int32_t line) = nullptr;
    void (*mpAddNumber)(Symbol key, double value, int32_t severity) = nullptr;
    void (*mpAddSymbol)(Symbol key, Symbol value, int32_t severity) = nullptr;
    // A text value, kept as its Symbol.
    void (*mpAddString)(Symbol key, const String& value, int32_t severity) = nullptr;
    void (*mpEndEvent)() = nullptr;
};

namespace SaveEvents {

// Severity of every value the save games record.
constexpr int32_t kSeverity = 10;

void SetHooks(const SaveEventHooks& hooks);
const SaveEventHooks& GetHooks();

// One event from its construction to its destruction.
class Event {
public:
    Event(const char* file, int32_t line);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void AddNumber(Symbol key, double value);
    void AddSymbol(Symbol key, Symbol value);
    void AddString(Symbol key, const String& value);
};

}  // namespace SaveEvents
