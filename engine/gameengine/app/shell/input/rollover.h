// Rollover: the agent module of hover feedback. It holds, locked in the
// resource cache, the cursor look ("Rollover Cursor Props") that the cursor
// takes while the agent is hovered; the module file declares the mesh and
// text keys for other readers. Main thread only.
#pragma once

#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

class Rollover {
public:
    explicit Rollover(Agent* agent = nullptr) : mpAgent(agent) {}
    ~Rollover();
    Rollover(const Rollover&) = delete;
    Rollover& operator=(const Rollover&) = delete;

    // "module_rollover.prop" with the module's keys and defaults.
    static void RegisterModuleProperties(ResourceConcreteLocation* location);
    // The module's set-up: an agent inheriting the module gets its Rollover.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& module);
    // The agent's Rollover; null without one.
    static Rollover* Find(Agent* agent);

    // The key's change callback: the held set stays locked.
    void SetCursorProps(Handle<PropertySet>& props);
    const Handle<PropertySet>& GetCursorProps() const { return mhCursorProps; }

private:
    Agent* mpAgent = nullptr;
    Handle<PropertySet> mhCursorProps;
};

QV_META_TYPE_NAME(Rollover, "class Rollover");
QV_META_DECLARE_TYPE(Rollover);
