// Engine initialization and shutdown: the ordered steps of both, the
// graphics start-up and teardown, and what a restart keeps (the game window,
// the thread pools, the allocators and threading).
#include <thread>

#include "gameengine/app/shell/application.h"
#include "gameengine/app/base/applog.h"
#include "gameengine/app/prefs/asyncsaveprefs.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/platform/platformprocess.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/app/shell/input/rollover.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectservices.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/diag/messagelog.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/jobs/synceventpool.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/tree/containerdiskcache.h"
#include "gameengine/resource/base/containerstorage.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/locations/resourcelocationcachedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/cachepageallocator.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "platform/media/media.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kPreferencesAddress = "qvcache:prefs.prop";
// Preference keys by their stored symbols.
constexpr Symbol kShutdownCountKey(0xde7cd8777a93cc7cull);
constexpr Symbol kLastSessionTimeKey(0xe315818985abc18eull);
constexpr Symbol kTotalPlayTimeKey(0x9f0163e810c0d1d6ull);
constexpr Symbol kShutdownFloatKeyA(0x83caf72df8f2eb1full);
constexpr Symbol kShutdownFloatKeyB(0x8527b917537f65c9ull);

struct InitState {
    bool mbInitialized = false;
    int32_t mCycles = 0;
    Handle<PropertySet> mPreferences;
    LinearHeap* mpLinearHeap = nullptr;
    GameWindow_WTL* mpGameWindow = nullptr;
    // Found by the project properties; held to the end of initialization
    // (logical locations live until the locations are shut down).
    ResourceLogicalLocation* mpProject = nullptr;
    // What made this cycle's start-up fail; empty when nothing did.
    String mStartUpFailure;
};

InitState gInit;

bool Restarting() { return GameEngine::IsRestartRequested(); }

String StorageName() { return GameEngine::GetStorageName(); }

// ---- initialization ---------------------------------------------------------

void StoreCommandLine() {}  // done by Initialize before the steps, which may read it

void BootTime() {
    if (GameEngine::GetBootTime() == 0) GameEngine::InitBootTime();
}

void Allocators() {
    Memory::InitializeAllocators();
    SyncEventPool::Create();
}

void MainThread() { Thread::InitMainThread(); }

void ResourceLookup() { InitializeAddressInterning(); }

void EngineTypes() {
    // The areas' type catalogues first: registration walks its lists over them.
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    AppLog("descriptions registered: %d", MetaClassDescription::CountRegistered());
    MessageLog::Create();
}

void TickClock() { GameEngine::StartTickClock(); }

void CompressionHolder() { Codec::Initialize(); }

void HandleTable() { HandleObjectTable::Initialize(); }

// The object cache reaches the script runtime through the engine's
// environment: its memory checks run a full Lua collection first, and a
// deleted resource's script object stops mirroring it. Its clock runs on the
// frame clock (the frame time times the time scale), and the frame it raises
// its thresholds in is the frame-timing count. Its low-memory warnings are
// the frame clock's event counter: this frame's count, and as the memory
// pressure that count plus the last eight frames'.
class EngineObjCacheEnvironment final : public ObjCacheEnvironment {
public:
    int32_t GetLowMemoryWarnings() override { return GameEngine::GetFrameEventCount(); }
    int32_t GetMemoryPressure() override { return GameEngine::GetFrameEventSum(); }
    // The frame's measured time (the fixed step when one is set) times the
    // time scale: the delta time is scaled already, so it would scale twice.
    float GetScaledFrameSeconds() override { return GameEngine::GetMeasuredFrameTime() * GameEngine::GetTimeScale(); }
    int32_t GetFrameCount() override { return GameEngine::GetFrameCount(); }
    void CollectScriptGarbage() override { ScriptManager::ControlGarbageCollection(1); }
    void DetachScriptObject(HandleObjectInfo* info) override {
        if (Ptr<ScriptObject> so = ScriptManager::FindScriptObject(info)) so->UpdatePropsMirror(nullptr, nullptr);
    }
};

void ObjectCache() {
    static EngineObjCacheEnvironment sEnvironment;
    ObjCacheMgr::Initialize(&sEnvironment);
}

void Platform() { QVPlatform::Create(); }

void Threads() {
    ThreadPool::CreateDefaultPools();
    JobScheduler::Initialize();
    JobCallbackQueues::Initialize();
    AsyncHeap::Create();
}

void ActionQueues() { MTQueuedActionQueue::InitializeQueues(); }

void StreamCaches() {
    CachePageAllocator::Initialize();
    DataStreamContainerCache::Initialize();
    ContainerDiskCache::Initialize();
    ResourceFramer::Initialize();
    ContainerStorage::InstallMetaStreamHooks();
    ResourceConcreteLocation_CacheDirectory::SetQuitQuery(&Application_PC::IsQuit);
}

void BlockCipher() { ContainerStorage::InitializeLegacyCipher(); }

// Saving the preferences' record writes the preferences file.
bool IsPreferencesRecord(const HandleObjectInfo* info) {
    return info && info == gInit.mPreferences.GetObjectInfo();
}

bool SavePreferencesRecord() { return GameEngine::SavePreferences(); }

constexpr HandlePreferencesServices kPreferencesServices{&IsPreferencesRecord, &SavePreferencesRecord};

void Preferences() {
    HandleObjectServices::InstallPreferencesServices(&kPreferencesServices);
    auto* prefs = new PropertySet();
    Handle<PropertySet> handle;
    ObjCacheMgr::AddCachedObject(handle, ResourceAddress(kPreferencesAddress), prefs,
                                 GetMetaClassDescription<PropertySet>());
    if (HandleObjectInfo* info = handle.GetObjectInfo()) info->SetFlags(HandleObjectInfo::ePersistent);
    gInit.mPreferences = handle;
}

void LinearHeapStep() {
    if (!gInit.mpLinearHeap) gInit.mpLinearHeap = new LinearHeap(LinearHeap::kDefaultPageSize);
}

// A restart hands the device back to the render thread and keeps the window;
// a window object without a native window is let go.
void ReuseWindow() {
    GameWindow_WTL* kept = gInit.mpGameWindow;
    if (!kept) return;
    if (kept->GetNativeHandle()) {
        if (EngineRenderer* renderer = GetEngineServices().mpRenderer)
            renderer->InitializeForWindow(kept->GetNativeHandle());
        return;
    }
    GameWindow_WTL::DestroyAndDelete(gInit.mpGameWindow);
}

void CreateGameWindow() {
    if (!window::IsInitialized()) window::Initialize();
    DisplayPrefs::InitFullscreenSize();
    gInit.mpGameWindow = new GameWindow_WTL();
    InstallPromptBackEnd();
}

void DeviceForWindow() {
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    if (!renderer) return;
    if (!renderer->InitializeForWindow(gInit.mpGameWindow->GetNativeHandle()))
        if (QVPlatform* platform = QVPlatform::Get()) platform->ShowFatalError(1);
}

void Graphics() { GameEngine::InitGraphics(); }

void LocationRegistry() { ResourceCreateRootLocation(); }

void LocalResourceSets() {
    // The engine's script functions are bound before the resource framer
    // makes its first script state: its description scripts, and the reset
    // that ends that state, find the engine's functions, not their stubs.
    GameEngine::RegisterScriptFunctions();
    if (QVPlatform* platform = QVPlatform::Get()) platform->UpdateLocalResourceSets();
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(true, false);
}

void AsyncLoads() {
    AsyncLoadManager::SetMessagePump(&GameEngine::PumpMessages);
    AsyncLoadManager::Create();
}

// The render utilities and the effect system are charged to the category "Utility".
void RenderUtilities() {
    MemoryCategoryScope category(Symbol("Utility"));
    EngineSteps::CallSlot(ePhase_Initialize, "40");
}

void PlatformProps() {
    if (QVPlatform* platform = QVPlatform::Get()) Platform_PC::LoadPlatformProps(*platform);
}

void TempLocation() {
    QVPlatform* platform = QVPlatform::Get();
    if (!platform) return;
    Ptr<ResourceConcreteLocation> temp = platform->CreateTempLocation(Symbol("<Temp>/"), StorageName());
    if (temp) ResourceMountTempSpace(temp);
}

void DiskCacheLocation() {
    QVPlatform* platform = QVPlatform::Get();
    Ptr<ResourceConcreteLocation> cache =
        platform ? platform->CreateDiskCacheLocation(Symbol("<DiskCache>/"), StorageName()) : nullptr;
    if (!cache) ContainerDiskCache::ReleaseLocation();
}

void UserLocation() { GameEngine::MountUserLocation(); }

void PreferencesFile() { GameEngine::LoadPreferences(); }

void ProjectProperties() { gInit.mpProject = GameEngine::LoadProjectProperties(); }

void PreferenceCallback() { GameEngine::AddPrefsCallback(); }

void ApplyPreferenceBound() { GlobalPrefsObjectBase::ApplyAll(); }

void SecondAssembly() {
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(false, false);
}

// The project's own patch set; a reset that kept the preferences (user bit 0)
// may name another through the property file the preferences point at.
constexpr char kDefaultProjectPatchSet[] = "Project";
constexpr Symbol kProjectPatchSetFileKey(0xdff4ea0911a41969ull);
constexpr Symbol kProjectPatchSetNameKey(0xe72673de0d528594ull);

void ProjectPatchSet() {
    String name(kDefaultProjectPatchSet);
    PropertySet* prefs = gInit.mPreferences.GetObject();
    if (GameEngine::GetResetUserBit(0) && prefs) {
        if (const String* file = prefs->GetKeyValue<String>(kProjectPatchSetFileKey)) {
            String fileName = *file;
            fileName.SetExtension("prop");
            Handle<PropertySet> props(ResourceAddress(fileName), GetMetaClassDescription<PropertySet>());
            if (PropertySet* loaded = props.GetObject())
                if (const String* named = loaded->GetKeyValue<String>(kProjectPatchSetNameKey)) name = *named;
        }
    }
    if (Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name))) set->Enable(true, true);
}

void EngineCommands() { GameEngine::RegisterEngineCommands(); }

// The remap table, the module files' writers of cursors and rollovers, and
// the script runtime's reset steps that input owns.
void InputRemapTable() {
    InputMapper::CreateRemapTable();
    DefaultModuleFiles::SetWriter("cursor", &Cursor::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("rollover", &Rollover::RegisterModuleProperties);
    ScriptHooks::ResetServices reset = ScriptHooks::GetResetServices();
    reset.mpReleaseInputMapperRefs = &InputMapper::ReleaseAllScriptRefs;
    reset.mpClearCursorScriptFunctions = &Cursor::ClearAllScriptFunctions;
    ScriptHooks::SetResetServices(reset);
    EngineSteps::CallSlot(ePhase_Initialize, "45");
}

void CursorStep() {
    Cursor::EnsureOneCursor();
    EngineSteps::CallSlot(ePhase_Initialize, "48");
}

void ScriptState() {
    GameEngine::RegisterScriptFunctions();
    ScriptManager::StateInitialize(false, true);
    // A project script that is there but does not load is damaged game
    // data: the game cannot be set up as it was made.
    if (!ScriptManager::RunProjectScript())
        GameEngine::ReportStartUpFailure("the project script \"_project.lua\" does not load");
}

void GameLogicProps() { GameEngine::InitGameLogicProps(); }

void PreferenceBindings() { GameEngine::BindPreferences(false); }

void ThreadContextCheck() { Thread::GetCurrentContext(); }

void ReleaseProject() { gInit.mpProject = nullptr; }

constexpr uint32_t kSlot = EngineStep::eSlot;
constexpr uint32_t kInner = EngineStep::eInner;

constexpr EngineStep kInitialize[] = {
    {"1", "command text", &StoreCommandLine, 0},
    {"2", "boot time", &BootTime, 0},
    {"3", "memory allocators", &Allocators, 0},
    {"4", "event-logger manager", nullptr, kSlot},
    {"5", "main thread", &MainThread, 0},
    {"6", "resource lookup", &ResourceLookup, 0},
    {"7", "event-log list", nullptr, kSlot},
    {"8", "engine types", &EngineTypes, 0},
    {"9", "frame clock", &TickClock, 0},
    {"10", "compression plug-ins", &CompressionHolder, 0},
    {"11", "handle table", &HandleTable, 0},
    {"12", "object cache", &ObjectCache, 0},
    {"13", "platform", &Platform, 0},
    {"14", "compression allocators", nullptr, kSlot},
    {"15", "thread pools, job scheduler, job callbacks, asynchronous heap", &Threads, 0},
    {"16", "main-thread action queues", &ActionQueues, 0},
    {"17", "intrinsic meta-operation callbacks", nullptr, kSlot},
    {"18", "data-stream caches and the resource framer", &StreamCaches, 0},
    {"19", "HTTP client", nullptr, kSlot},
    {"20", "block cipher", &BlockCipher, 0},
    {"21", "preferences", &Preferences, 0},
    {"22", "crowd-voting core", nullptr, kSlot},
    {"23", "graphics start-up", &Graphics, 0},
    {"23.1", "global linear heap", &LinearHeapStep, kInner},
    {"23.2", "render globals and GPU resources", nullptr, kSlot | kInner},
    {"23.3", "restart: the kept window's device back to the render thread", &ReuseWindow, kInner},
    {"23.4", "game window", &CreateGameWindow, kInner},
    {"23.5", "left-over render thread", nullptr, kSlot | kInner},
    {"23.6", "graphics device for the window", &DeviceForWindow, kInner},
    {"23.7", "render thread and material tables", nullptr, kSlot | kInner},
    {"24", "resource location registry", &LocationRegistry, 0},
    {"25", "local resource sets, first assembly", &LocalResourceSets, 0},
    {"26", "platform settings", &PlatformProps, 0},
    {"27", "user location", &UserLocation, 0},
    {"28", "temporary location", &TempLocation, 0},
    {"29", "disk-cache location", &DiskCacheLocation, 0},
    {"30", "preferences file", &PreferencesFile, 0},
    {"31", "project properties", &ProjectProperties, 0},
    {"32", "localization registry", nullptr, kSlot},
    {"33", "preference-change callback", &PreferenceCallback, 0},
    {"34", "preference-bound settings applied", &ApplyPreferenceBound, 0},
    {"35", "cloud sync and network documents", nullptr, kSlot},
    {"36", "asynchronous load manager", &AsyncLoads, 0},
    {"37", "event logs", nullptr, kSlot},
    {"38", "save-game manager", nullptr, kSlot},
    {"39", "boot-time event log", nullptr, kSlot},
    {"40", "render utilities and effects", &RenderUtilities, kSlot},
    {"41", "overlays and the loading screen", nullptr, kSlot},
    {"42", "second assembly", &SecondAssembly, 0},
    {"43", "project patch set", &ProjectPatchSet, 0},
    {"44", "sound system", nullptr, kSlot},
    {"45", "input remap table", &InputRemapTable, kSlot},
    {"46", "agent modules", nullptr, kSlot},
    {"47", "animation mixer weights", nullptr, kSlot},
    {"48", "cursor", &CursorStep, kSlot},
    {"49", "engine commands", &EngineCommands, 0},
    {"50", "game-logic properties", &GameLogicProps, 0},
    {"51", "preference bindings", &PreferenceBindings, 0},
    {"52", "script state and project script", &ScriptState, 0},
    {"53", "dialog manager", nullptr, kSlot},
    {"54", "main thread context", &ThreadContextCheck, 0},
    {"55", "social-browser stub", nullptr, kSlot},
    {"56", "render pass tables", nullptr, kSlot},
    {"57", "project location released", &ReleaseProject, 0},
};

// ---- shutdown ---------------------------------------------------------------

void DrainQueues() {
    MTQueuedActionQueue::ProcessConditionalQueue(MTQueuedActionQueue::kUnlimited);
    MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
    MTQueuedActionQueue::ClearQueues();
}

void PlatformShutdownNotice() {
    if (QVPlatform* platform = QVPlatform::Get()) {
        platform->SetVibration(0.0f, 0.0f);
        platform->OnShutdown();
    }
}

void SessionCounters() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (Restarting() || !prefs) return;
    const int32_t* count = prefs->GetKeyValue<int32_t>(kShutdownCountKey);
    prefs->SetKeyValue<int32_t>(kShutdownCountKey, (count ? *count : 0) + 1);
    const float total = GameEngine::GetTotalTime();
    prefs->SetKeyValue<float>(kLastSessionTimeKey, total);
    const float* played = prefs->GetKeyValue<float>(kTotalPlayTimeKey);
    prefs->SetKeyValue<float>(kTotalPlayTimeKey, (played ? *played : 0.0f) + total);
}

void UnbindPreferenceBound() { GlobalPrefsObjectBase::UnbindAll(Restarting()); }

void StyleGuidesAndPreferenceCallback() {
    EngineSteps::CallSlot(ePhase_Shutdown, "6");
    GameEngine::RemovePrefsCallback();
}

void ShutdownPreferenceValues() {
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) {
        prefs->SetKeyValue<float>(kShutdownFloatKeyA, 0.075f);
        prefs->SetKeyValue<float>(kShutdownFloatKeyB, 1.0f);
    }
}

void SavePreferencesStep() { GameEngine::SavePreferences(); }

void ShutdownCallback() { GameEngine::CallShutdownCallback(); }

void DestroyCommands() { GameEngine::DestroyEngineCommands(); }

void FlushCallbacks() { PropertySet::FlushPendingCallbacks(); }

void SuspendCallback() { GameEngine::ResetSuspendCallback(); }

void InputShutdown() {
    InputMapper::Shutdown();
    EngineSteps::CallSlot(ePhase_Shutdown, "12");
}

// Controllers no one holds any more go before the agent modules (here), after
// the graphics (step 23) and after the sound system.
void ModulesCursorsRemapTable() {
    ScriptHooks::DeleteUnreferencedControllers();
    EngineSteps::CallSlot(ePhase_Shutdown, "21");
    Cursor::DestroyAll();
    InputMapper::DestroyRemapTable();
}

void ScriptRuntime() {
    ScriptManager::Shutdown();
    // The script callback references: every slot is forgotten.
    LuaRef::ResetSlots();
    EngineSteps::CallSlot(ePhase_Shutdown, "16");
}

void GameLogicRelease() { GameEngine::ReleaseGameLogicProps(); }

void GraphicsTeardown() { GameEngine::ShutdownGraphics(); }

void FlushObjectCache() {
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->FlushAll();
    if (EngineRenderer* renderer = GetEngineServices().mpRenderer) renderer->HoldDeviceForTeardown();
    EngineSteps::CallSlot(ePhase_Shutdown, "22.1");
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->FlushAll();
}

void FrameHeaps() {
    EngineSteps::CallSlot(ePhase_Shutdown, "22.2");
    if (gInit.mpLinearHeap) {
        gInit.mpLinearHeap->FreeAll();
        delete gInit.mpLinearHeap;
        gInit.mpLinearHeap = nullptr;
    }
}

void RenderTeardown() {
    if (EngineRenderer* renderer = GetEngineServices().mpRenderer) renderer->Shutdown(Restarting());
}

// Preference files still being written count as pending callbacks.
bool NoJobCallbackQueued(void*) {
    if (!JobCallbackQueues::IsInitialized()) return PendingPrefsSaves::GetCount() == 0;
    JobCallbackQueues::Dispatch(0);
    return JobCallbackQueues::GetQueuedCount(0) == 0 && PendingPrefsSaves::GetCount() == 0;
}

void WaitJobCallbacks() { GameEngine::WaitServingMainQueue(&NoJobCallbackQueued, nullptr); }

void SoundSystemShutdown() {
    EngineSteps::CallSlot(ePhase_Shutdown, "25");
    ScriptHooks::DeleteUnreferencedControllers();
}

void ApplicationShutdown() { Application_PC::Shutdown(); }

// Loads under way finish first: their reads use the cipher, the locations
// and the handle table.
void OnlineCipherBundles() {
    AsyncLoadManager::Destroy();
    // A bundle save or copy still running finishes before its file goes.
    ResourceBundle::WaitForAllPendingJobs();
    EngineSteps::CallSlot(ePhase_Shutdown, "30");
}

void DestroyWindowStep() {
    if (Restarting()) return;
    GameWindow_WTL::DestroyAndDelete(gInit.mpGameWindow);
    window::Shutdown();
}

void ReleasePreferences() {
    HandleObjectServices::InstallPreferencesServices(nullptr);
    gInit.mPreferences.Clear();
}

void ObjectCacheShutdown() { ObjCacheMgr::Shutdown(); }

void ResourceShutdown() {
    HandleObjectTable::Shutdown();
    ResourceFramer::Shutdown();
    ContainerDiskCache::ReleaseLocation();
    ContainerDiskCache::Shutdown();
    ResourceShutdownLocations();
    // The cipher and the data-stream container cache.
    ContainerStorage::Shutdown();
}

void ThreadsShutdown() {
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    const bool take = renderer && !renderer->IsDeviceHeld();
    if (take) renderer->AcquireDevice();
    JobCallbackQueues::Shutdown();
    JobScheduler::Shutdown();
    // The launched processes' waits end first: none resumes a script.
    if (!Restarting()) PlatformProcess::Shutdown();
    // Every shutdown drains the pool "HTTP" and ends its threads; the next
    // start-up builds it again.
    ThreadPool::DestroyDefaultPools();
    // No worker is left to hand a page back.
    CachePageAllocator::Shutdown();
    (void)take;  // the device goes back with the next graphics start-up
}

void PlatformAndTypes() {
    QVPlatform::Shutdown();
    // A restart keeps the render thread, and the frames it still has in
    // flight hold blocks of the async heap (their large data): the heap stays
    // with the thread and goes at the final shutdown.
    if (!Restarting()) AsyncHeap::Shutdown();
    MessageLog::Destroy();
    Meta::ReleaseAll();
    ShutdownAddressInterning();
}

void Threading() {
    if (Restarting()) return;
    Thread::ShutdownThreading();
    SyncEventPool::Destroy();
    Memory::ShutdownAllocators();
}

void ClearInitialized() { gInit.mbInitialized = false; }

constexpr EngineStep kShutdown[] = {
    {"1", "queues drained and cleared", &DrainQueues, 0},
    {"2", "intrinsic meta-operation callbacks", nullptr, kSlot},
    {"3", "pad vibration and the platform told", &PlatformShutdownNotice, 0},
    {"4", "session preference counters", &SessionCounters, 0},
    {"5", "preference-bound settings unbound", &UnbindPreferenceBound, 0},
    {"6", "style guides and the preference-change callback", &StyleGuidesAndPreferenceCallback, kSlot},
    {"7", "shutdown preference values", &ShutdownPreferenceValues, 0},
    {"8", "preferences saved", &SavePreferencesStep, 0},
    {"9", "script shutdown callback", &ShutdownCallback, 0},
    {"10", "scenes", nullptr, kSlot},
    {"11", "language database", nullptr, kSlot},
    {"12", "input and playback controllers", &InputShutdown, kSlot},
    {"13", "engine commands", &DestroyCommands, 0},
    {"14.1", "property callbacks", &FlushCallbacks, 0},
    {"14.2", "legacy dialog instances", nullptr, kSlot},
    {"14.3", "property callbacks", &FlushCallbacks, 0},
    {"15", "suspend callback", &SuspendCallback, 0},
    {"16", "script runtime and script callback references", &ScriptRuntime, kSlot},
    {"17", "crowd-voting core", nullptr, kSlot},
    {"18", "acting palettes and legacy dialogs", nullptr, kSlot},
    {"19", "animated values and the dialog manager", nullptr, kSlot},
    {"20", "game-logic properties", &GameLogicRelease, 0},
    {"21", "controllers, languages, media, agent modules, saves, cursors, remap table, async loads",
     &ModulesCursorsRemapTable, kSlot},
    {"22", "graphics teardown", &GraphicsTeardown, 0},
    {"22.1", "object cache flushed around the overlays and render utilities", &FlushObjectCache,
     kSlot | kInner},
    {"22.2", "frame heaps, effect caches and the linear heap", &FrameHeaps, kSlot | kInner},
    {"22.3", "the device back to the render thread, or the render layer down", &RenderTeardown, kInner},
    {"23", "unreferenced playback controllers", &ScriptHooks::DeleteUnreferencedControllers, 0},
    {"24", "job callbacks finished", &WaitJobCallbacks, 0},
    {"25", "sound system, unreferenced playback controllers", &SoundSystemShutdown, kSlot},
    {"26", "tool-note categories", nullptr, kSlot},
    {"27", "mail client", nullptr, kSlot},
    {"28", "application shell", &ApplicationShutdown, 0},
    {"29", "game window, unless restarting", &DestroyWindowStep, 0},
    {"30", "online services, cipher and bundles", &OnlineCipherBundles, kSlot},
    {"31", "preferences released", &ReleasePreferences, 0},
    {"32", "object cache", &ObjectCacheShutdown, 0},
    {"33", "handle table, framer, disk cache, locations, container caches", &ResourceShutdown, 0},
    {"34", "job callbacks, scheduler, thread pools and cache pages", &ThreadsShutdown, 0},
    {"35", "platform, asynchronous heap, types, resource lookup", &PlatformAndTypes, 0},
    {"36", "threading and allocators, unless restarting", &Threading, 0},
    {"37", "initialized cleared", &ClearInitialized, 0},
};

uint32_t FrameNumberSource() { return GameEngine::GetFrameNumber(); }
float FrameTimeSource() { return GameEngine::GetFrameTime(); }
PropertySet* PreferencesSource() { return GameEngine::GetPreferencesObject(); }

}  // namespace

extern const EngineStepTable kInitializeSteps = {kInitialize,
                                                 int32_t(sizeof kInitialize / sizeof kInitialize[0])};
extern const EngineStepTable kShutdownSteps = {kShutdown, int32_t(sizeof kShutdown / sizeof kShutdown[0])};

bool GameEngine::Initialize(const char* commandLine) {
    // The movie player's libraries open on first use, a pause of tens of
    // milliseconds: a game opens them once on a thread of its own as it
    // starts, so that its first movie does not stall a frame for them.
    static const bool sMoviesOpening = [] {
        std::thread([] { media::IsSupported(); }).detach();
        return true;
    }();
    (void)sMoviesOpening;
    SetCommandText(commandLine);
    ScriptHooks::SetFrameNumberSource(&FrameNumberSource);
    ScriptHooks::SetFrameTimeSource(&FrameTimeSource);
    ScriptHooks::SetPreferencesSource(&PreferencesSource);
    DisplayPrefs::InstallServices();
    gInit.mStartUpFailure.clear();
    EngineSteps::Run(ePhase_Initialize);
    ++gInit.mCycles;
    gInit.mbInitialized = true;
    return gInit.mStartUpFailure.empty();
}

void GameEngine::ReportStartUpFailure(const char* what) {
    if (gInit.mStartUpFailure.empty())
        gInit.mStartUpFailure = String(what && *what ? what : "a start-up step");
}

const String& GameEngine::GetStartUpFailure() { return gInit.mStartUpFailure; }

void GameEngine::Shutdown() {
    if (!gInit.mbInitialized) return;
    EngineSteps::Run(ePhase_Shutdown);
    ScriptPrompts::Shutdown();  // no password result outlives the cycle
}

bool GameEngine::IsInitialized() { return gInit.mbInitialized; }

void GameEngine::InitGraphics() {
    EngineSteps::RunInner(ePhase_Initialize, "23.1");
    EngineSteps::RunInner(ePhase_Initialize, "23.2");
    if (gInit.mpGameWindow) {
        const bool kept = gInit.mpGameWindow->GetNativeHandle() != nullptr;
        EngineSteps::RunInner(ePhase_Initialize, "23.3");
        if (kept) return;
    }
    EngineSteps::RunInner(ePhase_Initialize, "23.4");
    EngineSteps::RunInner(ePhase_Initialize, "23.5");
    EngineSteps::RunInner(ePhase_Initialize, "23.6");
    EngineSteps::RunInner(ePhase_Initialize, "23.7");
}

void GameEngine::ShutdownGraphics() {
    EngineSteps::RunInner(ePhase_Shutdown, "22.1");
    EngineSteps::RunInner(ePhase_Shutdown, "22.2");
    EngineSteps::RunInner(ePhase_Shutdown, "22.3");
}

LinearHeap* GameEngine::GetLinearHeap() { return gInit.mpLinearHeap; }
const Handle<PropertySet>& GameEngine::GetPreferences() { return gInit.mPreferences; }
PropertySet* GameEngine::GetPreferencesObject() { return gInit.mPreferences.GetObject(); }
GameWindow_WTL* GameEngine::GetGameWindow() { return gInit.mpGameWindow; }
void GameEngine::SetGameWindow(GameWindow_WTL* gameWindow) { gInit.mpGameWindow = gameWindow; }
int32_t GameEngine::GetCycleCount() { return gInit.mCycles; }
