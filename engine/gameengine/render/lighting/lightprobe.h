// LightProbe: the agent module of "module_lightprobe.prop", a box-shaped
// light-probe volume: its settings mirrored from the agent's keys, its place
// in the scene light manager's probe list and the environment tile its
// agent's node lies in.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/hosted/node.h"

class Agent;
class EnvironmentTile;
class LightManager;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

// The shadow texture's scale and bias of a probe volume per quality level.
class K7LightProbeInternalData {
public:
    struct QualityEntry {
        Vector3 mShadowTextureScale{0.0f, 0.0f, 0.0f};
        Vector3 mShadowTextureBias{0.0f, 0.0f, 0.0f};
    };
    QualityEntry mEntryForQuality[4];
};

class LightProbe : public NodeListener, public ListNode<LightProbe, 0> {
public:
    static constexpr const char* kModuleFile = "module_lightprobe.prop";
    static constexpr int32_t kKeyCount = 13;
    // The module's keys in registration order (their names are not kept).
    static const Symbol kKeys[kKeyCount];
    static const Symbol& kInternalDataKey;

    LightProbe() = default;
    ~LightProbe() override;
    // A copy holds the source's scene, agent and tile (one more reference on
    // each), its manager, internal data, settings and flags, but starts
    // linked nowhere: no node, no place in the manager's probe list and no
    // key callbacks, so that its end unlinks nothing of the source's.
    LightProbe(const LightProbe& other);
    LightProbe& operator=(const LightProbe&) = delete;

    // Writes the module file "module_lightprobe.prop" with its keys and defaults.
    static void Register(ResourceConcreteLocation* location);
    // The set-up routine "LightProbe" (phase 2).
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static LightProbe* FindForAgent(Agent* agent);

    void SetUp(Agent* agent);
    // Leaves the tile, the property set, the node and the manager's list.
    void Detach();
    void OnNodeChanged(Node* token) override;
    // The tile up the node chain becomes the module's (the only place the
    // module takes one).
    void OnNodeAttachmentChanged() override;

    const K7LightProbeInternalData& GetInternalData() const { return internalData; }
    Transform GetGlobalTransform() const;
    Vector3 GetScaledMinimum() const {
        return Vector3(boxMin.x * scale.x, boxMin.y * scale.y, boxMin.z * scale.z);
    }
    Vector3 GetScaledMaximum() const {
        return Vector3(boxMax.x * scale.x, boxMax.y * scale.y, boxMax.z * scale.z);
    }
    // Specified with no engine user named.
    bool GetFlag1() const { return flags[0]; }
    // The volume enters the light scene.
    bool GetFlag3() const { return flags[2]; }
    EnvironmentTile* GetTile() const { return tile; }
    // Stores the level's scale and bias and writes the record back to the
    // agent's scene-level set, unless both are within 1e-8 squared.
    // Specified with no engine user named.
    void SetQualityEntry(int32_t quality, const Vector3& scale, const Vector3& bias);

    // The key callbacks, bound as member delegates on the agent's keys (the
    // template argument is the key's index in kKeys). A key holding a value
    // of another type leaves the module untouched.
    void OnInternalData(const K7LightProbeInternalData& value);
    // Keys 1 (scale), 2 and 3 (box corners), 8 (density, clamped to [0.1, 8]).
    template <int32_t Key>
    void OnVector(const Vector3& value);
    // Keys 4 to 7.
    template <int32_t Key>
    void OnSetting(float value);
    // Keys 9 to 12.
    template <int32_t Key>
    void OnFlag(bool value);

    Ptr<Scene> scene;
    Ptr<Agent> agent;
    LightManager* lightManager = nullptr;
    EnvironmentTile* tile = nullptr;  // counted
    K7LightProbeInternalData internalData;
    Vector3 boxMin{0.0f, 0.0f, 0.0f};
    Vector3 boxMax{0.0f, 0.0f, 0.0f};
    Vector3 scale{0.0f, 0.0f, 0.0f};
    Vector3 density{0.0f, 0.0f, 0.0f};
    float settings[4] = {};
    bool flags[4] = {};

private:
    void SetTile(EnvironmentTile* newTile);
    // False (and a log line) when the key's value in the agent's set is not
    // of the wanted type.
    bool KeyHolds(int32_t key, MetaClassDescription* wanted);
};

// Specified with no engine user named.
inline void PtrModifyRefCount(LightProbe*, int) {}

QV_META_TYPE_NAME(K7LightProbeInternalData, "class K7LightProbeInternalData");
QV_META_TYPE_NAME(K7LightProbeInternalData::QualityEntry, "struct K7LightProbeInternalData::QualityEntry");
QV_META_TYPE_NAME(LightProbe, "class LightProbe");
QV_META_DECLARE_TYPE(K7LightProbeInternalData);
QV_META_DECLARE_TYPE(K7LightProbeInternalData::QualityEntry);
QV_META_DECLARE_TYPE(LightProbe);
