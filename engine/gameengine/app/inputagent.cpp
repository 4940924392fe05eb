// What input and cursors reach of agents through the scene area's services.
#include "gameengine/app/inputagent.h"

InputAgentServices& GetInputAgentServices() {
    static InputAgentServices services;
    return services;
}

String GetInputAgentName(Agent* agent) {
    InputAgentServices& services = GetInputAgentServices();
    return agent && services.mpGetName ? services.mpGetName(agent) : String();
}

void InputAgentRef::Set(Agent* agent) {
    InputAgentServices& services = GetInputAgentServices();
    WeakPointerID* id = agent && services.mpWeakId ? services.mpWeakId(agent) : nullptr;
    mWeak = id;
    mpAgent = id ? agent : nullptr;
}
