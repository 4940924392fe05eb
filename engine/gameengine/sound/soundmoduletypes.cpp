// Installing the agent sound modules.
#include "gameengine/sound/soundmoduletypes.h"

#include "gameengine/app/defaultmodulefiles.h"
#include "gameengine/scene/agentmodules.h"
#include "gameengine/sound/soundfootsteps.h"
#include "gameengine/sound/soundmodules.h"
#include "gameengine/sound/soundplaybackmodules.h"
#include "gameengine/sound/soundvoicespeaker.h"

namespace {

// Connects the agent sound modules to the engine through one table. Install walks it to register
// the setup routine and default-file writer of every row, then gives the module pass its three
// queue processors. Uninstall walks the same table and puts null under the same names, so a new
// row is covered both ways, while a new queue has to be added to both functions.
struct ModuleSlots {
    const char* mRoutine;
    const char* mWriter;
    AgentModules::SetupRoutine mSetup;
    DefaultModuleFiles::Writer mWrite;
};

// The first name of a row keys the setup routine and the second the writer; they are spelled
// independently ("Sound3dInstance" beside "sound_3d"), so neither can be derived from the other.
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
    // Three of the six modules also work through a queue; the two footstep modules and the voice
    // speaker have none set here.
    SoundModulePass::SetQueue(SoundModulePass::eQueue_Sound3d, &Sound3dInstance::ProcessQueue);
    SoundModulePass::SetQueue(SoundModulePass::eQueue_Snapshot, &SoundSnapshotInstance::ProcessQueue);
    SoundModulePass::SetQueue(SoundModulePass::eQueue_EventEmitter, &SoundEventEmitterInstance::ProcessQueue);
}

void Uninstall() {
    for (const ModuleSlots& module : kModules) {
        AgentModules::SetSetupRoutine(module.mRoutine, nullptr);
        DefaultModuleFiles::SetWriter(module.mWriter, nullptr);
    }
    for (SoundModulePass::Queue queue :
         {SoundModulePass::eQueue_Sound3d, SoundModulePass::eQueue_Snapshot, SoundModulePass::eQueue_EventEmitter})
        SoundModulePass::SetQueue(queue, nullptr);
}

}  // namespace SoundModuleTypes
