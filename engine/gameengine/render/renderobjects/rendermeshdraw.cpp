// RenderObject_Mesh's draws (DrawMeshInstance and below): batch programs and their draws in each view.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeutilities.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/lightgroupstencil.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

constexpr uint32_t kSamplerLightMapFlat = 111;
constexpr uint32_t kSamplerStaticShadowMap = 62;
constexpr uint32_t kSamplerEnlightenMap = 149;
constexpr uint32_t kStartInstance = 37;  // "sBufferStartInstance"
constexpr int32_t kShadowPass = 15;
// Bit 15, or 0x8000. Masks are split on this bit: batch set 0 gets every requested pass except it,
// batch set 1 gets it alone.
constexpr uint32_t kShadowPassBit = 1u << kShadowPass;
// The low 22 bits, so passes 0 to 21 are all requested.
constexpr uint32_t kAllPasses = 0x3FFFFF;
// This bit and the next two are removed together from the main draw's features when the batch's
// depth was already laid by its G-buffer draw.
constexpr uint32_t kFeatureAlphaTest = 0x40000;
constexpr uint32_t kFeatureMSAAAlphaTest = 0x80000;
constexpr uint32_t kFeatureDissolve = 0x100000;
// MESH_SHADOW_OUTPUT_COLOR: the shadow map's colour form.
constexpr uint32_t kFeatureShadowOutputColor = 0x20000;
constexpr uint32_t kFeatureEnlighten = 0x200;
// Bit numbers tested in a mesh's mVertexStreams. Without stream 6 a batch never selects
// lightmapped effects, and without stream 9 it never gets the Enlighten feature.
constexpr int32_t kLightmapStream = 6;
constexpr int32_t kEnlightenStream = 9;
constexpr int32_t kNPRLinesFeature = 7;
constexpr int32_t kComputeCullShadowsFeature = 8;  // "computecullshadows"
constexpr uint8_t kTriangleListKind = 4;
// Five 32-bit arguments per indirect indexed draw.
constexpr uint32_t kIndirectDrawBytes = 5 * sizeof(uint32_t);

// Shared by all mesh render objects and not owned here. While it is set, Record hands draws to it
// and the views receive none of them, so the recorder must outlive its registration.
MeshDrawRecorder* gRecorder = nullptr;

// Gives null both for a handle without object info and for a mesh that is not loaded, so callers
// need a single test before they read mesh data.
const D3DMesh* LoadedMesh(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info ? static_cast<const D3DMesh*>(info->GetLoadedObject()) : nullptr;
}

// Both ranges are inclusive: modes 4 and 10 are alpha tested, 5 and 9 are not.
bool IsAlphaTestMode(int32_t mode) { return (mode >= 2 && mode <= 4) || (mode >= 10 && mode <= 14); }

// The returned pointer is the recorded draw, which emitWith goes on to change in place. It may be
// null, so it has to be tested before use.
GFXDrawCall* Record(RenderView* view, int32_t pass, int32_t slot, uint32_t features, const GFXDrawCall& draw) {
    if (gRecorder) return gRecorder->AddDraw(view, pass, slot, features, draw);
    return view->AddDrawCallToPass(pass, draw);
}

// The effect arrives as void* because batches store their program slots that way. It must be a
// K7EffectCacheEffect, which is what SelectBatchPrograms put there. A null effect or an absent
// cache yields null, and a null frame counts as frame 0.
K7EffectCacheProgram* ProgramOf(RenderFrame* frame, void* effect, uint32_t features, const char* name) {
    K7EffectCache* cache = effect ? K7EffectCache::Get() : nullptr;
    if (!cache) return nullptr;
    return cache->GetProgramForEffect(frame, frame ? frame->GetFrameNumber() : 0,
                                      static_cast<K7EffectCacheEffect*>(effect), features, name);
}

// The 128-byte block the level's batches share.
void FillLODBlock(float* block, const K7MeshData& mesh, const RenderObject_Mesh::MeshLODInstance& lod) {
    // Gathers values from two owners: the texture coordinate and position transforms belong to the
    // mesh, while the lightmap values and the detail threshold belong to this instance's level.
    BatchInstanceDesc d;
    d.mLightmapTransform =
        Vector4(lod.mLightmapScale.x, lod.mLightmapScale.y, lod.mLightmapOffset.x, lod.mLightmapOffset.y);
    for (uint32_t i = 0; i < K7MeshData::kTexCoordSets; ++i) {
        const K7MeshTexCoordTransform& t = mesh.mTexCoordTransforms[i];
        d.mTexCoordTransforms[i] = Vector4(t.mScale.x, t.mScale.y, t.mOffset.x, t.mOffset.y);
    }
    d.mPositionScale = mesh.mPositionScale;
    d.mPositionOffset = mesh.mPositionOffset;
    d.mPositionWScale = mesh.mPositionWScale;
    // A level without a lightmap gets intensity zero, whatever factor is still stored in it.
    d.mLightmapIntensity = lod.mbLightmap ? lod.mLightmapFactor : 0.0f;
    d.mShadowDepthBias = lod.mDetailThreshold;
    // A negative page means there is none and becomes 0. Converted directly, -1 would turn into
    // 4294967295 in this unsigned field.
    d.mLightmapPageIndex = uint32_t(std::max(lod.mLightmapPage, 0));
    FillBufferInstanceParameters(block, d);
}

// The stencil code of the object's light groups (those its group
// instances listen to, in scene order) in the layout the lights' marks
// read, and the layout's bit count.
uint32_t StencilGroupCode(const Scene* scene, const DCArray<LightGroupInstance>& instances, int32_t* codeBits) {
    *codeBits = 0;
    if (!scene) return 0;
    // One bit per scene light group, by its position in the scene's list. An object that listens
    // to the first and the fourth group gets 1 + 8 = 9. Groups beyond the 64th have no bit, as
    // shifting a 64-bit value that far is undefined.
    uint64_t groups = 0;
    int32_t count = 0;
    for (const LightGroup* g = scene->mRender.mLightGroups.GetHead(); g;
         g = LinkedList<LightGroup, 0>::Next(const_cast<LightGroup*>(g)), ++count)
        if (count < 64)
            for (const LightGroupInstance& instance : instances)
                if (instance.group == g) groups |= uint64_t(1) << count;
    count = std::min(count, 64);
    const int32_t own = scene->mRender.mStencilBitLightGroups;
    *codeBits = LightGroupStencil::GroupCodeBits(count, own);
    // Whether the object has group instances at all is passed separately, since a mask of zero can
    // also mean that its groups are not among the first 64 of this scene.
    return LightGroupStencil::ObjectGroupCode(groups, !instances.IsEmpty(), count, own);
}

// The sort identity of a program, from what it is made of (its effect,
// features and quality): the same program in every run, where its address
// is not.
uint32_t ProgramSortIdentity(const K7EffectCacheProgram* program) {
    if (!program) return 0;
    // Starts from the dynamic features, so a program without an effect still gets an identity of
    // its own. A null program gets 0.
    uint64_t v = uint64_t(program->mDynamicFeatures) * 0x9E3779B97F4A7C15ull;
    if (const K7EffectCacheEffect* e = program->mpEffect) {
        const uint64_t words[4] = {uint64_t(e->mType) | (uint64_t(uint32_t(e->mQuality)) << 32),
                                   uint64_t(e->mStaticFeatures.mWords[0]) | (uint64_t(e->mStaticFeatures.mWords[1]) << 32),
                                   e->mUserValue, 0};
        // Each round multiplies the running value and folds its high bits back down, so the order
        // of the words matters. Reordering them or adding one changes the sort order of every
        // opaque draw.
        for (uint64_t w : words)
            v = (v ^ w) * 0x100000001B3ull + (v >> 29);
    }
    return GetStableSortIdentity(v);
}

}  // namespace

// The pointer is stored as given, and passing null sends later draws to the views again.
void RenderObject_Mesh::SetDrawRecorder(MeshDrawRecorder* recorder) { gRecorder = recorder; }

MeshDrawRecorder* RenderObject_Mesh::GetDrawRecorder() { return gRecorder; }

// ---- Programs ----

void RenderObject_Mesh::SelectPrograms(int32_t effectQuality, bool lightmapPermission) {
    // The masks are rebuilt from zero because the selection below only ever adds bits. A pass that
    // no longer has an effect would otherwise stay set.
    mPassMask = 0;
    mbSelectedLightmapped = false;
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        instance->mPassMask = 0;
        // An instance whose mesh is not loaded is left with an empty pass mask. Its batches are
        // not visited, so their program slots stay as they were.
        const D3DMesh* mesh = LoadedMesh(instance->mhD3DMesh);
        if (!mesh) continue;
        const K7MeshData& data = mesh->mMeshData;
        // The mesh's levels and the instance's are separate arrays, and so are their batches
        // further down. Taking the smaller count keeps an index valid in both when the instance
        // was built with fewer entries.
        const int32_t lods = std::min(data.mLODs.GetSize(), instance->mLODs.GetSize());
        for (int32_t l = 0; l < lods; ++l)
            for (int32_t s = 0; s < 2; ++s) {
                const DCArray<K7MeshBatch>& batches = data.mLODs[l].mBatches[s];
                std::vector<TriangleSetInstance>& own = instance->mLODs[l].mBatches[s];
                const int32_t count = std::min(batches.GetSize(), int32_t(own.size()));
                for (int32_t b = 0; b < count; ++b)
                    SelectBatchPrograms(*instance, data.mLODs[l], batches[b], own[size_t(b)], data,
                                        GetBatchMaterial(*instance, batches[b]), effectQuality, lightmapPermission);
            }
        // The object's mask is the union of its instances' masks, so this must follow the batch
        // loops that fill instance->mPassMask.
        mPassMask |= instance->mPassMask;
    }
    // Remembers which permission the programs were chosen with, beside the flag that says a
    // selection has taken place.
    mbSelectedLightmapPermission = lightmapPermission;
    mbProgramsSelected = true;
    ClearRenderDirty(eDirty_Shadows);
}

bool RenderObject_Mesh::SelectBatchPrograms(MeshInstance& instance, const K7MeshLOD& lod, const K7MeshBatch& batch,
                                            TriangleSetInstance& batchInstance, const K7MeshData& mesh,
                                            K7MaterialInstance* material, int32_t effectQuality,
                                            bool lightmapPermission) {
    // Cleared before any early return, so a batch that loses its material or compiled data ends
    // with empty slots instead of effects from an earlier selection. The result is true on every
    // path and does not tell whether an effect was found.
    std::fill(std::begin(batchInstance.mPrograms), std::end(batchInstance.mPrograms), nullptr);
    if (!material || !material->mpMaterialData || !material->mpCompiledData) return true;
    bool lightmapped = false;
    if (lightmapPermission && mesh.mVertexStreams.Test(kLightmapStream) && mesh.mLODs.GetSize() > 0) {
        // The level's index is recovered from its address, so lod must be an element of
        // mesh.mLODs: for the third level the difference is 2. The test above for a non-empty
        // array makes taking the address of element 0 valid.
        const ptrdiff_t l = &lod - &mesh.mLODs[0];
        lightmapped = l >= 0 && l < instance.mLODs.GetSize() && instance.mLODs[l].mbLightmap;
    }
    // Gathers over all batches of the object: one lightmapped batch is enough. SelectPrograms
    // resets it before a new round.
    mbSelectedLightmapped |= lightmapped;
    const K7EffectStaticFeatures features = GetBatchStaticFeatures(mesh, batch, effectQuality, lightmapped);
    K7EffectCache* cache = K7EffectCache::Get();
    if (!cache) return true;
    BatchPass passes[eProgram_Count];
    const uint32_t slots = GetBatchPasses(*material, effectQuality, passes);
    for (int32_t slot = 0; slot < eProgram_Count; ++slot) {
        if (!((slots >> slot) & 1u)) continue;
        // The lookup uses the effect type, the static features, the material's key and the quality
        // level. If nothing is found the slot stays null, and the draws later skip that pass for
        // this batch.
        K7EffectCacheEffect* effect =
            cache->FindEffect(passes[slot].mEffectType, features, passes[slot].mMaterialKey, mQualityLevel);
        if (!effect) continue;
        batchInstance.mPrograms[slot] = effect;
        // The program slot doubles as the bit number, so an effect in slot 2 adds 0x4 to the
        // instance's mask.
        instance.mPassMask |= 1u << uint32_t(slot);
    }
    return true;
}

K7EffectStaticFeatures RenderObject_Mesh::GetBatchStaticFeatures(const K7MeshData& mesh,
                                                                 const K7MeshBatch& batch,
                                                                 int32_t effectQuality, bool lightmapped) {
    uint32_t base = 0;
    GetBatchMaterialFeatures(&base, mesh, batch);
    // The lightmap bit must be set before the normalisation below, which works on the complete
    // feature word for the given quality.
    if (lightmapped) base |= 0x10;
    K7EffectStaticFeatures features;
    features.mWords[0] = base;
    return NormalizeStaticFeaturesForQuality(features, effectQuality);
}

uint32_t RenderObject_Mesh::GetBatchPasses(const K7MaterialInstance& material, int32_t effectQuality,
                                           BatchPass passes[eProgram_Count]) {
    uint32_t slots = 0;
    // Every entry is reset, so a caller that reads a slot whose bit is not in the result sees a
    // default entry and not stack contents.
    for (int32_t slot = 0; slot < eProgram_Count; ++slot)
        passes[slot] = BatchPass();
    if (!material.mpMaterialData || !material.mpCompiledData) return 0;
    // Passes are looked up by blend class rather than by the exact blend mode, so modes that map
    // to the same class share their passes.
    const int32_t blendClass = BlendModeToMaterialBlendMode(material.mBlendMode);
    // Each pass type's first pass of the material's blend mode.
    for (int32_t passType = 0; passType < eProgram_Count; ++passType) {
        const K7MaterialPassData* found = material.mpCompiledData->FindPass(passType, blendClass);
        if (!found) continue;
        const K7MaterialPassData& pass = *found;
        // Without the shadow-cast flag the shadow slot never gets a program, which also turns off
        // mbCaster in GetBatchDrawSwitches.
        if (pass.mPassType == eProgram_ShadowMap && !(material.mFlags & eMaterialInstance_ShadowCast))
            continue;
        const int32_t type = MaterialPassTable::Get(pass.mPassType).mEffectType;
        // The range test must come before GetEffectDescription, since a pass type may have no
        // effect, or one outside the table.
        if (type < 0 || type >= kEffectTypeCount) continue;
        const K7EffectDesc& desc = GetEffectDescription(type);
        // A set bit rules the effect out at that quality: with effectQuality 2, a mask containing
        // 0x4 skips the pass. The quality has to lie between 0 and 31 for the shift to be valid.
        if (desc.mQualityAvailability & (1u << uint32_t(effectQuality))) continue;
        // A type that does not exist on the running platform is never chosen.
        if (desc.mPlatformExclusion & (1u << uint32_t(QVPlatform::GetPlatformType()))) continue;
        // Slots are indexed by pass type, the same numbering the eProgram_ constants use, so the
        // result's bits and the passes array line up.
        passes[pass.mPassType] = BatchPass{type, pass.mMaterialCrc};
        slots |= 1u << uint32_t(pass.mPassType);
    }
    return slots;
}

uint32_t RenderObject_Mesh::GetBatchEffectFeatures(int32_t blendMode, int32_t antialiasType) {
    // Blends without alpha test need no extra features, whatever the antialiasing. An alpha-tested
    // blend gives 0x40000, or 0xC0000 when the antialiasing type is a multisampled one.
    if (!IsAlphaTestMode(blendMode)) return 0;
    return kFeatureAlphaTest | (IsMSAAAntialiasType(antialiasType) ? kFeatureMSAAAlphaTest : 0u);
}

uint32_t RenderObject_Mesh::GetBatchLineFeatures(const K7MaterialInstance& material) {
    // The same 0x200 bit that GeneratesLines tests on the whole instance. Here it is tested per
    // material, so a batch without a line pass yields 0 even if its neighbours draw lines.
    if (!(material.mMaterialPasses & 0x200)) return 0;
    const uint32_t flags = material.mFlags;
    uint32_t features = 0;
    // The four flags are independent and add up: creases and smooth lines together give 0x02000000
    // + 0x10000000 = 0x12000000.
    if (flags & eMaterialInstance_GenerateCreases) features |= 1u << 25;
    if (flags & eMaterialInstance_GenerateBoundaries) features |= 1u << 26;
    if (flags & eMaterialInstance_GenerateJagged) features |= 1u << 27;
    if (flags & eMaterialInstance_GenerateSmooth) features |= 1u << 28;
    return features;
}

RenderObject_Mesh::BatchDrawSwitches RenderObject_Mesh::GetBatchDrawSwitches(
    int32_t batchSet, const K7MaterialInstance& material, uint32_t programSlots) const {
    // Both callers rely on these switches: GetBatchProgramRequests to list the programs ahead,
    // DrawTriangleSet to record the draws. A condition changed in only one of those places would
    // let the list and the draws drift apart.
    const auto has = [&](int32_t slot) { return ((programSlots >> slot) & 1u) != 0; };
    BatchDrawSwitches s;
    s.mbOutline = batchSet == 0 && mbRenderToonOutline && has(eProgram_Outline);
    s.mbCaster = (material.mFlags & eMaterialInstance_ShadowCast) && has(eProgram_ShadowMap);
    const int32_t blend = material.mBlendMode;
    // Anything other than a normal or alpha-tested blend counts as alpha, and so does an opaque
    // material when the object has constant alpha, is forced to alpha, or when the low bit of the
    // material's mSceneTextures is set.
    s.mbAlpha = (blend != BlendMode::eNormal && blend != BlendMode::eAlphaTest) || mbConstantAlpha ||
                mbForceAsAlpha || (material.mSceneTextures & 1u);
    const float constantAlpha = mAlphaStreamValue * mAlphaMultiply;
    // With constant alpha of exactly 0 or 1 nothing is partly transparent, so depth may be
    // written. A stream value of 1 times a multiplier of 0.5 gives 0.5, which falls through to the
    // cases below.
    if (mbConstantAlpha && mbZ3DAlpha && mbZWrite && (constantAlpha == 0.0f || constantAlpha == 1.0f))
        s.mbAlphaDepthWrite = true;
    else if (mbForceAsAlpha)
        s.mbAlphaDepthWrite = mbZWrite;
    else
        s.mbAlphaDepthWrite = mbZWriteAlpha;
    // The depth pre-pass is for alpha batches whose main draw leaves depth alone. If the main draw
    // writes depth, the pre-pass is dropped.
    s.mbAlphaPrePass = s.mbAlpha && mbZ3DAlpha && !s.mbAlphaDepthWrite;
    s.mbLinearDepth = mbForceLinearDepth && s.mbAlpha && has(eProgram_LinearDepth);
    // The opaque G-buffer route needs all of these at once. One failing condition moves the
    // batch's depth to its main draw.
    s.mbDepthPath = mbZWrite && !s.mbAlpha && !mbAfterAntialiasing && !mbAfterPostEffects && mSSLineEnable &&
                    !mbRecieveShadowsDecal && has(eProgram_GBuffer);
    return s;
}

void RenderObject_Mesh::GetBatchProgramRequests(int32_t batchSet, const K7MaterialInstance& material,
                                                int32_t effectQuality, bool skeleton,
                                                std::vector<BatchProgramRequest>* out) const {
    if (!out) return;
    BatchPass passes[eProgram_Count];
    const uint32_t slots = GetBatchPasses(material, effectQuality, passes);
    if (!slots) return;
    const BatchDrawSwitches s = GetBatchDrawSwitches(batchSet, material, slots);
    // Slots without a pass are dropped here, so the code below may ask freely. Duplicates are
    // dropped too, by a linear search, and the list keeps the order of first request.
    const auto ask = [&](int32_t slot, uint32_t features) {
        if (!((slots >> slot) & 1u)) return;
        const BatchProgramRequest r{slot, passes[slot].mEffectType, passes[slot].mMaterialKey, features};
        if (std::find(out->begin(), out->end(), r) == out->end()) out->push_back(r);
    };
    const uint32_t mask = material.mDynamicFeatureMask;
    // Masked the same way as the draws mask their features. A request with a bit the material does
    // not know would name a program that no draw uses.
    const uint32_t own =
        GetBatchEffectFeatures(material.mBlendMode, RenderConfig::GetEffectiveAntialiasType());
    // Batch set 1 draws the shadow map alone, in shadow views; alpha-tested
    // blends take the shadow alpha-test setting in views of kinds 3 and 4.
    if (batchSet != 0) {
        if (!s.mbCaster) return;
        ask(eProgram_ShadowMap, own & mask);
        // The view's kind is not known here, so an alpha-tested shadow batch asks for both forms:
        // the plain one and the one without MSAA alpha test. If the bit was not set, both words
        // are equal and the second request is dropped as a duplicate.
        if (IsAlphaTestMode(material.mBlendMode))
            ask(eProgram_ShadowMap, own & mask & ~kFeatureMSAAAlphaTest);
        return;
    }
    // Lines are generated at the highest quality only.
    const bool lines = effectQuality == 0 && mbGenerateLines && GetBatchLineFeatures(material) != 0;
    // Two variants, without and with the decal feature. Skinned meshes ask for the first alone. If
    // the material's mask lacks the decal bit both words are the same and nothing is asked for
    // twice.
    const uint32_t words[2] = {own & mask, (own | kFeatureDecalApply) & mask};
    for (int32_t w = 0; w < (skeleton ? 1 : 2); ++w) {
        const uint32_t f = words[w];
        // The depth-only program serves two draws: the alpha pre-pass, and the stencil-marking
        // pre-pass used when the write mode is not 1.
        if (s.mbAlphaPrePass || mRenderMaskWrite.mVal != 1) ask(eProgram_PreZ, f);
        if (s.mbDepthPath) {
            ask(eProgram_GBuffer, f);
            // The main draw after a G-buffer draw runs without alpha test and dissolve, so it is a
            // separate program from the main request further down, which keeps those features.
            if (mbColorWrite)
                ask(eProgram_Main, f & ~(kFeatureAlphaTest | kFeatureMSAAAlphaTest | kFeatureDissolve));
            if (lines) ask(eProgram_LinesLinearDepth, f);
        }
        // Views without the G-buffer keep the batch off the depth path.
        if (mbColorWrite || (s.mbAlpha ? s.mbAlphaDepthWrite : mbZWrite)) ask(eProgram_Main, f);
        if (lines) {
            ask(eProgram_LinesGenerate, f | GetBatchLineFeatures(material));
            ask(eProgram_LinesRasterize, f);
        }
        if (s.mbLinearDepth) ask(eProgram_LinearDepth, f);
        // Asked for without a switch of its own: a material without a glow pass is filtered out by
        // the slot test in ask.
        ask(eProgram_Glow, f);
        if (mbColorWrite && s.mbOutline) ask(eProgram_Outline, f);
    }
}

// ---- Submission ----

void RenderObject_Mesh::DrawMeshInstance(SceneRenderContext* renderParams, Camera* mainCamera, int32_t index,
                                         void* enlightenSystem, ObjectDrawRecord& record, const MeshViewRecord* views,
                                         int32_t viewCount, SkeletonInstance* skeleton, float metric) {
    // Rejects a bad index and then a hidden instance before touching mesh data. These early
    // returns also leave mLastLOD and the frame counter unchanged.
    if (index < 0 || size_t(index) >= mMeshInstanceList.size()) return;
    MeshInstance& instance = *mMeshInstanceList[size_t(index)];
    if (!instance.mbVisible) return;
    const D3DMesh* mesh = LoadedMesh(instance.mhD3DMesh);
    if (!mesh || mesh->mMeshData.mLODs.GetSize() == 0) return;
    const K7MeshData& data = mesh->mMeshData;
    // The clamp guards against a selected level outside the mesh's range. The instance may still
    // have fewer levels than the mesh, which is tested separately below.
    const int32_t lodIndex = std::clamp(SelectLOD(metric, data), 0, data.mLODs.GetSize() - 1);
    const K7MeshLOD& lod = data.mLODs[lodIndex];
    if (lodIndex >= instance.mLODs.GetSize()) return;
    // Level 0 is drawn whatever its pixel size. Coarser levels with a pixel size below 1 are
    // skipped, as are levels without primitives.
    if (lod.mNumPrimitives == 0 || (lodIndex != 0 && lod.mPixelSize < 1.0f)) return;
    RenderFrameViews* frameViews = renderParams ? renderParams->mpViews : nullptr;
    RenderFrame* frame = frameViews ? frameViews->GetFrame() : nullptr;
    LinearHeap* heap = frameViews ? frameViews->GetHeap() : nullptr;
    // Also covers null render parameters, since the heap is then null as well. From here on
    // renderParams can be used without a test.
    if (!heap) return;
    if (frame) CreateVertexStateInstances(instance, frame, data);

    // Skinning mode and vertex-state slot. An instance whose buffers the
    // compute programs cannot bind kept no compute inputs: it skins in
    // another mode.
    namespace Modes = K7MeshSkinningModes;
    const Matrix4* matrices = skeleton ? skeleton->GetSkinMatrices() : nullptr;
    // A local copy, because the flags belong to the mesh that other instances share. Clearing the
    // compute bit must affect this instance only.
    uint32_t meshFlags = data.mFlags.mFlags;
    if (instance.mSkinning.mInputCount == 0) meshFlags &= ~uint32_t(K7MeshData::eFlag_ComputeSkinning);
    // Nor is compute taken in a frame without a compute pass to dispatch into.
    Modes::ComputeSupport support = Modes::CurrentComputeSupport();
    if (!renderParams->mpComputePass) support.mbCapability = false;
    const int32_t mode = Modes::Select(meshFlags, matrices != nullptr, support);
    // Chosen from the mode, the frame counter and whether the level changed since the last draw.
    // It must run before mLastLOD is updated at the end, or a change of level could not be seen.
    const int32_t slot = Modes::VertexStateSlot(mode, &instance.mSkinning.mFrameCounter, instance.mLastLOD != lodIndex);
    K7GFXVertexState* state = nullptr;
    // The instance's own vertex states come first. The mesh's shared state is a fallback only when
    // the instance has none at all and slot 0 is wanted, so a missing state in another slot ends
    // in no draw.
    const int32_t stateIndex = instance.mLODs[lodIndex].mVertexStateIndex;
    if (stateIndex >= 0 && size_t(stateIndex) < instance.mVertexStates.size())
        state = instance.mVertexStates[size_t(stateIndex)].mStates[slot].get();
    else if (instance.mVertexStates.empty() && slot == 0)
        state = data.GetLODVertexState(lodIndex);
    if (!state) return;
    if (frame) state->UseInFrame(frame);

    // The views in which this instance is not occluded.
    MeshViewRecord* own = viewCount > 0 ? static_cast<MeshViewRecord*>(
                                              heap->Alloc(sizeof(MeshViewRecord) * size_t(viewCount), 16))
                                        : nullptr;
    // The surviving views are packed to the front, so kept is both the count and the next free
    // element and never exceeds viewCount. The records are copies because shadow and line data are
    // added per instance, and the caller's array is used for other instances too.
    int32_t kept = 0;
    MeshOcclusionServices* occlusion = GetOcclusionServices();
    for (int32_t v = 0; v < viewCount && own; ++v) {
        const MeshViewRecord& in = views[v];
        // A view without results, or with fewer results than this index, counts as visible. Only a
        // query that exists and reports failure removes the view.
        if (in.mpOcclusionResults && index < in.mOcclusionResultCount) {
            K7OcclusionQuery* result = in.mpOcclusionResults[index];
            if (result && occlusion && !occlusion->WaitForResults(result)) continue;
        }
        // The heap gives raw memory, so each record is constructed in place. Fields not copied
        // below, such as mShadowParameters and mpShadowInstanceBuffer, start from their defaults
        // and are filled later for this instance.
        MeshViewRecord* out = new (&own[kept++]) MeshViewRecord();
        out->mpView = in.mpView;
        out->mpOcclusionResults = in.mpOcclusionResults;
        out->mOcclusionResultCount = in.mOcclusionResultCount;
        out->mViewParameters = in.mViewParameters;
        std::copy(std::begin(in.mClipPlanes), std::end(in.mClipPlanes), out->mClipPlanes);
        out->mClipPlaneCount = in.mClipPlaneCount;
        out->mLightGroupMask = in.mLightGroupMask;
        out->mPassMask = in.mPassMask;
        out->mDepth = in.mDepth;
        out->mFeatureBits = in.mFeatureBits;
        out->mAllowedBits = in.mAllowedBits;
        out->mbAppend = in.mbAppend;
        out->mPreResolveLayer = in.mPreResolveLayer;
    }

    MeshLODInstance& lodInstance = instance.mLODs[lodIndex];
    // Reset at each draw, since DrawTriangleSet reads it to decide on line dispatches and must not
    // see last frame's answer.
    instance.mbLinesGenerated = false;
    if (GeneratesLines(instance))
        RenderMeshLineInstance(renderParams, mainCamera, instance, kept, skeleton, state, own, lodInstance, lod);

    LODDrawContext context;
    context.mpParams = renderParams;
    context.mpFrame = frame;
    context.mpHeap = heap;
    context.mpRecord = &record;
    context.mpInstance = &instance;
    context.mpLOD = &lodInstance;
    context.mpSourceLOD = &lod;
    context.mpMesh = &data;
    context.mpVertexState = state;
    context.mpViews = own;
    context.mViewCount = kept;
    context.mSkinningMode = mode;
    context.mQualityLevel = RenderConfig::GetQualityLevel();
    context.mAntialiasType = RenderConfig::GetEffectiveAntialiasType();
    context.mbComputeCapable = GFXPlatform::HasCapability(7);
    // With no view left the skinning work is skipped, yet the bookkeeping at the end still runs.
    bool drawn = kept > 0;
    if (drawn && mode != Modes::eMode_None) {
        // The level's skinning ahead of its draws: the compute dispatch goes
        // into the scene's compute pass, which runs before the draw passes,
        // and the vertex-shader rows join the level's parameters every
        // batch's draw takes.
        SkinLODContext skin;
        skin.mpFrame = frame;
        skin.mpInstance = &instance;
        skin.mpLODInstance = &lodInstance;
        skin.mpLOD = &lod;
        skin.mpMesh = &data;
        skin.mpComputePass = renderParams->mpComputePass;
        // The skinning step writes into the same parameter list that RenderMeshLODInstance appends
        // to every batch, so it has to run before that call.
        skin.mpParameters = &context.mLODParameters;
        skin.mpBoneAtlas = renderParams->mpBoneAtlas;
        skin.mpBaseState = state;  // the slot's state: the CPU job writes its buffers
        skin.mpMatrices = matrices;
        // The size is signed, and a negative one is raised to 0 before the conversion to unsigned.
        skin.mMatrixCount = uint32_t(std::max(skeleton->mNodes.GetSize(), 0));
        const SkinResult result = SkinLOD(skin, mode);
        // Compute output nobody wrote this frame would draw whatever the
        // buffers held: without its dispatch the level is not drawn.
        if (mode == Modes::eMode_Compute && !result.mpDispatch) drawn = false;
    }
    if (drawn) RenderMeshLODInstance(context, kAllPasses, enlightenSystem);
    // The counter and the last level are updated even when nothing was drawn, for instance because
    // all views were occluded. The next slot choice depends on both.
    Modes::AdvanceCounter(mode, &instance.mSkinning.mFrameCounter);
    instance.mLastLOD = lodIndex;
}

// All conditions must hold: a line material in the instance, the object's, the scene's and the
// configuration's switches, and quality level 0. A missing scene means no lines.
bool RenderObject_Mesh::GeneratesLines(const MeshInstance& instance) const {
    const Scene* scene = mpScene.get();
    return (instance.mMaterialPasses & 0x200) && mbGenerateLines && scene && scene->mSettings.mbGenerateNPRLines &&
           RenderConfig::GetQualityLevel() == 0 && RenderConfig::IsFeatureEnabled(kNPRLinesFeature) &&
           RenderConfig::GetLineGenerationSwitch();
}

void RenderObject_Mesh::RenderMeshLODInstance(LODDrawContext& context, uint32_t passMask, void* enlightenSystem) {
    MeshLODInstance& lod = *context.mpLOD;
    const K7MeshLOD& source = *context.mpSourceLOD;
    const K7MeshData& mesh = *context.mpMesh;

    // Shadow views bind the level's per-batch start instances. With the
    // GPU culling of shadow casters each view reserves one instance record
    // per shadow batch from the light scene, whose culling dispatch turns
    // the records into the batches' indirect draws; otherwise a pooled
    // buffer of one zeroed element per shadow batch.
    if ((passMask & kShadowPassBit) && source.mBatches[1].GetSize() > 0) {
        const uint32_t batches = uint32_t(source.mBatches[1].GetSize());
        // Culling on the GPU needs both the configuration's feature and a device able to run it.
        // Otherwise lights stays null and every shadow view takes the pooled buffer.
        const bool gpuCulled = RenderConfig::IsFeatureEnabled(kComputeCullShadowsFeature) && context.mbComputeCapable;
        MeshLightServices* lights = gpuCulled ? GetLightServices() : nullptr;
        void* lightFrame = context.mpParams ? context.mpParams->mpLightFrame : nullptr;
        for (int32_t v = 0; v < context.mViewCount; ++v) {
            MeshViewRecord& view = context.mpViews[v];
            // A null view gets kind -1 and is skipped by the next test, so view.mpView can be used
            // freely below.
            const int32_t kind = view.mpView ? view.mpView->mParams.mKind : -1;
            if (kind != 2 && kind != 4) continue;
            K7EffectParameterGroup* group = view.mShadowParameters.AddSingleParameter(context.mpHeap, kStartInstance);
            if (!group || !context.mpFrame) continue;
            MeshShadowInstances reserved;
            // If the light scene has no room, or returns an incomplete reservation, control falls
            // through to the pooled buffer. The shadow draws are then ordinary ones, because
            // mpShadowInstanceBuffer is left unset.
            if (lights && lightFrame &&
                lights->ReserveShadowInstances(lightFrame, context.mpFrame, context.mpHeap,
                                               view.mpView->GetPass(kShadowPass), batches, reserved) &&
                reserved.mpBatchData && reserved.mpIndirectDraw && reserved.mpInstanceStart) {
                group->SetBufferWithDesc(kStartInstance, reserved.mpInstanceStart,
                                         ResourceViewDesc::ForBuffer(reserved.mFirstInstance, batches));
                // Kept for the shadow draws in DrawTriangleSet, which find their indirect
                // arguments by the first instance plus the batch index.
                view.mpShadowInstanceBuffer = reserved.mpIndirectDraw;
                view.mShadowInstanceOffset = int32_t(reserved.mFirstInstance);
                WriteShadowBatchRecords(reinterpret_cast<float*>(reserved.mpBatchData), *context.mpInstance,
                                        source.mBatches[1]);
                continue;
            }
            K7GFXBufferKey key;  // "RenderMeshLODInstance"
            key.mFormat = eGFXPlatformFormat_U32;
            key.mAccess = K7GFXBufferKey::eAccess_CPUWrite;
            key.mUsage = eGFXPlatformBuffer_ShaderResource;
            key.mCount = batches;
            K7GFXBufferPool::BufferResult pooled;
            if (!K7GFXBufferPool::Acquire(context.mpFrame, &pooled, key) || !pooled.mpBuffer) continue;
            // Pooled memory may hold earlier contents, so all elements are cleared to make every
            // batch start at instance 0. For 5 batches that is 20 bytes.
            if (pooled.mpWrite) std::memset(pooled.mpWrite, 0, size_t(batches) * sizeof(uint32_t));
            group->SetBufferWithDesc(kStartInstance, pooled.mpBuffer, ResourceViewDesc::ForBuffer(0, batches));
        }
    }

    // The 0x2 flag marks a constant block that is out of date. The block is rebuilt once and the
    // flag cleared below, so later draws reuse it until something sets the flag again.
    if (lod.mFlags & 0x2) {
        if (SharedParameterBlockPool* pool = SharedParameterBlockPool::Get()) {
            alignas(16) float block[32] = {};
            FillLODBlock(block, mesh, lod);
            // The handle goes in with the current page and slot and may come back changed, which
            // is why both are written back to the level after the call.
            SharedParameterBlockHandle handle{lod.mConstantPool, lod.mConstantIndex};
            K7EffectParameterList list;
            list.mpGroup = lod.mpParameterGroup;
            list.mMask = lod.mParameterMask;
            pool->AcquireInstanceBlock(&handle, lod.mpParameterGroup ? &list : nullptr, context.mpFrame, block);
            lod.mConstantPool = handle.mPage;
            lod.mConstantIndex = handle.mSlot;
        }
        lod.mFlags &= ~0x2u;
    }
    // Done at every draw and not just when the block is rebuilt, since the frame has to know the
    // resources it uses even when they are old.
    if (lod.mpParameterGroup && context.mpFrame) lod.mpParameterGroup->MarkResourcesUsed(context.mpFrame);

    if (lod.mpParameterGroup) context.mLODParameters.AddGroupCopy(context.mpHeap, lod.mpParameterGroup, lod.mParameterMask);
    // The level's lightmap page, from the frame's light scene.
    if (void* lightFrame = context.mpParams ? context.mpParams->mpLightFrame : nullptr)
        if (MeshLightServices* lights = GetLightServices(); lights && lod.mLightmapPage >= 0)
            lights->AddLightmapPageParameters(lightFrame, lod.mLightmapPage, context.mpHeap, &context.mLODParameters);
    // Rebuilt from the object's list for each level drawn, with the level's groups added to this
    // copy. Appending to the record's own list would carry one level's parameters into the next.
    context.mBatchParameters = context.mpRecord->mObjectParameters;
    if (!context.mLODParameters.IsEmpty()) context.mBatchParameters.Append(context.mpHeap, context.mLODParameters);
    // Set only if a system was passed, the quality level allows it, the object is not probe lit
    // and the mesh carries the Enlighten stream. The value is the feature bit itself, ready to be
    // combined into each batch's features.
    context.mEnlightenFlag = (enlightenSystem && RenderConfig::IsEnlightenEnabledForKind(context.mQualityLevel) &&
                              !mEnlightenData.mFlags.Test(MeshSceneEnlightenData::eMeshSceneEnlightenFlag_ProbeLit) &&
                              mesh.mVertexStreams.Test(kEnlightenStream))
                                 ? kFeatureEnlighten
                                 : 0u;
    // The system's irradiance for the programs that sample it; without a
    // texture the batches draw without indirect lighting.
    if (context.mEnlightenFlag) {
        MeshLightServices* lights = GetLightServices();
        K7Texture* irradiance = lights ? lights->GetIndirectLightingTexture(enlightenSystem, context.mpFrame) : nullptr;
        K7EffectParameterGroup* group =
            irradiance && context.mpHeap ? context.mBatchParameters.AddSingleParameter(context.mpHeap, kSamplerEnlightenMap)
                                         : nullptr;
        // The feature and its texture go together: if either the texture or the parameter group is
        // missing, the flag is dropped so that no program samples an unbound texture.
        if (group)
            group->SetTexture(kSamplerEnlightenMap, irradiance, ZeroResourceView());
        else
            context.mEnlightenFlag = 0;
    }
    for (int32_t s = 0; s < 2; ++s) {
        // With all passes requested, set 0 gets 0x3F7FFF and set 1 gets 0x8000. A set whose mask
        // ends up empty is skipped.
        const uint32_t mask = s == 0 ? passMask & ~kShadowPassBit : passMask & kShadowPassBit;
        if (!mask) continue;
        const int32_t count = std::min(source.mBatches[s].GetSize(), int32_t(lod.mBatches[s].size()));
        for (int32_t b = 0; b < count; ++b) DrawTriangleSet(context, s, mask, b);
    }
}

// Writes one record of eight 32-bit values per batch: a world-space sphere in the first four,
// index data in the last four. The buffer must hold 32 bytes for each batch.
void RenderObject_Mesh::WriteShadowBatchRecords(float* records, const MeshInstance& instance,
                                                const DCArray<K7MeshBatch>& batches) const {
    for (int32_t b = 0; b < batches.GetSize(); ++b) {
        const K7MeshBatch& batch = batches[b];
        // A skinned instance moves its vertices within the skeleton's bounds.
        const Sphere& sphere = instance.mbDeformable ? mSkeletonBoundingSphere : batch.mBoundingSphere;
        // The centre is scaled first and then transformed. The radius is scaled by the same
        // mMaxScale, so that sphere and centre stay in proportion.
        const Vector3 centre = (sphere.mCenter * mMaxScale) * mWorldMatrix;
        // Records are packed without gaps: batch 2 starts at float 16, which is byte 64.
        float* r = records + size_t(b) * 8;
        r[0] = centre.x;
        r[1] = centre.y;
        r[2] = centre.z;
        r[3] = sphere.mRadius * mMaxScale;
        const uint32_t words[4] = {batch.mStartIndex, batch.mNumPrimitives, batch.mBaseIndex, 0};
        // The integers are copied as raw bits into the float buffer. An assignment would convert
        // them to floating point and lose exact values above 2^24.
        std::memcpy(r + 4, words, sizeof(words));
    }
}

K7EffectCacheProgram* RenderObject_Mesh::MemoProgramOf(LODDrawContext& c, void* effect, uint32_t features,
                                                      const char* name) {
    // A short linear search over the entries kept for this level. Both the effect and the features
    // must match, since one effect has a program per feature word.
    for (const LODDrawContext::ProgramMemo& m : c.mProgramMemo)
        if (m.mpEffect == effect && m.mFeatures == features && m.mpProgram) return m.mpProgram;
    K7EffectCacheProgram* program = ProgramOf(c.mpFrame, effect, features, name);
    // Only created programs are kept: one still being made is asked for by
    // each draw, as its request may make the frame wait.
    if (program && program->mState.load(std::memory_order_relaxed) == eProgramState_Created)
        c.mProgramMemo[c.mProgramMemoNext++ & 3u] = {effect, features, program};
    // May be null or a program that is still being made. The caller decides what to do with
    // either.
    return program;
}

// Records every draw of one batch, in all views that keep it. True means that at least one view
// kept the batch, even if none of its passes had a program to record.
bool RenderObject_Mesh::DrawTriangleSet(LODDrawContext& c, int32_t batchSet, uint32_t passMask, int32_t batchIndex) {
    const K7MeshBatch& batch = c.mpSourceLOD->mBatches[batchSet][batchIndex];
    TriangleSetInstance& own = c.mpLOD->mBatches[batchSet][size_t(batchIndex)];
    MeshInstance& instance = *c.mpInstance;
    K7MaterialInstance* material = GetBatchMaterial(instance, batch);
    constexpr uint32_t kDrawable = eMaterialInstance_SetUp | eMaterialInstance_Visible | eMaterialInstance_NoSuppressedSlot;
    // All three flags have to be set, hence the comparison with the full mask: one flag alone
    // would pass a plain non-zero test.
    if (!material || (material->mFlags & kDrawable) != kDrawable || !c.mpVertexState) return false;
    if (batch.mNumIndices == 0) return false;

    // Light-environment group.
    int32_t group = material->mLightEnvGroup == -1 ? mLightEnvGroup.mVal : material->mLightEnvGroup;
    uint32_t groupMask = mLightEnvGroupMask;
    // A material value of -1 takes the object's group, and -2 means no group at all: group becomes
    // -1, no bit is added to the mask, and the light parameters below are skipped.
    if (group == -2) {
        group = -1;
    } else {
        // Keeps the group usable as an array index and shift: 25 becomes 19 and a negative value
        // becomes 0.
        group = std::clamp(group, 0, 19);
        groupMask |= 1u << uint32_t(group);
    }

    void* const* programs = own.mPrograms;
    uint32_t programSlots = 0;
    // Unlike GetBatchProgramRequests, which works from the material's passes, this counts only
    // slots that hold an effect, so the switches below never turn on a draw without one.
    for (int32_t slot = 0; slot < eProgram_Count; ++slot)
        if (programs[slot]) programSlots |= 1u << uint32_t(slot);
    const BatchDrawSwitches switches = GetBatchDrawSwitches(batchSet, *material, programSlots);
    const bool outline = switches.mbOutline;
    const bool caster = switches.mbCaster;
    const int32_t blend = material->mBlendMode;
    const bool alpha = switches.mbAlpha;
    const bool alphaDepthWrite = switches.mbAlphaDepthWrite;
    const bool alphaPrePass = switches.mbAlphaPrePass;
    const bool linearDepth = switches.mbLinearDepth;
    // An odd number of negative scale axes reverses the triangles' winding: (-1, 1, 1) is
    // mirrored, (-1, -1, 1) is not. The cull mode below depends on it.
    const bool mirrored = mCombinedScale.x * mCombinedScale.y * mCombinedScale.z < 0.0f;

    // Views that draw the batch: a bit per view on the stack.
    uint64_t keptViews[4] = {};
    // The bit array has room for 4 x 64 = 256 views, so any beyond that are not drawn.
    const int32_t viewCount = std::min(c.mViewCount, 256);
    // Skinning moves vertices away from the batch's stored sphere, so deformable instances are not
    // culled by it.
    const bool cull = !instance.mbDeformable && mbCulling;
    // The sphere is scaled but not moved by the world matrix, so the view records must supply
    // their clip planes in that same object-oriented space.
    const Vector3 center = batch.mBoundingSphere.mCenter * mMaxScale;
    const float radius = batch.mBoundingSphere.mRadius * mMaxScale;
    bool any = false;
    for (int32_t v = 0; v < viewCount; ++v) {
        const MeshViewRecord& view = c.mpViews[v];
        if (!(view.mPassMask & passMask)) continue;
        // A view mask of zero accepts every batch. Otherwise the view must share at least one
        // light group with the object's mask or the material's group.
        if (view.mLightGroupMask && !(view.mLightGroupMask & groupMask)) continue;
        if (cull) {
            bool outside = false;
            for (int32_t p = 0; p < std::min(view.mClipPlaneCount, 6) && !outside; ++p) {
                const Vector4& plane = view.mClipPlanes[p];
                // Outside means wholly behind the plane by more than the radius. With radius 2, a
                // signed distance of -3 drops the batch, while -1 still crosses the plane and
                // keeps it.
                outside = plane.x * center.x + plane.y * center.y + plane.z * center.z + plane.w < -radius;
            }
            if (outside) continue;
        }
        // View 70 lands in word 1, bit 6. The cast to 64 bits is needed, since a plain int could
        // not be shifted past bit 31.
        keptViews[v >> 6] |= uint64_t(1) << (v & 63);
        any = true;
    }
    // Returns before the dirty work below, so a batch that nobody sees keeps its dirty bits and is
    // brought up to date when it is next drawn.
    if (!any) return false;

    if (own.mDirty & eDirty_Textures) {
        if (own.mpParameterGroup)
            for (int32_t t = 0; t < 2; ++t) {
                // The batch's index goes through the instance's texture map to the object's
                // texture list. Each step is range checked, and an unusable index or a missing
                // texture leaves the parameter as it was.
                const int32_t at = batch.mTextureIndices.mIndex[t];
                if (at < 0 || size_t(at) >= instance.mTextureMap.size()) continue;
                const int32_t texture = instance.mTextureMap[size_t(at)];
                if (texture < 0 || size_t(texture) >= mTextureInstances.size()) continue;
                if (K7Texture* k7 = mTextureInstances[size_t(texture)]->GetTexture())
                    own.mpParameterGroup->SetTexture(t == 0 ? kSamplerLightMapFlat : kSamplerStaticShadowMap, k7,
                                                     ZeroResourceView());
            }
        own.mDirty &= ~uint32_t(eDirty_Textures);
    }
    const int32_t writeMode = mRenderMaskWrite.mVal;
    const int32_t testMode = mRenderMaskTest.mVal;
    // The states are cached per batch and rebuilt on the dirty bit alone. Anything they are made
    // from, such as depth settings, blend mode, scale sign, render masks or antialiasing type,
    // takes effect only once that bit is set.
    if (own.mDirty & eDirty_States) {
        K7RenderStateBlock& rs = own.mRenderState;
        rs = K7RenderStateBlock::sDefault;
        K7RenderStateBlock::SetField(rs, eRenderState_DepthTest, mbZTest ? 1 : 0);
        // The object's depth test type counts from 1 and the state field from 0, so type 4 is
        // stored as 3.
        K7RenderStateBlock::SetField(rs, eRenderState_DepthFunc, uint32_t(mZFunc.mZTestType - 1));
        const bool doubleSided =
            (material->mFlags & eMaterialInstance_DoubleSided) || (batch.mBatchUsage.mFlags & 0x4u);
        // Double-sided batches turn culling off, except when an outline is drawn, which depends on
        // one side being culled. Mirrored objects use mode 2 in place of 1, because their winding
        // is reversed.
        K7RenderStateBlock::SetField(rs, eRenderState_CullMode, doubleSided && !outline ? 0 : mirrored ? 2 : 1);
        BlendMode mode;
        mode.mVal = blend;
        K7RenderStateBlock::SetBlendMode(rs, mode);
        const bool keepsAlpha = blend != -1 && blend != 0 && blend != 5 && blend != 6 && blend != 7;
        // Mask 7 leaves out the fourth channel, so the target's alpha survives. The blend modes
        // listed above write all four.
        K7RenderStateBlock::SetField(rs, eRenderState_ColorWriteMask, keepsAlpha ? 7 : 15);
        // The object tests bit 7 of the stencil only when it does not mark the stencil itself.
        // Test mode 2 wants the bit set, other modes apart from 1 want it clear.
        if (writeMode == 1 && testMode != 1) {
            K7RenderStateBlock::SetField(rs, eRenderState_StencilEnable, 1);
            K7RenderStateBlock::SetField(rs, eRenderState_StencilFunc, 2);
            K7RenderStateBlock::SetField(rs, eRenderState_StencilReadMask, 128);
            K7RenderStateBlock::SetField(rs, eRenderState_StencilRef, testMode == 2 ? 128 : 0);
        } else {
            K7RenderStateBlock::SetField(rs, eRenderState_StencilEnable, 0);
            K7RenderStateBlock::SetField(rs, eRenderState_StencilFunc, 7);
        }
        own.mEffectFeatures = GetBatchEffectFeatures(blend, c.mAntialiasType);
        own.mDirty &= ~uint32_t(eDirty_States);
    }

    // The template.
    ObjectDrawRecord& record = *c.mpRecord;
    GFXDrawCall draw;
    // The object's list heads the chain (an empty list takes it as it is),
    // with the level's groups ahead of it.
    draw.mParameters = c.mBatchParameters;
    // The services that light batch set 0's draws, the view's lighting too.
    MeshLightServices* viewLights = nullptr;
    void* viewLightFrame = nullptr;
    // Shadow-only batches, and materials without a light group, need no lighting, so they keep
    // null services and the views add no light parameters either.
    if (batchSet == 0 && group >= 0) {
        MeshLightServices* lights = GetLightServices();
        void* lightFrame = c.mpParams ? c.mpParams->mpLightFrame : nullptr;
        viewLights = lights;
        viewLightFrame = lightFrame;
        if (lights && lightFrame)
            lights->AddGroupParameters(lightFrame, record.mLightGroupIndex, group, c.mpHeap, &draw.mParameters);
        if (!record.mAmbientGroups[group].IsEmpty()) draw.mParameters.Append(c.mpHeap, record.mAmbientGroups[group]);
    }
    // The material's and the batch's own groups go in after the light groups. These references
    // carry masks that limit which parameters each group provides.
    if (material->mpParameterGroup) draw.mParameters.AddGroupWithMask(c.mpHeap, material->mpParameterGroup, material->mParameterMask);
    if (own.mpParameterGroup) draw.mParameters.AddGroupWithMask(c.mpHeap, own.mpParameterGroup, own.mParameterMask);
    SetupBatchDrawCall(draw, batch);
    draw.mRenderState = own.mRenderState;
    draw.mpVertexState = c.mpVertexState;
    draw.mUserValue = uint32_t(c.mpParams ? c.mpParams->mObjectIndex : 0);
    // From quality level 2 on the object's own choice of lights for the
    // material's group selects the programs' light count and key light.
    uint32_t selectionFeatures = 0;
    // The lookup holds one entry for each of the first eight groups, while group can reach 19,
    // hence the upper bound. A negative entry means that the object made no selection for that
    // group.
    if (c.mQualityLevel >= 2 && group >= 0 && group < 8) {
        const int32_t at = mLightEnvSelectionOfGroup[group];
        if (at >= 0 && size_t(at) < mLightEnvGroupInstances.size())
            selectionFeatures = mLightEnvGroupInstances[size_t(at)].mSelection.mShaderFlags;
    }
    const uint32_t objectFeatures = c.mEnlightenFlag | own.mEffectFeatures | selectionFeatures;
    // Groups from 8 to 19 share the value 8 in the key. The record's light flags and the group
    // shadow bit are then added on top.
    uint32_t stencilKey = uint32_t(std::min(group, 8)) | record.mLightFlags;
    if (record.mbGroupShadows) stencilKey |= 0x2000;
    // The stencil's bits 0 to 6: the G-buffer class, whose low bits are the
    // object's light-group code the lights' marks read; off the deferred
    // path the code alone.
    int32_t codeBits = 0;
    const uint32_t groupCode = StencilGroupCode(mpScene.get(), mLightGroupInstances, &codeBits);
    // With the G-buffer's flags at hand, the class comes from a table that gives equal keys the
    // same entry. Without them the light-group code is used directly.
    const uint32_t stencilClass =
        c.mpParams && c.mpParams->mpGBufferFlags
            ? StencilClassTable::FindOrAdd(c.mpParams->mpGBufferFlags, stencilKey, groupCode, codeBits)
            : groupCode;

    // The render states of the common draws, worked out once per batch; the
    // views only add their depth clipping and depth direction.
    using RS = K7RenderStateBlock;
    RS gbufferState = draw.mRenderState;
    {
        RS::SetField(gbufferState, eRenderState_StencilEnable, 1);
        RS::SetField(gbufferState, eRenderState_StencilPassOp, 2);
        // Bit 7 is part of the reference when the object sets the mark (write mode 2), and also
        // when it tests for it, since the test compares that bit. Class 5 then gives 0x85.
        const bool marked = (writeMode == 1 && testMode == 2) || writeMode == 2;
        RS::SetField(gbufferState, eRenderState_StencilRef, stencilClass + (marked ? 0x80 : 0));
        // In write mode 1 the mark in bit 7 belongs to other objects, so only bits 0 to 6 are
        // written. Other modes write all eight bits.
        RS::SetField(gbufferState, eRenderState_StencilWriteMask, writeMode == 1 ? 127 : 255);
        RS::SetField(gbufferState, eRenderState_DepthWrite, 1);
    }
    // The object's sort identity: its agent's name, its mesh's and the level
    // of detail drawn (the same in every run).
    uint32_t objectIdentity = 0;
    {
        const Agent* agent = mpAgent.get();
        const uint64_t agentName = agent ? agent->GetNameSymbol().GetCRC() : 0;
        const uint64_t meshName = instance.mhD3DMesh.GetObjectName().GetCRC();
        // The level's index comes from its distance to the first level of the same array, so
        // c.mpLOD must point into instance.mLODs.
        const int64_t lod = c.mpLOD && instance.mLODs.GetSize() > 0 ? int64_t(c.mpLOD - &instance.mLODs[0]) : 0;
        // Name checksums are combined instead of addresses, which change between runs. An object
        // without an agent contributes 0 for the name.
        objectIdentity = GetStableSortIdentity((agentName * 0x9E3779B97F4A7C15ull) ^ (meshName + uint64_t(lod) * 0x100000001B3ull));
    }
    // [0] off the opaque depth path, [1] on it.
    RS mainStates[2] = {draw.mRenderState, draw.mRenderState};
    const bool mainDepthWriteOff = alpha ? alphaDepthWrite : mbZWrite;
    for (int32_t onPath = 0; onPath < 2; ++onPath) {
        RS& m = mainStates[onPath];
        // On the depth path the G-buffer draw has already written depth, so the main draw never
        // does. Off it, the alpha or the opaque setting decides.
        const bool writes = onPath ? false : mainDepthWriteOff;
        RS::SetField(m, eRenderState_DepthWrite, writes ? 1 : 0);
        // When the main draw lays the depth itself, no G-buffer draw has stored the stencil class,
        // so from quality level 3 on it is written here, into bits 0 to 6 only.
        if (c.mQualityLevel >= 3 && writes) {
            RS::SetField(m, eRenderState_StencilEnable, 1);
            RS::SetField(m, eRenderState_StencilPassOp, 2);
            RS::SetField(m, eRenderState_StencilWriteMask, 127);
            const bool tested = writeMode == 1 && testMode != 1;
            RS::SetField(m, eRenderState_StencilFunc, tested ? 2 : 7);
            RS::SetField(m, eRenderState_StencilRef, (tested && testMode == 2 ? 128 : 0) | stencilClass);
        }
        if (onPath) RS::SetField(m, eRenderState_DepthFunc, 2);
        // With colour off the main draw can still be needed for its depth, so only the colour
        // channels are masked.
        if (!mbColorWrite) RS::SetField(m, eRenderState_ColorWriteMask, 0);
    }

    const bool afterAA = mbAfterAntialiasing;
    const bool afterPost = mbAfterPostEffects;
    // What the views share: the object's switches read once.
    const int32_t layer = mRenderLayer;
    const bool colorWrite = mbColorWrite;
    const bool depthPathOn = switches.mbDepthPath;
    // The main pass, -1 where the view's pre-resolve layer decides.
    const int32_t fixedMain = afterAA     ? 12
                              : afterPost ? 11
                              : alpha     ? (mbAntialiasedAlpha ? 7 : -1)
                              : mSSLineEnable ? 6
                                              : 13;
    // Alpha batches share one sort class. The others take theirs from the blend mode, and the
    // dissolve feature can override both for a single view.
    const int32_t batchSortClass = alpha ? 3 : int32_t(BlendModeToSortClass(blend, 0));
    const float objectRadius = mMaxScale * batch.mBoundingSphere.mRadius;
    const char* name = "Mesh";
    for (int32_t v = 0; v < viewCount; ++v) {
        if (!((keptViews[v >> 6] >> (v & 63)) & 1u)) continue;
        MeshViewRecord& view = c.mpViews[v];
        RenderView* rv = view.mpView;
        if (!rv) continue;
        // The view's own groups, and the lights it clustered, ahead of the
        // template's.
        K7EffectParameterList viewParameters = draw.mParameters;
        // The list is a copy per view, so what one view adds does not reach the next.
        if (view.mbAppend && !view.mViewParameters.IsEmpty()) viewParameters.Append(c.mpHeap, view.mViewParameters);
        if (viewLights && viewLightFrame)
            viewLights->AddViewParameters(viewLightFrame, rv, group, c.mpHeap, &viewParameters);
        // A material that shows a render texture reads the texture's target
        // of this frame in the main views, through its render-texture slot.
        if (RenderTexture* texture = material->mpRenderTexture;
            texture && texture->HasTarget() && rv->mParams.mKind == 0 && c.mpHeap) {
            // The texture is marked with the current frame and the view is told that it reads the
            // target, besides the parameter being bound. This happens only in views of kind 0.
            texture->MarkUsedInFrame(c.mpParams ? c.mpParams->mFrameNumber : 0);
            const uint32_t parameter =
                kMaterialFirstSamplerParameter + uint32_t(std::clamp(material->mRenderTextureSlot, 0, 15));
            if (K7EffectParameterGroup* g = viewParameters.AddSingleParameter(c.mpHeap, parameter))
                g->SetRenderTarget(parameter, texture->mTargetId, false, ZeroResourceView());
            if (c.mpParams) rv->UseRenderTarget(c.mpParams->mpTargets, texture->mTargetId);
        }
        // Groups are added at the head of the list, so a different head shows that something was
        // added. The draw template is copied only then, and views without additions share the
        // batch's.
        const bool appended = viewParameters.mpGroup != draw.mParameters.mpGroup;
        // The view's template: what a recorder sees is what the pass draws with.
        GFXDrawCall viewDraw;
        if (appended) {
            viewDraw = draw;
            viewDraw.mParameters = viewParameters;
        }
        const GFXDrawCall& viewTemplate = appended ? viewDraw : draw;
        // The view's depth clipping and depth direction.
        const uint32_t depthClip = rv->mbDepthClip ? 1u : 0u;
        const uint32_t inverted = rv->mbInvertedDepth ? 1u : 0u;
        const auto SetViewDepthState = [depthClip, inverted](RS& state) {
            RS::SetField(state, eRenderState_DepthClip, depthClip);
            RS::SetField(state, eRenderState_InvertDepth, inverted);
        };
        // Opaque draws sort by program, then by the object and its mesh and
        // level of detail: named, not by address, so two objects at one
        // distance draw in the same order in every run.
        const auto programIdentity = [](const GFXDrawCall& g) { return ProgramSortIdentity(g.mpProgram); };
        // Object and view features are united, then cut by what the view allows and what the
        // material supports. A bit has to pass both masks to reach a program.
        const uint32_t features =
            (view.mFeatureBits | objectFeatures) & view.mAllowedBits & material->mDynamicFeatureMask;
        const int32_t sortClass = (features & kFeatureDissolve) ? 2 : batchSortClass;
        const float d = view.mDepth;
        const uint32_t requested = view.mPassMask & passMask;
        // Alpha batches without a fixed pass are split by layer: those below the view's
        // pre-resolve layer go to pass 9, the rest to pass 10.
        const int32_t main = fixedMain >= 0 ? fixedMain : layer < view.mPreResolveLayer ? 9 : 10;
        const bool mainOn = (requested >> main) & 1u;
        // A material without a G-buffer program lays its depth in its main draw.
        const bool depthPath = depthPathOn && (requested & 0x2u);
        const bool mainDepthWrite = depthPath ? false : mainDepthWriteOff;
        // Line generation (the dispatch of this batch's lines in this view).
        int32_t lineIndex = -1;
        // The index stays -1 unless the view has line arguments, the instance generated lines this
        // frame and the material has a program to generate them.
        if (view.mpLineArguments && instance.mbLinesGenerated && programs[eProgram_LinesGenerate])
            lineIndex = DispatchLineGeneration(c.mpParams, view, passMask, instance, batchIndex, batch, own,
                                               *material, viewTemplate.mParameters, features);
        const bool lineDraws = lineIndex >= 0 && c.mbComputeCapable;
        // The indirect draws of the generated lines, sorted by depth.
        auto lineDraw = [&](int32_t pass) {
            // Works on a copy of the view's template, because the line draw sets its own states
            // and the template is still needed for the batch's other draws.
            GFXDrawCall line = viewTemplate;
            SetViewDepthState(line.mRenderState);
            AddLineDraw(c.mpParams, view, pass, lineIndex, batchIndex, line, own, *material, features,
                        MakeSortKeyDepth(sortClass, d));
        };

        // Each draw is the template recorded into its pass, then changed in
        // place. A pass the material has no program for, or none for these
        // features, records nothing: such a draw could never run. A draw
        // recorder sees every draw the material's passes ask for.
        auto emitWith = [&](int32_t pass, int32_t slot, uint32_t drawFeatures, const RS* state,
                            auto&& change) {
            void* const effect = programs[slot];
            if (!effect) return;
            K7EffectCacheProgram* program = MemoProgramOf(c, effect, drawFeatures, name);
            // Without a program there is nothing to run, so the draw is dropped. With a recorder
            // set it goes through with a null program, so that the recorder still learns of it.
            if (!program && !gRecorder) return;
            GFXDrawCall* g = Record(rv, pass, slot, drawFeatures, viewTemplate);
            if (!g) return;
            // The order matters: a prepared state replaces the whole block, so the view's depth
            // settings must follow it, and the caller's changes come last. The program is set
            // before those changes because the opaque sort keys read it.
            if (state) g->mRenderState = *state;
            SetViewDepthState(g->mRenderState);
            g->mpProgram = program;
            change(*g);
        };
        auto emit = [&](int32_t pass, int32_t slot, uint32_t drawFeatures, auto&& change) {
            emitWith(pass, slot, drawFeatures, nullptr, change);
        };

        // The pre-pass of an alpha batch.
        if (mainOn && alphaPrePass)
            emit(main, eProgram_PreZ, features, [&](GFXDrawCall& p) {
                // The template's state need not write depth, while laying it is the purpose of
                // this draw, so the write is forced on.
                RS::SetField(p.mRenderState, eRenderState_DepthWrite, 1);
                // Within a layer the third value orders the draws of an alpha object: 0 for this
                // pre-pass, 1 for the outline, and batch index + 2 for the main draws, so batch 0
                // uses 2.
                p.mSortKey = MakeSortKeyLayered(sortClass, layer, 0, d);
            });
        // The G-buffer.
        if (depthPath)
            emitWith(1, eProgram_GBuffer, features, &gbufferState, [&](GFXDrawCall& g) {
                g.mSortKey =
                    MakeSortKeyGBuffer(sortClass, layer, writeMode != 1, d, programIdentity(g), objectIdentity);
            });
        // The lines' linear depth.
        if (depthPath && lineDraws) lineDraw(eScenePass_ForceLinearDepth);
        // The stencil-marking depth pre-pass.
        if (!depthPath && writeMode != 1 && (requested & 0x6u)) {
            auto stencilPrePass = [&](GFXDrawCall& p) {
                // Depth is left alone here, and only bit 7 of the stencil changes: write mode 2
                // sets it, any other mode clears it. The light code in bits 0 to 6 is protected by
                // the write mask of 128.
                RS::SetField(p.mRenderState, eRenderState_DepthWrite, 0);
                RS::SetField(p.mRenderState, eRenderState_StencilEnable, 1);
                RS::SetField(p.mRenderState, eRenderState_StencilFunc, 7);
                RS::SetField(p.mRenderState, eRenderState_StencilPassOp, 2);
                RS::SetField(p.mRenderState, eRenderState_StencilRef, writeMode == 2 ? 128 : 0);
                RS::SetField(p.mRenderState, eRenderState_StencilWriteMask, 128);
                p.mSortKey = MakeSortKeyDepth(sortClass, d);
            };
            // If the view requests both passes 1 and 2, only pass 1 gets the draw. Pass 19 gets
            // one as well when requested.
            emit((requested & 0x2u) ? 1 : 2, eProgram_PreZ, features, stencilPrePass);
            if ((requested >> 19) & 1u) emit(19, eProgram_PreZ, features, stencilPrePass);
        }
        // The main draw.
        if (mainOn && (mainDepthWrite || colorWrite)) {
            // On the depth path, pixels rejected by alpha test or dissolve are already absent from
            // the depth that the G-buffer draw wrote, so the main program can do without those
            // features.
            const uint32_t mainFeatures =
                depthPath ? features & ~(kFeatureAlphaTest | kFeatureMSAAAlphaTest | kFeatureDissolve) : features;
            emitWith(main, eProgram_Main, mainFeatures, &mainStates[depthPath ? 1 : 0], [&](GFXDrawCall& m) {
                // Opaque draws that write depth are keyed by distance plus radius. Those on the
                // depth path all use 1000, so distance drops out and program and object identity
                // decide their order.
                if (alpha)
                    m.mSortKey = MakeSortKeyLayered(sortClass, layer, batchIndex + 2, d);
                else
                    m.mSortKey = MakeSortKeyOpaque(sortClass, layer, mainDepthWrite ? d + objectRadius : 1000.0f,
                                                   programIdentity(m), objectIdentity);
            });
        }
        // The lines.
        if (lineDraws) lineDraw(eScenePass_Main_Lines);
        // The shadow map. Alpha-tested blends in views of kind 3 and 4
        // take the render configuration's shadow alpha-test setting, off
        // here: MSAA alpha test removed, alpha to coverage on.
        if ((requested & kShadowPassBit) && caster) {
            const int32_t kind = rv->mParams.mKind;
            const bool shadowAlphaTest = IsAlphaTestMode(blend) && (kind == 3 || kind == 4);
            uint32_t shadowFeatures = shadowAlphaTest ? features & ~kFeatureMSAAAlphaTest : features;
            // A light's face view that draws into a colour page (a device
            // without depth arrays) takes the form that writes the depth as
            // colour; the depth itself goes to the view's temporary target.
            if (rv->mFlags & kShadowViewDepthToColor) shadowFeatures |= kFeatureShadowOutputColor;
            emit(kShadowPass, eProgram_ShadowMap, shadowFeatures,
                 [&](GFXDrawCall& s) {
                     RS::SetField(s.mRenderState, eRenderState_FrontFaceClockwise, 0);
                     if (shadowAlphaTest) RS::SetField(s.mRenderState, eRenderState_AlphaToCoverage, 1);
                     // The views of kinds 2 and 4 are the ones given start instances in
                     // RenderMeshLODInstance, so only they append that list. The indirect draw
                     // below finds its arguments at (first instance + batch index) x 20 bytes:
                     // with first instance 40 and batch 3, at 860.
                     if ((kind == 2 || kind == 4) && !view.mShadowParameters.IsEmpty())
                         s.mParameters.Append(c.mpHeap, view.mShadowParameters);
                     // A culled shadow batch of triangles draws the arguments
                     // its record was turned into.
                     if (batchSet == 1 && view.mpShadowInstanceBuffer && s.mPrimitiveType == kTriangleListKind)
                         s.SetIndirect(kTriangleListKind, view.mpShadowInstanceBuffer,
                                       (uint32_t(view.mShadowInstanceOffset) + uint32_t(batchIndex)) *
                                           kIndirectDrawBytes);
                     s.mSortKey = MakeSortKeyDepth(sortClass, d);
                 });
        }
        auto byDepth = [&](GFXDrawCall& g) { g.mSortKey = MakeSortKeyDepth(sortClass, d); };
        // Forced linear depth.
        if (((requested >> 16) & 1u) && linearDepth) emit(16, eProgram_LinearDepth, features, byDepth);
        // Glow.
        if (((requested >> 17) & 1u) && programs[eProgram_Glow]) emit(17, eProgram_Glow, features, byDepth);
        // The toon outline.
        if (colorWrite && mainOn && outline)
            emit(main, eProgram_Outline, features, [&](GFXDrawCall& o) {
                // An outline on an alpha batch never writes depth. On an opaque one it follows the
                // object's depth write setting.
                RS::SetField(o.mRenderState, eRenderState_DepthWrite, alpha ? 0 : mbZWrite ? 1 : 0);
                if (alpha)
                    o.mSortKey = MakeSortKeyLayered(sortClass, layer, 1, d);
                else
                    o.mSortKey = MakeSortKeyOpaque(0, -0x8000, d, programIdentity(o), objectIdentity);
            });
    }
    return true;
}
