// The save area's place in the engine's steps.
#include "gameengine/save/saveengine.h"

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/save/luasave.h"
#include "gameengine/save/savegame.h"
#include "gameengine/save/savegamemanager.h"

namespace SaveEngine {

namespace {

// Shutdown step "21" is shared: whatever was in the slot (the agent
// modules) runs before the save games go.
EngineStepFunction gSharedShutdown = nullptr;

void ShutdownSaves() {
    if (gSharedShutdown) gSharedShutdown();
    SaveGameManager::Shutdown();
}

void UpdateSaves() { SaveGameManager::Update(); }

}  // namespace

void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Meta::InstallTypeCatalogue(MetaCatalogue_save());
    EngineSteps::SetSlot(ePhase_Initialize, "38", &SaveGameManager::Initialize);
    EngineSteps::SetSlot(ePhase_Frame, "6.8", &UpdateSaves);
    EngineSteps::ChainSlot(ePhase_Shutdown, "21", &ShutdownSaves, &gSharedShutdown);
    SaveGameManager::Install();
    LuaSave::BindScriptFunctions();
}

}  // namespace SaveEngine
