// The device draws of a particle bucket: the effect features and render
// state its key asks for, the material instance of a material bucket and
// the programs (the engine's particle effects, or the compiled material's
// particle passes), and per view one dynamic vertex buffer its geometry job
// writes into and one draw call per draw record in the record's pass (main,
// glow or linear depth), with the bucket's object and particle blocks, its
// sprite and property textures and the material's parameters. The draws get
// their primitives once the frame's particle jobs have ended
// (SetDrawPrimitives, ApplyDrawPrimitives).
//
// Main thread, while the frame is recorded; everything lives on the frame.
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialqueries.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/renderobjects/meshlighting.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/particles/particlevertex.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"

namespace {

using Geometry = EnumParticleGeometryType;

constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferParticle = 10;
constexpr uint32_t kDiffuseMap = 61;  // the sprite's sheet
// The particle properties' four textures, slots 0 to 3: position, orientation, colour, 3D rotation.
constexpr uint32_t kPropertyMaps[4] = {145, 146, 147, 148};
constexpr int32_t kColorMapSlot = 2;

// The material pass types of the three programs: ParticleMain,
// ParticleGlow, ParticleLinearDepth.
constexpr int32_t kParticlePassTypes[3] = {12, 13, 14};

// Features of the first word.
constexpr uint32_t kSoftDepthTest = 0x80;
constexpr uint32_t kFacing = 0x200;
constexpr uint32_t kFacing3D = 0x400;
constexpr uint32_t kSmoothAnimation = 0x800;
constexpr uint32_t kRotation3D = 0x1000;
constexpr uint32_t kRotation3DTexture = 0x2000;
constexpr uint32_t kTexCoord = 0x4000;

// Vertex semantics of the device's stream table.
enum : int32_t {
    eSemantic_Position = 0,
    eSemantic_Normal = 1,
    eSemantic_Tangent = 2,
    eSemantic_Color = 5,
    eSemantic_TexCoord = 6,
};

bool IsStrip(int32_t g) { return g == Geometry::eParticleGeometry_Strip || g == Geometry::eParticleGeometry_StripFacing; }

// The stream semantic of each attribute name of the bucket's layout: the
// position, the corner transform, the life values and colour, the axis and
// orientation, the strip coordinate, lighting and corner.
int32_t SemanticOf(int32_t attribute) {
    switch (attribute) {
        case eParticleAttribute_Position:
            return eSemantic_Position;
        case eParticleAttribute_BlendIndex:
            return eSemantic_Tangent;
        case eParticleAttribute_SmoothNormal:
            return eSemantic_Color;
        case eParticleAttribute_BlendWeight:
            return eSemantic_Normal;
        case eParticleAttribute_Lightmap:
            return eSemantic_TexCoord;
        default:
            return -1;
    }
}

// Object flags (dynamic effect features) the bucket decides itself.
constexpr uint32_t kFlagEnvLighting = 0x08;
constexpr uint32_t kFlagKeyLight = 0x20;
constexpr uint32_t kFlagKeyLightShadow = 0x40;
constexpr uint32_t kFlagTwoLights = 0x80;
constexpr uint32_t kFlagThreeLights = 0x100;
constexpr uint32_t kFlagLinearDepthFetch = 0x400000;
// The second word's mark of a lit bucket without material.
constexpr uint32_t kMarkLitWithoutMaterial = 0x8;
// The material shader input of the destination's linear depth.
constexpr int32_t kInputDstLinearDepth = 16;
// "Material - Light Model" of a material that is not lit.
constexpr int32_t kLightModelUnlit = 0;

K7Texture* LoadedTexture(const ParticleSprite* sprite) {
    return sprite && !sprite->mhTexture[0].IsEmpty() ? sprite->mhTexture[0].GetObject() : nullptr;
}

void UseTexture(K7EffectParameterGroup* group, uint32_t id, K7Texture* texture, RenderFrame* frame) {
    group->SetTexture(id, texture, ZeroResourceView());
    texture->MarkUsedInFrame(frame);
    frame->RequestTextureStream(texture, 2, 0.0f);
}

}  // namespace

// ---- lights ---------------------------------------------------------------------------

int32_t ParticleBucket::LightEnvGroupIndex(const ParticleBucketKey& key) {
    const int32_t g = key.mLightEnvGroup;
    if (g == -2) return -1;
    return g < 0 ? 0 : g > 19 ? 19 : g;
}

bool ParticleBucket::MaterialWantsLighting(const ParticleBucketKey& key) {
    PropertySet* set = key.mhMaterialProps.IsEmpty() ? nullptr : key.mhMaterialProps.GetObject();
    return set && GetMaterialLightModel(set) != kLightModelUnlit;
}

void ParticleBucket::CreateLightSelection(int32_t qualityLevel) {
    ReleaseLightSelection();
    if (qualityLevel == 0 || qualityLevel == 1) return;
    if (mLightEnvGroupIndex < 0 || mLightEnvGroupIndex > 7) return;
    mpLightSelection = new ObjectLightSelection();
    // The lighting area's services, which the meshes use as well.
    if (MeshLightServices* lights = RenderObject_Mesh::GetLightServices())
        lights->Attach(mpScene.get(), nullptr, mLightEnvGroupIndex, mpLightSelection);
}

void ParticleBucket::ReleaseLightSelection() {
    if (!mpLightSelection) return;
    if (MeshLightServices* lights = RenderObject_Mesh::GetLightServices())
        lights->Detach(mpScene.get(), nullptr, mpLightSelection);
    mpLightSelection->Detach(nullptr);
    ObjectLightSelection::ReleaseParameterBuffer(*mpLightSelection);
    delete mpLightSelection;
    mpLightSelection = nullptr;
}

uint32_t ParticleBucket::GetDrawObjectFlags(uint32_t viewFlags) const {
    uint32_t flags = viewFlags | mObjectFlags[0] | (mpLightSelection ? mpLightSelection->mShaderFlags : 0u);
    const K7MaterialInstance* instance = HasMaterial() ? mMaterial.GetInstance() : nullptr;
    const bool readsDepth =
        instance && ((instance->mShaderInputs[kInputDstLinearDepth >> 5] >> (kInputDstLinearDepth & 31)) & 1u);
    if (readsDepth)
        flags |= kFlagLinearDepthFetch;
    else
        flags &= ~kFlagLinearDepthFetch;
    if (!instance) {
        flags &= ~(kFlagKeyLight | kFlagKeyLightShadow);
        // The engine's lit particle programs read the lit layout's lighting
        // value: a lit bucket asks for them, any other draws unlit.
        if (mObjectFlags[1] & kMarkLitWithoutMaterial)
            flags |= kFlagEnvLighting;
        else
            flags &= ~(kFlagEnvLighting | kFlagTwoLights | kFlagThreeLights);
    }
    return flags;
}

// ---- material and programs --------------------------------------------------------------

bool ParticleBucket::HasMaterial() const {
    return !mKey.mhMaterialProps.IsEmpty() && mKey.mhMaterialProps.GetObject();
}

void ParticleBucket::PrepareMaterialAndEffects() {
    const bool material = HasMaterial();
    // Another render quality asks for the instance and the programs of that
    // quality.
    const int32_t quality = RenderConfig::GetQualityLevel();
    if (quality != mPreparedQuality) {
        mPreparedQuality = quality;
        SetRenderDirty(kMaterialDirty | kEffectsDirty, 0);
    }
    if (material && (mRenderDirty & kMaterialDirty)) {
        // A failed set-up leaves the instance and the programs as they were.
        if (mMaterial.Build(this, Handle<PropertySet>(), Handle<PropertySet>(), mKey.mhMaterialProps,
                            eMaterialDomain_Particle)) {
            ClearRenderDirty(kMaterialDirty);
            SetRenderDirty(kEffectsDirty, 0);
            // The selection's lights block goes into the material's group.
            K7MaterialInstance* built = mMaterial.GetInstance();
            if (mpLightSelection && built && built->mpParameterGroup)
                if (MeshLightServices* lights = RenderObject_Mesh::GetLightServices())
                    lights->BindParameters(mpLightSelection, built->mpParameterGroup);
        }
    }
    K7EffectCache* cache = K7EffectCache::Get();
    // Without the cache the programs are looked up once it is there.
    if (!(mRenderDirty & kEffectsDirty) || !cache) return;
    ClearRenderDirty(kEffectsDirty);
    for (K7EffectCacheEffect*& effect : mpEffects)
        effect = nullptr;
    // New effects may have the programs the old ones lacked.
    mProgramFlagsAsked = mProgramFlagsUsed = 0;
    K7EffectStaticFeatures features;
    features.mWords[0] = GetEffectFeatureBits();
    K7MaterialInstance* instance = material ? mMaterial.GetInstance() : nullptr;
    if (!instance) {
        // A sprite bucket draws with the engine's effects and has no glow.
        for (const int32_t slot : {int32_t(eProgram_Main), int32_t(eProgram_LinearDepth)})
            mpEffects[slot] =
                cache->FindEffect(MaterialPassTable::Get(kParticlePassTypes[slot]).mEffectType, features, 0, -1);
        return;
    }
    if (!instance->mpCompiledData) return;
    const int32_t blend = BlendModeToMaterialBlendMode(instance->mBlendMode);
    for (int32_t slot = 0; slot < 3; ++slot)
        if (const K7MaterialPassData* pass = instance->mpCompiledData->FindPass(kParticlePassTypes[slot], blend))
            mpEffects[slot] = cache->FindEffect(MaterialPassTable::Get(pass->mPassType).mEffectType, features,
                                                pass->mMaterialCrc, -1);
}

uint32_t ParticleBucket::GetEffectFeatureBits() const {
    uint32_t f = 0;
    if (!HasMaterial()) {
        if (mKey.mbSmoothAnimation) f |= kSmoothAnimation;
        if (mKey.mbShaderDepthTest || mKey.mbSoftDepth) f |= kSoftDepthTest;
    }
    const int32_t g = mKey.mGeometryType;
    if (g == Geometry::eParticleGeometry_Streak || g == Geometry::eParticleGeometry_StripFacing) {
        f |= kFacing | kFacing3D;
    } else if (mKey.mbRotation3D) {
        f |= kRotation3D;
        const ParticleProperties* properties = mKey.mhProperties.GetObject();
        if (properties && properties->GetTexture(3)) f |= kRotation3DTexture;
    } else if (mKey.mbFacing) {
        f |= kFacing;
    }
    if (IsStrip(g)) f |= kTexCoord;
    return f;
}

K7RenderStateBlock ParticleBucket::BuildRenderState() const {
    K7RenderStateBlock s = K7RenderStateBlock::sDefault;
    BlendMode mode;
    mode.mVal = mBlendMode;
    K7RenderStateBlock::SetBlendMode(s, mode);
    // Particles are seen from both sides.
    K7RenderStateBlock::SetField(s, eRenderState_CullMode, 0);
    if (mBlendClass == eBlend_Opaque) {
        K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 1);
        K7RenderStateBlock::SetField(s, eRenderState_DepthTest, mKey.mbDepthTest ? 1 : 0);
        K7RenderStateBlock::SetField(s, eRenderState_ColorWriteMask, 15);
    } else if (mKey.mbShaderDepthTest) {
        K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 0);
        K7RenderStateBlock::SetField(s, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(s, eRenderState_ColorWriteMask, 15);
        K7RenderStateBlock::SetField(s, eRenderState_SeparateAlphaBlend, 1);
        K7RenderStateBlock::SetField(s, eRenderState_AlphaSrcBlend, 0);
        K7RenderStateBlock::SetField(s, eRenderState_AlphaDestBlend, 5);
    } else {
        K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 0);
        K7RenderStateBlock::SetField(s, eRenderState_DepthTest, mKey.mbDepthTest ? 1 : 0);
        K7RenderStateBlock::SetField(s, eRenderState_ColorWriteMask, 7);
    }
    if (mKey.mRenderMaskTest != EnumRenderMaskTest::eRenderMaskTest_None) {
        K7RenderStateBlock::SetField(s, eRenderState_StencilEnable, 1);
        K7RenderStateBlock::SetField(s, eRenderState_StencilFunc, 2);
        K7RenderStateBlock::SetField(s, eRenderState_StencilReadMask, 128);
        K7RenderStateBlock::SetField(s, eRenderState_StencilWriteMask, 0);
        K7RenderStateBlock::SetField(s, eRenderState_StencilFailOp, 0);
        K7RenderStateBlock::SetField(s, eRenderState_StencilPassOp, 0);
        K7RenderStateBlock::SetField(
            s, eRenderState_StencilRef,
            mKey.mRenderMaskTest == EnumRenderMaskTest::eRenderMaskTest_Set ? 128 : 0);
    }
    return s;
}

int32_t ParticleBucket::RecordDraws(RenderObjectViewList* viewList, SceneRenderContext* context,
                                    uint8_t** viewVertices, const bool* culled) {
    const int32_t views = viewList ? viewList->mCount : 0;
    for (int32_t v = 0; v < views; ++v)
        viewVertices[v] = nullptr;
    RenderFrameViews* frameViews = context ? context->mpViews : nullptr;
    RenderFrame* frame = frameViews ? frameViews->GetFrame() : nullptr;
    K7EffectCache* cache = K7EffectCache::Get();
    const int32_t g = mKey.mGeometryType;
    if (views <= 0 || !frame || !cache || g == Geometry::eParticleGeometry_None) return 0;
    const ParticleSprite* sprite = mKey.mhSprite.IsEmpty() ? nullptr : mKey.mhSprite.GetObject();
    const bool material = HasMaterial();
    // Nothing to draw with: no sprite and no material.
    if (!sprite && !material) return 0;
    K7MaterialInstance* instance = material ? mMaterial.GetInstance() : nullptr;
    if (material && !instance) return 0;

    // The programs of the bucket's effects at the current quality, for the
    // cache's messages labelled with the bucket's name; looked up again for
    // a view whose object flags differ from the last view's.
    const uint32_t frameNumber = frame->GetFrameNumber();
    const char* name = mName.IsEmpty() ? "ParticleBucket" : mName.AsDebugString();
    if (!mpEffects[eProgram_Main]) return 0;
    K7EffectCacheProgram* programs[3] = {};
    uint32_t programFlags = 0;
    bool programsFound = false;
    // The package may lack the programs of some object flags (a view's
    // depth-fetch flags, a light count): those draws take the programs
    // without object flags, and the bucket remembers which flags it asked
    // for and which it drew with, so the next frames ask once.
    const auto findPrograms = [&](uint32_t flags) {
        if (programsFound && flags == programFlags) return;
        programsFound = true;
        programFlags = flags;
        uint32_t used = flags == mProgramFlagsAsked ? mProgramFlagsUsed : flags;
        const auto lookUp = [&](uint32_t f) {
            for (int32_t slot = 0; slot < 3; ++slot)
                programs[slot] =
                    mpEffects[slot] ? cache->GetProgramForEffect(frame, frameNumber, mpEffects[slot], f, name) : nullptr;
        };
        lookUp(used);
        if (!programs[eProgram_Main] && used != 0) lookUp(used = 0);
        mProgramFlagsAsked = flags;
        mProgramFlagsUsed = used;
    };
    // The material's blocks and textures for this frame.
    if (instance) mMaterial.Update(frame, 0.0f);

    // Lights. The selection chooses again from the particles' bounds in
    // world space; a lit or material bucket draws with its group's
    // light-environment parameters of the light scene and its group's
    // ambient block (the lit programs read both), a lit sprite bucket with
    // the selection's lights block as well (a material's group binds it
    // itself).
    LinearHeap* heap = frameViews->GetHeap();
    LightScene* lightFrame = context->mpLightFrame;
    MeshLightServices* lights = lightFrame ? RenderObject_Mesh::GetLightServices() : nullptr;
    const int32_t c = mLightEnvGroupIndex;
    const bool lit = mKey.mbLit || instance;
    K7EffectParameterGroup* selectionBlock = nullptr;
    const int32_t level = RenderConfig::GetQualityLevel();
    if (lit && lights && mpLightSelection && level != 0 && level != 1) {
        BoundingBox world;
        if (GetWorldBounds(world)) {
            const Vector3 centre = (world.mMin + world.mMax) * 0.5f;
            lights->UpdateSelection(lightFrame, mpLightSelection, frame, 0, centre, (world.mMax - centre).Length());
        }
        if (!instance && mpLightSelection->mpLightsBuffer && heap) {
            selectionBlock = K7EffectParameterGroup::CreateSingle(heap, kMaterialLightEnvParameter);
            if (selectionBlock) selectionBlock->SetBuffer(kMaterialLightEnvParameter, mpLightSelection->mpLightsBuffer, 0);
        }
    }
    K7EffectParameterMask ambientMask;
    ambientMask.Set(kBufferLightAmbient);
    K7EffectParameterGroup* ambient = nullptr;
    if (lit && lights && c >= 0 && heap) {
        ambient = K7EffectParameterGroup::Create(heap, ambientMask);
        auto* block = ambient ? static_cast<float*>(ambient->AllocateBuffer(frame, kBufferLightAmbient, 0)) : nullptr;
        if (block)
            lights->FillAmbientBlock(lightFrame, c, block);
        else
            ambient = nullptr;
    }

    // The vertex stream of the layout, one buffer per view sized for every
    // particle the bucket holds or expects.
    K7GFXVertexAttributeDesc descs[12];
    uint32_t descCount = 0;
    for (int32_t i = 0; i < mVertexAttributeCount && i < 12; ++i) {
        const ParticleVertexAttribute& a = mVertexAttributes[i];
        descs[descCount++] = K7GFXVertexAttributeDesc{uint32_t(a.mFormat), SemanticOf(a.mAttribute),
                                                      uint32_t(a.mIndex)};
    }
    const int32_t particles = GetParticleCount() > mExpectedParticleCount ? GetParticleCount() : mExpectedParticleCount;
    const size_t bytes = GetViewVertexBytes(particles);
    const size_t stride = size_t(ParticleVertexLayout::Stride(GetLayoutMask(), false));
    const size_t vertices = stride ? bytes / stride : 0;
    if (vertices == 0 || vertices > DynamicDrawDataPool::kMaxCapacity) return 0;
    DynamicDrawDataRequest request;
    request.mpAttributes = descs;
    request.mAttributeCount = descCount;
    request.mAttributeHash = K7GFXVertexState::HashAttributes(descs, descCount);
    request.mIndexMode = IsStrip(g) ? DynamicDrawData::eIndex_None : DynamicDrawData::eIndex_Shared;
    request.mVertexCount = uint32_t(vertices);
    request.mTag = eRenderMemory_ParticleMesh;

    // The blocks and textures every draw of the frame shares.
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    mask.Set(kBufferParticle);
    mask.Set(kDiffuseMap);
    const ParticleProperties* properties = mKey.mhProperties.IsEmpty() ? nullptr : mKey.mhProperties.GetObject();
    K7Texture* maps[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        maps[i] = properties ? properties->GetTexture(i) : nullptr;
        // Without a colour map the particle keeps its own colour.
        if (!maps[i] && i == kColorMapSlot) maps[i] = RenderUtility::GetDefaultTexture(frameNumber);
        if (maps[i]) mask.Set(kPropertyMaps[i]);
    }
    K7Texture* sheet = LoadedTexture(sprite);
    // A sprite without a texture draws its particles in their colour.
    if (!sheet) sheet = RenderUtility::GetDefaultTexture(frameNumber);
    if (!sheet) mask.Clear(kDiffuseMap);
    K7EffectParameterGroup* shared = nullptr;

    K7RenderStateBlock state = BuildRenderState();
    const uint64_t sortKey = MakeDrawSortKey(3, mRenderLayer + mKey.mRenderLayerBias, 0);
    int32_t recorded = 0;
    for (int32_t v = 0; v < views; ++v) {
        if (culled && culled[v]) continue;
        RenderView* view = viewList->GetView(v);
        RenderPass* mainPass = view ? view->GetPass(eScenePass_Main_Alpha) : nullptr;
        if (!mainPass) continue;
        DynamicDrawDataResult data;
        if (!DynamicDrawDataPool::Acquire(frameViews->GetDynamicDrawData(), frame, &data, request) ||
            !data.mpVertexData || !data.mpVertexState || data.mVertexStride != stride)
            continue;
        viewVertices[v] = static_cast<uint8_t*>(data.mpVertexData);
        findPrograms(GetDrawObjectFlags(view->mFlags));
        K7RenderStateBlock viewState = state;
        K7RenderStateBlock::SetField(viewState, eRenderState_InvertDepth, view->mbInvertedDepth ? 1 : 0);
        for (ParticleDrawRecord& r : mDrawRecords) {
            if (r.mView != v) continue;
            const int32_t slot = r.mPass == eScenePass_ForceLinearDepth ? eProgram_LinearDepth
                                 : r.mPass == eScenePass_Glow           ? eProgram_Glow
                                                                        : eProgram_Main;
            K7EffectCacheProgram* program = programs[slot];
            RenderPass* pass = slot == eProgram_Main ? mainPass : view->GetPass(r.mPass);
            if (!program || !pass) continue;
            if (slot == eProgram_LinearDepth && !DrawsLinearDepth(view->mParams.mpCamera)) continue;
            GFXDrawCall* draw = pass->AddDrawCall();
            if (!draw) continue;
            draw->mpProgram = program;
            draw->mpVertexState = data.mpVertexState;
            draw->mRenderState = viewState;
            draw->mSortKey = sortKey;
            draw->mVertexOffset = uint32_t(r.mVertexOffset);
            if (!shared) {
                void* blocks[kK7EffectParameterBufferCount] = {};
                shared = draw->mParameters.AllocateBuffers(frame, blocks, mask);
                if (!shared) continue;
                if (auto* object = static_cast<float*>(blocks[kBufferObject])) {
                    Matrix4 world;
                    if (const ParticleEmitterState* space = mKey.mpLocalSpace.get()) world = space->mWorld;
                    FillBufferObjectParameters(object, world, RenderObjectParams());
                }
                if (auto* block = static_cast<float*>(blocks[kBufferParticle])) {
                    ParticleBlockDesc d;
                    d.mTextureSheet[0] = sprite ? sprite->mTextureX : 0;
                    d.mTextureSheet[1] = sprite ? sprite->mTextureY : 0;
                    d.mPivot[0] = mKey.mPivot[0];
                    d.mPivot[1] = mKey.mPivot[1];
                    d.mLinearDepthAlpha[0] = mKey.mLinearDepthAlphaScaleBias.x;
                    d.mLinearDepthAlpha[1] = mKey.mLinearDepthAlphaScaleBias.y;
                    d.mAlphaRef = mKey.mAlphaRef;
                    FillBufferParticleParameters(block, d);
                }
                if (sheet) UseTexture(shared, kDiffuseMap, sheet, frame);
                for (int32_t i = 0; i < 4; ++i)
                    if (maps[i]) UseTexture(shared, kPropertyMaps[i], maps[i], frame);
            } else {
                draw->mParameters.AddGroupWithMask(pass->mpHeap, shared, mask);
            }
            // A copy on the frame's heap: the bucket (and its material) may go
            // with its scene before the render thread runs this frame.
            if (instance && instance->mpParameterGroup)
                draw->mParameters.AddGroupCopySettingIds(pass->mpHeap, instance->mpParameterGroup);
            if (lights) {
                if (lit && c >= 0) lights->AddGroupParameters(lightFrame, 0, c, pass->mpHeap, &draw->mParameters);
                if (ambient) draw->mParameters.AddGroupWithMask(pass->mpHeap, ambient, ambientMask);
                if (selectionBlock) draw->mParameters.AddGroupSettingIds(pass->mpHeap, selectionBlock);
                // The view's light-environment block of the group.
                if (c >= 0 && c <= 7) lights->AddViewParameters(lightFrame, view, c, pass->mpHeap, &draw->mParameters);
            }
            r.mpDraw = draw;
            ++recorded;
        }
    }
    return recorded;
}
