// The viewport agent module: its default file and per-agent set-up.
#include "gameengine/scene/viewportmodule.h"

#include "gameengine/app/defaultmodulefiles.h"
#include "gameengine/core/vector.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/node.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/agentmodules.h"

namespace Viewport {

namespace {
// Gives agents that inherit the viewport module a viewport object without knowing its concrete
// type. The installed factory supplies both the type description and the create function, and
// set-up attaches the result to the agent's node under an empty name.
ObjectFactory gFactory;
}

void SetObjectFactory(const ObjectFactory& factory) { gFactory = factory; }

void WriteDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kOriginKey, Vector2(0.0f, 0.0f));
    d.SetKeyValue(kSizeKey, Vector2(0.2f, 0.2f));
    d.SetKeyValue(kCameraNameKey, Symbol("cam_default"));
    d.SetKeyValue(kRelativeKey, true);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || !props->IsMyParent(moduleFile, true)) return;
    // Without a complete factory set-up quietly does nothing, so the factory must be in place
    // before agents are set up.
    if (!gFactory.mpGetType || !gFactory.mpCreate) return;
    MetaClassDescription* type = gFactory.mpGetType();
    if (!type || node->FindObjData(type, Symbol())) return;  // an agent keeps the one it has
    void* viewport = gFactory.mpCreate(agent);
    if (!viewport) return;
    // If the node refuses the object it is still ours to destroy. It is only a void pointer here,
    // so the type's own delete function has to do it.
    if (!node->AddObjDataEntryAtFront(viewport, type, Symbol()) && type->mTypeFunctions &&
        type->mTypeFunctions->Delete)
        type->mTypeFunctions->Delete(viewport);
}

void Install() {
    AgentModules::SetSetupRoutine("RenderObject_Viewport", &SetupAgent);
    DefaultModuleFiles::SetWriter("viewport", &WriteDefaultPropFile);
}

}  // namespace Viewport
