// EngineEvents: the registered event logger, or nothing.
#include "gameengine/app/services/engineevents.h"

namespace EngineEvents {

namespace {

// One table shared by every Event. Each call reads it afresh and tests its own pointer, so a
// partly filled table simply drops the missing operations.
EngineEventHooks gHooks;

}  // namespace

// Replaces the whole table by copy; swapping it while an Event is alive sends that event's end to
// different hooks than its begin.
void SetHooks(const EngineEventHooks& hooks) { gHooks = hooks; }

Event::Event(const char* file, int32_t line, int32_t severity, int32_t numberMode)
    : mSeverity(severity), mNumberMode(numberMode) {
    if (gHooks.mpBeginEvent) gHooks.mpBeginEvent(file, line);
}

Event::~Event() {
    if (gHooks.mpEndEvent) gHooks.mpEndEvent();
}

void Event::AddNumber(Symbol key, double value) {
    if (gHooks.mpAddNumber) gHooks.mpAddNumber(key, value, mSeverity, mNumberMode);
}

void Event::AddSymbol(Symbol key, Symbol value) {
    // The number mode is not used here: even an eMerge_Replace event appends its Symbols.
    if (gHooks.mpAddSymbol) gHooks.mpAddSymbol(key, value, mSeverity, eMerge_Append);
}

void Event::AddString(Symbol key, const String& value) {
    if (gHooks.mpAddString) gHooks.mpAddString(key, value, mSeverity, eMerge_Append);
}

}  // namespace EngineEvents
