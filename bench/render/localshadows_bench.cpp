// Local light shadows, each against a baseline in the same run:
// - the ordering steps of the shadow-map schedule (priorities, sort, budget
//   cut, page grouping) for 300 lights vs std::sort of 300 (priority, index)
//   pairs; goal at most 2.0x;
// - one shadowed spot light with 500 unchanged static casters (culling and
//   the cache hit) vs the same frame forced to redraw its static map: the
//   culling and cache decision alone, and the whole frame through the light
//   manager's frame steps on the null device (the light's kept static map
//   drawn and copied into its block); goal at most 0.5x;
// - ShadowCasterGrid::AddCasterBox for 1000 casters vs the same shadow
//   volumes clipped into std::vector scratch grown per plane on every call;
//   goal at most 1.0x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchclock.h"

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowmap.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/lighting/visiblelights.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"

namespace localshadowsbench {

// The engine's allocators and main thread, once.
void EnsureEngine() {
    static const bool ready = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        return true;
    }();
    (void)ready;
}
// First base of every scene, so that its heaps come after the allocators.
struct EngineReady {
    EngineReady() { EnsureEngine(); }
};

PropertySet* gPrefs = nullptr;

// The back end on the null device (the kept static maps are its textures),
// as the render start-up leaves it.
struct NullBackEnd {
    std::unique_ptr<PropertySet> prefs;
    bool up = false;

    NullBackEnd() {
        Meta::RegisterEngineTypes();
        prefs = std::make_unique<PropertySet>();
        prefs->SetKeyValue(Symbol("Windowed"), true);
        prefs->SetKeyValue(Symbol("Window Size"), Vector2(64.0f, 64.0f));
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        up = GFXPlatformContext_DX11::Initialize(nullptr);
        if (up && !AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    }
    ~NullBackEnd() {
        if (up) GFXPlatformContext_DX11::DestroyContext();
        GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
    }
};

// ---- the schedule -------------------------------------------------------------------

std::vector<ShadowUpdateRequest> MakeRequests() {
    std::vector<ShadowUpdateRequest> requests(300);
    for (int i = 0; i < 300; ++i) {
        ShadowUpdateRequest& r = requests[size_t(i)];
        r.mLight = i;
        r.mMode = i % 17 == 0 ? 3 : 1 + (i % 2);
        r.mLastRendered = uint32_t(1000 - (i * 37) % 90);
        r.mCoverage = 0.001f * float((i * 7919) % 997);
        r.mPage = (i * 13) % 32;
    }
    return requests;
}

void BM_ShadowScheduleOrder300(benchmark::State& state) {
    const std::vector<ShadowUpdateRequest> requests = MakeRequests();
    std::vector<int32_t> order(requests.size());
    int32_t pages[ShadowUpdateSchedule::kMaxPages];
    for (auto _ : state) {
        int32_t budget = 40;
        benchmark::DoNotOptimize(
            ShadowUpdateSchedule::Order(requests.data(), int32_t(requests.size()), 1000, budget, order.data(), pages));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShadowScheduleOrder300);

void BM_StdSort300PairsBaseline(benchmark::State& state) {
    const std::vector<ShadowUpdateRequest> requests = MakeRequests();
    std::vector<std::pair<float, int32_t>> pairs(requests.size());
    for (auto _ : state) {
        for (size_t i = 0; i < requests.size(); ++i)
            pairs[i] = {requests[i].mCoverage, int32_t(i)};
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(pairs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdSort300PairsBaseline);

// ---- one spot light over 500 static casters -------------------------------------------

struct SpotScene : EngineReady {
    LinearHeap mCameraHeap{0x10000};
    LinearHeap mFrameHeap{0x100000};
    Camera* mpCamera = nullptr;
    ShadowCasterLight mLight;
    std::vector<LocalShadowCaster> mCasters;
    LocalShadowMapCache mCache;

    SpotScene() {
        LocalShadowLight spot;
        spot.mType = 1;
        spot.mPosition = Vector3(0, 10, 0);
        spot.mRotation = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        spot.mRange = 30;
        spot.mConeAngle = 1.5707964f;
        Matrix4 matrix;
        int32_t count = 0;
        mpCamera = ShadowCamera::MakeLocalShadowCameras(&mCameraHeap, &matrix, count, spot, 0.0f);
        mLight.mType = 1;
        mLight.mMobility = 1;
        mLight.mLightGroupMask = 1;
        mLight.mPosition = spot.mPosition;
        mLight.mDirection = Vector3(0, -1, 0);
        mLight.mRange = spot.mRange;
        mLight.mConeAngle = spot.mConeAngle;
        for (int i = 0; i < 500; ++i) {
            LocalShadowCaster r;
            r.mStaticKey = uint64_t(i) * 2654435761u;
            r.mDynamicKey = r.mStaticKey + 1;
            r.mRenderObjectIndex = i;
            r.mLightGroupMask = 1;
            r.mFlags = eShadowCaster_Static;
            r.mCentre = Vector3(float(i % 25) * 0.6f - 7.5f, float(i % 3) * 0.5f, float(i / 25) * 0.6f - 6.0f);
            r.mRadius = 0.3f;
            mCasters.push_back(r);
        }
    }

    // One frame of the light: culling, then the cache's decision.
    bool Frame(bool forceStatic) {
        mFrameHeap.Reset();
        K7OcclusionFrame* frame = K7OcclusionFrame::Create(&mFrameHeap);
        K7OcclusionQuerySet* set = frame->CreateQuerySet(mpCamera, 0.0f);
        ShadowCasterLists lists;
        if (forceStatic) mCache.mStaticKeys.pop_back();  // one key short: the static map is redrawn
        LocalShadowMaps::CullShadowCasters(&mFrameHeap, lists, mCasters.data(), uint32_t(mCasters.size()), mLight,
                                           &mCache, &set, 1, true, &mCache.mCulling);
        ShadowMapRedraw redraw;
        return LocalShadowMaps::UpdateCache(mCache, lists, 1, 0, 1, redraw);
    }
};

void BM_SpotShadow500StaticCacheHit(benchmark::State& state) {
    SpotScene scene;
    scene.Frame(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Frame(false));
}
BENCHMARK(BM_SpotShadow500StaticCacheHit);

void BM_SpotShadow500StaticForcedRedrawBaseline(benchmark::State& state) {
    SpotScene scene;
    scene.Frame(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Frame(true));
}
BENCHMARK(BM_SpotShadow500StaticForcedRedrawBaseline);

// The same light through the light manager's frame steps (culling, the
// block, the cache's decision, the schedule and, on a redraw, the face
// views recorded under the dynamic shadow view), then the casters' part of
// the frame: each asks the light scene for the face views it casts into
// and records its shadow draw into each (a stand-in for the mesh's shadow
// batch: one prepared draw copied into the face's shadow pass). A hit
// leaves the casters nothing to record.
//
// The light is stationary, so it keeps its static casters' map
// ("StaticShadowMap", made on the null device): a redraw draws the 500
// casters into the kept map and copies it into the light's block
// ("EnvLight Copy Shadow View"); a hit records nothing. The redraw is forced
// by dropping one key from the light's cache of static casters, as when a
// static caster changes.
struct ManagerSpotScene : EngineReady {
    NullBackEnd mBackEnd;
    LinearHeap mFrameHeap{0x200000};
    LightManager mManager{nullptr};
    EnvironmentLight mLight;
    std::vector<ShadowCaster> mCasters;
    std::vector<int> mObjects = std::vector<int>(500);
    LightScene* mpLast = nullptr;

    static ShadowAtlasDesc Desc() {
        ShadowAtlasDesc d;
        d.mFormat = eShadowAtlasFormat_Depth16;
        d.mSize = 1024;
        d.mCount = 4;
        d.mbEnabled = 1;
        return d;
    }
    ManagerSpotScene() {
        DeclareParameterBuffers();
        RenderConfig::Initialize();
        RenderConfig::SetShadowQuality(1);
        mLight.mType = eLightEnvType_Spot;
        mLight.mMobility = eLightEnvMobility_Stationary;
        mLight.mShadowType = eLightEnvShadowType_PerLight;
        mLight.mGroups.mFlags.mFlags = 1;
        mLight.mRadius = 30.0f;
        mLight.mSpotAngleOuter = 1.5707964f;
        mLight.mWorldTransform.mTrans = Vector3(0, 10, 0);
        mLight.mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        for (int i = 0; i < 500; ++i) {
            ShadowCaster c;
            c.mObjectIndex = i;
            c.mpObject = reinterpret_cast<RenderObjectInterface*>(&mObjects[size_t(i)]);
            c.mLightGroupMask = 1;
            c.mFlags = eShadowCaster_Static;  // locked meshes
            const Vector3 centre(float(i % 25) * 0.6f - 7.5f, float(i % 3) * 0.5f, float(i / 25) * 0.6f - 6.0f);
            c.mBoundsMin = centre - Vector3(0.2f, 0.2f, 0.2f);
            c.mBoundsMax = centre + Vector3(0.2f, 0.2f, 0.2f);
            mCasters.push_back(c);
        }
    }
    ~ManagerSpotScene() {
        mLight.FreeShadowState();
        DestroyShadowAtlas();
        RenderConfig::Shutdown();
    }
    int32_t Frame(bool forceRedraw) {
        mFrameHeap.Reset();
        UpdateShadowAtlas(nullptr, nullptr, Desc());
        if (forceRedraw)
            if (EnvLightShadowCacheEntry* s = mLight.GetLocalShadowState())
                if (!s->mLocalCache.mStaticKeys.empty()) s->mLocalCache.mStaticKeys.pop_back();
        RenderFrameViews* views = mFrameHeap.New<RenderFrameViews>(&mFrameHeap, 3, nullptr, nullptr);
        auto* ls = mFrameHeap.New<LightScene>(&mManager, &mFrameHeap);
        mpLast = ls;
        ls->qualityLevel = 1;
        ls->lodIndex = 1;
        ls->shadowAtlasDesc = Desc();
        ls->shadowAtlasTarget = 70;
        ls->targets = mFrameHeap.New<RenderTargetRegistry>(&mFrameHeap);
        ls->envLightShadowView = views->AddView(views->AddEmptyScene(), RenderViewParams());
        ls->frameNumber = ++mFrame;
        ls->visibleLights = mFrameHeap.NewArray<EnvironmentLight*>(1);
        ls->visibleLights[0] = &mLight;
        ls->visibleLightCount = 1;
        ls->casters = mFrameHeap.NewArray<ShadowCaster>(int32_t(mCasters.size()));
        std::copy(mCasters.begin(), mCasters.end(), ls->casters);
        ls->casterCount = int32_t(mCasters.size());
        mManager.CollectVisibleLights(*ls);
        int32_t draws = 0;
        for (int& object : mObjects)
            if (const RenderObjectViewList* faces =
                    ls->GetCasterShadowViews(reinterpret_cast<RenderObjectInterface*>(&object)))
                for (int32_t v = 0; v < faces->mCount; ++v)
                    if (RenderView* face = faces->GetView(v))
                        draws += face->AddDrawCallToPass(kShadowFacePassId, mDraw) != nullptr;
        return int32_t(ls->shadowMapsRendered) + draws;
    }
    // The names of the last frame's views under the dynamic shadow view.
    std::vector<std::string> ShadowViewNames() const {
        std::vector<std::string> out;
        if (!mpLast || !mpLast->envLightShadowView) return out;
        for (const RenderFrame::Record* r = mpLast->envLightShadowView->mChildren.mpHead; r; r = r->mpNext) {
            const auto* child = static_cast<const RenderViewChild*>(r);
            if (child->mKind == RenderViewChild::eKind_SubView)
                if (const RenderView* v = static_cast<const RenderSubViewEntry*>(child)->mpView)
                    out.push_back(v->mpName ? v->mpName : "");
        }
        return out;
    }
    // Why the frames do not take the kept static map's path, or null when they do:
    // the kept map on the device, the redraw drawing every caster into it and
    // copying it into the block, and the hit recording nothing.
    const char* CheckKeptStaticPath() {
        if (!mBackEnd.up) return "no null device";
        Frame(false);
        if (Frame(false) != 0) return "an unchanged frame redrew the map";
        const EnvLightShadowCacheEntry* s = mLight.GetLocalShadowState();
        if (!s || !s->mpStaticShadow || !s->mpStaticShadow->IsCreated() || !s->mLocalCache.mbHasStaticMap)
            return "the light keeps no static map";
        if (Frame(true) != int32_t(mCasters.size()) + 1) return "a redraw did not draw every caster once";
        const std::vector<std::string> names = ShadowViewNames();
        bool drawn = false, copied = false;
        for (const std::string& n : names) {
            drawn |= n.rfind("EnvLight Static Shadow View", 0) == 0;
            copied |= n.rfind("EnvLight Copy Shadow View", 0) == 0;
        }
        if (!drawn || !copied) return "a redraw did not draw the kept map and copy it into the block";
        if (Frame(false) != 0) return "the frame after a redraw redrew the map";
        return nullptr;
    }
    GFXDrawCall mDraw;
    uint32_t mFrame = 0;
};

// Counters: microseconds per frame of the cache hit and of the forced
// redraw, alternating within every iteration (a shared machine's load falls
// on both alike), and the ratio hit / redraw (goal: at most 0.5), with the
// ratio of the fastest frames.
void BM_ManagerSpot500_CacheHitVsForcedRedraw(benchmark::State& state) {
    ManagerSpotScene scene;
    if (const char* why = scene.CheckKeptStaticPath()) {
        state.SkipWithError(why);
        return;
    }
    benchclock::Timing hit, redraw;
    double fastestHit = 1e30, fastestRedraw = 1e30;
    int32_t drawn = 0;
    for (auto _ : state) {
        double before = hit.cpu;
        hit.Measure([&] { drawn += scene.Frame(false); });
        fastestHit = std::min(fastestHit, hit.cpu - before);
        before = redraw.cpu;
        redraw.Measure([&] { drawn += scene.Frame(true); });
        fastestRedraw = std::min(fastestRedraw, redraw.cpu - before);
    }
    benchmark::DoNotOptimize(drawn);
    const double n = double(state.iterations());
    state.counters["hit_us"] = 1e6 * hit.cpu / n;
    state.counters["redraw_us"] = 1e6 * redraw.cpu / n;
    state.counters["hit_vs_redraw"] = hit.cpu / redraw.cpu;
    state.counters["fastest_hit_vs_redraw"] = fastestHit / fastestRedraw;
}
BENCHMARK(BM_ManagerSpot500_CacheHitVsForcedRedraw)->Unit(benchmark::kMicrosecond);

// ---- the caster grid -----------------------------------------------------------------------

struct GridScene : EngineReady {
    LinearHeap mHeap{0x100000};
    Camera mCamera;
    ShadowTileGrid mFrustum;
    ShadowReceiverGrid mReceivers;
    std::vector<Matrix4> mCasters;

    GridScene() {
        mCamera.SetAllowReversedDepth(false);
        mCamera.SetHFOV(80.0f);
        mCamera.SetAspectRatio(16.0f / 9.0f);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(120.0f);
        mCamera.SetWorldMatrix(Matrix4());
        ShadowTileGrid::SetupFrustum(mFrustum, &mHeap, 8, 8, &mCamera);
        ShadowReceiverGrid::Init(mReceivers, mFrustum);
        for (float x = -40; x <= 40; x += 2)
            for (float z = 2; z <= 100; z += 2)
                ShadowReceiverGrid::AddReceiver(mReceivers, Vector3(x, -2, z), 1.2f);
        ShadowReceiverGrid::BuildCellCorners(mReceivers);
        for (int i = 0; i < 1000; ++i) {
            Matrix4 m;
            MatrixRotationTranslation(m, Quaternion::FromAxisAngle(Vector3(0.2f, 1, 0.1f), float(i) * 0.61f),
                                      Vector3(float(i % 40) * 2 - 40, float(i % 5) * 0.4f, 3 + float(i % 31) * 3));
            mCasters.push_back(m);
        }
    }
};

// The clipper with its work lists in std::vector, grown per plane.
bool VectorClip(const Vector4* planes, int32_t planeCount, const Vector3 corners[8], Vector3& lo, Vector3& hi) {
    std::vector<Vector3> vertices(corners, corners + 8);
    std::vector<std::pair<int, int>> edges;
    for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(a & bit)) edges.push_back({a, a | bit});
    for (int32_t p = 0; p < planeCount; ++p) {
        const Vector4& plane = planes[p];
        std::vector<float> distance;
        std::vector<int> remap;
        std::vector<Vector3> out;
        for (const Vector3& v : vertices) {
            distance.push_back(Dot(plane.xyz(), v) + plane.w);
            remap.push_back(distance.back() >= 0.0f ? int(out.size()) : -1);
            if (distance.back() >= 0.0f) out.push_back(v);
        }
        if (out.empty()) return false;
        std::vector<std::pair<int, int>> outEdges;
        std::vector<int> cap;
        for (const auto& [a, b] : edges) {
            const bool ka = remap[size_t(a)] >= 0, kb = remap[size_t(b)] >= 0;
            if (ka && kb) {
                outEdges.push_back({remap[size_t(a)], remap[size_t(b)]});
            } else if (ka || kb) {
                const float t = distance[size_t(a)] / (distance[size_t(a)] - distance[size_t(b)]);
                out.push_back(vertices[size_t(a)] + (vertices[size_t(b)] - vertices[size_t(a)]) * t);
                outEdges.push_back({ka ? remap[size_t(a)] : remap[size_t(b)], int(out.size()) - 1});
                cap.push_back(int(out.size()) - 1);
            }
        }
        if (cap.size() >= 2) {
            Vector3 centre;
            for (int i : cap)
                centre += out[size_t(i)];
            centre = centre / float(cap.size());
            std::vector<std::pair<float, int>> angles;
            for (int i : cap) {
                const Vector3 d = out[size_t(i)] - centre;
                angles.push_back({std::atan2(d.y, d.x), i});
            }
            std::sort(angles.begin(), angles.end());
            for (size_t i = 0; i < angles.size(); ++i)
                outEdges.push_back({angles[i].second, angles[(i + 1) % angles.size()].second});
        }
        vertices = std::move(out);
        edges = std::move(outEdges);
    }
    for (const Vector3& v : vertices) {
        lo = Vector3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
        hi = Vector3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    }
    return true;
}

void BoxCorners(const Matrix4& m, Vector3 corners[8], Vector3& centre) {
    for (int i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : -0.5f, (i & 4) ? 0.5f : -0.5f) * m;
    centre = Vector3(0, 0.25f, 0) * m;
}

void BM_CasterGridAddCasterBox1000(benchmark::State& state) {
    GridScene scene;
    const Vector3 light = Vector3(0.3f, -1, 0.4f).Normalized();
    for (auto _ : state) {
        scene.mHeap.PushContext();
        ShadowCasterGrid grid;
        ShadowCasterGrid::Init(grid, scene.mReceivers, light);
        for (const Matrix4& m : scene.mCasters)
            ShadowCasterGrid::AddCasterBox(grid, m, Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 1, 0.5f));
        benchmark::DoNotOptimize(grid.mpCells);
        scene.mHeap.PopContext();
    }
}
BENCHMARK(BM_CasterGridAddCasterBox1000);

void BM_CasterGridVectorScratchBaseline(benchmark::State& state) {
    GridScene scene;
    const Vector3 light = Vector3(0.3f, -1, 0.4f).Normalized();
    for (auto _ : state) {
        scene.mHeap.PushContext();
        ShadowCasterGrid grid;
        ShadowCasterGrid::Init(grid, scene.mReceivers, light);
        for (const Matrix4& m : scene.mCasters) {
            Vector3 corners[8], centre;
            BoxCorners(m, corners, centre);
            Vector4 planes[ShadowCasterGrid::kMaxVolumePlanes];
            ShadowCellRange range;
            const int32_t count = ShadowCasterGrid::BuildShadowVolume(grid, centre, corners, planes, range);
            if (!count) continue;
            os::ScopedLock lock(grid.mLock);  // held as AddCasterSphere holds it
            for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
                for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
                    const ShadowReceiverCell& receiver = scene.mReceivers.Cell(column, row);
                    if (!receiver.IsUsed()) continue;
                    Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
                    if (VectorClip(planes, count, receiver.mCorners, lo, hi))
                        ShadowCasterGrid::WidenCell(grid, column, row, lo, hi);
                }
        }
        benchmark::DoNotOptimize(grid.mpCells);
        scene.mHeap.PopContext();
    }
}
BENCHMARK(BM_CasterGridVectorScratchBaseline);

}  // namespace localshadowsbench
