// Installing the agent sound modules.
#include "gameengine/sound/modules/soundmoduletypes.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/sound/modules/soundfootsteps.h"
#include "gameengine/sound/system/soundmodules.h"
#include "gameengine/sound/modules/soundplaybackmodules.h"
#include "gameengine/sound/system/soundvoicespeaker.h"

namespace {

// One row of the module table. The set-up routine and the default-file writer are registered under
// two separate names that may differ in more than case, as "Sound3dInstance" and "sound_3d" do, so
// neither can be derived from the other.
struct ModuleSlots {
    const char* mRoutine;
    const char* mWriter;
    AgentModules::SetupRoutine mSetup;
    DefaultModuleFiles::Writer mWrite;
};

// Install and Uninstall both walk this table, so a row added here is registered and emptied again
// without further code. A module that also has a queue needs its entry in both functions as well.
const ModuleSlots kModules[] = {
    {"FootSteps", "footsteps", &FootSteps::SetupAgent, &FootSteps::CreateDefaultPropFile},
    {"Footsteps2", "footsteps2", &Footsteps2::SetupAgent, &Footsteps2::CreateDefaultPropFile},
    {"Sound3dInstance", "sound_3d", &Sound3dInstance::SetupAgent, &Sound3dInstance::CreateDefaultPropFile},
    {"SoundSnapshotInstance", "soundsnapshot", &SoundSnapshotInstance::SetupAgent,
     &SoundSnapshotInstance::CreateDefaultPropFile},
    {"SoundEventEmitterInstance", "soundevent_emitter", &SoundEventEmitterInstance::SetupAgent,
     &SoundEventEmitterInstance::CreateDefaultPropFile},
    {"VoiceSpeaker", "voicespeaker", &VoiceSpeaker::SetupAgent, &VoiceSpeaker::CreateDefaultPropFile},
};

}  // namespace

namespace SoundModuleTypes {

void Install() {
    for (const ModuleSlots& module : kModules) {
        AgentModules::SetSetupRoutine(module.mRoutine, module.mSetup);
        DefaultModuleFiles::SetWriter(module.mWriter, module.mWrite);
    }
    // Queues stay outside the table because only three of the six modules have one.
    SoundModulePass::SetQueue(SoundModulePass::eQueue_Sound3d, &Sound3dInstance::ProcessQueue);
    SoundModulePass::SetQueue(SoundModulePass::eQueue_Snapshot, &SoundSnapshotInstance::ProcessQueue);
    SoundModulePass::SetQueue(SoundModulePass::eQueue_EventEmitter, &SoundEventEmitterInstance::ProcessQueue);
}

// Undoes Install by storing nullptr under the same names and queue ids.
void Uninstall() {
    for (const ModuleSlots& module : kModules) {
        AgentModules::SetSetupRoutine(module.mRoutine, nullptr);
        DefaultModuleFiles::SetWriter(module.mWriter, nullptr);
    }
    // This list has to name the same queues as Install; one left out would keep pointing at its
    // module's ProcessQueue.
    for (SoundModulePass::Queue queue :
         {SoundModulePass::eQueue_Sound3d, SoundModulePass::eQueue_Snapshot, SoundModulePass::eQueue_EventEmitter})
        SoundModulePass::SetQueue(queue, nullptr);
}

}  // namespace SoundModuleTypes
