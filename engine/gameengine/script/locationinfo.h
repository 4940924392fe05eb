// LocationInfo: where something sits, relative to an agent (or one bone of
// its skeleton) with a local transform, or in world space without an agent;
// its description and its fields as scripts read and write them.
#pragma once

#include <cstdint>

#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"
#include "gameengine/core/transform.h"
#include "gameengine/meta/metaintrinsics.h"

struct lua_State;

// A plain value: copying copies all three members.
class LocationInfo {
public:
    LocationInfo() = default;
    LocationInfo(const String& agent, Symbol node, const Transform& local)
        : mAttachmentAgent(agent), mAttachmentNode(node), mInitialLocalTransform(local) {}

    void SetInitialLocalTransform(const Transform& local) { mInitialLocalTransform = local; }
    void SetInitialLocalPosition(const Vector3& position) { mInitialLocalTransform.mTrans = position; }
    void SetInitialLocalRotation(const Quaternion& rotation) { mInitialLocalTransform.mRot = rotation; }

    // "__index" and "__newindex" of its class metatable: the fields "agent"
    // (text), "node" (Symbol), "position" (Vector3) and "rotation" (a table
    // x, y, z, w).
    static int LuaIndex(lua_State* L);
    static int LuaNewIndex(lua_State* L);
    // Sets the field the key names from the value; false for any other key.
    static bool SetField(lua_State* L, int keyIndex, int valueIndex, LocationInfo* info);

    String mAttachmentAgent;
    Symbol mAttachmentNode;
    alignas(16) Transform mInitialLocalTransform;
};

static_assert(sizeof(LocationInfo) == 80);

QV_META_TYPE_NAME(LocationInfo, "class LocationInfo");
QV_META_DECLARE_TYPE(LocationInfo);
