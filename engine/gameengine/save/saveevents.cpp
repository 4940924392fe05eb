// SaveEvents: the registered event logger, or nothing.
#include "gameengine/save/saveevents.h"

namespace SaveEvents {

namespace {

// The one set of logger callbacks that every event here goes through; each pointer is tested
// before its call, so an unset one drops just its own part of an event.
SaveEventHooks gHooks;

}  // namespace

void SetHooks(const SaveEventHooks& hooks) { gHooks = hooks; }
const SaveEventHooks& GetHooks() { return gHooks; }

Event::Event(const char* file, int32_t line) {
    if (gHooks.mpBeginEvent) gHooks.mpBeginEvent(file, line);
}

// Ends the event when its scope closes, so a block around it sets its extent.
Event::~Event() {
    if (gHooks.mpEndEvent) gHooks.mpEndEvent();
}

void Event::AddNumber(Symbol key, double value) {
    if (gHooks.mpAddNumber) gHooks.mpAddNumber(key, value, kSeverity);
}

void Event::AddSymbol(Symbol key, Symbol value) {
    if (gHooks.mpAddSymbol) gHooks.mpAddSymbol(key, value, kSeverity);
}

void Event::AddString(Symbol key, const String& value) {
    if (gHooks.mpAddString) gHooks.mpAddString(key, value, kSeverity);
}

}  // namespace SaveEvents
