// SyncFsEngine: the synchronized file systems' step slots.
#include "gameengine/online/syncfs/syncfsengine.h"

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/online/syncfs/syncfs.h"

namespace {

// Ties the sync manager to three engine steps by chaining. Install puts one wrapper into each slot
// and hands over a pointer that keeps the function chained before it, null if none. Start and
// frame run that function before the manager, shutdown after it, so teardown mirrors start-up.
EngineStepFunction gPreviousStart = nullptr;
EngineStepFunction gPreviousFrame = nullptr;
EngineStepFunction gPreviousShutdown = nullptr;

void SyncFsStart() {
    if (gPreviousStart) gPreviousStart();
    SyncFs::Manager::Get()->Initialize();
}

void SyncFsFrame() {
    if (gPreviousFrame) gPreviousFrame();
    SyncFs::Manager::Get()->Update();
}

void SyncFsShutdown() {
    SyncFs::Manager::Get()->Shutdown();
    if (gPreviousShutdown) gPreviousShutdown();
}

}  // namespace

void SyncFsEngine::Install() {
    EngineSteps::ChainSlot(ePhase_Initialize, "35", &SyncFsStart, &gPreviousStart);
    EngineSteps::ChainSlot(ePhase_Frame, "6.28", &SyncFsFrame, &gPreviousFrame);
    EngineSteps::ChainSlot(ePhase_Shutdown, "30", &SyncFsShutdown, &gPreviousShutdown);
}
