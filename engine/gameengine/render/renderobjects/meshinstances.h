// The mesh object's instance records: one per drawn mesh (its levels of
// detail, batches, vertex states, vertex animations and skinning), one per
// texture, and one per light-environment group the object takes part in;
// and the stored descriptions of them and of the light-group instances.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/renderobjects/meshskinning.h"

class AnimationValueInterfaceBase;
class K7EffectParameterGroup;
class K7GFXVertexState;
class PropertySet;
class RenderObject_Mesh;

struct TriangleSetInstance {
    uint32_t mEffectFeatures = 0;
    K7EffectParameterMask mParameterMask;
    K7EffectParameterGroup* mpParameterGroup = nullptr;
    K7RenderStateBlock mRenderState;
    void* mPrograms[12] = {};
    int32_t mLightGroupIndex = -1;
    uint32_t mDirty = 0x1FF;
};

struct MeshLODInstance {
    MeshLODInstance() = default;
    // A copy has a parameter block of its own holding the same bytes.
    MeshLODInstance(const MeshLODInstance& other);
    MeshLODInstance& operator=(const MeshLODInstance& other);
    MeshLODInstance(MeshLODInstance&&) noexcept = default;
    MeshLODInstance& operator=(MeshLODInstance&&) noexcept = default;

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    std::vector<TriangleSetInstance> mBatches[2];
    ByteBuffer mParameterStore;
    int32_t mVertexStateIndex = 0;
    int32_t mLineAttributes[2][3] = {};
    int32_t mLineAttributeCount = 0;
    uint32_t mLineAttributeHash = 0;
    std::vector<Symbol> mBones;
    K7EffectParameterMask mParameterMask;
    K7EffectParameterGroup* mpParameterGroup = nullptr;
    int16_t mConstantPool = -1;
    int16_t mConstantIndex = -1;
    int32_t mConstantSlot = -1;
    float mConstantScale[2] = {};
    float mDetailThreshold = 0.0f;
    uint32_t mFlags = 0;
    // The lightmap this level draws with.
    bool mbLightmap = false;
    float mLightmapFactor = 6.0f;
    Vector2 mLightmapScale{1.0f, 1.0f};
    Vector2 mLightmapOffset{0.0f, 0.0f};
    int32_t mLightmapPage = 0;
    // The level's per-pass slots, each {0, -1, 0} until a pass takes
    // it, and the pass mask (all nine passes open); copies carry both.
    struct PassSlot {
        int32_t mFirst = 0;
        int32_t mIndex = -1;
        int32_t mCount = 0;
    };
    PassSlot mPassSlots[32];
    uint32_t mPassMask = 511;
};

struct MeshVertexStateInstance {
    Ptr<K7GFXVertexState> mStates[14];
};

// The two animated values of one vertex animation, owned: a copy holds
// clones of its own, a move takes them over.
struct VertexAnimationInstance {
    VertexAnimationInstance() = default;
    VertexAnimationInstance(const VertexAnimationInstance& other);
    VertexAnimationInstance& operator=(const VertexAnimationInstance& other);
    VertexAnimationInstance(VertexAnimationInstance&& other) noexcept;
    VertexAnimationInstance& operator=(VertexAnimationInstance&& other) noexcept;
    ~VertexAnimationInstance();

    AnimationValueInterfaceBase* mpValues[2] = {nullptr, nullptr};
};

struct MeshInstance {
    MeshInstance() = default;
    // A copy shares the handles (one more lock each), the vertex states
    // and the mesh; it starts unprepared, watching no mesh, with skinning
    // buffers of its own made when it is prepared.
    MeshInstance(const MeshInstance& other);
    MeshInstance& operator=(const MeshInstance& other);

    // The visibility key's callback target.
    void SetVisible(bool visible) { mbVisible = visible; }

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    Handle<D3DMesh> mhD3DMesh;
    // The mesh whose change list holds this object's callback for the
    // instance (set while prepared): taken off exactly there, whatever the
    // handle names by then.
    D3DMesh* mpWatchedMesh = nullptr;
    RenderObject_Mesh* mpOwner = nullptr;
    HandleLock<PropertySet> mhSceneProperties;
    HandleLock<PropertySet> mhMeshProps;
    DCArray<MeshLODInstance> mLODs;
    std::vector<MeshVertexStateInstance> mVertexStates;
    std::vector<int32_t> mTextureMap;
    std::vector<int32_t> mMaterialMap;
    uint32_t mMaterialPasses = 0;
    uint32_t mPassMask = 0;
    std::vector<int32_t> mBoneMap;
    HandleBase mhBoneMapSkeleton;
    BoundingBox mSkinnedBoundingBox;
    Sphere mSkinnedBoundingSphere;
    int32_t mLastLOD = -1;
    bool mbDeformable = false;
    bool mbPrepared = false;
    bool mbVisible = true;
    int32_t mLineDestinations[7] = {-1, -1, -1, -1, -1, -1, -1};
    bool mbLinesGenerated = false;
    DCArray<VertexAnimationInstance> mVertexAnimationInstances;
    // Skinning output, counters and buffers (rendermeshskin.cpp).
    K7MeshInstanceSkinning mSkinning;
};

struct TextureInstance {
    TextureInstance() = default;
    // A copy names the same owner and texture handle; it caches no
    // texture, so it holds no release callback.
    TextureInstance(const TextureInstance& other);
    TextureInstance& operator=(const TextureInstance& other);
    ~TextureInstance();

    // The texture, loaded and cached on first use.
    K7Texture* GetTexture();
    // Dirty 0x1C on the owner when the handle changes.
    // Specified with no engine user named.
    void SetTexture(const Handle<K7Texture>& texture);
    // Lets go of the set's callbacks, the texture and the owner.
    void Detach(PropertySet* set);
    // The texture was reloaded or goes away.
    void OnTextureReleased(K7Texture* texture);

    RenderObject_Mesh* mpOwner = nullptr;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int32_t mTextureType = -1;
    Handle<K7Texture> mhTexture;
    K7Texture* mpTexture = nullptr;
    float mMaxObjAreaPerUVArea = 0.0f;
};

// One light-environment group the object takes part in: its lights selection.
// A copy adds one reference to the selection's lights buffer (an assignment
// gives up the one it held) and destruction releases it; a copy is attached
// to no light manager.
struct K7LightEnvGroupInstance {
    ObjectLightSelection mSelection;
    int32_t mGroup = -1;

    K7LightEnvGroupInstance() = default;
    K7LightEnvGroupInstance(const K7LightEnvGroupInstance& other);
    K7LightEnvGroupInstance& operator=(const K7LightEnvGroupInstance& other);
    ~K7LightEnvGroupInstance();
};

QV_META_TYPE_NAME(MeshInstance, "struct RenderObject_Mesh::MeshInstance");
QV_META_DECLARE_TYPE(MeshInstance);
QV_META_TYPE_NAME(MeshLODInstance, "struct RenderObject_Mesh::MeshLODInstance");
QV_META_DECLARE_TYPE(MeshLODInstance);
QV_META_TYPE_NAME(MeshVertexStateInstance, "struct RenderObject_Mesh::MeshVertexStateInstance");
QV_META_DECLARE_TYPE(MeshVertexStateInstance);
QV_META_TYPE_NAME(TextureInstance, "struct RenderObject_Mesh::TextureInstance");
QV_META_DECLARE_TYPE(TextureInstance);
QV_META_TYPE_NAME(TriangleSetInstance, "struct RenderObject_Mesh::TriangleSetInstance");
QV_META_DECLARE_TYPE(TriangleSetInstance);
QV_META_TYPE_NAME(VertexAnimationInstance, "struct RenderObject_Mesh::VertexAnimationInstance");
QV_META_DECLARE_TYPE(VertexAnimationInstance);
QV_META_TYPE_NAME(LightGroupInstance, "class LightGroupInstance");
QV_META_DECLARE_TYPE(LightGroupInstance);
QV_META_TYPE_NAME(LightGroupInstance::SHLightEntry, "struct LightGroupInstance::SHLightEntry");
QV_META_DECLARE_TYPE(LightGroupInstance::SHLightEntry);
QV_DECLARE_CONTAINER(DCArray<MeshInstance>);
QV_DECLARE_CONTAINER(DCArray<MeshLODInstance>);
QV_DECLARE_CONTAINER(DCArray<MeshVertexStateInstance>);
QV_DECLARE_CONTAINER(DCArray<TextureInstance>);
QV_DECLARE_CONTAINER(DCArray<TriangleSetInstance>);
QV_DECLARE_CONTAINER(DCArray<VertexAnimationInstance>);
QV_DECLARE_CONTAINER(DCArray<LightGroupInstance>);
QV_DECLARE_CONTAINER(DCArray<LightGroupInstance::SHLightEntry>);
