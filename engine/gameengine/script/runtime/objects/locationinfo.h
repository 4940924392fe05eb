// LocationInfo: where something sits, relative to an agent (or one bone of
// its skeleton) with a local transform, or in world space without an agent;
// its description and its fields as scripts read and write them.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Node;
class Scene;
struct lua_State;
void PtrModifyRefCount(Node* node, int delta);

// A plain value: copying copies all three members.
class LocationInfo {
public:
    LocationInfo() = default;
    LocationInfo(const String& agent, Symbol node, const Transform& local)
        : mAttachmentAgent(agent), mAttachmentNode(node), mInitialLocalTransform(local) {}

    void SetInitialLocalTransform(const Transform& local) { mInitialLocalTransform = local; }
    // Specified with no engine user named.
    void SetInitialLocalPosition(const Vector3& position) { mInitialLocalTransform.mTrans = position; }
    // Specified with no engine user named.
    void SetInitialLocalRotation(const Quaternion& rotation) { mInitialLocalTransform.mRot = rotation; }

    // The node the location hangs under: the attachment agent's own node
    // (the agent found in the scene, and among all agents too without a
    // scene or with searchAll), or the bone of that name of its skeleton;
    // null without an attachment agent or when none is found. Scenes and
    // agents live above the runtime: the scene area defines both.
    Ptr<Node> GetAttachmentNode(Scene* scene, bool searchAll) const;
    // The attachment node's world transform composed with the initial local
    // transform; that transform itself without an attachment node.
    Transform GetWorldTransform(Scene* scene) const;

    // The mixing step of animated locations (the animation area defines
    // it): in world space, kept relative to this location's attachment
    // node; with InterpolateInLocalSpace, the local transforms of the same
    // attachment, else a switch to `other` from t = 0.5.
    void Lerp(const LocationInfo& other, float t);
    void Blend(const LocationInfo& other, float t) { Lerp(other, t); }
    // The process-wide switch the mixing step and the location splines
    // read, false until the engine preference (a bool key known only by its
    // Symbol) sets it through its key callback.
    static bool InterpolateInLocalSpace();
    static void SetInterpolateInLocalSpace(bool on);

    // Specified with no engine user named.
    bool IsAttachedToNode() const { return !mAttachmentNode.IsEmpty(); }
    // Attached to an agent's own node, and `name` ends with that agent's
    // name, or with it followed by "Eyes".
    // Specified with no engine user named.
    bool MatchesAgentName(const String& name) const;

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

// A computed location moves its target by the location's own mixing step.
template <>
struct ComputedValueBlend<LocationInfo> {
    static constexpr bool kDefined = true;
    static void Blend(LocationInfo& target, const LocationInfo& value, float x) { target.Blend(value, x); }
};

QV_META_TYPE_NAME(LocationInfo, "class LocationInfo");
QV_META_DECLARE_TYPE(LocationInfo);
