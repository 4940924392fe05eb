// What input and cursors reach of agents through the scene area's services.
#include "gameengine/app/shell/input/inputagent.h"

#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"

// Reaches agents through a table of function pointers that stays empty until it is filled, so each
// use checks its pointer first and falls back to null or an empty name. The module functions go
// from an agent to its object data and search there.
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
    // Without a weak id the pointer is dropped too, as Get could not tell when the agent is gone.
    mpAgent = id ? agent : nullptr;
}

ObjOwner* GetModuleObjOwner(Agent* agent, const Handle<PropertySet>& module, PropertySet** agentSet) {
    InputAgentServices& services = GetInputAgentServices();
    const Handle<PropertySet> props = ScriptHooks::GetAgentProps(agent);
    PropertySet* set = props.GetObject();
    ObjOwner* owner = services.mpGetObjOwner ? services.mpGetObjOwner(agent) : nullptr;
    // agentSet is written only on success; after a null result the caller's variable is untouched.
    if (!set || !owner || module.IsEmpty() || !set->IsMyParent(module, true)) return nullptr;
    if (agentSet) *agentSet = set;
    return owner;
}

void* FindModuleObject(Agent* agent, const MetaClassDescription* type) {
    InputAgentServices& services = GetInputAgentServices();
    ObjOwner* owner = agent && services.mpGetObjOwner ? services.mpGetObjOwner(agent) : nullptr;
    return owner ? owner->FindObjData(type, Symbol()) : nullptr;
}
