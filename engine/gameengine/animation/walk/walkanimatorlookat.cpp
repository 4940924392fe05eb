// What the walk animator prepares for the look-at values of its agent: the
// look-at node on the skeleton instance, the look-at target agent and the
// shadow agent that travel with the agent, and the cached pose the look-at
// values start from.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <vector>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace K = WalkAnimatorKeys;

// A pose of the skeleton it was made for: two transform arrays in blocks of
// four entries (seven rows of four floats a block) and two float arrays of
// one value an entry.
struct WalkAnimator::LookAtPoseCache {
    const Skeleton* mpSkeleton = nullptr;
    int32_t mEntryCount = 0;
    std::vector<float> mPose;
    std::vector<float> mAdditivePose;
    std::vector<float> mWeights;
    std::vector<float> mMixWeights;
    // The pointers in here aim into the four vectors above, so a copy of this struct would still
    // refer to the arrays of the one it was copied from, and resizing a vector outside Allocate
    // would leave them stale.
    SkeletonPoseResult mResult;

    void Allocate(const Skeleton* skeleton, int32_t entries) {
        mpSkeleton = skeleton;
        mEntryCount = entries;
        // A block is 7 rows of 4 floats, 28 floats for 4 entries, which makes 7 an entry once the
        // count is rounded up to whole blocks: 5 entries round to 8 and take 56 floats. The two
        // weight arrays have no blocks and keep the exact count.
        const size_t rows = size_t(SkeletonPoseResult::RoundedBoneCount(entries)) * 7;
        mPose.assign(rows, 0.0f);
        mAdditivePose.assign(rows, 0.0f);
        mWeights.assign(size_t(entries), 0.0f);
        mMixWeights.assign(size_t(entries), 0.0f);
        mResult = SkeletonPoseResult();
        // Taken after the assigns, since assign may move a vector's storage.
        mResult.mpTransforms = mPose.data();
        mResult.mpAdditiveTransforms = mAdditivePose.data();
        mResult.mpContributions = mWeights.data();
        mResult.mpAdditiveContributions = mMixWeights.data();
        mResult.mBoneCount = entries;
        mResult.mpSkeleton = skeleton;
    }
};

namespace {

bool LoadedSet(const Handle<PropertySet>& handle) { return !handle.IsEmpty() && handle.GetObject() != nullptr; }

// An agent of the scene at a local offset from the owner's node, following it.
void AddFollower(Agent* owner, const String& name, const Handle<PropertySet>& props, const Vector3& offset) {
    Scene* scene = owner->GetScene();
    // A failed creation attaches nothing and is not reported back, so a caller that needs the new
    // agent has to look it up, as SetShadowProperties does.
    Ptr<Agent> follower = Scene::AddAgent(scene, name, props, offset, Quaternion(), true, false, nullptr);
    if (follower) Agent::AttachToNode(follower.get(), owner->GetNode(), false);
}

}  // namespace

// The node is found by name, with the default name standing when the agent has no property set.
// Without a skeleton instance or a node of that name the call changes nothing.
void WalkAnimator::SetLookAtNodeOffset(const Vector3& offset) {
    Agent* agent = mpAgent.get();
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent);
    if (!skeleton) return;
    String name(K::kDefaultLookAtNode);
    if (PropertySet* props = agent->mhAgentProps.GetObject())
        props->GetKeyValue<String>(K::kLookAtNode, name, PropertySet::eSearch_Parents);
    SklAddedNode* added = skeleton->FindAddedNode(Symbol(name), true);
    if (!added) return;
    Node& node = added->mData.mNode;
    if (node.IsTransformEditable(nullptr)) {
        // Starting from the present local transform keeps the node's rotation; only the
        // translation is replaced.
        Transform local = node.mLocalXform;
        local.mTrans = offset;
        node.SetLocalTransform(local);
    }
    // Runs whether or not the transform could be edited, so the node hangs under the agent's node
    // either way.
    node.AttachTo(agent->GetNode(), false);
}

// The target comes from a global script function if the preferences ask for it and the function
// exists, and otherwise from a follower agent named after this one. A property set that is not
// loaded is ignored.
void WalkAnimator::SetLookAtTargetProperties(const Handle<PropertySet>& props) {
    Agent* agent = mpAgent.get();
    if (!agent || !LoadedSet(props)) return;
    bool byScript = false;
    if (PropertySet* prefs = GetPreferences())
        prefs->GetKeyValue<bool>(K::kLookAtTargetsByScript, byScript, PropertySet::eSearch_Parents);
    if (byScript && ScriptManager::IsGlobalFunction(String(K::kGenerateLookAtTargets))) {
        lua_State* L = ScriptManager::GetState();
        const int top = lua_gettop(L);
        lua_getglobal(L, K::kGenerateLookAtTargets);
        LuaScene::PushAgentTable(L, agent);
        Handle<PropertySet> handle = props;
        ScriptManager::PushValue(L, &handle, GetMetaClassDescription<Handle<PropertySet>>());
        // Called with two arguments, no results and no message handler, so a failure leaves the
        // error value on top of the stack, where the log line reads it. A failed script still ends
        // the method: no follower is made in its place.
        if (lua_pcallk(L, 2, 0, 0, 0, nullptr) != LUA_OK)
            EngineLog("walkanimator", "%s failed for %s: %s", K::kGenerateLookAtTargets, agent->GetName().c_str(),
                      lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)");
        // Drops a leftover error value, so the stack is as high as it was on entry.
        lua_settop(L, top);
        return;
    }
    const String name = String(K::kLookAtTargetPrefix) + agent->GetName();
    // One target for each name in a scene: a second call leaves the existing agent alone and does
    // not apply the new set to it.
    if (Agent::FindAgentInScene(Symbol(name), agent->GetScene(), false)) return;
    Vector3 offset(0.0f, 0.0f, 0.0f);
    if (PropertySet* own = agent->mhAgentProps.GetObject())
        own->GetKeyValue<Vector3>(K::kLookAtTargetOffset, offset, PropertySet::eSearch_Parents);
    AddFollower(agent, name, props, offset);
}

void WalkAnimator::SetShadowProperties(const Handle<PropertySet>& props) {
    Agent* agent = mpAgent.get();
    if (!agent || !LoadedSet(props)) return;
    Ptr<Agent> shadow;
    FindShadowAgent(shadow);
    // As with the look-at target, an existing shadow is kept and the new set goes unused.
    if (shadow) return;
    const String name = agent->GetName() + String(K::kShadowSuffix);
    Scene* scene = agent->GetScene();
    Vector3 offset(0.0f, 0.001f, 0.0f);
    // The offset is read from the shadow's own set, whereas the look-at target takes its offset
    // from the agent's properties.
    props.GetObject()->GetKeyValue<Vector3>(K::kShadowOffset, offset, PropertySet::eSearch_Parents);
    AddFollower(agent, name, props, offset);
    FindShadowAgent(shadow);
    if (!scene || !shadow) return;
    PropertySet* shadowRuntime = shadow->mhRuntimeProps.GetObject();
    PropertySet* ownRuntime = agent->mhRuntimeProps.GetObject();
    bool visible = true;
    // The shadow takes over the owner's visibility once, at creation, and only if the owner's
    // runtime set yields the key; this method does not pass on later changes.
    if (shadowRuntime && ownRuntime &&
        ownRuntime->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, visible, PropertySet::eSearch_Parents))
        shadowRuntime->SetKeyValue(Agent::kRuntimeVisibleKey, visible);
}

void WalkAnimator::StoreLookAtPose(const SkeletonPoseResult& pose) {
    // Skeletons have no base skeletons here: a pose's full skeleton is its own.
    const Skeleton* skeleton = pose.mpSkeleton;
    // The cache covers the whole skeleton even if the pose has fewer bones. Without a skeleton the
    // pose's own count decides.
    const int32_t entries = skeleton ? skeleton->mEntries.GetSize() : pose.mBoneCount;
    if (!mpLookAtPose) mpLookAtPose = new LookAtPoseCache();
    // A pose of another skeleton than the cache's rebuilds the cache.
    if (mpLookAtPose->mpSkeleton != skeleton || mpLookAtPose->mEntryCount != entries ||
        mpLookAtPose->mPose.empty())
        mpLookAtPose->Allocate(skeleton, entries);
    LookAtPoseCache& cache = *mpLookAtPose;
    // Entries past the pose's own count are never read from it.
    const int32_t copied = std::min(entries, pose.mBoneCount);
    // An all-zero quaternion, not the identity: a missing base entry holds no rotation at all, and
    // its weight is 0 too. With 60 entries and a pose of 40, entries 40 to 59 get this. Missing
    // additive entries get a default Transform instead.
    const Transform zero{Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};
    for (int32_t j = 0; j < entries; ++j) {
        const bool fromPose = j < copied;
        TransformSoA4::Set(
            cache.mPose.data(), j,
            fromPose && pose.mpTransforms ? SkeletonPoseResult::GetBone(pose.mpTransforms, j) : zero);
        TransformSoA4::Set(cache.mAdditivePose.data(), j,
                           fromPose && pose.mpAdditiveTransforms
                               ? SkeletonPoseResult::GetBone(pose.mpAdditiveTransforms, j)
                               : Transform());
        cache.mWeights[size_t(j)] = fromPose && pose.mpContributions ? pose.mpContributions[j] : 0.0f;
        cache.mMixWeights[size_t(j)] =
            fromPose && pose.mpAdditiveContributions ? pose.mpAdditiveContributions[j] : 0.0f;
    }
    cache.mResult.mCoverage = pose.mCoverage;
    cache.mResult.mAdditiveCoverage = pose.mAdditiveCoverage;
    mbLookAtPoseValid = true;
}

// The result points into the cache: the next StoreLookAtPose overwrites it in place, and
// FreeLookAtPose makes it dangle. Null means that no valid pose is stored.
const SkeletonPoseResult* WalkAnimator::GetLookAtPose() const {
    return mbLookAtPoseValid && mpLookAtPose ? &mpLookAtPose->mResult : nullptr;
}

// May be called repeatedly, as deleting null does nothing; the next StoreLookAtPose makes a new
// cache.
void WalkAnimator::FreeLookAtPose() {
    delete mpLookAtPose;
    mpLookAtPose = nullptr;
    mbLookAtPoseValid = false;
}
