// PlatformEvents: the registered event logger, or nothing.
#include "gameengine/app/platformevents.h"

namespace PlatformEvents {

namespace {

// Forwards each call to the hook registered for it and drops the call when that one pointer is
// null, so a partly filled table works too.
PlatformEventHooks gHooks;

}  // namespace

// Copies the whole table; passing a default-constructed one stops the recording.
void SetHooks(const PlatformEventHooks& hooks) { gHooks = hooks; }
const PlatformEventHooks& GetHooks() { return gHooks; }

Event::Event(const char* file, int32_t line) {
    if (gHooks.mpBeginEvent) gHooks.mpBeginEvent(file, line);
}

Event::~Event() {
    if (gHooks.mpEndEvent) gHooks.mpEndEvent();
}

void Event::AddNumber(Symbol key, double value) {
    if (gHooks.mpAddNumber) gHooks.mpAddNumber(key, value, kSeverity);
}

void Event::AddSymbol(Symbol key, Symbol value) {
    if (gHooks.mpAddSymbol) gHooks.mpAddSymbol(key, value, kSeverity);
}

}  // namespace PlatformEvents
