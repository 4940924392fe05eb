// The sound modules' shared life cycle and the module pass of the sound update.
#include "gameengine/sound/system/soundmodules.h"

namespace SoundAgentModules {

bool Inherits(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    return props && !moduleProps.IsEmpty() && props->IsMyParent(moduleProps, true);
}

}  // namespace SoundAgentModules

namespace SoundModulePass {

namespace {

ProcessQueue gQueues[eQueueCount] = {};

}  // namespace

void SetQueue(Queue queue, ProcessQueue process) {
    if (queue >= 0 && queue < eQueueCount) gQueues[queue] = process;
}

void Run() {
    for (ProcessQueue process : gQueues)
        if (process) process();
}

}  // namespace SoundModulePass
