// Engine steps: the ordered tables of engine initialization and shutdown, the
// engine frame, the end of the game body and the platform object's
// construction and destruction, each entry named by its step number, with
// the slots that subsystems not part of the application shell fill.
#pragma once

#include <cstdint>

enum EnginePhase : int32_t {
    ePhase_Initialize = 0,
    ePhase_Shutdown,
    ePhase_Frame,
    ePhase_GameBody,
    ePhase_PlatformCreate,
    ePhase_PlatformDestroy,
    ePhase_Count,
};

using EngineStepFunction = void (*)();

struct EngineStep {
    enum : uint32_t {
        // Filled by the subsystem that owns the step; empty, it does nothing.
        eSlot = 0x1,
        // A frame step that runs only when the frame's time step is above 0.
        eTimed = 0x2,
        // Run by the step before it, which decides whether it runs.
        eInner = 0x4,
    };

    const char* mpId;  // the number in its list: "23.4", "6.17"
    const char* mpWhat;
    // The engine's own work; null for a pure slot. A step that is both calls
    // its slot itself (CallSlot) where the subsystem's part goes.
    EngineStepFunction mpBuilt;
    uint32_t mFlags;
};

struct EngineStepTable {
    const EngineStep* mpSteps;
    int32_t mCount;
};

namespace EngineSteps {

const EngineStepTable& GetTable(EnginePhase phase);
// Fills the slot (null empties it); false when the phase has no slot of that id.
bool SetSlot(EnginePhase phase, const char* id, EngineStepFunction function);
EngineStepFunction GetSlot(EnginePhase phase, const char* id);
// Puts `function` in the slot after what the slot held, which goes to
// `*previous` for the function to run first; installing a function the
// slot's chain already runs changes nothing, so a second installation never
// makes a chain that calls itself.
void ChainSlot(EnginePhase phase, const char* id, EngineStepFunction function, EngineStepFunction* previous);
// Empties every slot (tests).
// Test double's entry: the engine never calls this; tests start from empty slots.
void ClearSlots();

// Every entry in order, each traced, then its own work or else its slot;
// inner entries are left to their parent, timed ones run only while
// `timedOpen` answers true (asked at each; null: always).
void Run(EnginePhase phase, bool (*timedOpen)() = nullptr);
// Runs the slot of a step, when filled (from the step's own work).
void CallSlot(EnginePhase phase, const char* id);
// Traces and runs an inner step: its own work, else its slot.
void RunInner(EnginePhase phase, const char* id);
// Traces a branch a step takes (its inner part of that number).
void Trace(EnginePhase phase, const char* id);

// Sees every step as it is reached (tests only).
using TraceHook = void (*)(EnginePhase phase, const char* id, void* user);
// Test double's entry: the engine never calls this; tests inject a hook that sees every step.
void SetTraceHook(TraceHook hook, void* user);

}  // namespace EngineSteps
