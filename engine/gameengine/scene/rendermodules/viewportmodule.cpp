// The viewport agent module: its default file and per-agent set-up.
#include "gameengine/scene/rendermodules/viewportmodule.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace Viewport {

namespace {
// Attaches a viewport object to the node of each agent that inherits the viewport module, and
// writes that module's default property file. The object and its type description come from the
// factory kept here, so SetupAgent does nothing until SetObjectFactory has supplied both
// functions. Install only fills the hooks through which set-up and file writing are reached.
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
    // Set-up needs the agent's properties, its node and the module file among the parents of those
    // properties; otherwise the node is left alone.
    if (!props || !node || !props->IsMyParent(moduleFile, true)) return;
    if (!gFactory.mpGetType || !gFactory.mpCreate) return;
    MetaClassDescription* type = gFactory.mpGetType();
    // The lookup needs the type, so that is fetched first. It comes before the factory call so
    // that a repeated set-up makes no second viewport.
    if (!type || node->FindObjData(type, Symbol())) return;  // an agent keeps the one it has
    void* viewport = gFactory.mpCreate(agent);
    if (!viewport) return;
    // Appended: the node's objects are preloaded and torn down in the order they came.
    if (!node->AddObjDataEntry(viewport, type, Symbol()) && type->mTypeFunctions &&
        type->mTypeFunctions->Delete)
        type->mTypeFunctions->Delete(viewport);
}

// May run before or after SetObjectFactory, because the factory is read only when an agent is set
// up.
void Install() {
    AgentModules::SetSetupRoutine("RenderObject_Viewport", &SetupAgent);
    DefaultModuleFiles::SetWriter("viewport", &WriteDefaultPropFile);
}

}  // namespace Viewport
