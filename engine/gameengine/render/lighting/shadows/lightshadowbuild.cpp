// The shadow records of a view's scene lights: per light its receivers and
// casters, the fitted cameras, the maps' views and the grid jobs that cull
// the screen cells each record can shadow.
#include <algorithm>
#include <cmath>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/lightingrecords.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/lighting/shadows/shadowcamerafit.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// Turns a scene's lit lights into shadow draw records on the frame's two lists, one list for
// shadow maps and shadow gobos, one for coloured gobos. BuildLightShadowPasses walks the lights
// and picks a path by the type numbers below: a record per caster, a record per cascade, or one
// record for a projected texture. The paths share the frame's grid setup and one job gate; culling
// jobs queue behind the gate while records are made, and it opens only after the last light.
// Records, cameras and grids come from the heap in the arguments, while caster index lists
// normally sit in thread scratch that is rewound after each light.
enum : int32_t {
    eLight_DirectionalShadows = 3,
    eLight_PointShadows = 4,
    eLight_GoboShadows = 5,
    eLight_GoboColor = 6,
    eLight_DirectionalSceneShadows = 9,
};

// Gives null for an object of another class, one with no visible mesh, or one whose effective
// category lacks the visible bit. A null object also gives null, since dynamic_cast passes null
// through.
RenderObject_Mesh* VisibleMesh(SceneRenderObject* object) {
    auto* o = dynamic_cast<RenderObjectInterface*>(object);
    if (!o || !o->GetVisibleMesh()) return nullptr;
    if (!(o->GetEffectiveCategory() & eRenderCategory_Visible)) return nullptr;
    return dynamic_cast<RenderObject_Mesh*>(o);
}

const char* LightName(const LightInstance& light) {
    const Agent* agent = light.agent.get();
    return agent ? agent->GetName().c_str() : "";
}

// The record keeps the light's address, so the light must outlive it. It belongs to no list until
// the caller appends it, and the result is null when the heap gives nothing.
ShadowDrawRecord* NewRecord(LinearHeap* heap, LightInstance& light, int32_t effect, float size) {
    // A new record holds the default render-state block and sort key 1.
    ShadowDrawRecord* pass = heap->New<ShadowDrawRecord>();
    if (!pass) return nullptr;
    pass->mpLight = &light;
    pass->mEffectType = effect;
    pass->mSize = size;
    return pass;
}

// Null receivers, a failed allocation and a failed Init all come back as null. Callers take that
// as "no culling grid": they still make their records, with a null grid and no job.
ShadowCasterGrid* NewGrid(LinearHeap* heap, ShadowReceiverGrid* receivers, const Vector3& direction) {
    if (!receivers) return nullptr;
    // The light's grid result: its caster grid, destroyed with the frame's context.
    ShadowGridResult* grid = heap->New<ShadowGridResult>();
    if (grid && !ShadowGridResult::Init(*grid, *receivers, direction)) return nullptr;
    return grid;
}

// Stores the caster's bounds for the camera fit and for the grid job. With a null grid nothing is
// queued, which lets a caller read the centre first, then set the grid and queue the job itself.
LightShadowCasterRecord* QueueCaster(LightShadowFrame& frame, const JobHandleBase& gate, LinearHeap* heap,
                                     RenderFrame* renderFrame, RenderObject_Mesh* mesh, ShadowCasterGrid* grid) {
    LightShadowCasterRecord* record = heap->New<LightShadowCasterRecord>();
    if (!record) return nullptr;
    mesh->GetShadowBounds(renderFrame, record->mCentre, record->mCorners);
    record->mpGrid = grid;
    record->mpFrame = &frame;
    // Queued last because the job receives only the record's address and reads the grid, centre,
    // corners and frame from it.
    if (grid) LightShadowJobs::QueueShadowGridJob(gate, record);
    return record;
}

}  // namespace

// Writes positions in the scene's render object order, not pointers, and returns how many. On
// failure the result is 0 with a null list; with no casters it is 0 with a list holding just the
// -1 terminator. The list may be thread scratch, so it is valid only until the caller's mark is
// restored.
int32_t LightShadowBuilder::CollectLightShadowCasters(const LightShadowBuildArgs& args, const LightInstance& light,
                                                      int32_t** out) {
    *out = nullptr;
    if (!args.mpScene || !args.mpHeap) return 0;
    const std::vector<SceneRenderObject*>& order = SceneRender::GetRenderObjectOrder(args.mpScene);
    // One extra slot holds the terminator: three objects need room for four integers even if all
    // of them cast.
    const size_t bytes = sizeof(int32_t) * (order.size() + 1);
    auto* list = static_cast<int32_t*>(ThreadScratch::Alloc(bytes, alignof(int32_t)));
    if (!list) list = args.mpHeap->NewArray<int32_t>(int32_t(order.size() + 1));
    if (!list) return 0;
    int32_t count = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        RenderObject_Mesh* mesh = VisibleMesh(order[i]);
        if (!mesh || !mesh->mbCastShadows) continue;
        // Runs before the per-light test, so meshes that this light then turns down have been
        // built as well.
        mesh->BuildRenderData(args.mpFrame);
        if (mesh->IsShadowCasterFor(&light)) list[count++] = int32_t(i);
    }
    list[count] = -1;
    *out = list;
    return count;
}

// Turns the short-lived index list into a heap array that records can keep pointing at after the
// scratch is rewound. Positions match the index list, and an entry that is out of range or no
// longer visible becomes null instead of being dropped, so readers must skip nulls.
RenderObject_Mesh** LightShadowBuilder::CasterMeshes(const LightShadowBuildArgs& args, const int32_t* casters,
                                                     int32_t casterCount) {
    if (!casters || casterCount <= 0 || !args.mpHeap || !args.mpScene) return nullptr;
    const std::vector<SceneRenderObject*>& order = SceneRender::GetRenderObjectOrder(args.mpScene);
    RenderObject_Mesh** meshes = args.mpHeap->NewArray<RenderObject_Mesh*>(casterCount);
    if (!meshes) return nullptr;
    for (int32_t i = 0; i < casterCount; ++i) {
        const int32_t index = casters[i];
        meshes[i] = index >= 0 && size_t(index) < order.size() ? VisibleMesh(order[size_t(index)]) : nullptr;
    }
    return meshes;
}

// Without a grid setup there are no receivers, hence no grid and no culling jobs for the light.
// Otherwise the receiving meshes are added as world bounding spheres, and the cell corners are
// built once after the last one.
ShadowReceiverGrid* ShadowReceiverSet::AddSceneReceivers(LightShadowFrame& frame, const LightShadowBuildArgs& args,
                                                         const LightInstance& light) {
    if (!frame.mpGridSetup || !args.mpHeap || !args.mpScene) return nullptr;
    ShadowReceiverGrid* receivers = args.mpHeap->New<ShadowReceiverGrid>();
    if (!receivers || !ShadowReceiverGrid::Init(*receivers, *frame.mpGridSetup)) return nullptr;
    for (SceneRenderObject* object : SceneRender::GetRenderObjectOrder(args.mpScene)) {
        RenderObject_Mesh* mesh = VisibleMesh(object);
        if (!mesh || !mesh->mbReceiveShadowsNew) continue;
        mesh->BuildRenderData(args.mpFrame);
        if (!mesh->IsShadowReceiverFor(&light)) continue;
        const Sphere sphere = mesh->GetWorldBoundingSphere();
        ShadowReceiverGrid::AddReceiver(*receivers, sphere.mCenter, sphere.mRadius);
    }
    ShadowReceiverGrid::BuildCellCorners(*receivers);
    return receivers;
}

// Covers all casters with one shared grid and one bounding box, then makes a record for each view
// slice. Each slice gets its own camera and map view, but all of them point at the same caster
// array.
void LightShadowBuilder::AddCascadedShadowPasses(LightShadowFrame& frame, const JobHandleBase& gate,
                                                 const LightShadowBuildArgs& args, LightInstance& light,
                                                 const int32_t* casterIndices, int32_t casterCount,
                                                 int32_t cascades, float maxDistance) {
    LinearHeap* heap = args.mpHeap;
    RenderObject_Mesh** casters = CasterMeshes(args, casterIndices, casterCount);
    if (!casters) return;
    Camera& view = *args.mpCamera;
    const bool high = args.mQualityLevel == 0;
    const int32_t size = LightShadowCascades::CascadeMapSize(args.mQualityLevel);
    const int32_t effect = args.mbShadowSetting ? eEffect_ShadowMapHigh : eEffect_ShadowMap;
    const Vector3 D = light.GetDirection();
    ShadowCasterGrid* grid = NewGrid(heap, ShadowReceiverSet::AddSceneReceivers(frame, args, light), D);

    // The box starts inside out, so the first corner replaces both ends. Corners at x = -2 and x =
    // 5 leave boxMin.x at -2 and boxMax.x at 5.
    Vector3 boxMin(3.402823466e38f, 3.402823466e38f, 3.402823466e38f), boxMax = -boxMin;
    for (int32_t i = 0; i < casterCount; ++i) {
        if (!casters[i]) continue;
        LightShadowCasterRecord* record = QueueCaster(frame, gate, heap, args.mpFrame, casters[i], grid);
        if (!record) continue;
        for (const Vector3& c : record->mCorners) {
            boxMin = Vector3(std::min(boxMin.x, c.x), std::min(boxMin.y, c.y), std::min(boxMin.z, c.z));
            boxMax = Vector3(std::max(boxMax.x, c.x), std::max(boxMax.y, c.y), std::max(boxMax.z, c.z));
        }
    }
    // Still inside out means that no caster gave a corner, so there is nothing to fit a camera to.
    if (!(boxMin.x <= boxMax.x)) return;
    const Vector3 C = (boxMin + boxMax) * 0.5f;
    const Vector3 diagonal = boxMax - boxMin;
    // Steps back from the box centre against the light direction, in proportion to the box
    // diagonal. A box of 3 by 4 by 12 has a diagonal of 13, so the eye lies 13 times the constant
    // away.
    const Vector3 E = C - D * (std::sqrt(Dot(diagonal, diagonal)) * ShadowCameraFit::kCasterEyeDistance);

    float start[LightShadowCascades::kMaxCascades + 1], end[LightShadowCascades::kMaxCascades + 1];
    // The count comes back clamped to at least 1, so n - 1 is a valid slice. With near 1, far
    // 1000, a maximum of 100 and two cascades, the split is a blend of 50.5 (even spacing) and 10
    // (logarithmic spacing).
    const int32_t n =
        LightShadowCascades::ComputeSlices(cascades, view.GetNearClip(), view.GetFarClip(), maxDistance, start, end);
    const bool fading = (args.mRenderFeatures & kFeatureCascadeFade) != 0;
    // No distance depth (no depth test in the marks) when the distance is unset.
    const float maxDepth =
        maxDistance > view.GetNearClip() ? view.ProjectViewDistance(std::min(maxDistance, view.GetFarClip())) : -1.0f;
    // Goes from the farthest slice to the nearest, which sets the order of the records in the
    // frame's list.
    for (int32_t i = n - 1; i >= 0; --i) {
        float fadeNear = 0.0f, fadeFar = 1.0f;
        if (fading) {
            fadeNear = view.ProjectViewDistance(start[i]);
            // The last slice keeps 1 as its far fade depth; the others use the projected depth of
            // their own end.
            fadeFar = i == n - 1 ? 1.0f : view.ProjectViewDistance(end[i]);
        }
        Camera* camera = heap->New<Camera>();
        if (!camera || !ShadowCameraFit::FitCascadeShadowCamera(*camera, view, float(size), E, C, boxMin, boxMax,
                                                                start[i], end[i]))
            continue;
        ShadowDrawRecord* pass = NewRecord(heap, light, effect, float(size));
        // Running out of heap ends the light here, but slices already appended stay in the list. A
        // failed camera fit above skips just its own slice.
        if (!pass) return;
        if (fading) K7RenderStateBlock::SetField(pass->mState, eRenderState_CascadeFlag, 1);
        LightShadowSetup::SetShadowPassMatrix(*pass, light.shadowBias, *camera, float(size),
                                              ShadowCameraFit::kBorderTexels);
        LightShadowSetup::SetShadowApplyState(pass->mState);
        LightShadowViews::CreateShadowMapView(*pass, frame, args.mpView, args.mpRegistry, camera, size, fadeNear,
                                              fadeFar, LightName(light), high);
        pass->mMaxDistanceDepth = maxDepth;
        pass->mNear = start[i];
        pass->mFar = end[i];
        pass->mpGrid = grid;
        pass->mpCasters = casters;
        pass->mCasterCount = casterCount;
        // Without fading, every slice but the nearest sets this: with three slices, 2 and 1 do and
        // 0 does not.
        pass->mbClearMark = !fading && i != 0;
        // Appended only once filled in, so the early exits above leave no half-made record in the
        // list.
        frame.mShadowMaps.Append(pass);
    }
}

void LightShadowBuilder::AddDirectionalCasterShadows(LightShadowFrame& frame, const JobHandleBase& gate,
                                                     const LightShadowBuildArgs& args, LightInstance& light) {
    AddCasterShadowMaps(frame, gate, args, light, false);
}

void LightShadowBuilder::AddPointCasterShadows(LightShadowFrame& frame, const JobHandleBase& gate,
                                               const LightShadowBuildArgs& args, LightInstance& light) {
    AddCasterShadowMaps(frame, gate, args, light, true);
}

// Gives every caster its own camera, map view, grid and record. The receivers are gathered once
// for the light and shared by these grids.
void LightShadowBuilder::AddCasterShadowMaps(LightShadowFrame& frame, const JobHandleBase& gate,
                                             const LightShadowBuildArgs& args, LightInstance& light, bool point) {
    int32_t* indices = nullptr;
    const int32_t count = CollectLightShadowCasters(args, light, &indices);
    // Zero also covers a failed collection, where the list is null.
    if (count == 0) return;
    RenderObject_Mesh** casters = CasterMeshes(args, indices, count);
    if (!casters) return;
    LinearHeap* heap = args.mpHeap;
    const bool high = args.mQualityLevel == 0;
    const int32_t size = LightShadowCascades::CasterMapSize(args.mQualityLevel);
    const int32_t effect = args.mbShadowSetting ? eEffect_ShadowMapHigh : eEffect_ShadowMap;
    ShadowReceiverGrid* receivers = ShadowReceiverSet::AddSceneReceivers(frame, args, light);
    const Vector3 lightPosition = light.GetPosition();
    for (int32_t i = 0; i < count; ++i) {
        if (!casters[i]) continue;
        // No grid is passed yet: a point light's grid needs a direction that comes from this
        // record's centre.
        LightShadowCasterRecord* record = QueueCaster(frame, gate, heap, args.mpFrame, casters[i], nullptr);
        Camera* camera = heap->New<Camera>();
        ShadowDrawRecord* pass = NewRecord(heap, light, effect, float(size));
        if (!record || !camera || !pass) return;
        Vector3 D = light.GetDirection();
        if (point) {
            const Vector3 d = record->mCentre - lightPosition;
            const float len = std::sqrt(Dot(d, d));
            // The direction runs from the light to the caster's centre: an offset of (0, 3, 4) has
            // length 5 and gives (0, 0.6, 0.8). A caster centred exactly on the light would divide
            // by zero, so it gets +Z.
            D = len > 0.0f ? d / len : Vector3(0.0f, 0.0f, 1.0f);
        }
        ShadowCasterGrid* grid = NewGrid(heap, receivers, D);
        // Set before queueing, because the job finds its grid through the record.
        record->mpGrid = grid;
        if (grid) LightShadowJobs::QueueShadowGridJob(gate, record);
        ShadowCameraFit::FitCasterShadowCamera(*camera, float(size), D, record->mCentre, record->mCorners,
                                               args.mRenderFeatures);
        LightShadowSetup::SetShadowPassMatrix(*pass, light.shadowBias, *camera, float(size),
                                              ShadowCameraFit::kBorderTexels);
        LightShadowSetup::SetShadowApplyState(pass->mState);
        LightShadowViews::CreateShadowMapView(*pass, frame, args.mpView, args.mpRegistry, camera, size, 0.0f, 0.0f,
                                              LightName(light), high);
        pass->mNear = args.mpCamera->GetNearClip();
        pass->mFar = args.mpCamera->GetFarClip();
        pass->mpGrid = grid;
        // Points into the shared array rather than copying, so that array must live as long as the
        // records.
        pass->mpCasters = casters + i;
        pass->mCasterCount = 1;
        frame.mShadowMaps.Append(pass);
    }
}

void LightShadowBuilder::AddGoboShadowPass(LightShadowFrame& frame, const JobHandleBase& gate,
                                           const LightShadowBuildArgs& args, LightInstance& light) {
    AddProjectedTexturePass(frame, gate, args, light, false);
}

void LightShadowBuilder::AddGoboColorPass(LightShadowFrame& frame, const JobHandleBase& gate,
                                          const LightShadowBuildArgs& args, LightInstance& light) {
    AddProjectedTexturePass(frame, gate, args, light, true);
}

// Makes no shadow camera or map view: the light's texture itself is projected into the scene. Both
// gobo kinds share this path and differ in effect, kind, blending and target list.
void LightShadowBuilder::AddProjectedTexturePass(LightShadowFrame& frame, const JobHandleBase& gate,
                                                 const LightShadowBuildArgs& args, LightInstance& light, bool color) {
    if (light.spotTexture.IsEmpty()) return;
    // A texture not loaded yet is loaded now; one that cannot be had gives no record.
    HandleObjectInfo* info = light.spotTexture.GetObjectInfo();
    if (!info) return;
    if (!info->GetLoadedObject()) info->EnsureIsLoaded();
    // Taken through GetObject so that the texture counts as used this frame.
    auto* texture = static_cast<K7Texture*>(info->GetLoadedObject() ? info->GetObject() : nullptr);
    if (!texture || texture->IsInvalid()) return;
    LinearHeap* heap = args.mpHeap;
    // Despite its name, spotOuterRadius is used as an angle, which becomes the projection's field
    // of view.
    const float cone = light.spotOuterRadius * LightShadowSetup::kDegreesToRadians;
    const Vector3 D = light.GetDirection();
    ShadowCasterGrid* grid = NewGrid(heap, ShadowReceiverSet::AddSceneReceivers(frame, args, light), D);
    Matrix4 world;
    const Agent* agent = light.agent.get();
    // A light without an agent or node leaves the matrix as constructed.
    if (agent && agent->GetNode()) {
        const Transform& t = agent->GetNode()->GetGlobalTransform();
        MatrixRotationTranslation(world, t.mRot, t.mTrans);
    }
    LightShadowProjectionRecord* projection = heap->New<LightShadowProjectionRecord>();
    ShadowDrawRecord* pass = NewRecord(heap, light, color ? eEffect_GoboColor : eEffect_GoboShadow,
                                      float(texture->mWidth));
    // Checked before the job is queued, so no job is left behind for a projection that has no draw
    // record.
    if (!projection || !pass) return;
    projection->mLightWorld = world;
    projection->mConeAngle = cone;
    projection->mpGrid = grid;
    projection->mpFrame = &frame;
    if (grid) LightShadowJobs::QueueGoboGridJob(gate, projection);
    pass->mKind = color ? 1 : 0;
    pass->mpTexture = texture;
    pass->mLightDirection = D;
    // Combines a view from the light's position along its +Z with a square perspective of the cone
    // angle.
    pass->mViewToMap = LightShadowSetup::BuildGoboProjection(world, cone);
    LightShadowSetup::SetShadowApplyState(pass->mState);
    pass->mNear = args.mpCamera->GetNearClip();
    pass->mFar = args.mpCamera->GetFarClip();
    pass->mpGrid = grid;
    if (color) {
        LightShadowSetup::SetGoboColorBlend(*pass, light.spotAlphaMode.mVal, light.renderLayer);
        // The links are stored in the record itself, so it can be in only one list at a time.
        frame.mProjectedColor.Append(pass);
    } else {
        frame.mShadowMaps.Append(pass);
    }
}

// Returns true when at least one record was made. A missing camera, heap or scene returns false
// before the frame is touched.
bool LightShadowBuilder::BuildLightShadowPasses(LightShadowFrame& frame, const LightShadowBuildArgs& args) {
    if (!args.mpCamera || !args.mpHeap || !args.mpScene) return false;
    LinearHeap* heap = args.mpHeap;
    frame.mProgramSelection = args.mpView ? int32_t(args.mpView->mParams.mProgramSelection) : 0;
    frame.mpPool = LightShadowViews::CreateShadowMapPool(heap);
    frame.mpGridSetup = heap->New<ShadowTileGrid>();
    // If the setup fails, the pointer is cleared and every light goes on without receivers, grids
    // or jobs; the shadow records are still made.
    if (frame.mpGridSetup && !ShadowTileGrid::SetupFrustum(*frame.mpGridSetup, heap, kGridColumns, kGridRows,
                                                           args.mpCamera))
        frame.mpGridSetup = nullptr;
    // Held until the records are made: released when there are any,
    // cancelled (with the frame's count of its jobs) when there are none.
    ShadowJobHold hold(LightShadowJobs::CreateGate());
    const JobHandleBase& gate = hold.Get();
    for (SceneLight* l = args.mpScene->mRender.mLights.GetHead(); l; l = LinkedList<SceneLight, 0>::Next(l)) {
        auto* light = dynamic_cast<LightInstance*>(l);
        if (!light || !light->turnedOn) continue;
        // The light's caster list lives in the thread scratch until the next light.
        const uint32_t mark = ThreadScratch::GetMark();
        switch (light->type.mLightType) {
            case eLight_DirectionalShadows:
                AddDirectionalCasterShadows(frame, gate, args, *light);
                break;
            case eLight_PointShadows:
                AddPointCasterShadows(frame, gate, args, *light);
                break;
            case eLight_GoboShadows:
                AddGoboShadowPass(frame, gate, args, *light);
                break;
            case eLight_GoboColor:
                AddGoboColorPass(frame, gate, args, *light);
                break;
            case eLight_DirectionalSceneShadows: {
                int32_t* casters = nullptr;
                const int32_t count = CollectLightShadowCasters(args, *light, &casters);
                if (count > 0)
                    AddCascadedShadowPasses(frame, gate, args, *light, casters, count, light->shadowCascades,
                                            light->shadowMaxDistance);
                break;
            }
            default:
                break;
        }
        // Frees this light's index list. Records are unaffected, because they hold the heap array
        // from CasterMeshes.
        ThreadScratch::SetMark(mark);
    }
    // Records decide the outcome, not jobs: a record without a grid has queued none but still has
    // to be drawn.
    if (frame.mShadowMaps.mCount > 0 || frame.mProjectedColor.mCount > 0) {
        // Opened only now, when all records are complete; the waiting jobs may then start filling
        // the grids.
        LightShadowJobs::ReleaseGate(hold.Hand());
        frame.mpView = args.mpView;
        return true;
    }
    // Jobs can be waiting even with no records, for example when a cascaded light queued its
    // casters but every camera fit failed. They will not run to count themselves off, so the
    // cancel takes them off the frame's counter.
    LightShadowJobs::CancelGate(frame, hold.Hand());
    return false;
}
