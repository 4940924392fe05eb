// RenderObject_Decal: its keys, material build and pass effects, the
// visibility requests of Update and the draws of Render; the decal module.
#include "gameengine/render/renderobjects/renderdecal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Draws decals as boxes projected in up to three passes of a view. Bind subscribes the object to
// its agent's properties, and the key callbacks store values or mark work as dirty. Update asks
// the view services for a visibility entry per view; Render later waits on that entry, does the
// pending material and effect work, and adds one draw call per available pass. The decal module at
// the end writes the default properties and attaches a decal to agents whose properties derive
// from the module file. The view services and the light group finder are file-wide pointers that
// the setters replace.
const Symbol kMaterialKey("Decal - Material");
const Symbol kRenderLayerKey("Decal - Render Layer");
const Symbol kMaterialTimeKey("Decal - Material Time");
const Symbol kSizeKey("Decal - Size");
const Symbol kScaleKey("Decal - Scale");
const Symbol kNormalThresholdKey("Decal - Normal Threshold");
const Symbol kVisibleThresholdScaleKey("Decal - Visible Threshold Scale");
const Symbol kDoubleSidedKey("Decal - Double Sided");
const Symbol kStaticKey("Decal - Static");
const Symbol kVisibleKey("Runtime: Visible");
const Symbol kNormalOpacityKey("Material - Decal Normal Opacity");

// These numbers serve both as bits of the parameter mask and as indices into the memory array that
// AllocateBuffers fills in Render, so the two uses must stay in step.
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferDecal = 11;
// Smallest usable half extent. WorldToBoxOf divides by the half extents, so Update and Render
// leave early below this.
constexpr float kDegenerate = 1e-6f;
constexpr float kPi = 3.14159265358979323846f;

RenderViewServices gNeutralServices;
// Not null at any time: SetRenderViewServices puts the neutral object back when given null, so the
// calls below need no test.
RenderViewServices* gpServices = &gNeutralServices;

// Ties one key to one member function. The decal is the delegate's object, which is what lets
// RemoveAllCallbacks(this) drop the subscriptions together later.
template <class F>
void Listen(PropertySet* set, Symbol key, RenderObject_Decal* decal, F method) {
    if (FunctionBase* callback = MakeMethodDelegate(decal, method)) set->AddKeyCallback(key, callback);
}

RenderFrame* FrameOf(const RenderView* view) {
    return view && view->mpScene && view->mpScene->mpOwner ? view->mpScene->mpOwner->GetFrame() : nullptr;
}

// The pass's blend fields: G-buffer premultiplied, emissive additive, glow blend mode 1.
void SetPassBlend(K7RenderStateBlock& s, int32_t pass) {
    // The pass number is the index shared by mpEffects, programs and kPassSlots, so reordering one
    // of them means changing this function too. Pass 2 takes a ready-made mode and returns before
    // the individual fields are touched.
    if (pass == 2) {
        BlendMode mode;
        mode.mVal = BlendMode::eAlpha;
        K7RenderStateBlock::SetBlendMode(s, mode);
        return;
    }
    K7RenderStateBlock::SetField(s, eRenderState_BlendOp, 0);
    K7RenderStateBlock::SetField(s, eRenderState_AlphaBlendOp, 0);
    if (pass == 0) {
        K7RenderStateBlock::SetField(s, eRenderState_SrcBlend, 1);
        K7RenderStateBlock::SetField(s, eRenderState_DestBlend, 5);
        K7RenderStateBlock::SetField(s, eRenderState_AlphaSrcBlend, 1);
        K7RenderStateBlock::SetField(s, eRenderState_AlphaDestBlend, 5);
    } else {
        // Colour and alpha get different factors here, which relies on Render having turned on
        // eRenderState_SeparateAlphaBlend. Pass 0 uses the same pair for both.
        K7RenderStateBlock::SetField(s, eRenderState_SrcBlend, 4);
        K7RenderStateBlock::SetField(s, eRenderState_DestBlend, 1);
        K7RenderStateBlock::SetField(s, eRenderState_AlphaSrcBlend, 1);
        K7RenderStateBlock::SetField(s, eRenderState_AlphaDestBlend, 0);
    }
}

}  // namespace

// ---- Neutral view services ----

RenderVisibilityEntry* RenderViewServices::FindVisibility(RenderView*, const RenderObjectInterface*) {
    return nullptr;
}

RenderVisibilityEntry* RenderViewServices::RequestVisibility(RenderView*, const RenderObjectInterface*,
                                                             const RenderVisibilityRequest&, LinearHeap*) {
    return nullptr;
}

// A missing entry counts as visible at full strength. As the neutral FindVisibility and
// RequestVisibility both answer null, decals are still drawn when no services have been
// registered.
bool RenderViewServices::WaitForVisibility(RenderView*, RenderVisibilityEntry* entry, float* fade) {
    *fade = entry ? entry->mFade : 1.0f;
    return entry ? entry->mbVisible : true;
}

namespace {
LightGroupIndexFinder gLightGroupIndexFinder = nullptr;
}  // namespace
void SetLightGroupIndexFinder(LightGroupIndexFinder finder) { gLightGroupIndexFinder = finder; }
// Group 0 is the answer both for a decal outside a tile and when no finder is set. GetStencil adds
// one to the index, so 0 still gives a non-zero group field there.
int32_t RenderViewServices::FindLightGroupIndex(RenderView* view, EnvironmentTile* tile) {
    if (!tile) return 0;
    return gLightGroupIndexFinder ? gLightGroupIndexFinder(view, tile) : 0;
}

// The pointer is kept as given and not owned, so the services must stay alive until they are
// replaced or reset with null.
void SetRenderViewServices(RenderViewServices* services) {
    gpServices = services ? services : &gNeutralServices;
}

// ---- The decal ----

RenderObject_Decal::RenderObject_Decal(Ptr<Scene>&& scene)
    : RenderObjectInterface(std::move(scene), eRenderCategory_Decal, 0) {
    // cos 60 degrees is 0.5, the value OnNormalThreshold would compute from the module's default
    // of 60.
    mNormalThreshold = std::cos(60.0f * kPi / 180.0f);
}

// The agent is cleared last because both property lookups go through it: clearing it earlier would
// leave the callbacks registered on a destroyed decal and hand Release an empty handle.
RenderObject_Decal::~RenderObject_Decal() {
    if (PropertySet* props = AgentProperties().GetObject()) props->RemoveAllCallbacks(this);
    ReleaseMaterial();
    mhMaterial.Clear();
    mpAgent.Clear();
}

Handle<PropertySet> RenderObject_Decal::AgentProperties() const {
    return mpAgent ? mpAgent->mhAgentProps : Handle<PropertySet>();
}

Handle<PropertySet> RenderObject_Decal::RuntimeProperties() const {
    return mpAgent ? mpAgent->mhRuntimeProps : Handle<PropertySet>();
}

// Subscribes first, then has the set call the callbacks, so that the values already stored reach
// the fields through the same functions as later changes. A null agent leaves the decal without
// properties or node; it then has an identity transform and no tile.
void RenderObject_Decal::Bind(Agent* agent) {
    mpAgent = Ptr<Agent>(agent);
    if (!agent) return;
    mName = agent->GetNameSymbol();
    if (Node* node = agent->GetNode()) node->AddListener(this);
    if (PropertySet* props = agent->mhAgentProps.GetObject()) {
        Listen(props, kMaterialKey, this, &RenderObject_Decal::OnMaterial);
        Listen(props, kRenderLayerKey, this, &RenderObject_Decal::OnRenderLayer);
        Listen(props, kMaterialTimeKey, this, &RenderObject_Decal::OnMaterialTime);
        Listen(props, kSizeKey, this, &RenderObject_Decal::OnSize);
        Listen(props, kScaleKey, this, &RenderObject_Decal::OnScale);
        Listen(props, kNormalThresholdKey, this, &RenderObject_Decal::OnNormalThreshold);
        Listen(props, kVisibleThresholdScaleKey, this, &RenderObject_Decal::OnVisibleThresholdScale);
        Listen(props, kDoubleSidedKey, this, &RenderObject_Decal::OnDoubleSided);
        Listen(props, kStaticKey, this, &RenderObject_Decal::OnStatic);
        Listen(props, kVisibleKey, this, &RenderObject_Decal::OnVisible);
        props->CallAllCallbacks(this);
    }
    BindTileAbove();
}

// A new parent can place the decal under another tile, so the search is repeated.
void RenderObject_Decal::OnNodeAttachmentChanged() { BindTileAbove(); }

// The tile the decal lies in is found from its node's parent up: a tile
// agent's own decal is not gated by that tile.
void RenderObject_Decal::BindTileAbove() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Without a node the tile is set to null, which also drops the one found earlier.
    SetEnvironmentTile(Ptr<EnvironmentTile>(node ? FindEnvironmentTileAbove(node->GetParent()) : nullptr));
}

// ---- Keys ----

void RenderObject_Decal::OnMaterial(const Handle<PropertySet>& material) {
    // Setting the same material again returns here, which avoids a needless release and rebuild.
    if (material == mhMaterial) return;
    // Must run before mhMaterialProperties is overwritten, since that handle is how the callbacks
    // on the old material's set are found and removed.
    ReleaseMaterial();
    if (PropertySet* set = material.GetObject()) {
        mhMaterialProperties = material;
        Listen(set, kNormalOpacityKey, this, &RenderObject_Decal::OnNormalOpacity);
        // Fetches the material's normal opacity at once. When the handle yields no set,
        // mNormalOpacity keeps its last value.
        set->CallAllCallbacks(this);
    }
    mhMaterial = material;
    // The instance is not built here. Render sees the flag and calls BuildMaterial, so several
    // material changes between two renders cost one build.
    SetRenderDirty(kMaterialDirty, 2);
}

void RenderObject_Decal::OnRenderLayer(const int32_t& layer) { SetRenderLayer(layer); }

// An existing instance is marked so that values computed from the time are refreshed. Without one,
// storing the time is enough, because Render passes mMaterialTime to the material's update.
void RenderObject_Decal::OnMaterialTime(float time) {
    if (time == mMaterialTime) return;
    mMaterialTime = time;
    if (K7MaterialInstance* instance = mMaterial.GetInstance())
        instance->MarkDirty(eMaterialInstance_PreShaderDirty);
}

// Size and scale are stored without dirty flags: the extents and matrices are computed afresh in
// each Update and Render.
void RenderObject_Decal::OnSize(const Vector3& size) { mSize = size; }
void RenderObject_Decal::OnScale(float scale) { mScale = scale; }

// Turns the angle into a cosine, so a wider angle gives a lower threshold: 0 degrees gives 1, 60
// gives 0.5, 90 gives 0 and 180 gives -1. The clamp keeps the angle in the range where the cosine
// falls steadily.
void RenderObject_Decal::OnNormalThreshold(float degrees) {
    const float clamped = std::clamp(degrees, 0.0f, 180.0f);
    mNormalThreshold = std::cos(clamped * kPi / 180.0f);
}

void RenderObject_Decal::OnVisibleThresholdScale(float scale) { mVisibleThresholdScale = scale; }

// Bit 0 of mFlags goes to the shader as 1 or 0 in the decal block; the cull mode in Render does
// not depend on it.
void RenderObject_Decal::OnDoubleSided(bool on) {
    if (on)
        mFlags |= 1u;
    else
        mFlags &= ~1u;
}

// The static flag also chooses the stencil test in GetStencil, so changing it alters which pixels
// the decal may cover as well as locking its transform.
void RenderObject_Decal::OnStatic(bool on) {
    SetCategoryFlag(kStaticCategory, on);
    SetLocksTransform(on);
}

void RenderObject_Decal::OnVisible(bool on) { SetCategoryFlag(eRenderCategory_Visible, on); }

void RenderObject_Decal::OnNormalOpacity(float opacity) { mNormalOpacity = opacity; }

// ---- Material ----

void RenderObject_Decal::ReleaseMaterial() {
    // Undoes OnMaterial and BuildMaterial. The effect pointers are dropped, not deleted, since
    // they came from the effect cache. mhMaterial is left alone for the caller to set or clear.
    if (PropertySet* set = mhMaterialProperties.GetObject()) set->RemoveAllCallbacks(this);
    mhMaterialProperties.Clear();
    mMaterial.Release(RuntimeProperties());
    for (K7EffectCacheEffect*& effect : mpEffects)
        effect = nullptr;
}

// A new instance may have other passes: its effects are looked up again.
bool RenderObject_Decal::BuildMaterial() {
    // On failure the material flag stays set, so the next Render tries again.
    if (!mMaterial.Build(this, AgentProperties(), RuntimeProperties(), mhMaterial, eMaterialDomain_Decal))
        return false;
    ClearRenderDirty(kMaterialDirty);
    SetRenderDirty(kEffectsDirty, 0);
    return true;
}

void RenderObject_Decal::RefreshPassEffects() {
    // Cleared first, so that a pass the new material lacks stays null and Render skips it instead
    // of drawing with the previous material's effect.
    for (K7EffectCacheEffect*& effect : mpEffects)
        effect = nullptr;
    K7MaterialInstance* instance = mMaterial.GetInstance();
    K7EffectCache* cache = K7EffectCache::Get();
    if (instance && instance->mpCompiledData && cache) {
        for (int32_t i = 0; i < 3; ++i)
            if (const K7MaterialPassData* pass = instance->mpCompiledData->FindPass(kMaterialPassTypes[i]))
                mpEffects[i] = cache->FindEffect(MaterialPassTable::Get(pass->mPassType).mEffectType,
                                                 K7EffectStaticFeatures(), pass->mMaterialCrc, -1);
    }
    // Cleared whatever was found, so a material without matching passes is not searched again at
    // each Render.
    ClearRenderDirty(kEffectsDirty);
}

// ---- Geometry ----

Vector3 RenderObject_Decal::GetHalfExtents() const {
    // The scale widens the decal but leaves its projection depth alone: size (1, 1, 0.5) with
    // scale 2 gives half extents (1, 1, 0.25).
    return Vector3(mScale * mSize.x * 0.5f, mScale * mSize.y * 0.5f, mSize.z * 0.5f);
}

bool RenderObject_Decal::IsDegenerate() const {
    const Vector3 h = GetHalfExtents();
    // Compares magnitudes, so a negative size that mirrors the box is still accepted.
    return std::fabs(h.x) < kDegenerate || std::fabs(h.y) < kDegenerate || std::fabs(h.z) < kDegenerate;
}

// Takes rotation and position from the node and no scale. WorldToBoxOf and the sphere radius in
// Update both rely on that.
Matrix4 RenderObject_Decal::GetWorldMatrix() const {
    Matrix4 world;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node)
        MatrixRotationTranslation(world, node->GetGlobalRotation(), node->GetGlobalPosition());
    else
        world.SetIdentity();
    return world;
}

// Maps world space to a box running from -1 to 1 on each axis. With a half extent of 0.25, a point
// 0.25 from the centre along that axis comes out at 1. Vectors are rows here, so the inverse on
// the left applies first and the scale after it. The extents must not be near zero; callers check
// IsDegenerate beforehand.
Matrix4 RenderObject_Decal::WorldToBoxOf(const Matrix4& world) const {
    const Vector3 h = GetHalfExtents();
    Matrix4 scale;
    MatrixScaling(scale, 1.0f / h.x, 1.0f / h.y, 1.0f / h.z);
    // The world matrix is a rotation and a position: its inverse is the affine one.
    return world.InverseAffineUniformScale() * scale;
}

void RenderObject_Decal::FillBufferDecal(float* block, const Matrix4& worldToBox) const {
    if (!block) return;
    // Writes the matrix by columns, so block[4] is m[0][1]. Each group of four floats can then be
    // dotted with (position, 1) to give one box coordinate. The fourth column of an affine matrix
    // is constant and is left out.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            block[column * 4 + row] = worldToBox.m[row][column];
    block[12] = mNormalThreshold;
    block[13] = (mFlags & 1u) ? 1.0f : 0.0f;
    block[14] = mNormalOpacity;
}

void RenderObject_Decal::GetStencil(int32_t lightGroupIndex, uint32_t* reference, uint32_t* mask) const {
    // Both the decal's own category and the current mask must have the static bit for the narrower
    // test. Light group 0 then gives reference 0xC010 and group 2 gives 0xC030, compared under
    // 0xC0F0. The group field is four bits wide, so indices up to 14 fit once one is added.
    if ((mRenderCategory & kStaticCategory) && (GetCategoryMask() & kStaticCategory)) {
        *mask = 0xC0F0;
        *reference = ((uint32_t(lightGroupIndex + 1) << 4) | 0xC000u) & 0xFFFFu;
    } else {
        *mask = 0x8000;
        *reference = 0x8000;
    }
}

// ---- Frame ----

void RenderObject_Decal::Update(LinearHeap* frameHeap, RenderObjectListEntry* entry) {
    // A decal without volume requests nothing, and Render leaves on the same test, so the two stay
    // in agreement.
    if (!entry || IsDegenerate()) return;
    const Matrix4 world = GetWorldMatrix();
    const Vector3 h = GetHalfExtents();
    BoundingBox box;
    box.mMin = Vector3(-h.x, -h.y, -h.z);
    box.mMax = h;
    Sphere local;
    box.GetBoundingSphere(local);
    RenderVisibilityRequest request;
    request.mVisibleDistance = RenderConfig::GetDecalVisibleDistance(-2);
    request.mThresholdScale = mVisibleThresholdScale;
    request.mSphere = local;
    // Only the centre is transformed; the local radius still holds because the world matrix has no
    // scale.
    request.mSphere.mCenter = local.mCenter * world;
    box.GetTransformedCorners(request.mCorners, world);
    for (int32_t i = 0; i < entry->mViews.mCount; ++i) {
        RenderView* view = entry->mViews.GetView(i);
        // Looking for an entry first keeps a view from receiving a second request for this decal.
        // The answer is not awaited here; Render does that.
        if (view && !gpServices->FindVisibility(view, this))
            gpServices->RequestVisibility(view, this, request, frameHeap);
    }
}

void RenderObject_Decal::Render(RenderObjectViewList* viewList, SceneRenderContext*) {
    // The cheap tests come first. The degenerate test also protects the division in WorldToBoxOf
    // further down.
    if (!viewList || viewList->mCount <= 0 || IsDegenerate() || !mhMaterial.GetObject()) return;
    if ((mRenderDirty & kMaterialDirty) && !BuildMaterial()) return;
    // Has to follow the material step, because a successful build sets the effects flag that is
    // read here.
    if (mRenderDirty & kEffectsDirty) RefreshPassEffects();
    RenderFrame* frame = FrameOf(viewList->GetView(0));
    K7EffectCache* cache = K7EffectCache::Get();
    K7MaterialInstance* instance = mMaterial.GetInstance();
    if (!frame || !cache || !instance) return;
    K7EffectCacheProgram* programs[3] = {};
    bool any = false;
    for (int32_t i = 0; i < 3; ++i) {
        // Slots without an effect keep a null program, and a program that cannot be had leaves its
        // slot null too. Such passes are skipped in each view below.
        if (mpEffects[i])
            programs[i] =
                cache->GetProgramForEffect(frame, frame->GetFrameNumber(), mpEffects[i], 0, "Decal");
        any = any || programs[i];
    }
    if (!any) return;

    const Matrix4 world = GetWorldMatrix();
    const Matrix4 worldToBox = WorldToBoxOf(world);
    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 0);
    K7RenderStateBlock::SetField(state, eRenderState_BlendEnable, 1);
    K7RenderStateBlock::SetField(state, eRenderState_SeparateAlphaBlend, 1);
    // Done once for the whole view list, ahead of the loop that attaches the instance's parameter
    // group to the draws.
    mMaterial.Update(frame, mMaterialTime);
    const uint32_t frameNumber = frame->GetFrameNumber();

    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    mask.Set(kBufferDecal);
    for (int32_t v = 0; v < viewList->mCount; ++v) {
        RenderView* view = viewList->GetView(v);
        if (!view) continue;
        float fade = 1.0f;
        // The fade that comes back is stored as the object's alpha below. A hidden decal skips
        // this view and may still be drawn in the others.
        if (!gpServices->WaitForVisibility(view, gpServices->FindVisibility(view, this), &fade)) continue;
        RenderPass* passes[3] = {};
        bool present = false;
        for (int32_t i = 0; i < 3; ++i) {
            // A pass is fetched only where a program exists, so a non-null passes[i] guarantees a
            // non-null programs[i] in the draw loop.
            if (programs[i]) passes[i] = view->GetPass(kPassSlots[i]);
            present = present || passes[i];
        }
        if (!present) continue;

        // Copied per view, so that one view's cull and depth settings do not carry over to the
        // next.
        K7RenderStateBlock viewState = state;
        bool outside = true;
        if (Camera* camera = view->mParams.mpCamera) {
            // Tests the centre of the near plane rather than the eye, because the box's front
            // faces are clipped as soon as that plane passes through them. With a half extent of
            // 1, a point 0.5 from the centre on each axis is inside.
            const Vector3 nearPoint =
                camera->GetWorldPosition() + camera->GetWorldForward() * camera->GetNearClip();
            const Vector3 p = nearPoint * worldToBox;
            outside = std::fabs(p.x) > 1.0f || std::fabs(p.y) > 1.0f || std::fabs(p.z) > 1.0f;
        }
        // Inside the box the other set of faces is drawn and the depth test is off, so the decal
        // does not vanish when the camera enters it. A view without a camera counts as outside.
        K7RenderStateBlock::SetField(viewState, eRenderState_CullMode, outside ? 2 : 1);
        K7RenderStateBlock::SetField(viewState, eRenderState_DepthTest, outside ? 1 : 0);
        K7RenderStateBlock::SetField(viewState, eRenderState_InvertDepth, view->mbInvertedDepth ? 1 : 0);

        // The view's blocks are the same for its three draws: written once, shared.
        K7EffectParameterGroup* blocks = nullptr;
        for (int32_t i = 0; i < 3; ++i) {
            RenderPass* pass = passes[i];
            if (!pass) continue;
            GFXDrawCall* draw = pass->AddDrawCall();
            if (!draw) continue;
            draw->mpProgram = programs[i];
            draw->mRenderState = viewState;
            // Must follow the state copy on the line before, which would otherwise overwrite the
            // pass's blend fields.
            SetPassBlend(draw->mRenderState, i);
            // Tied to the first draw actually obtained, not to pass 0, since earlier passes can be
            // absent or fail to give a draw call.
            if (!blocks) {
                void* memory[kK7EffectParameterBufferCount] = {};
                blocks = draw->mParameters.AllocateBuffers(frame, memory, mask);
                RenderObjectParams params;
                params.mObjectScale = GetHalfExtents();
                params.mAlpha = fade;
                params.mMaterialTime = params.mMaterialPrevTime = mMaterialTime;
                GetStencil(gpServices->FindLightGroupIndex(view, GetEnvironmentTile().get()),
                           &params.mStencilRef, &params.mStencilMask);
                // The object block is tested here because its filler is called directly;
                // FillBufferDecal makes the null test itself.
                if (memory[kBufferObject])
                    FillBufferObjectParameters(static_cast<float*>(memory[kBufferObject]), world, params);
                FillBufferDecal(static_cast<float*>(memory[kBufferDecal]), worldToBox);
            } else {
                draw->mParameters.AddGroupWithMask(pass->mpHeap, blocks, mask);
            }
            // The material's parameters are added to each draw separately, as they are not part of
            // the shared blocks.
            if (instance->mpParameterGroup)
                draw->mParameters.AddGroupSettingIds(pass->mpHeap, instance->mpParameterGroup);
            RenderUtility::SetSolidCube(draw, frameNumber);
        }
    }
}

MetaClassDescription* RenderObject_Decal::GetMetaClassDescription() {
    return ::GetMetaClassDescription<RenderObject_Decal>();
}

// The one base member, at the base's offset in a decal (the first base).
void MetaType<RenderObject_Decal>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[1];
    d->mTypeFunctions = &MetaAbstractTypeFunctions<RenderObject_Decal>::kTable;
    d->AddBaseClass(&sMembers[0], "Baseclass_RenderObjectInterface", 0,
                    ::GetMetaClassDescription<RenderObjectInterface>());
}

// ---- The module ----

namespace DecalModule {

// Property defaults for new decals. The threshold is in degrees, as OnNormalThreshold expects, and
// static is on, so a decal uses the light group stencil test unless the key is changed. The
// runtime visibility key has no default here.
void WriteDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kMaterialKey, Handle<PropertySet>());
    d.SetKeyValue(kRenderLayerKey, int32_t(0));
    d.SetKeyValue(kMaterialTimeKey, 0.0f);
    d.SetKeyValue(kSizeKey, Vector3(1.0f, 1.0f, 0.5f));
    d.SetKeyValue(kScaleKey, 1.0f);
    d.SetKeyValue(kNormalThresholdKey, 60.0f);
    d.SetKeyValue(kVisibleThresholdScaleKey, 1.0f);
    d.SetKeyValue(kDoubleSidedKey, false);
    d.SetKeyValue(kStaticKey, true);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Agents without properties or a node, and those whose properties do not derive from the
    // module file, are passed over.
    if (!props || !node || moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true)) return;
    MetaClassDescription* type = GetMetaClassDescription<RenderObject_Decal>();
    // Keeps a repeated set-up from attaching a second decal to the same node.
    if (node->FindObjData(type, Symbol())) return;
    auto* decal = new RenderObject_Decal(Ptr<Scene>(agent->GetScene()));
    decal->Bind(agent);
    // Once added, the decal belongs to the node's object data. If adding fails it is deleted here,
    // and its destructor removes the callbacks that Bind has just registered.
    if (!node->AddObjDataEntryAtFront(decal, type, Symbol())) delete decal;
}

// Registers the two routines by name; decals are attached to agents only after this has run.
void Install() {
    AgentModules::SetSetupRoutine("RenderObject_Decal", &SetupAgent);
    DefaultModuleFiles::SetWriter("decal", &WriteDefaultPropFile);
}

}  // namespace DecalModule
