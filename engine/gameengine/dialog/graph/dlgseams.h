// What the dialog graph asks of systems built elsewhere or later: the event
// logger (online services, above this area), the idle manager, and the hooks
// the later node kinds fill (choices, chain contexts, the exchange's agent
// remap, the chore handle of chore, exchange and idle nodes). Each entry
// does nothing (or answers its neutral value) until its owner registers it.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"

class DlgInstance;
class DlgNode;

struct DlgGraphHooks {
    // ---- the event logger ------------------------------------------------
    // Opens an event on the calling thread's logger, attributed to a source
    // module and line; values are added to the open event; closing it hands
    // it to every event log. Merge modes: 0 collect, 1 replace, 2 add, 3 max.
    void (*mpBeginEvent)(const char* module, int32_t line) = nullptr;
    void (*mpAddNumber)(Symbol key, double value, int32_t severity, int32_t mergeMode) = nullptr;
    void (*mpAddSymbol)(Symbol key, Symbol value, int32_t severity, int32_t mergeMode) = nullptr;
    void (*mpEndEvent)() = nullptr;

    // ---- the idle manager --------------------------------------------------
    // Moves every idle of the group of that name (when there is one) to
    // state 1 with each idle's default transition time.
    void (*mpStopIdleGroup)(Symbol group) = nullptr;
    // Sets the idle of one slot of the group of that name (the group and the
    // slot made when absent): the idle chore, looping, with a transition
    // style (1: the slot's default) and time (-1: the slot's default).
    void (*mpSetIdle)(Symbol group, int32_t slot, const HandleBase& idle, int32_t style, float time) = nullptr;

    // ---- the later node kinds ---------------------------------------------
    // The choice selections of one run, once per frame before the step.
    void (*mpProcessChoiceSelections)(DlgInstance& run) = nullptr;
    // Forgets the choices a played run offered, when it ends.
    void (*mpRemoveChoiceState)(DlgInstance& run) = nullptr;
    // Pauses (or resumes) the condition instances of the choices a run offers.
    void (*mpPauseOfferedChoices)(DlgInstance& run, bool pause) = nullptr;
    // Registers the chain-context strategies when the dialog manager is made.
    void (*mpRegisterChainContexts)() = nullptr;
    // Empties the exchange nodes' agent-name remap table.
    void (*mpClearExchangeRemap)() = nullptr;
    // The chore a chore, exchange or idle node plays; empty otherwise.
    HandleBase (*mpGetNodeChore)(DlgNode* node) = nullptr;
    // Whether a jump node lets searches for choices see through it.
    bool (*mpIsChoiceTransparent)(const DlgNode* node) = nullptr;
};

namespace DlgGraphServices {

void SetHooks(const DlgGraphHooks& hooks);
const DlgGraphHooks& GetHooks();

}  // namespace DlgGraphServices
