// Test support for the render back end.
#include "rendertest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <stb/stb_image.h>
#include <unistd.h>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "platform/gpu/device.h"
#include "rendershotpng.h"
#include "support/glsession.h"

namespace rendertest {

namespace {

// The set that the preferences source hands out. The source is a lambda that captures nothing, so
// it reads this pointer at each call. There is one slot: a second DisplayPrefs replaces the first,
// and whichever is destroyed first clears it for both.
PropertySet* gPrefs = nullptr;

}  // namespace

// The handler gets this object's address as its user pointer, so the capture has to stay where it
// is while it is registered. The destructor sets no handler at all instead of putting an earlier
// one back, so captures do not nest.
RenderLogCapture::RenderLogCapture() { SetRenderLogHandler(&RenderLogCapture::OnLine, this); }
RenderLogCapture::~RenderLogCapture() { SetRenderLogHandler(nullptr, nullptr); }

// Static entry point for the log, which finds its capture through the user pointer. The text is
// copied into a string, so the line needs to live only for the call. The lock lets lines arrive
// from another thread while a test reads.
void RenderLogCapture::OnLine(const char* line, void* user) {
    auto* self = static_cast<RenderLogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mLock);
    self->mLines.emplace_back(line);
}

// Returns a copy taken under the lock, so the caller can walk it while further lines are being
// logged.
std::vector<std::string> RenderLogCapture::Lines() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLines;
}

// Counts matching lines, not matches: a line that holds the text twice adds one. An empty text
// matches every line.
int RenderLogCapture::Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mLock);
    int n = 0;
    for (const std::string& l : mLines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

void RenderLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mLines.clear();
}

// The settings must be in place before Initialize, which reaches them through
// DeviceDouble::Create. With mbOwnOptions set and mOptions left at its defaults, the device
// reports default options instead of those of the null device. The capability is asked for only
// once the context is up, so mbReady means both that it started and that it lacks constant buffer
// ranges.
NullDeviceOnFrameHeap::NullDeviceOnFrameHeap() {
    DeviceDouble::sNext = DeviceDouble::Settings{};
    DeviceDouble::sNext.mbOwnOptions = true;
    GFXPlatformContext_DX11::SetDeviceCreator(&DeviceDouble::Create);
    mbReady = GFXPlatformContext_DX11::Initialize(nullptr) &&
              GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges);
}

// Takes the context down while its creator is still set, then resets the creator and the settings
// so that the next test starts from defaults.
NullDeviceOnFrameHeap::~NullDeviceOnFrameHeap() {
    GFXPlatformContext_DX11::DestroyContext();
    GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
    DeviceDouble::sNext = DeviceDouble::Settings{};
}

// Writes just the size key that goes with the mode: (true, 1280, 720) gives "Windowed" = true and
// "Window Size" = (1280, 720), with no "Fullscreen Size". The set is filled before the source is
// installed, so a reader does not meet a half-made one.
DisplayPrefs::DisplayPrefs(bool windowed, float width, float height) {
    Meta::RegisterEngineTypes();
    mpSet = std::make_unique<PropertySet>();
    mpSet->SetKeyValue(Symbol("Windowed"), windowed);
    mpSet->SetKeyValue(Symbol(windowed ? "Window Size" : "Fullscreen Size"), Vector2(width, height));
    gPrefs = mpSet.get();
    EnginePreferences::SetSource([] { return gPrefs; });
}

// Detaches the source first and clears the pointer next. The set itself goes last, as a member
// destroyed after this body, so the source does not hand out a dead set.
DisplayPrefs::~DisplayPrefs() {
    EnginePreferences::SetSource(nullptr);
    gPrefs = nullptr;
}

// Settings for the next device that Create makes. Fill them in before the context is initialized,
// and reset them afterwards, since they otherwise carry over to later devices.
DeviceDouble::Settings DeviceDouble::sNext;
// The device made last, or null once that one is destroyed. It does not own the device.
DeviceDouble* DeviceDouble::sLast = nullptr;

// Wraps a null device, which also supplies the feature level and the context. If the inner device
// cannot be made, its result is returned and neither *device nor sLast is touched. On success the
// wrapper takes over the inner reference, which its destructor releases.
gpu::Result DeviceDouble::Create(const gpu::DeviceParams& params, gpu::Device** device,
                                 gpu::FeatureLevel* level, gpu::Context** context) {
    gpu::Device* inner = nullptr;
    const gpu::Result r = gpu::CreateNullDevice(params, &inner, level, context);
    if (gpu::Failed(r)) return r;
    sLast = new DeviceDouble(inner, sNext);
    *device = sLast;
    return r;
}

DeviceDouble::~DeviceDouble() {
    // An older device may be destroyed after a newer one was made, and must not clear the pointer
    // to the newer one.
    if (sLast == this) sLast = nullptr;
    mpInner->Release();
}

void DeviceDouble::GetAdapterDesc(gpu::AdapterDesc* desc) const {
    if (mSettings.mbOwnAdapter)
        *desc = mSettings.mAdapter;
    else
        mpInner->GetAdapterDesc(desc);
}

gpu::DeviceOptions DeviceDouble::GetOptions() const {
    return mSettings.mbOwnOptions ? mSettings.mOptions : mpInner->GetOptions();
}

gpu::Result DeviceDouble::CreateBlendState(const gpu::BlendDesc& d, gpu::BlendState** s) {
    // Counted before the failure check, so refused calls are included in the number.
    ++mBlendStateCalls;
    if (mSettings.mbFailBlendStates) return gpu::Result::OutOfMemory;
    return mpInner->CreateBlendState(d, s);
}

gpu::Result DeviceDouble::CreateQuery(const gpu::QueryDesc& d, gpu::Query** q) {
    if (mSettings.mbFailQueries) return gpu::Result::Unsupported;
    return mpInner->CreateQuery(d, q);
}

// A set mbFailFence wins over mbManualFence. A manual fence starts with the initial value as
// completed, and mpFence keeps a pointer to it beside the one given to the caller; a second manual
// fence replaces that pointer.
gpu::Result DeviceDouble::CreateFence(uint64_t initial, gpu::Fence** f) {
    if (mSettings.mbFailFence) return gpu::Result::Unsupported;
    if (!mSettings.mbManualFence) return mpInner->CreateFence(initial, f);
    mpFence = new ManualFence(this);
    mpFence->mCompleted = initial;
    *f = mpFence;
    return gpu::Result::Ok;
}

void BackendTest::SetUp() {
    // The display size is put in place before the context starts, so that whatever start-up reads
    // from the preferences is the size of this fixture.
    mpPrefs = std::make_unique<DisplayPrefs>(true, float(mWidth), float(mHeight));
    GFXPlatformContext_DX11::SetDeviceCreator(mDevice == Device::Null     ? &gpu::CreateNullDevice
                                              : mDevice == Device::Double ? &DeviceDouble::Create
                                                                          : nullptr);
    // A failed assertion leaves SetUp here, but googletest still calls TearDown, which therefore
    // has to cope with there being no device.
    ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(nullptr));
    ASSERT_NE(Context(), nullptr);
    if (mDevice == Device::Gl) glsession::PinLoadedModules();
}

// Releases what the Make functions collected, dependents first: vertex states and programs go
// before the shaders and buffers they were made from, and all of them before the context.
void BackendTest::TearDown() {
    for (GFXPlatformVertexState_DX11* s : mVertexStates)
        GFXPlatformContext_DX11::DestroyVertexState(s);
    for (GFXPlatformProgram_DX11* p : mPrograms)
        GFXPlatformContext_DX11::DestroyProgram(p);
    for (GFXPlatformShader_DX11* s : mShaders)
        GFXPlatformContext_DX11::DestroyShader(s);
    for (GFXPlatformBuffer_DX11* b : mBuffers)
        GFXPlatformBuffer_DX11::Destroy(b);
    mVertexStates.clear();
    mPrograms.clear();
    mShaders.clear();
    mBuffers.clear();
    // Read while the device still exists and after the objects are gone, so errors raised by
    // destroying them count too. The device is null when SetUp failed.
    if (mDevice == Device::Gl && GpuDevice()) {
        EXPECT_EQ(GpuDevice()->GetBackEndErrorCount(), 0u) << "the GL device reported errors";
    }
    GFXPlatformContext_DX11::DestroyContext();
    GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
    DeviceDouble::sNext = DeviceDouble::Settings{};
    mpPrefs.reset();
}

// The checks here are expectations, so a test runs on after a failure and may get null, or a
// shader whose mpShader is null. A shader that was made is listed for TearDown even if the device
// refused its source.
GFXPlatformShader_DX11* BackendTest::MakeShader(int32_t stage, const std::vector<StreamEntry>& entries,
                                                const std::string& glsl, uint64_t mask,
                                                const std::string& directives) {
    GFXPlatformShader_DX11* s = renderstreams::CreateShader(stage, entries, glsl, mask, directives);
    EXPECT_NE(s, nullptr);
    if (s) {
        EXPECT_NE(s->mpShader, nullptr) << "the device refused the GLSL";
        mShaders.push_back(s);
    }
    return s;
}

GFXPlatformProgram_DX11* BackendTest::MakeProgram(GFXPlatformShader_DX11* vs, GFXPlatformShader_DX11* ps) {
    GFXPlatformProgramParams p;
    p.mpVertexShader = vs;
    p.mpPixelShader = ps;
    GFXPlatformProgram_DX11* program = GFXPlatformContext_DX11::CreateProgram(p);
    mPrograms.push_back(program);
    return program;
}

// Links the first pass of the first matching program in a shader package. A short package, a bad
// header, a failed shader or the lack of a match gives null without a test failure; tables that do
// not parse also add a failure with the reason. The mask, if asked for, is the union of both
// stages' masks and is written only when both shaders were made.
GFXPlatformProgram_DX11* BackendTest::LinkPackageProgram(const std::vector<uint8_t>& package, uint32_t type,
                                                         uint64_t userValue, uint32_t quality,
                                                         const K7EffectStaticFeatures& features,
                                                         K7EffectParameterMask* mask,
                                                         const K7EffectDynamicFeatures* dynamic) {
    // ReadShaderPackageHeader gets a bare pointer and cannot know the length, so the size is
    // checked first.
    if (package.size() < kShaderPackageHeaderBytes) return nullptr;
    uint32_t platform = 0, programs = 0, shaders = 0, tableEnd = 0;
    if (!ReadShaderPackageHeader(package.data(), &platform, &programs, &shaders, &tableEnd)) return nullptr;
    K7ShaderPackageTables tables;
    std::string why;
    if (!ParseShaderPackageTables(package.data(), package.data() + kShaderPackageHeaderBytes,
                                  tableEnd - kShaderPackageHeaderBytes, package.size(), &tables, &why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    for (const K7ShaderPackageProgram& r : tables.mPrograms) {
        // Type, user value, quality and static features must all agree. Dynamic features are
        // compared only if given; with null, the first record that fits the rest wins. Records
        // without passes are skipped because mPasses[0] is read below.
        if (r.mType != type || r.mUserValue != userValue || r.mQuality != quality ||
            !(ExtractStaticFeatures(r.mFeatures) == features) || r.mPasses.empty() ||
            (dynamic && ExtractDynamicFeatures(r.mFeatures) != *dynamic))
            continue;
        GFXPlatformShader_DX11* stages[2] = {};
        K7EffectParameterMask read;
        for (int32_t k = 0; k < 2; ++k) {
            // The pass holds indices into the package's shared shader table, with entry 0 used as
            // the vertex and entry 1 as the pixel shader. Byte code offsets count from the start
            // of the package, not from the end of the tables.
            const K7ShaderPackageShader& sh = tables.mShaders[r.mPasses[0].mShaders[k]];
            GFXPlatformShaderParams params;
            params.mStage = int32_t(sh.mStage);
            params.mpData = package.data() + sh.mByteCodeOffset;
            params.mSize = sh.mByteCodeSize;
            stages[k] = GFXPlatformContext_DX11::CreateShader(params);
            if (!stages[k]) return nullptr;
            // Listed at once, so if the second stage fails and the function returns early,
            // TearDown still destroys the first.
            mShaders.push_back(stages[k]);
            read.Or(sh.mMask);
        }
        if (mask) *mask = read;
        return MakeProgram(stages[0], stages[1]);
    }
    return nullptr;
}

// The fixture owns the buffer and destroys it in TearDown, so the caller must not. On failure the
// test is marked failed, null is returned and nothing is listed.
GFXPlatformBuffer_DX11* BackendTest::MakeBuffer(uint32_t usage, int32_t access, int32_t format,
                                                uint32_t stride, const void* data, uint32_t bytes) {
    GFXPlatformBufferParams p;
    p.mUsage = usage;
    p.mAccessMode = access;
    p.mFormat = format;
    p.mStride = stride;
    p.mpInitialData = data;
    p.mByteSize = bytes;
    GFXPlatformBuffer_DX11* b = GFXPlatformBuffer_DX11::Create(p);
    EXPECT_NE(b, nullptr);
    if (b) mBuffers.push_back(b);
    return b;
}

GFXPlatformVertexState_DX11* BackendTest::MakePositionState(GFXPlatformShader_DX11* vs,
                                                            GFXPlatformBuffer_DX11* buffer,
                                                            GFXPlatformBuffer_DX11* indices) {
    GFXPlatformVertexState_DX11* s =
        GFXPlatformContext_DX11::CreateVertexState(renderstreams::PositionStateParams(vs, buffer, indices));
    EXPECT_NE(s, nullptr);
    if (s) mVertexStates.push_back(s);
    return s;
}

// Made on first use and then shared by the fixture's programs. MakeShader lists it, so TearDown
// frees it with the other shaders. If making it failed, the next call tries again.
GFXPlatformShader_DX11* BackendTest::PositionShader() {
    if (!mpPositionShader)
        mpPositionShader = MakeShader(0, {}, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)",
                                      1);
    return mpPositionShader;
}

// Makes a new pixel shader and program at each call; only the vertex shader is shared.
GFXPlatformProgram_DX11* BackendTest::SolidColorProgram() {
    GFXPlatformShader_DX11* ps = MakeShader(1, {{0, 4, 0}}, kSolidColorPixel);
    return MakeProgram(PositionShader(), ps);
}

// Copies one subresource to a staging texture and returns its texels row by row without padding.
// Four bytes are copied per texel, so the texture must have a format of that size. A null texture
// gives an empty result quietly; a failed creation or mapping gives one with a test failure.
std::vector<Rgba8> BackendTest::ReadRgba8(gpu::Texture* texture, uint32_t subresource) {
    std::vector<Rgba8> out;
    if (!texture) return out;
    gpu::Texture2DDesc d;
    const gpu::TextureDesc& src = texture->GetDesc();
    // Subresources are numbered mip by mip within each array slice, so the remainder is the mip
    // level. For 256x64 with 9 levels, subresource 10 is mip 1 of the second slice, 128x32. At mip
    // 8 the height shifts to 0, which the clamp raises to 1.
    const uint32_t mip = subresource % src.mipLevels;
    d.width = std::max(src.width >> mip, 1u);
    d.height = std::max(src.height >> mip, 1u);
    d.format = src.format;
    d.usage = gpu::Usage::Staging;
    d.cpuAccessFlags = gpu::CpuAccess::Read;
    gpu::Texture* staging = nullptr;
    if (gpu::Failed(GpuDevice()->CreateTexture2D(d, nullptr, &staging))) {
        ADD_FAILURE() << "no staging texture";
        return out;
    }
    GpuContext()->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
    gpu::MappedSubresource m;
    if (gpu::Succeeded(GpuContext()->Map(staging, 0, gpu::MapType::Read, 0, &m))) {
        out.resize(size_t(d.width) * d.height);
        // Rows are copied one at a time because the mapped pitch may be larger than the row: 100
        // texels take 400 bytes, but the next row may start at 512.
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[size_t(y) * d.width],
                        static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch, size_t(d.width) * 4);
        GpuContext()->Unmap(staging, 0);
    } else {
        ADD_FAILURE() << "the staging texture could not be mapped";
    }
    staging->Release();
    return out;
}

// Mounts the folder that holds the package: "/data/fx/a.pkg" mounts "/data/fx/". The root location
// must exist by then. Returns null, with nothing added to the root, if the folder cannot be
// opened.
Ptr<ResourceConcreteLocation> MountShaderFolder(const std::string& packagePath) {
    const std::string folder = std::filesystem::path(packagePath).parent_path().string() + "/";
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<EngineShaders>/"), String(folder.c_str()), false);
    if (location) ResourceGetRootLocation()->AddChild(Symbol("EngineShaders"), 0, location.get());
    return location;
}

// Each step runs only if the one before it worked, so a missing folder or file ends in a null
// archive. The folder goes back through its own parameter, and may be set even when the archive is
// null. Only the archive is added to the root.
Ptr<ResourceConcreteLocation> MountDemoArchive(const char* dataFolder,
                                               Ptr<ResourceConcreteLocation>* folder) {
    *folder = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Demo>/"), dataFolder, false);
    Ptr<DataStream> file =
        *folder ? (*folder)->OpenStream(Symbol("demo.qvarch2"), kResourceStreamRead, 0) : Ptr<DataStream>();
    Ptr<ResourceConcreteLocation> archive =
        file ? ResourceLocation_QVArchive::Create(Symbol("<DemoArchive>/"), file, 0, ResourceAddress())
             : Ptr<ResourceConcreteLocation>();
    if (archive) ResourceGetRootLocation()->AddChild(Symbol("demo"), 0, archive.get());
    return archive;
}

SavedAgentModuleRoutines::SavedAgentModuleRoutines() : mMesh(AgentModules::GetMeshServices()) {
    for (int32_t i = 0; i < AgentModules::GetRoutineCount(); ++i)
        mRoutines.push_back(AgentModules::GetSetupRoutine(i));
}

// Pairs each saved routine with the name now at its index, so the order of the routines must be
// the same as when they were saved.
void SavedAgentModuleRoutines::Restore() const {
    for (int32_t i = 0; i < int32_t(mRoutines.size()); ++i)
        AgentModules::SetSetupRoutine(AgentModules::GetRoutineName(i), mRoutines[size_t(i)]);
    AgentModules::SetMeshServices(mMesh);
}

// The quality, antialiasing and feature settings are applied after the engine has started. If it
// does not start, null is returned before any of them is changed.
EngineRenderer* StartSceneRenderer() {
    RenderEngine::Install();
    if (!RenderEngine::StartStandalone(nullptr)) return nullptr;
    glsession::PinLoadedModules();
    RenderEngine::UseScenePipeline();
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(0);
    RenderConfig::SetQualityLevel(1);
    RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), false);
    return GetEngineServices().mpRenderer;
}

// Brings up the handle table and the root location before anything is mounted or rendered. Null
// has three causes: the handle table failed and *shaders is untouched, the folder failed and
// *shaders is null, or the renderer failed and *shaders is set.
EngineRenderer* OpenSceneRenderer(const std::string& packagePath, Ptr<ResourceConcreteLocation>* shaders) {
    Memory::InitializeAllocators();
    if (!HandleObjectTable::Initialize()) return nullptr;
    HandleObjectInfo::CreateEmptyInfo();
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    ResourceGetRootLocation()->Activate();
    *shaders = MountShaderFolder(packagePath);
    return *shaders ? StartSceneRenderer() : nullptr;
}

// Undone by RemoveSceneWithCamera. The clip range is 0.5 to 50, so what a test expects to see must
// lie between those distances from the camera.
void AddSceneWithCamera(Scene* scene, Camera* camera, const char* layer) {
    Scene::GetSceneList().AddTail(scene);
    camera->SetNearClip(0.5f);
    camera->SetFarClip(50.0f);
    SceneCameras::PushCameraLayer(scene, String(layer), nullptr)->SetCamera(camera);
}

// A null scene is allowed, for a test that stopped before it made one; the camera system is still
// shut down.
void RemoveSceneWithCamera(Scene* scene) {
    if (scene) {
        Scene::GetSceneList().Remove(scene);
        SceneCameras::DeleteCameraLayers(scene);
    }
    SceneCameras::Shutdown();
}

// Accepts a null renderer, in which case only the recorders, the tunable and the resource system
// are dealt with.
void CloseSceneRenderer(EngineRenderer* renderer, Ptr<ResourceConcreteLocation>* shaders) {
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    RenderEngine::SetSkippedFrameRecorder(nullptr);
    Tunables::gAntialiasType.RestoreDefault();
    if (renderer) {
        // The device is held while the render utility and the static textures let go of their
        // resources, and handed back before the engine stops.
        renderer->AcquireDevice();
        RenderUtility::Shutdown();
        gRenderStamp.fetch_add(1, std::memory_order_relaxed);
        // The address list ends at its first null entry. A texture that is not in the cache has no
        // object info and is passed over.
        for (int32_t i = 0; RenderUtility::GetStaticTextureAddress(i); ++i) {
            HandleBase h;
            ObjCacheMgr::FindCachedObject(h, ResourceAddress(String(RenderUtility::GetStaticTextureAddress(i))));
            if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
        }
        RenderThread::ReleaseDevice();
        RenderEngine::StopStandalone();
    }
    *shaders = nullptr;
    // The locations go before the handle table, the reverse of the order in OpenSceneRenderer, and
    // *shaders is dropped before either.
    ResourcePatchSet::DestroyAll();
    ResourceShutdownLocations();
    HandleObjectTable::Shutdown();
    HandleObjectInfo::ReleaseEmptyInfo();
}

// The effect features are set up once and kept, while the cache is remade at each call, so
// programs from an earlier test do not carry over.
void FreshEffectCache() {
    Memory::InitializeAllocators();
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    K7EffectCache::Destroy();
    K7EffectCache::Create();
}

// Changes a copy, so the shared default block stays as it is for other users.
K7RenderStateBlock PlainState() {
    K7RenderStateBlock s = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(s, eRenderState_CullMode, 0);
    return s;
}

GFXPlatformDraw TriangleDraw(GFXPlatformVertexState_DX11* state, uint32_t count,
                             const K7RenderStateBlock& render) {
    GFXPlatformDraw d;
    d.mpVertexState = state;
    d.mRenderState = render;
    d.mPrimitiveType = eGFXPlatformPrimitive_Triangles;
    d.mCount = count;
    // The rectangle reaches to 65535 both ways, so it does not cut into targets of ordinary size.
    d.mScissor = GFXScissorRect{0, 0, 0xFFFF, 0xFFFF};
    return d;
}

// Starts only what is not running yet and notes which parts it started. If both are already up, it
// returns true with both flags false, and Stop then leaves them running.
bool StreamingQueues::Start() {
    mbOwnAsyncHeap = !AsyncHeap::Exists();
    if (mbOwnAsyncHeap && !AsyncHeap::Create()) return false;
    mbOwnCallbacks = !JobCallbackQueues::IsInitialized();
    return !mbOwnCallbacks || JobCallbackQueues::Initialize();
}

// Stops in the reverse order of Start, and only what Start brought up. Clearing the flags makes a
// second call do nothing.
void StreamingQueues::Stop() {
    if (mbOwnCallbacks) JobCallbackQueues::Shutdown();
    if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
    mbOwnCallbacks = mbOwnAsyncHeap = false;
}

uint32_t PendingProgramCount() {
    K7EffectCacheStatus status;
    K7EffectCache::GetStatus(&status);
    return status.mPendingCount;
}

// Draws frames until the result is shown and no programs are pending; being shown is not enough by
// itself. It also ends when frame returns false, in which case that frame is counted but the other
// two values are those of the frame before.
ShownWait FramesUntilShown(const std::function<bool()>& frame, const std::function<bool()>& shown) {
    using Clock = std::chrono::steady_clock;
    ShownWait wait;
    const Clock::time_point start = Clock::now();
    Clock::time_point idleSince = start;
    for (;;) {
        ++wait.mFrames;
        if (!frame()) break;
        wait.mPendingPrograms = PendingProgramCount();
        wait.mShown = shown();
        if (wait.mShown && wait.mPendingPrograms == 0) break;
        const Clock::time_point now = Clock::now();
        // The idle limit runs only while nothing is pending. If the last programs finish 8 seconds
        // in, it counts from about then, while the overall limit still counts from the start.
        if (wait.mPendingPrograms != 0) idleSince = now;
        if (now - start >= std::chrono::seconds(ShownWait::kProgramWaitSeconds) ||
            now - idleSince >= std::chrono::seconds(ShownWait::kIdleWaitSeconds))
            break;
        // Gives the threads that make programs time to run, and keeps the loop from drawing more
        // than about 100 frames a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return wait;
}

std::string ShownWait::Describe() const {
    return std::string(mShown ? "shown" : "not shown") + " after " + std::to_string(mFrames) + " frames, " +
           std::to_string(mPendingPrograms) + " programs still being made";
}

std::string Describe(const Rgba8& p) {
    // The longest text for 8-bit channels, "(255, 255, 255, 255)", takes 20 characters and the
    // terminator.
    char text[48];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", p.r, p.g, p.b, p.a);
    return text;
}

// Asks for four channels whatever the file holds, so the result is RGBA with width * height * 4
// bytes. It is empty if the file cannot be read; use width and height only when it is not.
std::vector<uint8_t> ReadPng(const std::string& path, int* width, int* height) {
    int channels = 0;
    stbi_uc* image = stbi_load(path.c_str(), width, height, &channels, 4);
    if (!image) return {};
    std::vector<uint8_t> pixels(image, image + size_t(*width) * size_t(*height) * 4);
    stbi_image_free(image);
    return pixels;
}

std::vector<uint8_t> ThroughRenderShotPng(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    // The process id keeps test programs running side by side from sharing a file. Calls within
    // one process do share the name, so they must not overlap.
    const std::string png = (std::filesystem::temp_directory_path() /
                             ("render-shot-writer-" + std::to_string(::getpid()) + ".png"))
                                .string();
    std::vector<uint8_t> decoded;
    if (rendershot::WritePng(png, rgba, width, height)) {
        int w = 0, h = 0;
        decoded = ReadPng(png, &w, &h);
        // A wrong size is reported like a failed write or read, by an empty result.
        if (w != width || h != height) decoded.clear();
    }
    std::remove(png.c_str());
    return decoded;
}

// Works on its own copy and sets each fourth byte, at 3, 7, 11 and so on: {1, 2, 3, 0} becomes {1,
// 2, 3, 255}. This lets images be compared by colour alone.
std::vector<uint8_t> Opaque(std::vector<uint8_t> rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

}  // namespace rendertest
