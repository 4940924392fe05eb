// K7MaterialInstance: the binding of one material to one drawn object (its
// owner, a RenderObjectInterface). Setup chooses the compiled data for the
// owner's domain, quality and variant and follows the keys that feed it;
// key callbacks only store values and set change bits; Update, once per
// frame, brings the CPU parameter blocks up to date (transforms, pre-shader
// programs), binds the textures and hands the changed blocks to the frame.
//
// Stored offsets and runs come from material files: a write past a block or
// a run outside the compiled data is skipped and logged once per instance,
// and a pre-shader program that is malformed stores nothing and is logged
// once per compiled data.
//
// Main thread only; the instance takes no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"

class K7EffectParameterBuffer;
class K7EffectParameterGroup;
class K7MaterialCompiledData;
class K7MaterialData;
class PropertySet;
class RenderFrame;
class RenderObjectInterface;
class RenderTexture;
class Scene;
struct EnumK7LightEnvGroup;

// Bits of K7MaterialInstance::mFlags.
enum : uint32_t {
    eMaterialInstance_Visible = 0x1,
    eMaterialInstance_ShadowReceive = 0x2,
    eMaterialInstance_Aux = 0x4,
    eMaterialInstance_LightRim = 0x8,
    eMaterialInstance_ShadowCast = 0x10,
    eMaterialInstance_Fading = 0x20,
    eMaterialInstance_DoubleSided = 0x80,
    eMaterialInstance_NoSuppressedSlot = 0x100,
    eMaterialInstance_GenerateCreases = 0x200,
    eMaterialInstance_GenerateBoundaries = 0x400,
    eMaterialInstance_GenerateSmooth = 0x800,
    eMaterialInstance_GenerateJagged = 0x1000,
    eMaterialInstance_SetUp = 0x2000,
    eMaterialInstance_PreShaderDirty = 0x4000,
    eMaterialInstance_BlocksDirty = 0x8000,
    eMaterialInstance_TexturesDirty = 0x10000,
    eMaterialInstance_TransformsDirty = 0x20000,
    eMaterialInstance_BlendModeDirty = 0x40000,
    eMaterialInstance_OutlineColorDirty = 0x80000,
    eMaterialInstance_LineFalloffDirty = 0x100000,
    // One bit serves both: a line alpha falloff change and an albedo change
    // for the indirect lighting.
    eMaterialInstance_LineAlphaFalloffOrAlbedoDirty = 0x200000,
    eMaterialInstance_EmissiveDirty = 0x400000,
    eMaterialInstance_TransparencyDirty = 0x800000,
    eMaterialInstance_ChangeBits = 0xFFC000,
};

// The vertex room per primitive of a mesh's generated lines, from a material
// instance's flags and its passes word (bit 0x200: the line generation pass,
// without which no line switch counts): 36 for smooth lines (0x800) with
// creases, boundaries or jagged lines (0x200, 0x400, 0x1000), 12 for smooth
// lines alone, else 18. The line draws multiply a batch's primitive count
// by it.
int32_t MeshInstanceIndexFactor(uint32_t flags, uint32_t state);

// Effect parameter ids the instance binds.
inline constexpr uint32_t kMaterialLightEnvParameter = 18;   // BufferLightEnvData_Low
inline constexpr uint32_t kMaterialBaseParameter = 28;       // BufferMaterialBase
inline constexpr uint32_t kMaterialMainParameter = 29;       // BufferMaterialMain
inline constexpr uint32_t kMaterialFirstSamplerParameter = 115;  // Sampler_sMaterialInput0
inline constexpr int32_t kMaterialTextureSlotCount = 16;

struct K7MaterialTextureSlot {
    Handle<K7Texture> mhMaterialTexture;
    Handle<K7Texture> mhRuntimeTexture;
    Handle<K7Texture> mhOverrideTexture;
    K7Texture* mpBoundTexture = nullptr;
    uint32_t mTextureTypes = 0;
    uint8_t mLayout = 255;  // 255: no texture belongs to the slot
    uint8_t mToonShades = 0;
    uint8_t mSlotFlags = 0;  // bit 0: the default texture is suppressed
};

// Scalars owned by the owner; the instance writes them.
struct K7MaterialParameterBlock {
    float* mpData = nullptr;
    uint32_t mScalarCount = 0;
    uint32_t mScalarOffset = 0;  // in the owner's GPU parameter buffer
};

// The 13 transform components in the component table's order.
struct K7MaterialTransformInstance {
    float mValues[13] = {};
};

struct K7MaterialInstanceParams {
    int32_t mQuality = 0;
    int32_t mVariant = 1;
    int32_t mDomain = 0;
    bool mbFading = false;
    bool mbForceSetup = false;
};

struct K7MaterialTextureOverrides {
    Map<Symbol, Handle<K7Texture>> mTexturesByName;
    Map<int, Handle<K7Texture>> mTexturesByType;
    Set<Symbol> mSuppressedTextures;
};

QV_DECLARE_CONTAINER(Map<Symbol, Handle<K7Texture>>);
QV_DECLARE_CONTAINER(Map<int, Handle<K7Texture>>);
QV_DECLARE_CONTAINER(Set<Handle<PropertySet>>);

struct K7MaterialFrameOverrides {
    Color mOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbOverrideOutlineColor = false;
    Vector3 mLineFalloff;
    Vector3 mLineAlphaFalloff;
};

// What the instance needs of the utility drawing, the effect system, the
// texture-coordinate transforms and the indirect lighting. The render area
// registers one; without it the instance gets the neutral answers below
// (no default or ramp textures, identity transforms, no indirect lighting).
class K7MaterialInstanceServices {
public:
    virtual ~K7MaterialInstanceServices() = default;
    // The black texture of a layout (0 2D, 1 cube, 2 3D, 3 2D array).
    virtual K7Texture* GetDefaultLayoutTexture(int32_t layout, RenderFrame* frame);
    virtual K7Texture* GetToonRampTexture(int32_t shades, RenderFrame* frame);
    virtual void ReleaseSharedBlock(int16_t block);
    // From the 13 components (Move U, Move V, Scale U, Scale V, Scale Origin
    // U/V, Shear U/V, Shear Origin U/V, Rotate in degrees, Rotate Origin U/V)
    // followed by 0, 0, 1, 1: a 2 x 2 matrix and a translation.
    virtual void BuildTransformMatrix(const float values[17], float matrix[4], float translation[2]);
    // The indirect lighting's queue of the owner's scene.
    virtual bool HasIndirectLighting(Scene* scene);
    virtual void QueueMaterialAlbedo(Scene* scene, Symbol owner, Symbol material, const float colorIntensity[4]);
    virtual void QueueMaterialEmissive(Scene* scene, Symbol owner, Symbol material, const float colorIntensity[4]);
    virtual void QueueMaterialTransparency(Scene* scene, Symbol owner, Symbol material, float transparency);
};
// Not owned; null goes back to the neutral services.
void SetMaterialInstanceServices(K7MaterialInstanceServices* services);
K7MaterialInstanceServices* GetMaterialInstanceServices();

class K7MaterialInstance {
public:
    K7MaterialInstance() = default;
    // Lets go of everything (Reset).
    ~K7MaterialInstance();
    // A copy takes the owner's bindings only (owner, handles with the in-use
    // material's lock, prefixes, bounds) and starts reset: copying the links and registrations would
    // unlink one list entry twice and leave callbacks aimed at the original.
    // Owners reserve their arrays before set-up, so a set-up instance never
    // moves.
    K7MaterialInstance(const K7MaterialInstance& other);
    K7MaterialInstance& operator=(const K7MaterialInstance& other);

    // (Re)builds from mhMaterial; true when rebuilt.
    bool Setup(const K7MaterialInstanceParams& params, const K7MaterialTextureOverrides& overrides);
    // Back to the constructed state except the owner's bindings.
    void Reset();
    void Update(RenderFrame* frame, K7EffectParameterBuffer* parameterBuffer,
                const K7MaterialFrameOverrides& frameOverrides, const float* materialTime);
    void ApplyOverride();
    void ClearTextureHandles();
    void ApplyTextureOverrides(const K7MaterialTextureOverrides& overrides);
    K7Texture* ResolveSlotTexture(int32_t slot, RenderFrame* frame);
    void MarkDirty(uint32_t bits) { mFlags |= bits & eMaterialInstance_ChangeBits; }
    // The line switches, each counting only while the material has the
    // "ProceduralLinesCS_Generate" pass (bit 0x200 of mMaterialPasses).
    bool HasCreaseLines() const { return HasLineSwitch(eMaterialInstance_GenerateCreases); }
    bool HasBoundaryLines() const { return HasLineSwitch(eMaterialInstance_GenerateBoundaries); }
    bool HasJaggedLines() const { return HasLineSwitch(eMaterialInstance_GenerateJagged); }
    bool HasSmoothLines() const { return HasLineSwitch(eMaterialInstance_GenerateSmooth); }
    bool HasLineSwitch(uint32_t flag) const { return (mFlags & flag) && (mMaterialPasses & 0x200); }
    // The room a batch's generated lines take per primitive: 36 vertices for
    // smooth lines with any other kind, 12 for smooth lines alone, else 18.
    uint32_t GetLineVerticesPerPrimitive() const;
    void SetFading(bool fading);
    // Specified with no engine user named.
    void SetAuxFlag(bool on);
    // Specified with no engine user named.
    void DetachFromOwner();
    void OnTextureReleased(K7Texture* texture);

    // ---- Property functions (k7materialfunctions.cpp) ----
    void SetParameter(int32_t index, const float* value);
    void SetTexture(int32_t index, const Handle<K7Texture>& handle);
    void SetTransformComponent(int32_t transform, int32_t component, float value);
    void RefreshDynamicFeatureMask();
    // The instance's callbacks on the set and on the sets of the compiled
    // data's nested materials, each set once: removed, or called with the
    // keys' current values.
    void RemoveCallbacksFromMaterial(PropertySet* set);
    void RefireCallbacksOnMaterial(PropertySet* set);

    // ---- Key callbacks ----
    void OnMaterialOverride(const Handle<PropertySet>& material);
    void OnLightEnvGroup(const EnumK7LightEnvGroup& group);
    void OnRenderScene(const Symbol& name);
    void OnRenderCamera(const Symbol& name);
    void OnRenderResolution(const EnumRenderTextureResolution& resolution);
    void OnRenderClearColor(const Color& color);
    void OnEnlightenAlbedoColor(const Color& color);
    void OnEnlightenAlbedoIntensity(float intensity);
    void OnEnlightenEmissiveColor(const Color& color);
    void OnEnlightenEmissiveIntensity(float intensity);
    void OnEnlightenTransparency(float transparency);
    void OnOutlineColor(const Color& color);
    void OnGenerateCreases(float value);
    void OnGenerateBoundaries(float value);
    void OnGenerateSmooth(float value);
    void OnGenerateJagged(float value);
    void OnLineFalloff(const Vector3& value);
    void OnLineAlphaFalloff(const Vector3& value);
    void OnToonShades(const int32_t& shades);
    void OnLightGroupKey(const Symbol& key);
    void OnDoubleSided(bool on);
    void OnLightRimEnable(bool on);
    void OnShadowCastEnable(bool on);
    void OnShadowReceiveEnable(bool on);
    void OnVisible(bool on);
    void OnBlendMode(const BlendMode& mode);

    K7MaterialInstance* mpNextInstance = nullptr;
    K7MaterialInstance* mpPrevInstance = nullptr;
    RenderObjectInterface* mpOwner = nullptr;
    Handle<PropertySet> mhOwnerProperties;
    Handle<PropertySet> mhBaseMaterial;
    Handle<PropertySet> mhMaterial;
    HandleLock<PropertySet> mhMaterialInUse;
    K7MaterialData* mpMaterialData = nullptr;
    K7MaterialCompiledData* mpCompiledData = nullptr;
    RenderTexture* mpRenderTexture = nullptr;
    Symbol mKeyPrefix;
    Symbol mRenderTextureKeyPrefix;
    // The texture slot that shows the render texture's target (bound as
    // Sampler_sMaterialInput0 + slot): the primary colour slot, else slot 0.
    int32_t mRenderTextureSlot = 0;
    int32_t mQuality = 5;
    uint32_t mMaterialPasses = 0;
    uint64_t mMaterialChannels = 0;
    uint32_t mPropertyTypes = 0;
    uint32_t mShaderInputs[3] = {};
    uint32_t mSceneTextures = 0;
    int32_t mVariant = 0;
    int32_t mDomain = 5;
    int32_t mLightModel = -1;
    int32_t mLODFullyRough = 0;
    Symbol mLightGroupKey;
    int32_t mRuntimeBlendMode = -1;
    int32_t mBlendMode = -1;
    Color mOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mLineFalloff;
    Vector3 mLineAlphaFalloff;
    float mEnlightenEmissive[4] = {};
    float mEnlightenAlbedo[4] = {};
    float mEnlightenTransparency = 0.0f;
    K7EffectParameterMask mParameterMask;
    K7EffectParameterGroup* mpParameterGroup = nullptr;
    int16_t mSharedBlock = -1;
    uint32_t mDynamicFeatureMask = 0x3FFFFFFF;
    uint32_t mMaterialBlendModes = 0;
    K7MaterialTextureSlot mTextureSlots[kMaterialTextureSlotCount];
    std::vector<K7MaterialTransformInstance> mTransforms;
    K7MaterialParameterBlock mBaseBlock;
    K7MaterialParameterBlock mMainBlock;
    K7MaterialParameterBlock mPreShaderBlock;
    int32_t mLightEnvGroup = -1;
    int32_t mPrimaryTextureSlot = -1;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    uint32_t mFlags = 0;
    // A stored offset or run that did not fit was logged for this instance.
    bool mbOffsetFaultLogged = false;

    // ---- Shared by the instance and its property functions ----
    // `count` scalars at `offset` of the block, or null (logged once) when
    // they do not fit.
    float* BlockScalars(K7MaterialParameterBlock* block, int32_t offset, int32_t count, const char* what) {
        if (offset >= 0 && count > 0 && block->mpData && uint64_t(offset) + uint64_t(count) <= block->mScalarCount)
            return block->mpData + offset;
        return BlockScalarsMissing(block, offset, count, what);
    }
    // The slow side: null, logged once when a write was asked for.
    float* BlockScalarsMissing(K7MaterialParameterBlock* block, int32_t offset, int32_t count, const char* what);
    K7MaterialParameterBlock* BlockOf(uint32_t flags) { return (flags & 2) ? &mBaseBlock : &mMainBlock; }
    // Clears the slot's binding and, when no other slot holds that texture,
    // takes the instance's callbacks off it.
    void UnbindSlot(int32_t slot);
    bool IsBoundElsewhere(int32_t slot, const K7Texture* texture) const;
    PropertySet* GetOwnerSet() const;

private:
    void CopyBindings(const K7MaterialInstance& other);
    void RegisterKeys(PropertySet* materialSet, PropertySet* ownerSet);
    void EnsureRenderTexture(bool wanted);
    Symbol RenderKey(const char* name) const;
};
