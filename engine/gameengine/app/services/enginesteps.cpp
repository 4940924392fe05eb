// Engine steps: running the tables, their slots and the trace.
#include "gameengine/app/services/enginesteps.h"

#include <cstring>
#include <vector>

// Each table lives beside the work of its steps.
extern const EngineStepTable kInitializeSteps;
extern const EngineStepTable kShutdownSteps;
extern const EngineStepTable kFrameSteps;
extern const EngineStepTable kGameBodySteps;
extern const EngineStepTable kPlatformCreateSteps;
extern const EngineStepTable kPlatformDestroySteps;

namespace {

// Run, RunInner and the slot functions all stop at this index, so an entry at position 96 or later
// would neither run nor take a slot; a table must stay within 96 entries.
constexpr int32_t kMaxSteps = 96;

// Addressed by phase and by the step's position in its table, not by its id. Null means an empty
// slot.
EngineStepFunction gSlots[ePhase_Count][kMaxSteps] = {};
EngineSteps::TraceHook gTraceHook = nullptr;
void* gTraceUser = nullptr;

// The first entry with the same text wins, so an id must be unique within its table. An unknown
// phase gets the empty table and therefore -1.
int32_t IndexOf(EnginePhase phase, const char* id) {
    const EngineStepTable& table = EngineSteps::GetTable(phase);
    for (int32_t i = 0; i < table.mCount; ++i)
        if (std::strcmp(table.mpSteps[i].mpId, id) == 0) return i;
    return -1;
}

// The trace comes first, so the hook sees a step even when its slot is empty. A step with its own
// work does not get its slot run from here: that work has to call CallSlot, or the slot stays
// silent.
void RunEntry(EnginePhase phase, int32_t index) {
    const EngineStep& step = EngineSteps::GetTable(phase).mpSteps[index];
    EngineSteps::Trace(phase, step.mpId);
    if (step.mpBuilt)
        step.mpBuilt();
    else if (EngineStepFunction slot = gSlots[phase][index])
        slot();
}

}  // namespace

namespace EngineSteps {

const EngineStepTable& GetTable(EnginePhase phase) {
    static const EngineStepTable kEmpty = {nullptr, 0};
    switch (phase) {
        case ePhase_Initialize: return kInitializeSteps;
        case ePhase_Shutdown: return kShutdownSteps;
        case ePhase_Frame: return kFrameSteps;
        case ePhase_GameBody: return kGameBodySteps;
        case ePhase_PlatformCreate: return kPlatformCreateSteps;
        case ePhase_PlatformDestroy: return kPlatformDestroySteps;
        default: return kEmpty;
    }
}

bool SetSlot(EnginePhase phase, const char* id, EngineStepFunction function) {
    if (phase < 0 || phase >= ePhase_Count || !id) return false;
    const int32_t index = IndexOf(phase, id);
    // The range tests must stay ahead of the flag test, which reads the table at that index.
    if (index < 0 || index >= kMaxSteps || !(GetTable(phase).mpSteps[index].mFlags & EngineStep::eSlot))
        return false;
    gSlots[phase][index] = function;
    return true;
}

EngineStepFunction GetSlot(EnginePhase phase, const char* id) {
    if (phase < 0 || phase >= ePhase_Count || !id) return nullptr;
    const int32_t index = IndexOf(phase, id);
    return index >= 0 && index < kMaxSteps ? gSlots[phase][index] : nullptr;
}

namespace {

// Each chained function with the variable holding what it runs first, so a
// slot's chain can be walked.
struct ChainLink {
    EngineStepFunction mFunction;
    EngineStepFunction* mpPrevious;
};
// Holds one link per function and is not emptied by ClearSlots. The variable behind mpPrevious is
// read on later walks, so it must live as long as the process.
std::vector<ChainLink> gChainLinks;

EngineStepFunction* PreviousOf(EngineStepFunction function) {
    for (const ChainLink& link : gChainLinks)
        if (link.mFunction == function) return link.mpPrevious;
    return nullptr;
}

}  // namespace

void ChainSlot(EnginePhase phase, const char* id, EngineStepFunction function, EngineStepFunction* previous) {
    const EngineStepFunction held = GetSlot(phase, id);
    // Already run by the chain (the slot's function, or one it calls first):
    // chaining it again would make it call itself through the others.
    size_t walked = 0;
    // With C chained over B over A, the walk visits C, B, A and stops at null; a function put in
    // by plain SetSlot has no link and ends it too. The count bounds the walk: with 3 links at
    // most 4 functions are visited, even if the variables form a ring.
    for (EngineStepFunction f = held; f && walked <= gChainLinks.size(); ++walked) {
        if (f == function) return;
        EngineStepFunction* before = PreviousOf(f);
        f = before ? *before : nullptr;
    }
    if (!PreviousOf(function)) gChainLinks.push_back({function, previous});
    *previous = held;
    SetSlot(phase, id, function);
}

void ClearSlots() { std::memset(gSlots, 0, sizeof gSlots); }

void Run(EnginePhase phase, bool (*timedOpen)()) {
    const EngineStepTable& table = GetTable(phase);
    for (int32_t i = 0; i < table.mCount && i < kMaxSteps; ++i) {
        const uint32_t flags = table.mpSteps[i].mFlags;
        if (flags & EngineStep::eInner) continue;
        // Since the answer is fetched anew for each timed entry, a step that changes it midway
        // through the table affects the timed entries after it.
        if ((flags & EngineStep::eTimed) && timedOpen && !timedOpen()) continue;
        RunEntry(phase, i);
    }
}

// Leaves no trace of its own, as RunEntry has already traced the step whose work calls this.
void CallSlot(EnginePhase phase, const char* id) {
    if (EngineStepFunction slot = GetSlot(phase, id)) slot();
}

void RunInner(EnginePhase phase, const char* id) {
    const int32_t index = IndexOf(phase, id);
    if (index >= 0 && index < kMaxSteps) RunEntry(phase, index);
}

void Trace(EnginePhase phase, const char* id) {
    if (gTraceHook) gTraceHook(phase, id, gTraceUser);
}

void SetTraceHook(TraceHook hook, void* user) {
    gTraceHook = hook;
    gTraceUser = user;
}

}  // namespace EngineSteps
