// The material instance: set-up from compiled data, reset, the key
// callbacks, texture overrides and resolution, and the per-frame update and
// upload.
#include "gameengine/render/materials/k7materialinstance.h"

#include <cmath>
#include <cstring>

#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/containers/setimpl.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/lightenvgroup.h"
#include "gameengine/render/materials/k7materialfunctions.h"
#include "gameengine/render/materials/k7materialpreshader.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/rendertexture.h"

// Runs a material instance from set-up to drawing. Setup picks compiled data, links the instance
// into its material data's list, fills the texture slots and registers callbacks on the owner's
// and materials' property sets. The callbacks then only store values and raise bits in mFlags, and
// Update turns those bits into work in a fixed order: blend mode, transforms, pre-shaders,
// textures, then the upload of the scalar blocks. Reset undoes Setup and must run while the old
// material and owner handles are still in place, which is why Setup and assignment call it first.
QV_INSTANTIATE_CONTAINER(Map<Symbol, Handle<K7Texture>>);
QV_INSTANTIATE_CONTAINER(Map<int, Handle<K7Texture>>);
QV_INSTANTIATE_CONTAINER(Set<Handle<PropertySet>>);

namespace {

// The property constants index mParameterIndexForProperty, where a negative entry means the
// material has no such parameter.
constexpr int32_t kPropertyOutlineColor = 3;
constexpr int32_t kPropertyToonGradientCutoff = 6;
constexpr int32_t kPropertyLineFalloff = 22;
constexpr int32_t kPropertyLineAlphaFalloff = 23;
constexpr int32_t kTexturePropertyToon = 0;
// A bit number in a slot's mTextureTypes, not an index of a slot.
constexpr int32_t kTextureTypePrimaryColor = 0;

// The neutral answers used until the render area registers its services.
K7MaterialInstanceServices gNeutralServices;
// Never null, so the instance code calls through it without checking; setting null services puts
// the neutral ones back.
K7MaterialInstanceServices* gpServices = &gNeutralServices;

bool ColorsDiffer(const Color& a, const Color& b) { return a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a; }

bool VectorsDiffer(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // Compares the squared distance, so the threshold is a distance of 0.0001: a shift of 0.00005
    // on one axis gives 2.5e-9 and is ignored, while 0.001 gives 1e-6 and counts.
    return dx * dx + dy * dy + dz * dz >= 1e-8f;
}

template <class A>
FunctionBase* Method(K7MaterialInstance* instance, void (K7MaterialInstance::*method)(A)) {
    return MakeMaterialInstanceMethod(instance, method);
}

// A valid texture of the handle: loaded when needed, or, for `guarded`
// handles, only when the resource is known to be there.
K7Texture* ValidTexture(const Handle<K7Texture>& handle, bool guarded) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || handle.IsEmpty()) return nullptr;
    // A guarded handle that is not loaded yet is given up when its load failed or its resource is
    // absent. An unguarded one goes straight to GetObject.
    if (guarded && !handle.IsLoaded()) {
        if (handle.IsLoadFailed() || !info->ResourceExists()) return nullptr;
    }
    K7Texture* texture = handle.GetObject();
    return texture && !texture->IsInvalid() ? texture : nullptr;
}

}  // namespace

// ---- The services seam ----

K7Texture* K7MaterialInstanceServices::GetDefaultLayoutTexture(int32_t, RenderFrame*) { return nullptr; }
K7Texture* K7MaterialInstanceServices::GetToonRampTexture(int32_t, RenderFrame*) { return nullptr; }
void K7MaterialInstanceServices::ReleaseSharedBlock(int16_t) {}
void K7MaterialInstanceServices::BuildTransformMatrix(const float*, float matrix[4], float translation[2]) {
    // The identity matrix with no translation leaves texture coordinates as they are.
    matrix[0] = 1.0f;
    matrix[1] = 0.0f;
    matrix[2] = 0.0f;
    matrix[3] = 1.0f;
    translation[0] = 0.0f;
    translation[1] = 0.0f;
}
bool K7MaterialInstanceServices::HasIndirectLighting(Scene*) { return false; }
void K7MaterialInstanceServices::QueueMaterialAlbedo(Scene*, Symbol, Symbol, const float*) {}
void K7MaterialInstanceServices::QueueMaterialEmissive(Scene*, Symbol, Symbol, const float*) {}
void K7MaterialInstanceServices::QueueMaterialTransparency(Scene*, Symbol, Symbol, float) {}

void SetMaterialInstanceServices(K7MaterialInstanceServices* services) {
    gpServices = services ? services : &gNeutralServices;
}

K7MaterialInstanceServices* GetMaterialInstanceServices() { return gpServices; }

// ---- Material data's side of the instances ----

void K7MaterialData::MarkInstanceOwnersDirty(uint32_t mask) {
    // Walks from the tail towards the head through mpPrevInstance. Instances without an owner have
    // nobody to notify and are passed over.
    for (K7MaterialInstance* i = mpInstanceTail; i; i = i->mpPrevInstance)
        if (i->mpOwner) i->mpOwner->SetRenderDirty(mask, 2);
}

void K7MaterialData::AddInstanceCallback(K7MaterialData* data, PropertySet* materialSet, PropertySet* ownerSet,
                                         Symbol key, FunctionBase* callback) {
    // The callback's ownership ends here on each path: it goes to the owner's runtime key, else to
    // the material's own key, else it is deleted. Callers must not use the pointer afterwards.
    if (!callback) return;
    // The runtime name is asked for only with both an owner set and material data; otherwise it
    // stays empty and the material's key is used.
    const Symbol runtime = (ownerSet && data) ? data->GetRuntimeName(key, true) : Symbol();
    if (ownerSet && !runtime.IsEmpty())
        ownerSet->AddKeyCallback(runtime, callback);
    else if (materialSet)
        materialSet->AddKeyCallback(key, callback);
    else
        callback->Delete(FunctionBase::kDelete_Free);
}

bool K7MaterialData::AddRuntimeCallback(K7MaterialData* data, PropertySet* ownerSet, Symbol key,
                                        FunctionBase* callback) {
    if (!callback) return false;
    const Symbol runtime = (ownerSet && data) ? data->GetRuntimeName(key, true) : Symbol();
    // Unlike AddInstanceCallback there is no fall back to the material's own key: without a
    // runtime key the callback is deleted and false returned.
    if (!ownerSet || runtime.IsEmpty()) {
        callback->Delete(FunctionBase::kDelete_Free);
        return false;
    }
    ownerSet->AddKeyCallback(runtime, callback);
    return true;
}

void K7MaterialData::CollectRuntimePropertySets(Set<Handle<PropertySet>>* out, K7MaterialData* data,
                                               K7MaterialCompiledData* compiled) {
    if (!out || !data) return;
    // The runtime properties are made on demand, and made again when they were created before but
    // have since been emptied.
    if (!(data->mRuntimeFlags.mFlags & eMaterialDataRuntime_PropertiesCreated) || data->RuntimePropertiesEmptied())
        data->EnsureRuntimeProperties();
    const Handle<PropertySet> runtime(data->mhRuntimeProperties);
    if (!runtime.GetObjectInfo()) return;
    // A set already collected ends the walk here. This also stops the recursion when nested
    // materials refer back to one another.
    if (!out->insert(runtime).second) return;
    if (!compiled) return;
    for (K7MaterialNestedMaterial& nested : compiled->mNestedMaterials) {
        PropertySet* set = nested.mhMaterial.GetObject();
        K7MaterialData* nestedData = set ? FindMaterialData(set, kMaterialPropMaterialData, true) : nullptr;
        if (!nestedData) continue;
        // The nested material is asked for its own compiled data of the same quality and variant.
        // If that is null, its runtime set is still added, but its nested materials are not
        // walked.
        CollectRuntimePropertySets(
            out, nestedData, nestedData->SelectCompiledData(compiled->mMaterialQuality, compiled->GetVariant()));
    }
}

// ---- Construction and copies ----

K7MaterialInstance::~K7MaterialInstance() { Reset(); }

// Copies the bindings only. The new instance is in no material data's list and has no callbacks
// until its own Setup.
K7MaterialInstance::K7MaterialInstance(const K7MaterialInstance& other) { CopyBindings(other); }

K7MaterialInstance& K7MaterialInstance::operator=(const K7MaterialInstance& other) {
    if (this != &other) {
        // Reset needs the old owner set and in-use material to take its callbacks off them, so it
        // must come before the bindings are overwritten. Without the self-assignment check it
        // would clear the in-use handle that is about to be copied.
        Reset();
        CopyBindings(other);
    }
    return *this;
}

void K7MaterialInstance::CopyBindings(const K7MaterialInstance& other) {
    mpOwner = other.mpOwner;
    mhOwnerProperties = other.mhOwnerProperties;
    mhBaseMaterial = other.mhBaseMaterial;
    mhMaterial = other.mhMaterial;
    // The in-use material's lock is taken again for the copy (the copy is
    // not set up: nothing else of the in-use material is read until Setup).
    mhMaterialInUse = other.mhMaterialInUse;
    mKeyPrefix = other.mKeyPrefix;
    mRenderTextureKeyPrefix = other.mRenderTextureKeyPrefix;
    mBoundingBox = other.mBoundingBox;
    mBoundingSphere = other.mBoundingSphere;
}

PropertySet* K7MaterialInstance::GetOwnerSet() const { return mhOwnerProperties.GetObject(); }

// ---- Setup ----

bool K7MaterialInstance::Setup(const K7MaterialInstanceParams& params, const K7MaterialTextureOverrides& overrides) {
    // With the same material, quality and variant already set up, only fading and texture
    // overrides can differ, so the callbacks and blocks are kept. mpMaterialData is tested because
    // a copied instance has a matching in-use handle without being set up.
    if (!params.mbForceSetup && mpMaterialData && mhMaterialInUse == mhMaterial && params.mQuality == mQuality &&
        params.mVariant == mVariant) {
        SetFading(params.mbFading);
        ApplyTextureOverrides(overrides);
        // False means that nothing was rebuilt, which covers both this short path and the failures
        // below; true is returned only after a full set-up.
        return false;
    }
    PropertySet* ownerSet = GetOwnerSet();
    // Tested before Reset, so a mesh instance without an owner set keeps the set-up it had.
    if (params.mDomain == eMaterialDomain_Mesh && !ownerSet) return false;
    // Runs while mhMaterialInUse still names the old material, whose sets hold the callbacks to be
    // removed.
    Reset();

    PropertySet* materialSet = mhMaterial.GetObject();
    K7MaterialData* data = materialSet ? GetMaterialData(materialSet) : nullptr;
    // From here on a failure leaves the instance reset: not linked, with no material data, so that
    // Update returns at once.
    if (!data || data->mDomain != params.mDomain) return false;
    K7MaterialCompiledData* compiled =
        data->SelectCompiledData(MaterialQualityKeyForRenderQuality(params.mQuality), params.mVariant);
    // The last check that can fail. Linking into the list comes after it, which keeps the link and
    // mpMaterialData set together, as Reset expects when it unlinks.
    if (!compiled) return false;

    // The new head of the data's instance list.
    mpNextInstance = data->mpInstanceHead;
    mpPrevInstance = nullptr;
    // In an empty list the instance becomes the tail as well as the head.
    if (data->mpInstanceHead)
        data->mpInstanceHead->mpPrevInstance = this;
    else
        data->mpInstanceTail = this;
    data->mpInstanceHead = this;
    ++data->mInstanceCount;

    mQuality = params.mQuality;
    mVariant = params.mVariant;
    mDomain = params.mDomain;
    // Kept apart from mhMaterial, which an override may change at any time; Reset uses this one to
    // find the sets that were really registered on.
    mhMaterialInUse = mhMaterial;
    mpMaterialData = data;
    mpCompiledData = compiled;
    mLightModel = data->mLightModel;
    mLODFullyRough = data->mLODFullyRough;
    mRuntimeBlendMode = data->mBlendMode;
    mBlendMode = data->mBlendMode;
    mMaterialBlendModes = compiled->mMaterialBlendModes[0];
    // Joins the two 32-bit words into one 64-bit mask, so channel 33 is bit 1 of the second word.
    mMaterialChannels = uint64_t(compiled->mMaterialChannels[0]) | (uint64_t(compiled->mMaterialChannels[1]) << 32);
    for (int32_t i = 0; i < 3; ++i) mShaderInputs[i] = compiled->mShaderInputs[i];
    mSceneTextures = compiled->mSceneTextures[0];
    mMaterialPasses = compiled->mMaterialPasses[0];
    mPropertyTypes = 0;
    // One bit for each property the material has a parameter for: property 3 sets 1 << 3, which is
    // 8. RefreshDynamicFeatureMask tests these bits.
    for (int32_t i = 0; i < kMaterialParameterLookupCount; ++i)
        if (compiled->mParameterIndexForProperty[i] >= 0) mPropertyTypes |= 1u << i;

    mFlags |= eMaterialInstance_SetUp;
    if (params.mbFading)
        mFlags |= eMaterialInstance_Fading;
    else
        mFlags &= ~eMaterialInstance_Fading;
    // These sizes count scalars, not bytes. Update multiplies by 4 when it uploads and skips a
    // block whose count is zero.
    mBaseBlock.mScalarCount = compiled->mParameterBufferScalarSize[0];
    mMainBlock.mScalarCount = compiled->mParameterBufferScalarSize[1];
    mPreShaderBlock.mScalarCount = compiled->mPreShaderParameterBufferScalarSize;

    if (compiled->mFlags.mFlags & 1) mParameterMask.Set(kMaterialBaseParameter);
    if (compiled->mFlags.mFlags & 2) mParameterMask.Set(kMaterialMainParameter);
    if (params.mQuality > 1) mParameterMask.Set(kMaterialLightEnvParameter);

    // Needs mpMaterialData, mpCompiledData and mDomain, which are all stored above.
    RegisterKeys(materialSet, ownerSet);

    // Resolves the set and data holding an entry's keys.
    auto resolve = [&](int32_t nested, PropertySet** set, K7MaterialData** holder) {
        // A negative index means the entry belongs to the material itself; otherwise it picks a
        // nested material, which must exist and hold material data, or the entry gets no callback.
        if (nested < 0) {
            *set = materialSet;
            *holder = data;
            return true;
        }
        if (nested >= compiled->mNestedMaterials.GetSize()) return false;
        *set = compiled->mNestedMaterials[nested].mhMaterial.GetObject();
        *holder = *set ? FindMaterialData(*set, kMaterialPropMaterialData, true) : nullptr;
        return *holder != nullptr;
    };

    PropertySet* set = nullptr;
    K7MaterialData* holder = nullptr;
    for (int32_t i = 0; i < compiled->mParameters.GetSize(); ++i) {
        const K7MaterialParameter& p = compiled->mParameters[i];
        // A parameter without a name has no key to listen to, and one with neither offset has
        // nowhere to be written.
        if (p.mName.IsEmpty() || (p.mScalarOffset < 0 && p.mPreShaderScalarOffset < 0)) continue;
        if (!resolve(p.mNestedMaterialIndex, &set, &holder)) continue;
        // Records the key's type as of now. The callback uses it only when it is called without a
        // type, since the key may change type later.
        const int32_t kind = GetValueTypeMetaIndex(set->GetKeyType(p.mName));
        K7MaterialData::AddInstanceCallback(
            holder, set, ownerSet, p.mName,
            new MaterialParameterFunction(this, uint16_t(i), kind < 0 ? kMaterialArgumentUnknown : uint16_t(kind)));
    }

    for (int32_t i = 0; i < compiled->mTextures.GetSize(); ++i) {
        const K7MaterialTexture& t = compiled->mTextures[i];
        const int32_t s = t.mTextureIndex;
        if (s < 0) continue;
        // A slot number past the array is logged once and skipped, as writing it would run outside
        // mTextureSlots.
        if (s >= kMaterialTextureSlotCount) {
            if (!mbOffsetFaultLogged) {
                mbOffsetFaultLogged = true;
                RenderLog("K7MaterialInstance: material %s puts texture %d in slot %d of %d; it gets no slot",
                          mhMaterialInUse.GetObjectName().AsDebugString(), i, s, kMaterialTextureSlotCount);
            }
            continue;
        }
        K7MaterialTextureSlot& slot = mTextureSlots[s];
        // Keeps the low byte, so a layout of -1 becomes 255, the value for which Update asks for
        // no default texture.
        slot.mLayout = uint8_t(t.mLayout & 0xFF);
        slot.mTextureTypes = t.mTextureTypes[0];
        // The first slot in texture order that has the primary colour type wins; later ones do not
        // replace it.
        if ((slot.mTextureTypes >> kTextureTypePrimaryColor) & 1u && mPrimaryTextureSlot == -1) mPrimaryTextureSlot = s;
        // Set before the name is checked, because a texture without a key still occupies its
        // sampler and may be bound to a default.
        mParameterMask.Set(kMaterialFirstSamplerParameter + uint32_t(s));
        if (t.mName.IsEmpty() || !resolve(t.mNestedMaterialIndex, &set, &holder)) continue;
        // The value comes back as an untyped pointer, so the key's type is checked before it is
        // read as a texture handle.
        if (set->ExistKey(t.mName, true) && set->GetKeyType(t.mName) == GetMetaClassDescription<Handle<K7Texture>>()) {
            if (auto* value = static_cast<Handle<K7Texture>*>(set->GetKeyValuePtr(t.mName, true)))
                slot.mhMaterialTexture = *value;
        }
        K7MaterialData::AddInstanceCallback(holder, set, ownerSet, t.mName,
                                            new MaterialTextureFunction(this, uint32_t(i)));
    }

    // Falls back to slot 0 when no texture has the primary colour type.
    mRenderTextureSlot = mPrimaryTextureSlot >= 0 ? mPrimaryTextureSlot : 0;
    mTransforms.reserve(size_t(compiled->mTransforms.GetSize()));
    for (int32_t i = 0; i < compiled->mTransforms.GetSize(); ++i) {
        const K7MaterialTransform2D& t = compiled->mTransforms[i];
        // The entry is added even if the nested material cannot be resolved. Callbacks and Update
        // pair the two lists by index, and a skipped entry would shift each later transform.
        mTransforms.emplace_back();
        if (!resolve(t.mNestedMaterialIndex, &set, &holder)) continue;
        for (int32_t j = 0; j < kMaterialTransformComponentCount; ++j) {
            // The callback takes the component first and the transform second; both are uint16_t,
            // so swapping them would compile without complaint.
            K7MaterialData::AddInstanceCallback(holder, set, ownerSet, MakeTransformKey(t.mParameterPrefix, j),
                                                new MaterialTransform2DFunction(this, uint16_t(j), uint16_t(i)));
        }
    }

    // Comes after the blend mode, light model, channels and inputs are stored, since the mask is
    // worked out from them.
    RefreshDynamicFeatureMask();
    // Overrides by name look at each slot's material texture, so the slots have to be filled
    // first.
    ApplyTextureOverrides(overrides);
    mFlags |= eMaterialInstance_ChangeBits;
    return true;
}

Symbol K7MaterialInstance::RenderKey(const char* name) const {
    // Builds keys of the form prefix, dash, name: a prefix of "Body" gives "Body - Render Scene".
    // The render texture prefix is preferred, and the general one serves when it is empty.
    Symbol key;
    (mRenderTextureKeyPrefix.IsEmpty() ? mKeyPrefix : mRenderTextureKeyPrefix).Concat(key, " - ");
    key.Concat(name);
    return key;
}

void K7MaterialInstance::RegisterKeys(PropertySet* materialSet, PropertySet* ownerSet) {
    K7MaterialData* data = mpMaterialData;
    K7MaterialCompiledData* compiled = mpCompiledData;
    // Despite its name this can also end on the material's own key, when the owner has no runtime
    // key for it.
    auto runtime = [&](const char* key, FunctionBase* callback) {
        K7MaterialData::AddInstanceCallback(data, materialSet, ownerSet, Symbol(key), callback);
    };
    auto hasProperty = [&](int32_t type) { return compiled->mParameterIndexForProperty[type] >= 0; };

    if (mDomain == eMaterialDomain_Mesh) {
        if (ownerSet) {
            Symbol overrideKey;
            mKeyPrefix.Concat(overrideKey, " - ");
            overrideKey.Concat("Material Override");
            FunctionBase* onOverride = Method(this, &K7MaterialInstance::OnMaterialOverride);
            ownerSet->AddKeyCallback(overrideKey, onOverride);
            // Applies an override that is already on the owner. It changes only mhMaterial and
            // notifies the owner; the set-up in progress goes on with the material it has chosen.
            if (auto* value = static_cast<Handle<PropertySet>*>(ownerSet->GetKeyValuePtr(overrideKey, true));
                value && ownerSet->GetKeyType(overrideKey) == GetMetaClassDescription<Handle<PropertySet>>())
                OnMaterialOverride(*value);

            Symbol groupKey;
            mKeyPrefix.Concat(groupKey, " - ");
            groupKey.Concat("LightEnv Group");
            ownerSet->AddKeyCallback(groupKey, Method(this, &K7MaterialInstance::OnLightEnvGroup));
            ownerSet->AddKeyCallback(RenderKey("Render Scene"), Method(this, &K7MaterialInstance::OnRenderScene));
            ownerSet->AddKeyCallback(RenderKey("Render Camera"), Method(this, &K7MaterialInstance::OnRenderCamera));
            ownerSet->AddKeyCallback(RenderKey("Render Resolution"),
                                     Method(this, &K7MaterialInstance::OnRenderResolution));
            ownerSet->AddKeyCallback(RenderKey("Render Clear Color"),
                                     Method(this, &K7MaterialInstance::OnRenderClearColor));
        }
        runtime("Material - Enlighten Albedo Color", Method(this, &K7MaterialInstance::OnEnlightenAlbedoColor));
        runtime("Material - Enlighten Albedo Intensity",
                Method(this, &K7MaterialInstance::OnEnlightenAlbedoIntensity));
        runtime("Material - Enlighten Emissive Color", Method(this, &K7MaterialInstance::OnEnlightenEmissiveColor));
        runtime("Material - Enlighten Emissive Intensity",
                Method(this, &K7MaterialInstance::OnEnlightenEmissiveIntensity));
        runtime("Material - Enlighten Transparency", Method(this, &K7MaterialInstance::OnEnlightenTransparency));
        // From here the keys are tied to what the compiled data has, so a material without the
        // property gets no callback for it.
        if (hasProperty(kPropertyOutlineColor))
            runtime("Material - Outline Color", Method(this, &K7MaterialInstance::OnOutlineColor));
        if (hasProperty(7)) runtime("Material - Generate Creases", Method(this, &K7MaterialInstance::OnGenerateCreases));
        if (hasProperty(8))
            runtime("Material - Generate Boundaries", Method(this, &K7MaterialInstance::OnGenerateBoundaries));
        if (hasProperty(11)) runtime("Material - Generate Smooth", Method(this, &K7MaterialInstance::OnGenerateSmooth));
        if (hasProperty(12)) runtime("Material - Generate Jagged", Method(this, &K7MaterialInstance::OnGenerateJagged));
        if (hasProperty(kPropertyLineFalloff))
            runtime("Material - Line Falloff Overrides", Method(this, &K7MaterialInstance::OnLineFalloff));
        if (hasProperty(kPropertyLineAlphaFalloff))
            runtime("Material - Line Alpha Falloff Overrides", Method(this, &K7MaterialInstance::OnLineAlphaFalloff));
        if (compiled->mOptionalPropertyTypes.Test(0))
            runtime("Material - Toon Shades", Method(this, &K7MaterialInstance::OnToonShades));
    }
    runtime("Material - Light Group Key", Method(this, &K7MaterialInstance::OnLightGroupKey));
    runtime("Material - Double Sided", Method(this, &K7MaterialInstance::OnDoubleSided));
    runtime("Material - Light Rim Enable", Method(this, &K7MaterialInstance::OnLightRimEnable));
    runtime("Material - Shadow Cast Enable", Method(this, &K7MaterialInstance::OnShadowCastEnable));
    runtime("Material - Shadow Receive Enable", Method(this, &K7MaterialInstance::OnShadowReceiveEnable));
    runtime("Material - Visible", Method(this, &K7MaterialInstance::OnVisible));

    // Made once and handed to exactly one of three ends: the legacy key on the owner, the runtime
    // key of the blend mode, or deletion when a legacy key is named but there is no owner set to
    // hold it.
    FunctionBase* onBlend = Method(this, &K7MaterialInstance::OnBlendMode);
    if (!data->mLegacyBlendModeRuntimeProperty.IsEmpty() && ownerSet)
        ownerSet->AddKeyCallback(data->mLegacyBlendModeRuntimeProperty, onBlend);
    else if (data->mLegacyBlendModeRuntimeProperty.IsEmpty())
        K7MaterialData::AddRuntimeCallback(data, ownerSet, kMaterialPropBlendMode, onBlend);
    else
        onBlend->Delete(FunctionBase::kDelete_Free);
}

// ---- Reset ----

void K7MaterialInstance::Reset() {
    // Only an instance that finished the linking part of Setup has material data, so calling Reset
    // twice or on a fresh instance skips the list and callback work. The owner, its property set,
    // mhMaterial and the base material are kept, which lets Setup follow directly.
    if (K7MaterialData* data = mpMaterialData) {
        // The nested materials are found through mpCompiledData, so this has to come before that
        // pointer is cleared.
        if (PropertySet* set = mhMaterialInUse.GetObject()) RemoveCallbacksFromMaterial(set);
        // A missing neighbour means this instance is at that end of the list, so the head or tail
        // moves instead. For a sole instance both become null.
        if (mpPrevInstance)
            mpPrevInstance->mpNextInstance = mpNextInstance;
        else if (data->mpInstanceHead == this)
            data->mpInstanceHead = mpNextInstance;
        if (mpNextInstance)
            mpNextInstance->mpPrevInstance = mpPrevInstance;
        else if (data->mpInstanceTail == this)
            data->mpInstanceTail = mpPrevInstance;
        --data->mInstanceCount;
        mpNextInstance = mpPrevInstance = nullptr;
        // Most callbacks sit on the owner's set rather than the material's when runtime names
        // exist, so both must be cleared of this instance.
        if (PropertySet* owner = GetOwnerSet()) owner->RemoveAllCallbacks(this);
    }
    mpMaterialData = nullptr;
    mpCompiledData = nullptr;
    mhMaterialInUse.Clear();
    mFlags = 0;
    for (K7MaterialTextureSlot& slot : mTextureSlots) {
        // A texture can outlive the instance; without this its release would call into an instance
        // that no longer holds it.
        if (slot.mpBoundTexture) slot.mpBoundTexture->mReleaseCallbacks.RemoveByTarget(this);
        slot = K7MaterialTextureSlot();
    }
    // An index of -1 means no shared block is held. Storing -1 afterwards prevents a second
    // release.
    if (mSharedBlock != -1) gpServices->ReleaseSharedBlock(mSharedBlock);
    mSharedBlock = -1;
    // The render texture is created by EnsureRenderTexture and owned here: its resources are
    // released first, then the object is deleted.
    if (mpRenderTexture) {
        mpRenderTexture->Release();
        delete mpRenderTexture;
        mpRenderTexture = nullptr;
    }
    mMaterialPasses = 0;
    mParameterMask = K7EffectParameterMask();
    mLightModel = -1;
    mLODFullyRough = 0;
    mTransforms.clear();
    mPrimaryTextureSlot = -1;
    mRenderTextureSlot = 0;
    mBaseBlock = mMainBlock = mPreShaderBlock = K7MaterialParameterBlock();
    // The rest of the constructed state, so a later Setup starts clean.
    mQuality = 5;
    mVariant = 0;
    mDomain = 5;
    mMaterialChannels = 0;
    mPropertyTypes = 0;
    for (uint32_t& w : mShaderInputs) w = 0;
    mSceneTextures = 0;
    mMaterialBlendModes = 0;
    mLightGroupKey = Symbol();
    // Both blend modes return to -1, the value that makes Update fall back on the material's own
    // mode.
    mRuntimeBlendMode = mBlendMode = -1;
    mOutlineColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
    mLineFalloff = mLineAlphaFalloff = Vector3();
    for (int32_t i = 0; i < 4; ++i) mEnlightenEmissive[i] = mEnlightenAlbedo[i] = 0.0f;
    mEnlightenTransparency = 0.0f;
    // Only the pointer is dropped; the group is not released here.
    mpParameterGroup = nullptr;
    mDynamicFeatureMask = 0x3FFFFFFF;
    mLightEnvGroup = -1;
    // Lets the next set-up log an offset fault again, as it may be for another material.
    mbOffsetFaultLogged = false;
}

// ---- Small operations ----

void K7MaterialInstance::ApplyOverride() {
    if (!mpMaterialData) return;
    // Sends the current key values through this instance's callbacks again, on the material and
    // its nested materials.
    if (PropertySet* set = mhMaterialInUse.GetObject()) RefireCallbacksOnMaterial(set);
}

void K7MaterialInstance::ClearTextureHandles() {
    // The bound textures are left in place, so ResolveSlotTexture goes on returning them until a
    // slot is unbound.
    for (K7MaterialTextureSlot& slot : mTextureSlots) slot.mhRuntimeTexture.Clear();
}

int32_t MeshInstanceIndexFactor(uint32_t flags, uint32_t state) {
    // Without the smooth flag, or without bit 0x200 in the state, the factor is 18 whatever the
    // other flags are.
    if (!(flags & eMaterialInstance_GenerateSmooth) || !(state & 0x200u)) return 18;
    const uint32_t others =
        eMaterialInstance_GenerateCreases | eMaterialInstance_GenerateBoundaries | eMaterialInstance_GenerateJagged;
    // With smooth lines drawn in that pass, smooth alone gives 12, and smooth together with
    // creases, boundaries or jagged lines gives 36.
    return (flags & others) ? 36 : 12;
}

uint32_t K7MaterialInstance::GetLineVerticesPerPrimitive() const {
    return uint32_t(MeshInstanceIndexFactor(mFlags, mMaterialPasses));
}

void K7MaterialInstance::SetFading(bool fading) {
    if (fading == bool(mFlags & eMaterialInstance_Fading)) return;
    // The flag is known to differ from the request at this point, so flipping it sets the wanted
    // value. Update then chooses the blend mode again, since fading may ask for its alpha variant.
    mFlags ^= eMaterialInstance_Fading;
    mFlags |= eMaterialInstance_BlendModeDirty;
}

void K7MaterialInstance::SetAuxFlag(bool on) {
    if (on == bool(mFlags & eMaterialInstance_Aux)) return;
    // The same flip as in SetFading, but here the blocks are marked for a new upload.
    mFlags ^= eMaterialInstance_Aux;
    mFlags |= eMaterialInstance_BlocksDirty;
}

void K7MaterialInstance::DetachFromOwner() {
    // The owner is told first, while the instance is still set up. Reset does not clear mpOwner.
    if (mpOwner) {
        mpOwner->SetRenderDirty(0x120, 2);
        mpOwner->EmptyHook();
    }
    Reset();
}

void K7MaterialInstance::OnTextureReleased(K7Texture* texture) {
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
        // One release callback serves every slot that holds the texture, so the scan does not stop
        // at the first match. The null check matters because an empty slot also has a null pointer
        // and would match.
        if (!texture || mTextureSlots[s].mpBoundTexture != texture) continue;
        // The parameter group may still refer to the texture, so its sampler is unbound before the
        // slot forgets it; the next Update then resolves the slot again.
        if (mpParameterGroup) mpParameterGroup->Unbind(kMaterialFirstSamplerParameter + uint32_t(s));
        mTextureSlots[s].mpBoundTexture = nullptr;
        mFlags |= eMaterialInstance_TexturesDirty;
    }
}

// ---- Texture overrides and resolution ----

void K7MaterialInstance::ApplyTextureOverrides(const K7MaterialTextureOverrides& overrides) {
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
        K7MaterialTextureSlot& slot = mTextureSlots[s];
        // Starts empty, so a slot that no override matches loses the override it had from an
        // earlier call.
        Handle<K7Texture> candidate;
        K7Texture* materialTexture = nullptr;
        // The material texture is needed only for its name, so it is not fetched when there are no
        // overrides by name and no suppressed names.
        if (!overrides.mTexturesByName.empty() || !overrides.mSuppressedTextures.empty())
            materialTexture = slot.mhMaterialTexture.GetObject();
        const Symbol name = materialTexture ? Symbol(materialTexture->mName.c_str()) : Symbol();
        if (materialTexture && !overrides.mTexturesByName.empty()) {
            auto found = overrides.mTexturesByName.find(name);
            if (found != overrides.mTexturesByName.end()) candidate = found->second;
        }
        const bool suppressed = materialTexture && !overrides.mSuppressedTextures.empty() &&
                                overrides.mSuppressedTextures.count(name) != 0;
        // Runs after the search by name and replaces its result, so a type override wins over a
        // name override. If a slot has several types, the lowest type number with an entry
        // decides.
        if (!overrides.mTexturesByType.empty()) {
            for (int32_t j = 0; j < kMaterialTextureTypeCount; ++j) {
                if (!((slot.mTextureTypes >> j) & 1u)) continue;
                auto found = overrides.mTexturesByType.find(j);
                if (found != overrides.mTexturesByType.end()) {
                    candidate = found->second;
                    break;
                }
            }
        }
        // Setup calls this even when nothing was rebuilt, so equal overrides must leave the bound
        // texture alone.
        if (candidate != slot.mhOverrideTexture) {
            UnbindSlot(s);
            slot.mhOverrideTexture = candidate;
            mFlags |= eMaterialInstance_TexturesDirty;
        }
        // Bit 0 of the slot flags marks suppression. Update does not resolve such a slot and
        // records that one exists.
        if (suppressed != bool(slot.mSlotFlags & 1)) {
            UnbindSlot(s);
            slot.mSlotFlags = uint8_t((slot.mSlotFlags & ~1u) | (suppressed ? 1u : 0u));
            mFlags |= eMaterialInstance_TexturesDirty;
        }
    }
}

K7Texture* K7MaterialInstance::ResolveSlotTexture(int32_t s, RenderFrame* frame) {
    if (s < 0 || s >= kMaterialTextureSlotCount) return nullptr;
    K7MaterialTextureSlot& slot = mTextureSlots[s];
    // The bound pointer acts as a cache. Whatever changes a slot's source must call UnbindSlot, or
    // the old texture would still be returned here.
    if (slot.mpBoundTexture) return slot.mpBoundTexture;
    K7Texture* candidate = nullptr;
    // A slot with toon shades takes the generated ramp and does not look at its handles, even when
    // no ramp is available.
    if (slot.mToonShades) {
        candidate = gpServices->GetToonRampTexture(slot.mToonShades, frame);
    } else {
        // The order is override, runtime key, then the material's own texture. An invalid or
        // unavailable one gives way to the next.
        candidate = ValidTexture(slot.mhOverrideTexture, false);
        if (!candidate) candidate = ValidTexture(slot.mhRuntimeTexture, true);
        if (!candidate) candidate = ValidTexture(slot.mhMaterialTexture, true);
    }
    // The layout is checked after the choice, so a valid override with the wrong layout does not
    // fall back on the material texture; the slot resolves to null and Update asks for a default.
    if (!candidate || candidate->mTextureLayout != slot.mLayout) return nullptr;
    // Registers one callback per texture however many slots share it, the counterpart of the
    // removal in UnbindSlot.
    if (!IsBoundElsewhere(s, candidate))
        candidate->mReleaseCallbacks.Add(Method(this, &K7MaterialInstance::OnTextureReleased));
    slot.mpBoundTexture = candidate;
    return candidate;
}

// ---- Update ----

void K7MaterialInstance::Update(RenderFrame* frame, K7EffectParameterBuffer* parameterBuffer,
                                const K7MaterialFrameOverrides& frameOverrides, const float* materialTime) {
    if (!mpMaterialData || !mpCompiledData) return;
    K7MaterialCompiledData* compiled = mpCompiledData;
    const int32_t* byProperty = compiled->mParameterIndexForProperty;

    if (mDomain == eMaterialDomain_Mesh) {
        if (byProperty[kPropertyOutlineColor] >= 0) {
            // An outline colour from the frame overrides takes priority over the one from the key.
            if (frameOverrides.mbOverrideOutlineColor) {
                SetParameter(byProperty[kPropertyOutlineColor], &frameOverrides.mOutlineColor.r);
            } else if (mFlags & eMaterialInstance_OutlineColorDirty) {
                SetParameter(byProperty[kPropertyOutlineColor], &mOutlineColor.r);
                mFlags &= ~eMaterialInstance_OutlineColorDirty;
            }
        }
        // Called on each update; SetParameter compares before writing, so an unchanged value
        // causes no new upload.
        if (byProperty[kPropertyLineFalloff] >= 0) SetParameter(byProperty[kPropertyLineFalloff], &frameOverrides.mLineFalloff.x);
        if (byProperty[kPropertyLineAlphaFalloff] >= 0)
            SetParameter(byProperty[kPropertyLineAlphaFalloff], &frameOverrides.mLineAlphaFalloff.x);
        Scene* scene = mpOwner ? mpOwner->mpScene.get() : nullptr;
        // Without indirect lighting the bits stay set, so the values are still queued once the
        // scene has it.
        if (scene && gpServices->HasIndirectLighting(scene)) {
            const Symbol owner = mpOwner->mName;
            // Uses the base material's name, so an override does not change the name under which
            // the values are queued.
            const Symbol material = mhBaseMaterial.GetObjectName();
            // This bit is shared with the line alpha falloff, so a change of that falloff also
            // queues the albedo again.
            if (mFlags & eMaterialInstance_LineAlphaFalloffOrAlbedoDirty) {
                gpServices->QueueMaterialAlbedo(scene, owner, material, mEnlightenAlbedo);
                mFlags &= ~eMaterialInstance_LineAlphaFalloffOrAlbedoDirty;
            }
            if (mFlags & eMaterialInstance_EmissiveDirty) {
                gpServices->QueueMaterialEmissive(scene, owner, material, mEnlightenEmissive);
                mFlags &= ~eMaterialInstance_EmissiveDirty;
            }
            if (mFlags & eMaterialInstance_TransparencyDirty) {
                gpServices->QueueMaterialTransparency(scene, owner, material, mEnlightenTransparency);
                mFlags &= ~eMaterialInstance_TransparencyDirty;
            }
        }
    }

    if (mFlags & eMaterialInstance_BlendModeDirty) {
        // A runtime mode of -1 means no choice was made, and the material's mode is used.
        BlendMode mode{mRuntimeBlendMode == -1 ? mpMaterialData->mBlendMode : mRuntimeBlendMode};
        if (mFlags & eMaterialInstance_Fading) {
            const BlendMode alpha = BlendModeToAlphaVariant(mode);
            const int32_t materialMode = BlendModeToMaterialBlendMode(alpha);
            // Fading takes the alpha variant only if the compiled data lists that mode. The range
            // test comes first because a shift by a negative amount or by 32 or more is undefined.
            if (materialMode >= 0 && materialMode < 32 && ((mMaterialBlendModes >> materialMode) & 1u)) mode = alpha;
        }
        if (mode.mVal != mBlendMode) {
            // Has to be worked out before mBlendMode is overwritten. A change within the same kind
            // marks 16 on the owner; a change of kind marks 48, which is 16 and 32 together.
            const bool sameKind = BlendModeToMaterialBlendMode(mode.mVal) == BlendModeToMaterialBlendMode(mBlendMode);
            mBlendMode = mode.mVal;
            // The feature mask depends on mBlendMode, so it is refreshed after the new mode is
            // stored.
            RefreshDynamicFeatureMask();
            if (mpOwner) mpOwner->SetRenderDirty(sameKind ? 16 : 48, 2);
        }
        mFlags &= ~eMaterialInstance_BlendModeDirty;
    }

    if (mFlags & eMaterialInstance_TransformsDirty) {
        // Bounded by both lists, as each index is used on the instance's values and on the
        // compiled transform.
        for (size_t i = 0; i < mTransforms.size() && int32_t(i) < compiled->mTransforms.GetSize(); ++i) {
            const float* v = mTransforms[i].mValues;
            // Expands 13 stored components to 17 and reorders the end: component 12 moves to place
            // 10, while 10 and 11 move to places 11 and 12. The last four are constants.
            const float values[17] = {v[0], v[1], v[2],  v[3],  v[4],  v[5], v[6], v[7], v[8],
                                      v[9], v[12], v[10], v[11], 0.0f, 0.0f, 1.0f, 1.0f};
            float matrix[4], translation[2];
            gpServices->BuildTransformMatrix(values, matrix, translation);
            const K7MaterialTransform2D& t = compiled->mTransforms[int32_t(i)];
            K7MaterialParameterBlock* target = BlockOf(t.mFlags);
            bool written = false;
            if (float* dst = BlockScalars(target, t.mScalarOffset0, 4, "transform")) {
                std::memcpy(dst, matrix, 16);
                written = true;
            }
            if (float* dst = BlockScalars(target, t.mScalarOffset1, 2, "transform")) {
                std::memcpy(dst, translation, 8);
                written = true;
            }
            if (written) mFlags |= eMaterialInstance_BlocksDirty;
            written = false;
            // The same matrix and translation may also be pre-shader inputs. Writing them here,
            // before the pre-shader step, lets this update's pre-shaders see them.
            if (float* dst = BlockScalars(&mPreShaderBlock, t.mPreShaderScalarOffset0, 4, "transform")) {
                std::memcpy(dst, matrix, 16);
                written = true;
            }
            if (float* dst = BlockScalars(&mPreShaderBlock, t.mPreShaderScalarOffset1, 2, "transform")) {
                std::memcpy(dst, translation, 8);
                written = true;
            }
            if (written) mFlags |= eMaterialInstance_PreShaderDirty | eMaterialInstance_BlocksDirty;
        }
        mFlags &= ~eMaterialInstance_TransformsDirty;
    }

    // Placed after the parameter and transform steps, which can raise this bit, and before the
    // upload, which sends the results.
    if (mFlags & eMaterialInstance_PreShaderDirty) {
        PreShaderStack stack;
        stack.Clear();
        stack.mpInputs = mPreShaderBlock.mpData;
        // Without input data the count is zero, so the stack never claims inputs behind a null
        // pointer.
        stack.mInputCount = mPreShaderBlock.mpData ? mPreShaderBlock.mScalarCount : 0;
        const uint8_t* code = compiled->mPreShaderBuffer.GetData();
        const size_t size = size_t(compiled->mPreShaderBuffer.GetSize());
        for (const K7MaterialPreShader& ps : compiled->mPreShaders) {
            Vector4 result;
            const PreShaderFault fault = RunPreShader(&result, &stack, materialTime, code, size, ps.mPreShaderOffset);
            if (fault != ePreShaderFault_None) {
                // The flag lies in the compiled data, so instances that share it log the fault
                // once between them. The faulty pre-shader is skipped and the rest still run.
                if (!compiled->mbPreShaderFaultLogged) {
                    compiled->mbPreShaderFaultLogged = true;
                    RenderLog("K7MaterialInstance: material %s has a malformed pre-shader at byte %d (%s); its "
                              "result is not stored",
                              mhMaterialInUse.GetObjectName().AsDebugString(), ps.mPreShaderOffset,
                              GetPreShaderFaultName(fault));
                }
                continue;
            }
            // A negative offset means the result has no place in a block; the pre-shader has run
            // all the same.
            if (ps.mScalarParameterOffset < 0) continue;
            const int32_t n = GetValueTypeInfo(ps.mValueType).mComponentCount;
            if (float* dst = BlockScalars(BlockOf(ps.mFlags), ps.mScalarParameterOffset, n, "pre-shader result"))
                std::memcpy(dst, &result.x, size_t(n) * 4);
        }
        mFlags &= ~eMaterialInstance_PreShaderDirty;
        // Results are copied without a comparison, so the blocks count as changed after each run.
        mFlags |= eMaterialInstance_BlocksDirty;
    }

    // Value 4 is what EnsureRenderTexture passes to the owner's SetRenderDirty, so bindings are
    // rebuilt for such a change even when no slot of this instance is dirty.
    if ((mpOwner && (mpOwner->mRenderDirty & 4)) || (mFlags & eMaterialInstance_TexturesDirty)) {
        SceneResourceTable table;
        bool suppressed = false;
        for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
            K7MaterialTextureSlot& slot = mTextureSlots[s];
            K7Texture* bind = nullptr;
            if (slot.mSlotFlags & 1)
                suppressed = true;
            else
                bind = ResolveSlotTexture(s, frame);
            // A suppressed slot also arrives here without a texture, so it receives the default
            // for its layout like a slot that failed to resolve.
            if (!bind && slot.mLayout != 255) bind = gpServices->GetDefaultLayoutTexture(slot.mLayout, frame);
            if (bind) table.SetTexture(kMaterialFirstSamplerParameter + uint32_t(s), bind);
        }
        // The flag is the inverse of what was found, as the last step of Update wants it set when
        // no slot is suppressed.
        if (suppressed)
            mFlags &= ~eMaterialInstance_NoSuppressedSlot;
        else
            mFlags |= eMaterialInstance_NoSuppressedSlot;
        if (mpParameterGroup) mpParameterGroup->BindSceneResources(table);
        mFlags &= ~eMaterialInstance_TexturesDirty;
    }

    // Without a frame to upload into (an update while the object is set up)
    // the blocks stay dirty for the first frame that draws.
    if ((mFlags & eMaterialInstance_BlocksDirty) && frame) {
        const struct {
            K7MaterialParameterBlock* block;
            int32_t id;
        } uploads[] = {{&mBaseBlock, int32_t(kMaterialBaseParameter)},
                       {&mMainBlock, int32_t(kMaterialMainParameter)}};
        for (const auto& u : uploads) {
            if (!u.block->mScalarCount) continue;
            // Offsets and sizes are turned from scalars into bytes: a block of 12 scalars at
            // offset 8 is 48 bytes at byte 32.
            void* dst = frame->AllocateResourceUpdate(parameterBuffer, u.block->mScalarOffset * 4,
                                                      u.block->mScalarCount * 4, u.id);
            // The copy is left out when no memory was given or the block has no data of its own.
            if (dst && u.block->mpData) std::memcpy(dst, u.block->mpData, size_t(u.block->mScalarCount) * 4);
        }
        mFlags &= ~eMaterialInstance_BlocksDirty;
    }

    // Resources are marked as used only for a visible instance without suppressed slots, and only
    // when there is a frame to mark them for.
    if ((mFlags & eMaterialInstance_Visible) && (mFlags & eMaterialInstance_NoSuppressedSlot) && mpParameterGroup &&
        frame)
        mpParameterGroup->MarkResourcesUsed(frame);
}

// ---- Key callbacks ----

void K7MaterialInstance::OnMaterialOverride(const Handle<PropertySet>& material) {
    // An empty override means going back to the base material.
    Handle<PropertySet> wanted = mhBaseMaterial;
    if (!material.IsEmpty()) {
        // The owner can refuse the material, and without an owner no override is accepted; in both
        // cases the current choice stays.
        if (!mpOwner || !mpOwner->QueryMaterialUse(this, material)) return;
        wanted = material;
    }
    if (wanted == mhMaterial) return;
    // Only the wish is stored here. The next Setup finds mhMaterial different from mhMaterialInUse
    // and rebuilds the instance.
    mhMaterial = wanted;
    if (mpOwner) mpOwner->SetRenderDirty(0x120, 2);
}

void K7MaterialInstance::OnLightEnvGroup(const EnumK7LightEnvGroup& group) {
    mLightEnvGroup = group.mVal;
    // The owner works out its groups from its materials, so the new value must be stored before
    // this call.
    if (mpOwner) mpOwner->UpdateLightEnvGroups();
}

void K7MaterialInstance::EnsureRenderTexture(bool wanted) {
    // Created only when a key first asks for something other than the default. After that it stays
    // until Reset, and later values, defaults included, are passed on to it.
    if (mpRenderTexture || !wanted) return;
    mpRenderTexture = new RenderTexture(mpOwner ? mpOwner->mpScene : Ptr<Scene>());
    if (mpOwner) mpOwner->SetRenderDirty(4, 2);
}

void K7MaterialInstance::OnRenderScene(const Symbol& name) {
    // An empty name does not create a render texture, but it is still handed to one that exists,
    // which clears the name there.
    EnsureRenderTexture(!name.IsEmpty());
    if (mpRenderTexture) mpRenderTexture->SetSceneName(name);
}

void K7MaterialInstance::OnRenderCamera(const Symbol& name) {
    EnsureRenderTexture(!name.IsEmpty());
    if (mpRenderTexture) mpRenderTexture->SetCameraName(name);
}

void K7MaterialInstance::OnRenderResolution(const EnumRenderTextureResolution& resolution) {
    EnsureRenderTexture(resolution.mVal != kRenderTextureResolution_Default);
    if (mpRenderTexture) mpRenderTexture->SetResolution(resolution.mVal);
}

void K7MaterialInstance::OnRenderClearColor(const Color& color) {
    // Opaque black is taken as the default and does not create a render texture by itself.
    EnsureRenderTexture(ColorsDiffer(color, Color{0.0f, 0.0f, 0.0f, 1.0f}));
    if (mpRenderTexture) mpRenderTexture->SetClearColor(color);
}

void K7MaterialInstance::OnEnlightenAlbedoColor(const Color& color) {
    const Color linear = color.ToLinear();
    // Compares the converted colour, as the array holds linear values. Element 3 is the intensity
    // and belongs to the next callback.
    if (linear.r == mEnlightenAlbedo[0] && linear.g == mEnlightenAlbedo[1] && linear.b == mEnlightenAlbedo[2]) return;
    mEnlightenAlbedo[0] = linear.r;
    mEnlightenAlbedo[1] = linear.g;
    mEnlightenAlbedo[2] = linear.b;
    mFlags |= eMaterialInstance_LineAlphaFalloffOrAlbedoDirty;
}

void K7MaterialInstance::OnEnlightenAlbedoIntensity(float intensity) {
    if (intensity == mEnlightenAlbedo[3]) return;
    mEnlightenAlbedo[3] = intensity;
    mFlags |= eMaterialInstance_LineAlphaFalloffOrAlbedoDirty;
}

void K7MaterialInstance::OnEnlightenEmissiveColor(const Color& color) {
    const Color linear = color.ToLinear();
    if (linear.r == mEnlightenEmissive[0] && linear.g == mEnlightenEmissive[1] && linear.b == mEnlightenEmissive[2])
        return;
    // Writes three elements only, so the intensity in element 3 survives a change of colour.
    mEnlightenEmissive[0] = linear.r;
    mEnlightenEmissive[1] = linear.g;
    mEnlightenEmissive[2] = linear.b;
    mFlags |= eMaterialInstance_EmissiveDirty;
}

void K7MaterialInstance::OnEnlightenEmissiveIntensity(float intensity) {
    if (intensity == mEnlightenEmissive[3]) return;
    mEnlightenEmissive[3] = intensity;
    mFlags |= eMaterialInstance_EmissiveDirty;
}

void K7MaterialInstance::OnEnlightenTransparency(float transparency) {
    if (transparency == mEnlightenTransparency) return;
    mEnlightenTransparency = transparency;
    mFlags |= eMaterialInstance_TransparencyDirty;
}

void K7MaterialInstance::OnOutlineColor(const Color& color) {
    if (!ColorsDiffer(color, mOutlineColor)) return;
    mOutlineColor = color;
    // The colour reaches the shader parameter in Update, which clears this bit after writing it.
    mFlags |= eMaterialInstance_OutlineColorDirty;
}

namespace {
void SetFlag(uint32_t* flags, uint32_t bit, bool on) { *flags = on ? (*flags | bit) : (*flags & ~bit); }
}  // namespace

void K7MaterialInstance::OnGenerateCreases(float value) {
    // The key is a float, and any value other than zero turns the flag on. These flags decide the
    // factor in MeshInstanceIndexFactor.
    SetFlag(&mFlags, eMaterialInstance_GenerateCreases, value != 0.0f);
}
void K7MaterialInstance::OnGenerateBoundaries(float value) {
    SetFlag(&mFlags, eMaterialInstance_GenerateBoundaries, value != 0.0f);
}
void K7MaterialInstance::OnGenerateSmooth(float value) {
    SetFlag(&mFlags, eMaterialInstance_GenerateSmooth, value != 0.0f);
}
void K7MaterialInstance::OnGenerateJagged(float value) {
    SetFlag(&mFlags, eMaterialInstance_GenerateJagged, value != 0.0f);
}

void K7MaterialInstance::OnLineFalloff(const Vector3& value) {
    // Compared with the last stored value, so a slow drift is not lost: small steps add up until
    // the total reaches the threshold.
    if (!VectorsDiffer(value, mLineFalloff)) return;
    mLineFalloff = value;
    mFlags |= eMaterialInstance_LineFalloffDirty;
}

void K7MaterialInstance::OnLineAlphaFalloff(const Vector3& value) {
    if (!VectorsDiffer(value, mLineAlphaFalloff)) return;
    mLineAlphaFalloff = value;
    // Shares its bit with the albedo, so with indirect lighting Update will queue the albedo too.
    mFlags |= eMaterialInstance_LineAlphaFalloffOrAlbedoDirty;
}

void K7MaterialInstance::OnToonShades(const int32_t& shades) {
    if (!mpCompiledData) return;
    // Goes from the toon property to a texture entry and then to its slot; the callback does
    // nothing if either step has no valid result.
    const int32_t texture = mpCompiledData->mTextureIndexForProperty[kTexturePropertyToon];
    if (texture < 0 || texture >= mpCompiledData->mTextures.GetSize()) return;
    const int32_t s = mpCompiledData->mTextures[texture].mTextureIndex;
    if (s < 0 || s >= kMaterialTextureSlotCount) return;
    // Drops the bound texture, since ResolveSlotTexture would otherwise return it instead of the
    // new ramp.
    UnbindSlot(s);
    // Zero or a negative count stores 0, which returns the slot to its normal texture order.
    mTextureSlots[s].mToonShades = shades > 0 ? uint8_t(shades & 0xFF) : 0;
    // No shades give no ramp, and the cutoff keeps its value rather than
    // taking an infinite or negative 1/n.
    const int32_t cutoff = mpCompiledData->mParameterIndexForProperty[kPropertyToonGradientCutoff];
    if (cutoff >= 0 && shades > 0) {
        // Adds 1/256 to the width of one shade: 4 shades give 0.25 + 0.00390625 = 0.25390625.
        const float value = 1.0f / float(shades) + 0.00390625f;
        SetParameter(cutoff, &value);
    }
    mFlags |= eMaterialInstance_TexturesDirty;
}

void K7MaterialInstance::OnLightGroupKey(const Symbol& key) {
    if (key == mLightGroupKey) return;
    mLightGroupKey = key;
    if (mpOwner) mpOwner->SetRenderDirty(64, 2);
}

void K7MaterialInstance::OnDoubleSided(bool on) {
    if (on == bool(mFlags & eMaterialInstance_DoubleSided)) return;
    SetFlag(&mFlags, eMaterialInstance_DoubleSided, on);
    if (mpOwner) mpOwner->SetRenderDirty(16, 2);
}

void K7MaterialInstance::OnLightRimEnable(bool on) {
    if (on == bool(mFlags & eMaterialInstance_LightRim)) return;
    SetFlag(&mFlags, eMaterialInstance_LightRim, on);
    // The feature at bit 0 follows this flag, so the mask must be worked out again after the flag
    // is stored.
    RefreshDynamicFeatureMask();
}

void K7MaterialInstance::OnShadowCastEnable(bool on) {
    if (on == bool(mFlags & eMaterialInstance_ShadowCast)) return;
    SetFlag(&mFlags, eMaterialInstance_ShadowCast, on);
    // The flag is stored before this return, so an instance without an owner still remembers it.
    if (!mpOwner) return;
    mpOwner->SetRenderDirty(32, 2);
    // The owner's caster groups are those of its shadow-casting materials.
    mpOwner->UpdateLightEnvGroups();
}

void K7MaterialInstance::OnShadowReceiveEnable(bool on) { SetFlag(&mFlags, eMaterialInstance_ShadowReceive, on); }

// No dirty bit is needed, as Update reads the flag afresh when it decides whether to mark
// resources as used.
void K7MaterialInstance::OnVisible(bool on) { SetFlag(&mFlags, eMaterialInstance_Visible, on); }

void K7MaterialInstance::OnBlendMode(const BlendMode& mode) {
    if (mode.mVal == mRuntimeBlendMode) return;
    // mBlendMode is left for Update to change, because fading may replace the requested mode with
    // its alpha variant.
    mRuntimeBlendMode = mode.mVal;
    mFlags |= eMaterialInstance_BlendModeDirty;
}
