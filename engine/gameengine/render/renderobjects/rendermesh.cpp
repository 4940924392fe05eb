// RenderObject_Mesh's set-up: creation, binding to its agent, module set-up, seams and description.
#include "gameengine/render/renderobjects/rendermesh.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <utility>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/cameralayer.h"

// Sets up mesh render objects for agents and ties them to the systems that use them. SetupAgent
// makes an object for an agent that inherits the module file and binds it to the node, the
// environment tile and the agent's keys, then hands it to the node, where FindForAgent looks it
// up. PrepareForAgent then builds the draw data, either at once or as a record in gSliced that
// CheckAgentPrepared works off one target per call. The destructor undoes these links, including
// the pointer a pending record holds. Install registers these routines with the module system, and
// RegisterMetaClass measures member offsets on a temporary object that has no scene.
QV_DEFINE_CLASS_POOL(RenderObject_Mesh, "RenderObject_Mesh")

// The per-frame check reads the quality level and the lighting model as one
// word and touches one cache line: the two stay adjacent inside the aligned
// block that starts with the prepared flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RenderObject_Mesh, mLightingModel) ==
              offsetof(RenderObject_Mesh, mQualityLevel) + sizeof(int32_t));
// With the flag at offset 0, the quality level lands at 4 and the lighting model at 8, so the
// block ends at 12, within the 16 allowed. A field put between them would break either this check
// or the adjacency check above.
static_assert(offsetof(RenderObject_Mesh, mbPreparedToDraw) % 16 == 0 &&
              offsetof(RenderObject_Mesh, mLightingModel) + sizeof(int32_t) -
                      offsetof(RenderObject_Mesh, mbPreparedToDraw) <= 16);
// An offset that is a multiple of 16 gives an aligned address only when the object itself starts
// on a 16-byte boundary, so the check above depends on this one.
static_assert(alignof(RenderObject_Mesh) % 16 == 0);
#pragma GCC diagnostic pop

namespace {

// The services are plain pointers that this code never deletes; they stay null until their setters
// are called, and whoever installs them must keep them alive while they are set.
MeshOcclusionServices* gOcclusion = nullptr;
MeshLightServices* gLights = nullptr;
MeshDrawHooks gDrawHooks;

// The effective flag, already combined with the preference below, so readers need not look at the
// preference again.
bool gCameraUserInput = false;
GlobalPrefsObject<bool> gCameraInputPreference(3, Symbol(0xC85AE6F23CEF6EEFull), false);

// The collected objects of a sliced preparation; the mesh forgets it when
// it goes first.
struct SlicedPreparation {
    // Null once the mesh has been destroyed; CheckAgentPrepared then drops the remaining targets
    // and finishes.
    RenderObject_Mesh* mpMesh = nullptr;
    // Kept here so that each step reaches the property set without going through the agent or the
    // mesh.
    Handle<PropertySet> mhProps;
    // Targets whose callbacks still have to run, taken from the back.
    std::vector<void*> mTargets;
};
// Every unfinished record, so that a dying mesh can find those pointing at it. The records are
// owned through the slice state and deleted in CheckAgentPrepared.
std::vector<SlicedPreparation*> gSliced;

void ForgetSliced(RenderObject_Mesh* mesh) {
    // Records are only cleared, not deleted, because a slice state still points at them.
    for (SlicedPreparation* s : gSliced)
        if (s->mpMesh == mesh) s->mpMesh = nullptr;
}

// Rotation and translation only. Scale is kept apart in the object's scale fields, so the result
// stays rigid and BindToAgent can build the inverse matrix from the inverse transform.
Matrix4 MatrixOf(const Transform& t) {
    Matrix4 m;
    MatrixRotationTranslation(m, t.mRot, t.mTrans);
    return m;
}

}  // namespace

// ---- Construction and binding ----

RenderObject_Mesh::RenderObject_Mesh(const Ptr<Scene>& scene)
    : NodeListener(), RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0), mProbeBoneName("Head") {
    // The scene is null for the temporary object that RegisterMetaClass makes, which therefore
    // joins no mesh list.
    if (Scene* owner = mpScene.get()) owner->AddMesh(this);
}

RenderObject_Mesh::~RenderObject_Mesh() {
    // Comes first so that a pending sliced preparation runs no more callbacks on behalf of this
    // object.
    ForgetSliced(this);
    mLegacyTextureValues.clear();
    LeaveCinematicLightRig();
    // Each instance is released individually before the list frees it, since clearing the list
    // alone would skip the work of ReleaseMeshInstance.
    for (auto& instance : mMeshInstanceList)
        ReleaseMeshInstance(*instance);
    mMeshInstanceList.clear();
    ClearTextureInstances();
    ClearMaterialInstances();
    ClearLightEnvSelections();
    ClearLightGroupInstances();
    // Leaving the depth-range members and the mesh list both need the scene pointer, so they
    // happen while mpScene is still set.
    if (mbSceneDepthRange && mpScene) SceneRender::SetDepthRangeMember(mpScene.get(), this, false);
    if (Scene* owner = mpScene.get()) owner->RemoveMesh(this);
    // The property set can outlive the mesh. Without this, a later key change would call into a
    // destroyed object. It has to precede the clearing of mpAgent, through which the set is
    // reached.
    if (Agent* agent = mpAgent.get())
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mpObjectParameterBuffer = nullptr;
    mpMaterialParameterBuffer = nullptr;
    // Frames already recorded may still read the store, so its memory goes to the deferred
    // destroys instead of being freed with the object.
    RetireParameterStore(mMaterialStore);
    mpAgent = nullptr;
    mhMesh.Clear();
    mMeshList.ClearElements();
    Detach();
}

// When only the destructor runs, the memory stays with the caller, who must not delete the object
// afterwards.
void RenderObject_Mesh::Delete(uint32_t flags) {
    if ((flags & kDelete_Free) && !(flags & kDelete_KeepMemory))
        delete this;
    else
        this->~RenderObject_Mesh();
}

void RenderObject_Mesh::BindToAgent(Agent* agent) {
    if (!agent) return;
    mpAgent = agent;
    mName = agent->GetNameSymbol();
    Node* node = agent->GetNode();
    // Bound through the tile's "Runtime: Visible" so that a mesh made inside
    // a hidden tile is hidden at once.
    if (node) SetEnvironmentTile(Ptr<EnvironmentTile>(FindEnvironmentTileAbove(node->GetParent())));
    // Recording the current levels does not mark the draw data as built: the prepared flag starts
    // false, and IsPreparedFor requires it as well as matching levels.
    mQualityLevel = RenderConfig::GetQualityLevel();
    mLightingModel = 1;
    if (node) {
        mNodeTransform = node->GetGlobalTransform();
        mWorldMatrix = MatrixOf(mNodeTransform);
        mInverseWorldMatrix = MatrixOf(mNodeTransform.Inverse());
        // From here on, node changes reach NodeInvalidated; the cached matrices above already hold
        // the node's current transform.
        node->AddListener(this);
    }
    if (PropertySet* props = agent->mhAgentProps.GetObject()) {
        // Registration has to come first: the call that follows runs the registered callbacks
        // once, which brings the fields in line with the values the agent already has.
        RegisterKeyCallbacks(props);
        props->CallAllCallbacks(this);
    }
    // Skinned meshes come before unskinned ones in the render list.
    if (mpScene && SkeletonInstance::FindForAgent(agent)) {
        // The skeleton is looked up only at this moment, so the agent must already have its
        // skeleton instance when the mesh is bound for the mesh to be moved forward.
        SceneRender::RemoveRenderObject(mpScene.get(), this);
        SceneRender::AddRenderObject(mpScene.get(), this, 1);
    }
}

void RenderObject_Mesh::NodeInvalidated(Node* origin) {
    // Restarts the countdown for UpdateTransform at two refreshes. The previous matrix trails the
    // current one by one refresh: after the first it holds the old placement, after the second it
    // has caught up, so a node that stopped no longer appears to move.
    mTransformState = 2;
    SetRenderDirty(0, origin ? 1 : 2);
}

void RenderObject_Mesh::NodeAttachmentChanged() {
    Agent* agent = mpAgent.get();
    Node* node = agent ? agent->GetNode() : nullptr;
    // The search starts at the parent, so the agent's own node is not considered. Without an agent
    // or node the tile is cleared.
    SetEnvironmentTile(Ptr<EnvironmentTile>(node ? FindEnvironmentTileAbove(node->GetParent()) : nullptr));
}

// ---- Module ----

RenderObject_Mesh* RenderObject_Mesh::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    // The empty name must match the one SetupAgent stores the object under.
    return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

RenderObject_Mesh* RenderObject_Mesh::FindMeshRenderObjectAbove(Node* node) {
    // The given node counts too, and the nearest mesh on the way to the root wins.
    for (; node; node = node->GetParent())
        if (RenderObject_Mesh* mesh = FindForAgent(node->GetAgent())) return mesh;
    return nullptr;
}

void RenderObject_Mesh::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Agents that do not inherit the module file, directly or through other sets, get no mesh.
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* mesh = new RenderObject_Mesh(Ptr<Scene>(agent->GetScene()));
    if (!mesh) return;
    mesh->BindToAgent(agent);
    // Only now can FindForAgent see the mesh; callbacks run during BindToAgent cannot find it that
    // way. If the node refuses it, deleting it also takes back the scene entry and key callbacks
    // made so far.
    if (!node->AddObjData(mesh, Symbol())) delete mesh;
}

void RenderObject_Mesh::PrepareForAgent(Agent* agent, const Handle<PropertySet>&, bool sliced,
                                        AgentModuleSliceState* slice) {
    RenderObject_Mesh* mesh = FindForAgent(agent);
    // The unsliced form does the whole build here and leaves nothing pending.
    if (!sliced || !slice) {
        if (slice) slice->mbWorkPending = false;
        if (mesh) mesh->BuildRenderData(nullptr);
        return;
    }
    slice->mbStarted = true;
    slice->mbWorkPending = false;
    if (!mesh) return;
    PropertySet::TargetSet targets;
    // If the draw data is already current, the call returns early and the target set stays empty;
    // the record is still made, and the first CheckAgentPrepared retires it.
    mesh->BuildRenderData(nullptr, true, &targets);
    auto* record = new SlicedPreparation;
    record->mpMesh = mesh;
    record->mhProps = agent->mhAgentProps;
    record->mTargets.assign(targets.begin(), targets.end());
    gSliced.push_back(record);
    slice->mpBuild = record;
    slice->mbWorkPending = true;
}

// Returns true when the preparation is finished. With three targets, three calls run one each and
// return false, and the fourth deletes the record and returns true. A slice without a record
// counts as finished.
bool RenderObject_Mesh::CheckAgentPrepared(AgentModuleSliceState* slice) {
    auto* record = slice ? static_cast<SlicedPreparation*>(slice->mpBuild) : nullptr;
    if (!record) return true;
    if (record->mpMesh && !record->mTargets.empty()) {
        PropertySet::TargetSet one{record->mTargets.back()};
        // Removed before the callbacks run, so a target is used up even when the property set is
        // gone and the loop still comes to an end.
        record->mTargets.pop_back();
        if (PropertySet* props = record->mhProps.GetObject()) props->CallCallbacksForTargets(one);
        return false;
    }
    // The list entry goes before the record is deleted; otherwise ForgetSliced would later read
    // freed memory.
    gSliced.erase(std::remove(gSliced.begin(), gSliced.end(), record), gSliced.end());
    delete record;
    slice->mpBuild = nullptr;
    slice->mbWorkPending = false;
    return true;
}

bool RenderObject_Mesh::UnloadMeshesStep(Agent* agent, int32_t step) {
    RenderObject_Mesh* mesh = FindForAgent(agent);
    return !mesh || mesh->ReleaseMaterialInstanceStep(step);
}

void RenderObject_Mesh::Install() {
    AgentModules::SetSetupRoutine("RenderObject_Mesh", &RenderObject_Mesh::SetupAgent);
    DefaultModuleFiles::SetWriter("renderable", &RenderObject_Mesh::WriteDefaultFile);
    // The current table is read, changed and written back, so services other than these three keep
    // their values.
    AgentModules::MeshServices services = AgentModules::GetMeshServices();
    services.mpPrepareForAgent = &RenderObject_Mesh::PrepareForAgent;
    services.mpContinuePrepare = &RenderObject_Mesh::CheckAgentPrepared;
    services.mpUnloadMeshesStep = &RenderObject_Mesh::UnloadMeshesStep;
    AgentModules::SetMeshServices(services);
    // The cameras facing an agent test its first mesh's bounds.
    SceneCameras::SetMeshBoundsLookup([](Agent* agent, BoundingBox& out) {
        RenderObject_Mesh* mesh = FindForAgent(agent);
        // A false answer leaves `out` untouched. The instance list is empty until the draw data
        // has been built, so an unprepared mesh has no bounds to offer.
        if (!mesh || mesh->mMeshInstanceList.empty() || !mesh->mMeshInstanceList[0]->mhD3DMesh.IsLoaded())
            return false;
        out = mesh->mMeshInstanceList[0]->mBoundingBox;
        return true;
    });
    // The agent's texts that inherit mesh scales take this object's.
    RenderObject_Text2::SetMeshScaleLookup([](Agent* agent, Vector3* scale) {
        RenderObject_Mesh* mesh = FindForAgent(agent);
        // Without a mesh the caller's scale is left alone. Otherwise the factors multiply per
        // axis: offset 2, axis 1.5 and object 0.5 give 1.5.
        if (!mesh) return false;
        *scale = Vector3(mesh->mOffsetScale.x * mesh->mAxisScale.x * mesh->mObjectScale,
                         mesh->mOffsetScale.y * mesh->mAxisScale.y * mesh->mObjectScale,
                         mesh->mOffsetScale.z * mesh->mAxisScale.z * mesh->mObjectScale);
        return true;
    });
    InstallAnimationConsumers();
}

MetaClassDescription* RenderObject_Mesh::GetMetaClassDescription() {
    // The leading :: is needed because the member of the same name hides the global template
    // inside the class.
    return ::GetMetaClassDescription<RenderObject_Mesh>();
}

// ---- Seams ----

void RenderObject_Mesh::SetOcclusionServices(MeshOcclusionServices* services) { gOcclusion = services; }

MeshOcclusionServices* RenderObject_Mesh::GetOcclusionServices() { return gOcclusion; }

void RenderObject_Mesh::SetLightServices(MeshLightServices* services) { gLights = services; }

MeshLightServices* RenderObject_Mesh::GetLightServices() { return gLights; }

void RenderObject_Mesh::SetDrawHooks(const MeshDrawHooks& hooks) { gDrawHooks = hooks; }

const MeshDrawHooks& RenderObject_Mesh::GetDrawHooks() { return gDrawHooks; }

void RenderObject_Mesh::SetCameraUserInputEnabled(bool enabled) {
    // The preference is sampled at this call. Changing it later has no effect on the flag until
    // this runs again.
    gCameraUserInput = enabled && gCameraInputPreference.mValue;
}

bool RenderObject_Mesh::IsCameraUserInputEnabled() { return gCameraUserInput; }

void RenderObject_Mesh::SetCameraUserInputPreference(bool on) { gCameraInputPreference.mValue = on; }

// ---- Description ----

// The members the meta system sees, their offsets taken from an object made
// outside every scene; its id is handed out again. The draw structures'
// arrays are the draw code's and are not described; the mesh and texture
// instances are listed through their stored-form arrays, and the light-group
// instances twice (the fourth and the forty-sixth entry), both times the same array.
namespace {

// Made by the mesh module only: no New, Construct or CopyConstruct; the cast
// to the whole object goes through the render-object base, which is not the
// object's first base.
struct MeshObjectTypeFunctions {
    static void Cast(void** object, MetaClassDescription** description) {
        // The incoming pointer is to the whole mesh. Casting to that type first lets the compiler
        // adjust the address to the render-object base, which lies behind NodeListener; casting
        // the void pointer straight to the base would give a wrong address.
        RenderObjectInterface* part = static_cast<RenderObjectInterface*>(static_cast<RenderObject_Mesh*>(*object));
        *description = part->GetMetaClassDescription();
        *object = part->GetObject();
    }
    static constexpr MetaTypeFunctions kTable{nullptr,
                                              &MetaAbstractTypeFunctions<RenderObject_Mesh>::Delete,
                                              nullptr,
                                              nullptr,
                                              &MetaAbstractTypeFunctions<RenderObject_Mesh>::Destroy,
                                              &Cast};
};

}  // namespace

void MetaType<RenderObject_Mesh>::RegisterMetaClass(MetaClassDescription* d) {
    // One slot for the base class and one for each of the 50 add calls below; a new member needs a
    // larger array. It is static because the description is given the addresses of its elements.
    static MetaMemberDescription sMembers[51];
    static MetaOperationDescription sOperations[] = {
        {int32_t(MetaOperation_PreloadDependentResources), &Meta::ReturnSuccess},
        {int32_t(MetaOperation_CollectHandles), &RenderObject_Mesh::MetaOperation_CollectHandles},
        {int32_t(37), &Meta::ReturnSuccess},
    };
    d->mTypeFunctions = &MeshObjectTypeFunctions::kTable;
    d->InstallOperations(sOperations);
    // Read before the temporary object is made, since constructing it takes an id; restored at the
    // end, so describing the type does not shift later objects' ids.
    const uint32_t nextId = RenderObjectInterface::GetNextObjectId();
    {
        const RenderObject_Mesh probe{Ptr<Scene>()};
        // Distance in bytes from the start of the whole object, which gives the render-object base
        // its nonzero offset too.
        const auto at = [&probe](const void* part) {
            return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
        };
        int32_t n = 0;
        d->AddBaseClass(&sMembers[n++], "Baseclass_RenderObjectInterface",
                        at(static_cast<const RenderObjectInterface*>(&probe)),
                        GetMetaClassDescription<RenderObjectInterface>());
        // Takes the next slot on each call, so the order of the calls below is the order of the
        // described members.
        const auto add = [&](const char* name, const void* field, MetaClassDescription* type) {
            d->AddMember(&sMembers[n++], name, at(field), 0, type);
        };
        MetaClassDescription* const b = GetMetaClassDescription<bool>();
        MetaClassDescription* const f = GetMetaClassDescription<float>();
        MetaClassDescription* const groups = GetMetaClassDescription<DCArray<LightGroupInstance>>();
        add("mMeshInstanceList", &probe.mStoredMeshInstances,
            GetMetaClassDescription<DCArray<RenderObject_Mesh::MeshInstance>>());
        add("mTextureInstances", &probe.mStoredTextureInstances,
            GetMetaClassDescription<DCArray<RenderObject_Mesh::TextureInstance>>());
        add("mLightGroupInstances", &probe.mLightGroupInstances, groups);
        add("mbDraw", &probe.mbDraw, b);
        add("mLODScale", &probe.mLODScale, f);
        add("mbCameraFacing", &probe.mbCameraFacing, b);
        add("mCamFacingType", &probe.mCamFacingType, GetMetaClassDescription<CameraFacingTypes>());
        add("mbZTest", &probe.mbZTest, b);
        add("mbZWrite", &probe.mbZWrite, b);
        add("mbZWriteAlpha", &probe.mbZWriteAlpha, b);
        add("mbZ3DAlpha", &probe.mbZ3DAlpha, b);
        add("mZFunc", &probe.mZFunc, GetMetaClassDescription<ZTestFunction>());
        add("mbColorWrite", &probe.mbColorWrite, b);
        add("mbCulling", &probe.mbCulling, b);
        add("mbShowNormals", &probe.mbShowNormals, b);
        add("mbShowTangents", &probe.mbShowTangents, b);
        add("mbShowBitangents", &probe.mbShowBitangents, b);
        add("mbShowBounds", &probe.mbShowBounds, b);
        add("mObjectScale", &probe.mObjectScale, f);
        add("mAxisScale", &probe.mAxisScale, GetMetaClassDescription<Vector3>());
        add("mbPreparedToDraw", &probe.mbPreparedToDraw, b);
        add("mbCastShadows", &probe.mbCastShadows, b);
        add("mbReceiveShadowsNew", &probe.mbReceiveShadowsNew, b);
        add("mbRecieveShadowsDecal", &probe.mbRecieveShadowsDecal, b);
        add("mbRecieveShadowsDoublesided", &probe.mbRecieveShadowsDoublesided, b);
        add("mRecShadowsIntensity", &probe.mRecShadowsIntensity, f);
        add("mbConstantAlpha", &probe.mbConstantAlpha, b);
        add("mbRenderToonOutline", &probe.mbRenderToonOutline, b);
        add("mbOverrideToonOutlineColor", &probe.mbOverrideToonOutlineColor, b);
        add("mToonOutlineColor", &probe.mToonOutlineColor, GetMetaClassDescription<Color>());
        add("mNPRLineFalloff", &probe.mNPRLineFalloff, f);
        add("mNPRLineBias", &probe.mNPRLineBias, f);
        add("mNPRLineFalloffBiasOverride", &probe.mNPRLineFalloffBiasOverride, f);
        add("mNPRLineAlphaFalloff", &probe.mNPRLineAlphaFalloff, f);
        add("mNPRLineAlphaBias", &probe.mNPRLineAlphaBias, f);
        add("mNPRLineAlphaFalloffBiasOverride", &probe.mNPRLineAlphaFalloffBiasOverride, f);
        add("mSSLineEnable", &probe.mSSLineEnable, b);
        add("mAlphaStreamValue", &probe.mAlphaStreamValue, f);
        add("mAlphaMultiply", &probe.mAlphaMultiply, f);
        add("mbForceAsAlpha", &probe.mbForceAsAlpha, b);
        add("mbHasGlow", &probe.mbHasGlow, b);
        add("mbHasAlpha", &probe.mbHasAlpha, b);
        add("mbFXColorActive", &probe.mbFXColorActive, b);
        add("mConstantEmission", &probe.mConstantEmission, GetMetaClassDescription<Color>());
        add("mLightGroupInstances", &probe.mLightGroupInstances, groups);
        add("mLightGroups", &probe.mLightGroups, GetMetaClassDescription<Map<Symbol, Symbol>>());
        add("mDebugRender", &probe.mDebugRender, GetMetaClassDescription<EnumMeshDebugRenderType>());
        add("mbDebugRenderBoneBounds", &probe.mbDebugRenderBoneBounds, b);
        add("mOffsetPosition", &probe.mOffsetPosition, GetMetaClassDescription<Vector3>());
        add("mOffsetScale", &probe.mOffsetScale, GetMetaClassDescription<Vector3>());
    }
    RenderObjectInterface::SetNextObjectId(nextId);
}
