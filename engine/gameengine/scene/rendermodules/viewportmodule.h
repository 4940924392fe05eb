// The viewport agent module: "module_viewport.prop", its set-up routine
// attaching a viewport render object to the agent's node, and the factory
// through which the render area makes those objects.
#pragma once

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/handles/metahandle.h"

class Agent;
class MetaClassDescription;
class PropertySet;
class ResourceConcreteLocation;

namespace Viewport {

constexpr const char* kModuleFile = "module_viewport.prop";
// The keys exist only as these values.
constexpr Symbol kOriginKey = Symbol(0x813A2B6AA407BAEEull);
constexpr Symbol kSizeKey = Symbol(0x352833D1C5C2BEF0ull);
constexpr Symbol kCameraNameKey = Symbol(0xF2C98EBF158AAD7Cull);
constexpr Symbol kRelativeKey = Symbol(0x9781E4AAD6D211FEull);

// What the render area registers for `RenderObject_Viewport`: its type
// description (made once, safe for concurrent first callers) and a new
// object for the agent's scene, registered in the scene's viewport list and
// bound to the agent's four keys. Until then no viewport object is made.
struct ObjectFactory {
    MetaClassDescription* (*mpGetType)() = nullptr;
    void* (*mpCreate)(Agent* agent) = nullptr;
};
void SetObjectFactory(const ObjectFactory& factory);

void WriteDefaultPropFile(ResourceConcreteLocation* location);
// For an agent inheriting the module file, once: the object appended to the
// agent's node's objects under the empty name.
void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
// The set-up routine and the default-file writer into their slots.
void Install();

}  // namespace Viewport
