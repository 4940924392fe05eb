// EngineEvents: where the areas below the online services record their
// events (a save written, a page opened, an achievement unlocked). The event
// logger of the online services registers itself; until then every call does
// nothing and nothing is recorded.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

struct EngineEventHooks {
    // Opens an event on the calling thread's logger, attributed to a source
    // file and line; values join the open event under a merge mode (0 append
    // a distinct value, 1 replace, 2 add); closing it hands it to the event
    // logs.
    void (*mpBeginEvent)(const char* file, int32_t line) = nullptr;
    void (*mpAddNumber)(Symbol key, double value, int32_t severity, int32_t mode) = nullptr;
    void (*mpAddSymbol)(Symbol key, Symbol value, int32_t severity, int32_t mode) = nullptr;
    // A text value; the logger keeps it as its Symbol.
    void (*mpAddString)(Symbol key, const String& value, int32_t severity, int32_t mode) = nullptr;
    void (*mpEndEvent)() = nullptr;
};

namespace EngineEvents {

enum MergeMode : int32_t { eMerge_Append = 0, eMerge_Replace = 1, eMerge_Add = 2 };

void SetHooks(const EngineEventHooks& hooks);

// One event from its construction to its destruction; every value at the
// event's severity, numbers merged by its number mode, Symbols appended when
// distinct.
class Event {
public:
    Event(const char* file, int32_t line, int32_t severity, int32_t numberMode);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void AddNumber(Symbol key, double value);
    void AddSymbol(Symbol key, Symbol value);
    void AddString(Symbol key, const String& value);

private:
    int32_t mSeverity;
    int32_t mNumberMode;
};

}  // namespace EngineEvents
