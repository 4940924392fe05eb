// Copies of the mesh render object's per-object records: the records the
// containers and the type functions copy (level instances, mesh instances,
// texture instances, vertex animations).
#include <algorithm>
#include <iterator>

#include "gameengine/meta/animationvalueinterface.h"
#include "gameengine/render/renderobjects/rendermesh.h"

// ---- Level instances ----

RenderObject_Mesh::MeshLODInstance::MeshLODInstance(const MeshLODInstance& other)
    : mBoundingSphere(other.mBoundingSphere),
      mBoundingBox(other.mBoundingBox),
      mBatches{other.mBatches[0], other.mBatches[1]},
      mVertexStateIndex(other.mVertexStateIndex),
      mLineAttributeCount(other.mLineAttributeCount),
      mLineAttributeHash(other.mLineAttributeHash),
      mBones(other.mBones),
      mParameterMask(other.mParameterMask),
      mpParameterGroup(other.mpParameterGroup),
      mConstantPool(other.mConstantPool),
      mConstantIndex(other.mConstantIndex),
      mConstantSlot(other.mConstantSlot),
      mDetailThreshold(other.mDetailThreshold),
      mFlags(other.mFlags),
      mbLightmap(other.mbLightmap),
      mLightmapFactor(other.mLightmapFactor),
      mLightmapScale(other.mLightmapScale),
      mLightmapOffset(other.mLightmapOffset),
      mLightmapPage(other.mLightmapPage),
      mPassMask(other.mPassMask) {
    // Array members are copied in the body, element by element here, because the initializer list
    // above covers only members that copy as whole objects. An array added to the type needs its
    // own line here.
    std::copy(std::begin(other.mPassSlots), std::end(other.mPassSlots), std::begin(mPassSlots));
    std::memcpy(mLineAttributes, other.mLineAttributes, sizeof(mLineAttributes));
    std::memcpy(mConstantScale, other.mConstantScale, sizeof(mConstantScale));
    // An empty source leaves the store as its default constructor made it. Otherwise the copy gets
    // an allocation of its own, filled from the source's bytes.
    if (other.mParameterStore.GetSize() > 0)
        mParameterStore.Allocate(other.mParameterStore.GetSize(), other.mParameterStore.GetData(), 16);
}

// Builds a full copy first and then moves it in, so a failure while copying leaves the old
// contents of this level untouched. The copy constructor stays the one place that lists the
// fields.
RenderObject_Mesh::MeshLODInstance& RenderObject_Mesh::MeshLODInstance::operator=(const MeshLODInstance& other) {
    if (this == &other) return *this;
    MeshLODInstance copy(other);
    *this = std::move(copy);
    return *this;
}

// ---- Vertex animations ----

RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance(const VertexAnimationInstance& other) {
    // Each record owns its two values and deletes them in its destructor, so the copy needs
    // clones: a shared pointer would be deleted twice. An empty slot stays null.
    for (int32_t i = 0; i < 2; ++i)
        mpValues[i] = other.mpValues[i] ? other.mpValues[i]->Clone() : nullptr;
}

RenderObject_Mesh::VertexAnimationInstance& RenderObject_Mesh::VertexAnimationInstance::operator=(
    const VertexAnimationInstance& other) {
    if (this == &other) return *this;
    // The move that follows deletes the old values and empties this local copy, whose destructor
    // then has only null pointers to delete.
    VertexAnimationInstance copy(other);
    *this = std::move(copy);
    return *this;
}

// Takes over both pointers and nulls them in the source, so one record alone deletes each value.
// Being noexcept, it lets a growing std::vector move such records instead of cloning them.
RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance(VertexAnimationInstance&& other) noexcept {
    for (int32_t i = 0; i < 2; ++i) {
        mpValues[i] = other.mpValues[i];
        other.mpValues[i] = nullptr;
    }
}

RenderObject_Mesh::VertexAnimationInstance& RenderObject_Mesh::VertexAnimationInstance::operator=(
    VertexAnimationInstance&& other) noexcept {
    // Needed for correctness here: moving a record onto itself would delete each value and then
    // null the slot, losing both animations.
    if (this == &other) return *this;
    for (int32_t i = 0; i < 2; ++i) {
        delete mpValues[i];
        mpValues[i] = other.mpValues[i];
        other.mpValues[i] = nullptr;
    }
    return *this;
}

RenderObject_Mesh::VertexAnimationInstance::~VertexAnimationInstance() {
    for (AnimationValueInterfaceBase*& value : mpValues) {
        delete value;
        value = nullptr;
    }
}

// ---- Mesh instances ----

RenderObject_Mesh::MeshInstance::MeshInstance(const MeshInstance& other)
    : mBoundingSphere(other.mBoundingSphere),
      mBoundingBox(other.mBoundingBox),
      mhMesh(other.mhMesh),
      mpOwner(other.mpOwner),
      mhInstanceProps(other.mhInstanceProps),
      mhMeshProps(other.mhMeshProps),
      mLODs(other.mLODs),
      mVertexStates(other.mVertexStates),
      mTextureMap(other.mTextureMap),
      mMaterialMap(other.mMaterialMap),
      mMaterialPasses(other.mMaterialPasses),
      mPassMask(other.mPassMask),
      mBoneMap(other.mBoneMap),
      mhBoneMapSkeleton(other.mhBoneMapSkeleton),
      mSkinnedBoundingBox(other.mSkinnedBoundingBox),
      mSkinnedBoundingSphere(other.mSkinnedBoundingSphere),
      mLastLOD(other.mLastLOD),
      mbSkinned(other.mbSkinned),
      mbVisible(other.mbVisible),
      mVertexAnimationInstances(other.mVertexAnimationInstances) {
    std::memcpy(mLineDestinations, other.mLineDestinations, sizeof(mLineDestinations));
}

// Assigns field by field rather than through a temporary, because fields left out of this list,
// such as mhD3DMesh and mSkinning, must keep their present values. A new field that should travel
// with copies belongs both here and in the copy constructor.
RenderObject_Mesh::MeshInstance& RenderObject_Mesh::MeshInstance::operator=(const MeshInstance& other) {
    if (this == &other) return *this;
    mBoundingSphere = other.mBoundingSphere;
    mBoundingBox = other.mBoundingBox;
    mhMesh = other.mhMesh;
    mpOwner = other.mpOwner;
    mhInstanceProps = other.mhInstanceProps;
    mhMeshProps = other.mhMeshProps;
    mLODs = other.mLODs;
    mVertexStates = other.mVertexStates;
    mTextureMap = other.mTextureMap;
    mMaterialMap = other.mMaterialMap;
    mMaterialPasses = other.mMaterialPasses;
    mPassMask = other.mPassMask;
    mBoneMap = other.mBoneMap;
    mhBoneMapSkeleton = other.mhBoneMapSkeleton;
    mSkinnedBoundingBox = other.mSkinnedBoundingBox;
    mSkinnedBoundingSphere = other.mSkinnedBoundingSphere;
    mLastLOD = other.mLastLOD;
    mbSkinned = other.mbSkinned;
    mbVisible = other.mbVisible;
    std::memcpy(mLineDestinations, other.mLineDestinations, sizeof(mLineDestinations));
    mVertexAnimationInstances = other.mVertexAnimationInstances;
    // What this instance itself was prepared with stays its own.
    return *this;
}

// ---- Texture instances ----

RenderObject_Mesh::TextureInstance::TextureInstance(const TextureInstance& other)
    : mpOwner(other.mpOwner),
      mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere),
      mTextureType(other.mTextureType),
      mhTexture(other.mhTexture),
      mMaxObjAreaPerUVArea(other.mMaxObjAreaPerUVArea) {}

RenderObject_Mesh::TextureInstance& RenderObject_Mesh::TextureInstance::operator=(const TextureInstance& other) {
    if (this == &other) return *this;
    // The old texture holds release callbacks aimed at this object. They must be removed while
    // mpTexture still points at that texture, before the pointer is cleared.
    if (mpTexture) mpTexture->mReleaseCallbacks.RemoveByTarget(this);
    mpTexture = nullptr;
    mpOwner = other.mpOwner;
    mBoundingBox = other.mBoundingBox;
    mBoundingSphere = other.mBoundingSphere;
    mTextureType = other.mTextureType;
    // The handle is copied but the resolved mpTexture is not. It stays null after an assignment,
    // because the callbacks that go with it are registered per instance.
    mhTexture = other.mhTexture;
    mMaxObjAreaPerUVArea = other.mMaxObjAreaPerUVArea;
    return *this;
}
