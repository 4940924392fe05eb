// The material property callbacks and the instance operations they call:
// setting a parameter, binding a texture, setting a transform component;
// the dynamic feature mask; the walks that remove or call an instance's
// callbacks on its material and nested materials.
#include "gameengine/render/materials/k7materialfunctions.h"

#include <cmath>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/base/renderlog.h"

// Connects material property keys to the shader data of a K7MaterialInstance. A key's callback
// receives the new value, checks or converts its type and passes it to SetParameter, SetTexture or
// SetTransformComponent. Those write into the instance's scalar blocks, texture slots or transform
// list and raise dirty bits, so the costly work waits for the instance's Update. The walks at the
// end reach the material's set and its nested sets through the compiled data, so they must run
// while the instance still holds that pointer.
QV_DEFINE_SIZE_CLASS_ALLOCATION(MaterialParameterFunction)
QV_DEFINE_SIZE_CLASS_ALLOCATION(MaterialTextureFunction)
QV_DEFINE_SIZE_CLASS_ALLOCATION(MaterialTransform2DFunction)

namespace {

// Multiplying by log2(10) turns a power of ten into a power of two: a stored 3 becomes about
// 9.966, and 2 to that power is about 1000, the same as 10 to the 3.
constexpr float kLog2Of10 = 3.321928f;
constexpr float kGamma = 2.2f;
constexpr int32_t kPropertySpecularPower = 2;
constexpr int32_t kPropertyGlowIntensity = 1;
constexpr int32_t kPropertyToonGradientCutoff = 6;
constexpr int32_t kTexturePropertyToon = 0;
// A bit number in the instance's shader input words: 16 >> 5 picks word 0 and 16 & 31 picks bit 16
// of it.
constexpr int32_t kInputDstLinearDepth = 16;
constexpr int32_t kChannelGlow = 9;

}  // namespace

// ---- The callback classes ----

bool MaterialParameterFunction::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const MaterialParameterFunction*>(other);
    // The argument kind is left out of the comparison, so two callbacks for the same instance and
    // parameter are equal even when they were made for keys of different types.
    return o && o->mpInstance == mpInstance && o->mParameter == mParameter;
}

MetaClassDescription* MaterialParameterFunction::GetArgClassDescription() const {
    return GetValueTypeMeta(mArgumentKind);
}

void MaterialParameterFunction::Invoke1(void* value, MetaClassDescription* type) {
    if (!mpInstance || !value) return;
    // The floats the value holds, by the type it has now (a key can change
    // type): the parameter takes as many as its value type has, and those
    // the value lacks read as 0, never past the value's end.
    const int32_t kind = type ? GetValueTypeMetaIndex(type) : int32_t(mArgumentKind);
    // Starts at zero so that a short value is padded: a Vector2 key (1, 2) feeding a
    // three-component parameter gives (1, 2, 0). A longer value is cut in SetParameter, which
    // copies no more than the parameter's own component count.
    float v[4] = {};
    switch (kind) {
        case 0: v[0] = *static_cast<const bool*>(value) ? 1.0f : 0.0f; break;  // true 1, false 0
        case 1: std::memcpy(v, value, 4); break;
        case 2: std::memcpy(v, value, 8); break;
        case 3: std::memcpy(v, value, 12); break;
        // Kinds 4 and 5, Vector4 and Color, both hold four floats and are read alike.
        case 4:
        case 5: std::memcpy(v, value, 16); break;
        default: return;  // a texture or another type feeds no scalars
    }
    mpInstance->SetParameter(mParameter, v);
}

bool MaterialTextureFunction::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const MaterialTextureFunction*>(other);
    return o && o->mpInstance == mpInstance && o->mTexture == mTexture;
}

MetaClassDescription* MaterialTextureFunction::GetArgClassDescription() const {
    return GetMetaClassDescription<Handle<K7Texture>>();
}

void MaterialTextureFunction::Invoke1(void* value, MetaClassDescription* type) {
    if (!mpInstance) return;
    // A value of another type is ignored and the slot keeps its texture, because the cast below
    // would read it as a handle. A null value is different: it clears the slot's runtime texture.
    if (value && type && type != GetMetaClassDescription<Handle<K7Texture>>()) return;
    // Static, since SetTexture takes the handle by reference and the empty one can serve each
    // call.
    static const Handle<K7Texture> kEmpty;
    mpInstance->SetTexture(int32_t(mTexture), value ? *static_cast<const Handle<K7Texture>*>(value) : kEmpty);
}

bool MaterialTransform2DFunction::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const MaterialTransform2DFunction*>(other);
    return o && o->mpInstance == mpInstance && o->mComponent == mComponent && o->mTransform == mTransform;
}

MetaClassDescription* MaterialTransform2DFunction::GetArgClassDescription() const {
    return GetMetaClassDescription<float>();
}

void MaterialTransform2DFunction::Invoke1(void* value, MetaClassDescription* type) {
    if (!mpInstance || !value) return;
    // A missing type is accepted as float; a known type other than float is dropped before the
    // cast.
    if (type && type != GetMetaClassDescription<float>()) return;
    mpInstance->SetTransformComponent(mTransform, mComponent, *static_cast<const float*>(value));
}

// ---- Instance operations ----

float* K7MaterialInstance::BlockScalarsMissing(K7MaterialParameterBlock* block, int32_t offset, int32_t count,
                                               const char* what) {
    // A negative offset or an empty count is turned away without a log line; what gets past this
    // is a real offset that the block cannot serve.
    if (offset < 0 || count <= 0) return nullptr;
    // The flag is shared with the texture checks in SetTexture and Setup, so the first fault
    // silences the later ones until Reset clears it.
    if (!mbOffsetFaultLogged) {
        mbOffsetFaultLogged = true;
        RenderLog("K7MaterialInstance: material %s writes %d scalars of a %s at offset %d of a %u-scalar block; "
                  "the write is skipped",
                  mhMaterialInUse.GetObjectName().AsDebugString(), count, what, offset, block->mScalarCount);
    }
    return nullptr;
}

// Compares the bits, then writes all `count` (1 to 4) when any differs; true
// when written. A loop of word compares: a call of memcmp costs more than
// the few words it looks at.
static bool WriteIfChanged(float* dst, const float* src, int32_t count) {
    // A null destination means the block had no room for the scalars; reporting no change keeps
    // the caller from raising a dirty bit.
    if (!dst) return false;
    bool differs = false;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t a, b;
        std::memcpy(&a, dst + i, 4);
        std::memcpy(&b, src + i, 4);
        // Comparing bits rather than floats means a NaN that is already stored counts as
        // unchanged, while 0.0 against -0.0 counts as a change.
        differs |= a != b;
    }
    if (!differs) return false;
    for (int32_t i = 0; i < count; ++i) dst[i] = src[i];
    return true;
}

void K7MaterialInstance::SetParameter(int32_t index, const float* value) {
    if (!mpCompiledData || !value || index < 0 || index >= mpCompiledData->mParameters.GetSize()) return;
    const K7MaterialParameter& p = mpCompiledData->mParameters[index];
    const int32_t n = GetValueTypeInfo(p.mValueType).mComponentCount;
    // The local copy holds four floats, so value types without scalars or with more than four are
    // refused before the copy.
    if (n <= 0 || n > 4) return;
    float v[4] = {};
    std::memcpy(v, value, size_t(n) * 4);
    if (p.mPropertyType == kPropertySpecularPower)
        for (int32_t i = 0; i < n; ++i) v[i] *= kLog2Of10;
    // Only the first three components are raised to the gamma, so a fourth such as alpha stays as
    // given: (0.5, 0.5, 0.5, 0.5) becomes about (0.218, 0.218, 0.218, 0.5).
    if (p.mFlags & 1)
        for (int32_t i = 0; i < n && i < 3; ++i) v[i] = std::pow(v[i], kGamma);
    if (p.mScalarOffset != -1 && WriteIfChanged(BlockScalars(BlockOf(p.mFlags), p.mScalarOffset, n, "parameter"), v, n))
        mFlags |= eMaterialInstance_BlocksDirty;
    // A parameter can live in a shader block, in the pre-shader inputs, or in both. A changed
    // input needs the pre-shaders run again, and as their results land in the blocks, both bits
    // are raised.
    if (p.mPreShaderScalarOffset != -1 &&
        WriteIfChanged(BlockScalars(&mPreShaderBlock, p.mPreShaderScalarOffset, n, "pre-shader input"), v, n))
        mFlags |= eMaterialInstance_PreShaderDirty | eMaterialInstance_BlocksDirty;
}

bool K7MaterialInstance::IsBoundElsewhere(int32_t slot, const K7Texture* texture) const {
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s)
        if (s != slot && mTextureSlots[s].mpBoundTexture == texture) return true;
    return false;
}

void K7MaterialInstance::UnbindSlot(int32_t slot) {
    K7Texture* bound = mTextureSlots[slot].mpBoundTexture;
    if (!bound) return;
    // Cleared before the search so the slot no longer claims the texture. RemoveByTarget drops the
    // instance's callback as a whole, so it must wait for the last user: with one texture in slots
    // 2 and 5, unbinding 2 keeps the callback and unbinding 5 removes it.
    mTextureSlots[slot].mpBoundTexture = nullptr;
    if (!IsBoundElsewhere(slot, bound)) bound->mReleaseCallbacks.RemoveByTarget(this);
}

void K7MaterialInstance::SetTexture(int32_t index, const Handle<K7Texture>& handle) {
    if (!mpCompiledData || index < 0 || index >= mpCompiledData->mTextures.GetSize()) return;
    const K7MaterialTexture& t = mpCompiledData->mTextures[index];
    const int32_t slot = t.mTextureIndex;
    if (slot < 0 || slot >= kMaterialTextureSlotCount) return;
    K7MaterialTextureSlot& s = mTextureSlots[slot];
    // Setting the same handle again leaves the binding, the parameters and the dirty bits
    // untouched.
    if (s.mhRuntimeTexture == handle) return;

    K7Texture* texture = nullptr;
    if (HandleObjectInfo* info = handle.GetObjectInfo(); info && !handle.IsEmpty()) {
        // An unloaded texture is fetched only when its load has not failed and its resource
        // exists; otherwise the handle is still stored below, but no cutoff is taken from it.
        if (handle.IsLoaded() || (!handle.IsLoadFailed() && info->ResourceExists())) texture = handle.GetObject();
    }
    const int32_t cutoff = mpCompiledData->mParameterIndexForProperty[kPropertyToonGradientCutoff];
    // A toon texture carries its own gradient cutoff, which replaces the value of the cutoff
    // parameter through the normal SetParameter path.
    if (t.mPropertyType == kTexturePropertyToon && texture && cutoff >= 0) SetParameter(cutoff, &texture->mToonGradientCutoff);

    const int32_t params = mpCompiledData->mTextureParams.GetSize();
    // The sum is made in 64 bits so it cannot wrap: a first index of 0xFFFFFFFF with a count of 2
    // would give 1 in 32 bits and pass the check.
    if (uint64_t(t.mFirstParamIndex) + t.mParamCount > uint64_t(params)) {
        if (t.mParamCount && !mbOffsetFaultLogged) {
            mbOffsetFaultLogged = true;
            RenderLog("K7MaterialInstance: material %s lists texture parameters %u to %u of %d; they are skipped",
                      mhMaterialInUse.GetObjectName().AsDebugString(), t.mFirstParamIndex,
                      t.mFirstParamIndex + t.mParamCount - 1, params);
        }
    } else {
        static const float kZeros[4] = {};
        for (uint32_t i = 0; i < t.mParamCount; ++i) {
            const K7MaterialTextureParam& tp = mpCompiledData->mTextureParams[int32_t(t.mFirstParamIndex + i)];
            // An offset of -1 marks a texture parameter that has no place in a block.
            if (tp.mScalarOffset == -1) continue;
            const int32_t n = GetValueTypeInfo(tp.mValueType).mComponentCount;
            if (float* dst = BlockScalars(BlockOf(tp.mFlags), tp.mScalarOffset, n, "texture parameter")) {
                std::memcpy(dst, kZeros, size_t(n) * 4);
                mFlags |= eMaterialInstance_BlocksDirty;
            }
        }
    }
    // ResolveSlotTexture returns the bound texture as long as there is one, so the old binding has
    // to go before the new handle can take effect.
    UnbindSlot(slot);
    s.mhRuntimeTexture = handle;
    mFlags |= eMaterialInstance_TexturesDirty;
}

void K7MaterialInstance::SetTransformComponent(int32_t transform, int32_t component, float value) {
    if (transform < 0 || size_t(transform) >= mTransforms.size() || component < 0 || component >= 13) return;
    // The index matches the compiled data's transform list, because Setup adds one entry for each
    // compiled transform.
    float& stored = mTransforms[size_t(transform)].mValues[component];
    if (stored == value) return;
    stored = value;
    mFlags |= eMaterialInstance_TransformsDirty;
}

void K7MaterialInstance::RefreshDynamicFeatureMask() {
    // Starts from all features and clears those the current state rules out. It reads the blend
    // mode, light model, flags, inputs and channels, so these must be stored before the call, and
    // it must be called again when the blend mode or light rim flag changes.
    uint32_t excluded = GetBlendModeInfo(BlendModeToMaterialBlendMode(mBlendMode)).mExcludedFeatures;
    if (mLightModel != -1) excluded |= GetLightModelInfo(mLightModel).mExcludedFeatures;
    uint32_t mask = ~excluded;
    if (!(mFlags & eMaterialInstance_LightRim)) mask &= ~1u;
    if (!((mShaderInputs[kInputDstLinearDepth >> 5] >> (kInputDstLinearDepth & 31)) & 1u))
        mask &= ~((1u << 22) | (1u << 23) | (1u << 24));
    // The feature at bit 10 stays when either the glow channel or a glow intensity parameter is
    // present; only the lack of both clears it.
    if (!((mMaterialChannels >> kChannelGlow) & 1u) && !((mPropertyTypes >> kPropertyGlowIntensity) & 1u))
        mask &= ~(1u << 10);
    if (IsMaterialFullyRough(mLODFullyRough, MaterialQualityKeyForRenderQuality(mQuality))) mask &= ~(1u << 1);
    mDynamicFeatureMask = mask;
}

namespace {

// The material's set and the sets of the compiled data's nested materials
// that hold material data, each once.
template <class F>
void ForEachMaterialSet(K7MaterialCompiledData* compiled, PropertySet* set, F f) {
    PropertySet* done[1 + 64];
    int32_t count = 0;
    auto visit = [&](PropertySet* s) {
        for (int32_t i = 0; i < count; ++i)
            if (done[i] == s) return;
        // The list has room for 65 sets. One that no longer fits is still visited, just not
        // remembered.
        if (count < int32_t(std::size(done))) done[count++] = s;
        f(s);
    };
    if (set) visit(set);
    if (!compiled) return;
    for (K7MaterialNestedMaterial& nested : compiled->mNestedMaterials) {
        PropertySet* s = nested.mhMaterial.GetObject();  // marks it used this frame
        if (s && FindMaterialData(s, kMaterialPropMaterialData, true)) visit(s);
    }
}

}  // namespace

void K7MaterialInstance::RemoveCallbacksFromMaterial(PropertySet* set) {
    // Reset relies on this before it clears mpCompiledData; with a null pointer the walk would
    // stop after the material's own set and leave callbacks on the nested ones.
    ForEachMaterialSet(mpCompiledData, set, [this](PropertySet* s) { s->RemoveAllCallbacks(this); });
}

void K7MaterialInstance::RefireCallbacksOnMaterial(PropertySet* set) {
    ForEachMaterialSet(mpCompiledData, set, [this](PropertySet* s) { s->CallAllCallbacks(this); });
}
