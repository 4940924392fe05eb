// The mesh object's instance records' own operations: copies, textures and light-selection buffers.
#include <algorithm>
#include <iterator>

#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/renderobjects/rendermesh.h"

namespace {

// The dirty level of a texture change: the draw data of the next frame.
constexpr uint32_t kLevel = 2;

}  // namespace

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
    // Array members cannot be initialised from another array in the initialiser list, so the three
    // plain arrays are copied in the body. A new array member has to be added here by hand, or
    // copies will carry its defaults.
    std::copy(std::begin(other.mPassSlots), std::end(other.mPassSlots), std::begin(mPassSlots));
    std::memcpy(mLineAttributes, other.mLineAttributes, sizeof(mLineAttributes));
    std::memcpy(mConstantScale, other.mConstantScale, sizeof(mConstantScale));
    // The source's bytes go into a block this copy allocates itself, so the two levels never share
    // parameter memory. An empty source is skipped and the store stays as default-constructed.
    if (other.mParameterStore.GetSize() > 0)
        mParameterStore.Allocate(other.mParameterStore.GetSize(), other.mParameterStore.GetData(), 16);
}

RenderObject_Mesh::MeshLODInstance& RenderObject_Mesh::MeshLODInstance::operator=(const MeshLODInstance& other) {
    // Self-assignment would only duplicate the parameter block and throw the old one away.
    if (this == &other) return *this;
    // The full copy is built before this object is touched, so an exception while copying leaves
    // the old level intact. The move that follows is noexcept and takes over the new copy's
    // contents.
    MeshLODInstance copy(other);
    *this = std::move(copy);
    return *this;
}

// ---- Vertex animations ----

RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance(const VertexAnimationInstance& other) {
    // An empty slot stays null in the copy. A filled one gets its own clone, because both
    // destructors delete what their slots hold.
    for (int32_t i = 0; i < 2; ++i)
        mpValues[i] = other.mpValues[i] ? other.mpValues[i]->Clone() : nullptr;
}

RenderObject_Mesh::VertexAnimationInstance& RenderObject_Mesh::VertexAnimationInstance::operator=(
    const VertexAnimationInstance& other) {
    if (this == &other) return *this;
    // Cloning comes first, while the old values are still in place. The move assignment then
    // deletes them, takes the clones and nulls the temporary's slots, so the temporary's
    // destructor has nothing to delete.
    VertexAnimationInstance copy(other);
    *this = std::move(copy);
    return *this;
}

RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance(VertexAnimationInstance&& other) noexcept {
    for (int32_t i = 0; i < 2; ++i) {
        mpValues[i] = other.mpValues[i];
        // The source must give up its pointer, otherwise both destructors would delete the same
        // value.
        other.mpValues[i] = nullptr;
    }
}

RenderObject_Mesh::VertexAnimationInstance& RenderObject_Mesh::VertexAnimationInstance::operator=(
    VertexAnimationInstance&& other) noexcept {
    // Without this check a self-move would delete each value and then null its slot, losing both
    // animations.
    if (this == &other) return *this;
    for (int32_t i = 0; i < 2; ++i) {
        delete mpValues[i];
        mpValues[i] = other.mpValues[i];
        other.mpValues[i] = nullptr;
    }
    return *this;
}

VertexAnimationInstance::~VertexAnimationInstance() {
    for (AnimationValueInterfaceBase*& value : mpValues) {
        delete value;
        value = nullptr;
    }
}

// ---- Mesh instances ----

RenderObject_Mesh::MeshInstance::MeshInstance(const MeshInstance& other)
    : mBoundingSphere(other.mBoundingSphere),
      mBoundingBox(other.mBoundingBox),
      mhD3DMesh(other.mhD3DMesh),
      mpOwner(other.mpOwner),
      mhSceneProperties(other.mhSceneProperties),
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
      mbDeformable(other.mbDeformable),
      mbVisible(other.mbVisible),
      mVertexAnimationInstances(other.mVertexAnimationInstances) {
    // The levels, maps and handles were copied in the initialiser list. The members absent from it
    // (mpWatchedMesh, mbPrepared, mbLinesGenerated and mSkinning) start from their defaults.
    std::memcpy(mLineDestinations, other.mLineDestinations, sizeof(mLineDestinations));
}

// Assigns member by member instead of through a temporary, so that the preparation state survives.
// The type declares no move operations, so std::move on an instance also ends up here, and a
// copy-then-move body would call itself without end. A new member must be added both here and in
// the copy constructor.
RenderObject_Mesh::MeshInstance& RenderObject_Mesh::MeshInstance::operator=(const MeshInstance& other) {
    if (this == &other) return *this;
    mBoundingSphere = other.mBoundingSphere;
    mBoundingBox = other.mBoundingBox;
    // Only the handle changes. mpWatchedMesh keeps naming the mesh that holds the callback, which
    // can now differ from the mesh the handle names.
    mhD3DMesh = other.mhD3DMesh;
    mpOwner = other.mpOwner;
    mhSceneProperties = other.mhSceneProperties;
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
    mbDeformable = other.mbDeformable;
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
    // The callback is bound to this record's address, so it comes off the old texture before the
    // pointer to that texture is dropped. The new texture is looked up by the next GetTexture.
    if (mpTexture) mpTexture->mReleaseCallbacks.RemoveByTarget(this);
    mpTexture = nullptr;
    mpOwner = other.mpOwner;
    mBoundingBox = other.mBoundingBox;
    mBoundingSphere = other.mBoundingSphere;
    mTextureType = other.mTextureType;
    mhTexture = other.mhTexture;
    mMaxObjAreaPerUVArea = other.mMaxObjAreaPerUVArea;
    return *this;
}

// ---- Texture instances ----

TextureInstance::~TextureInstance() { Detach(nullptr); }

K7Texture* RenderObject_Mesh::TextureInstance::GetTexture() {
    // A non-null mpTexture means this record has a release callback on that texture, so the cached
    // path must not add a second one.
    if (mpTexture) {
        mhTexture.GetObject();  // stamps the last use
        return mpTexture;
    }
    K7Texture* texture = mhTexture.GetObject();
    // A failed lookup is not cached, so the next call asks the handle again.
    if (!texture) return nullptr;
    // The delegate holds this record's address. A record copied elsewhere starts without a cached
    // texture and registers itself on its own first use.
    texture->mReleaseCallbacks.Add(MakeMethodDelegate(this, &TextureInstance::OnTextureReleased));
    mpTexture = texture;
    return texture;
}

void RenderObject_Mesh::TextureInstance::OnTextureReleased(K7Texture*) {
    // Only the cached pointer is cleared. mhTexture still names the texture, so a later GetTexture
    // can resolve it again.
    mpTexture = nullptr;
    if (mpOwner) {
        // The two flags are raised at different levels, 2 and 0, and so need separate calls.
        mpOwner->SetRenderDirty(RenderObject_Mesh::eDirty_Textures, kLevel);
        mpOwner->SetRenderDirty(RenderObject_Mesh::eDirty_TextureOverrides, 0);
    }
}

void RenderObject_Mesh::TextureInstance::SetTexture(const Handle<K7Texture>& texture) {
    // Setting the same handle again keeps the cached texture and its callback and raises no dirty
    // flag.
    if (texture == mhTexture) return;
    // Must run while mpTexture still names the old texture. Otherwise that texture's release would
    // clear the pointer cached for the new one.
    if (mpTexture) mpTexture->mReleaseCallbacks.RemoveByTarget(this);
    mpTexture = nullptr;
    mhTexture = texture;
    // After Detach there is no owner; the handle still changes, but nobody is told.
    if (mpOwner)
        mpOwner->SetRenderDirty(
            RenderObject_Mesh::eDirty_Textures | RenderObject_Mesh::eDirty_Lighting | RenderObject_Mesh::eDirty_States,
            kLevel);
}

// Can be repeated, since every step tests or overwrites its pointer. The destructor passes null,
// so callbacks registered on a property set are removed only by a call that names that set.
// mhTexture is left as it is.
void RenderObject_Mesh::TextureInstance::Detach(PropertySet* set) {
    if (set) set->RemoveAllCallbacks(this);
    if (mpTexture) mpTexture->mReleaseCallbacks.RemoveByTarget(this);
    mpTexture = nullptr;
    mpOwner = nullptr;
}

// ---- Light-environment group instances ----

K7LightEnvGroupInstance::K7LightEnvGroupInstance(const K7LightEnvGroupInstance& other)
    : mSelection(other.mSelection), mGroup(other.mGroup) {
    // This reference belongs to the copy and is given back by its destructor. Moves also come
    // through here, as the type declares no move operations.
    if (mSelection.mpLightsBuffer) mSelection.mpLightsBuffer->ModifyRefCount(1);
}

K7LightEnvGroupInstance& K7LightEnvGroupInstance::operator=(const K7LightEnvGroupInstance& other) {
    if (this != &other) {
        // Saved first, because the next line overwrites the only pointer through which the old
        // reference can be given back.
        K7EffectParameterBuffer* previous = mSelection.mpLightsBuffer;
        mSelection = other.mSelection;
        mGroup = other.mGroup;
        if (mSelection.mpLightsBuffer) mSelection.mpLightsBuffer->ModifyRefCount(1);
        // The old reference goes last, after the new one is taken. If both records already share
        // one buffer with a count of 2, it goes to 3 and back to 2.
        if (previous) previous->ModifyRefCount(-1);
    }
    return *this;
}

K7LightEnvGroupInstance::~K7LightEnvGroupInstance() { ObjectLightSelection::ReleaseParameterBuffer(mSelection); }
