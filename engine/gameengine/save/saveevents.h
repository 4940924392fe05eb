// SaveEvents: the events the save games record, through the engine's event
// record.
#pragma once

#include <cstdint>

#include "gameengine/app/services/engineevents.h"

namespace SaveEvents {

// Severity of every value the save games record.
constexpr int32_t kSeverity = 10;

// One event from its construction to its destruction; numbers add up.
class Event : public EngineEvents::Event {
public:
    Event(const char* file, int32_t line)
        : EngineEvents::Event(file, line, kSeverity, EngineEvents::eMerge_Add) {}
};

}  // namespace SaveEvents
