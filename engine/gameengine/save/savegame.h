// SaveGame: the record a save bundle holds under "default.save" (the script
// run after loading, the placements of the agents that were moved, the
// names of the runtime sets stored beside it and of the resource sets that
// were on), and SaveGame::AgentInfo, one agent's placement.
#pragma once

#include <cstdint>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"

class SaveGame {
public:
    // A plain value, copied member by member. Arrays of placements keep
    // their storage on 16-byte boundaries.
    struct alignas(16) AgentInfo {
        Symbol mAgentName;
        // Empty for an agent without a scene.
        Symbol mSceneName;
        // The node's local placement, or the offset from what it hangs under.
        Vector3 mPosition;
        Quaternion mQuaternion;
        // The agent's location resolved to an attachment node.
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        // Empty when the attachment node is that agent's own node.
        Symbol mAttachedToNode;
    };

    // The bundle entry that holds the record.
    static constexpr const char* kEntryName = "default.save";

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<Symbol> mRuntimePropNames;
    Set<Symbol> mEnabledDynamicSets;

    // The default member serializer's answer, unchanged: the stored body is
    // exactly the four members.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};
static_assert(sizeof(SaveGame::AgentInfo) == 64 && alignof(SaveGame::AgentInfo) == 16);

QV_META_TYPE_NAME(SaveGame, "class SaveGame");
template <>
struct MetaTypeName<SaveGame::AgentInfo> : MetaNestedTypeName<"struct", SaveGame, "AgentInfo"> {};
QV_META_DECLARE_TYPE(SaveGame);
QV_META_DECLARE_TYPE(SaveGame::AgentInfo);
QV_DECLARE_CONTAINER(DCArray<SaveGame::AgentInfo>);
QV_DECLARE_HANDLES(SaveGame);

// The save area's type catalogue (generated from its layout table).
struct MetaTypeCatalogue;
MetaTypeCatalogue* MetaCatalogue_save();
