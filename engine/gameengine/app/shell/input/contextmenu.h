// ContextMenu: the agent module that keeps, per agent, the menu texts of
// its context menu and the script function each one runs. Every context
// menu is in one engine-wide list. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

class ContextMenu {
public:
    // The module file's one key: its name is not known, its symbol is.
    static constexpr uint64_t kMenuKey = 0xFCC345F8B6DB6A77ull;

    // Specified with no engine user named.
    ContextMenu();
    ~ContextMenu();
    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    // "module_context_menu.prop": the menu key, empty.
    // Specified with no engine user named.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // An agent inheriting the module gets its ContextMenu at the front of
    // its object data.
    // Specified with no engine user named.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& module);
    // The agent's ContextMenu; null without one.
    // Test double's entry: the engine never calls this; tests read an agent's menu.
    static ContextMenu* Find(Agent* agent);
    // Test double's entry: the engine never calls this; tests read the list's length.
    static int32_t GetCount();
    // Test double's entry: the engine never calls this; tests walk the list.
    static ContextMenu* GetHead();
    // Test double's entry: the engine never calls this; tests walk the list.
    ContextMenu* GetNext() const { return mpNext; }

    // Specified with no engine user named.
    void SetAgent(Agent* agent) { mpAgent = agent; }
    // Test double's entry: the engine never calls this; tests read the menu's agent.
    Agent* GetAgent() const { return mpAgent; }

    ContextMenu* mpNext = nullptr;
    ContextMenu* mpPrev = nullptr;
    Agent* mpAgent = nullptr;
    Map<String, String> mMenuTextToFunctionNameMap;
};

QV_META_TYPE_NAME(ContextMenu, "class ContextMenu");
QV_META_DECLARE_TYPE(ContextMenu);
