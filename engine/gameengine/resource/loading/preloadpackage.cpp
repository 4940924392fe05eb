// Preload packages: package names, scene submission (now or through a job),
// handle collection, dialog node requests and their recent list, and the
// packages' cache operations.
#include "gameengine/resource/loading/preloadpackage.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/shared/sharedconstants.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace PreloadPackage {

// The leading :: is needed: inside this member the plain name would find the member itself and
// hide the global template.
MetaClassDescription* ResourceSeenTimes::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ResourceSeenTimes>();
}

namespace {

constexpr char kLowEnd[] = "_lowend";
constexpr char kSceneExtension[] = ".preloadpackagerts";
constexpr char kDialogExtension[] = ".preloadpackagertd";

// Atomic because it is stored and read without a lock: the release store in
// SetBottomSceneClockQuery pairs with the acquire load in Request. Null until a query is set.
std::atomic<BottomSceneClockQuery> gpBottomSceneClock{nullptr};
// Main thread only.
Deque<DlgObjID> gRecentRequests;

// Loads give objects no name: a package takes its file's name from the
// location that holds it, for the batches it names.
void NameFromRecord(String& name, const HandleObjectInfo* info) {
    // A name already set is kept, and a record without a concrete location leaves the name empty.
    if (!name.empty() || !info) return;
    if (const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(info->GetLocation()))
        name = location->GetResourceName(info->mObjectName);
}

// The clock a batch counts on when no scene clock is used. Callers take it before any job is
// created, so the time base is the moment of the request and not the later moment at which a
// worker runs it. Without a cache manager the clock keeps its default values.
SceneClock CacheClock() {
    SceneClock clock;
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) {
        clock.mClockId = cache->GetClockId();
        clock.mTime = cache->GetClock();
    }
    return clock;
}

// Null when no type is registered under the key's symbol; the loops below pass such keys over.
MetaClassDescription* TypeOf(const ResourceKey& key) {
    return MetaClassDescription::FindByTypeSymbol(key.mMetaClassDescriptionCrc);
}

// The low-end suffix is added once, whether the global setting, the argument or both ask for it,
// and goes before the extension: "intro" becomes "intro_lowend.preloadpackagerts", otherwise
// "intro.preloadpackagerts".
String Named(const String& base, bool lowQuality, const char* extension) {
    String name = base;
    if (GetLowQualityPreload() || lowQuality) name += kLowEnd;
    name += extension;
    return name;
}

// Works as Named does, but for a caller that has only the symbol. Both must append the same parts
// in the same order, or the symbol would no longer match the name.
Symbol Continued(Symbol base, bool lowQuality, const char* extension) {
    if (GetLowQualityPreload() || lowQuality) base.Concat(kLowEnd);
    base.Concat(extension);
    return base;
}

// Does nothing until the render system has registered its services.
void FlushRenderThread() {
    if (auto flush = AsyncLoadManager::GetServices().mpFlushRenderThread) flush();
}

// What a submission job carries: the package is kept loaded by a lock on
// its record, and the skip list is its own copy.
struct SceneJob {
    RuntimeDataScene* mpPackage;
    HandleLock<RuntimeDataScene> mhPackage;
    SceneSubmitOptions mOptions;
    Map<Symbol, HandleBase> mSkip;
    SceneClock mClock;
};

// Owns the job and deletes it last: the lock that keeps the package loaded goes with it, so the
// package must not be touched afterwards. The skip pointer is set here, to the job's own map, and
// an empty map becomes null, which SubmitNow reads as nothing to skip.
void RunSceneJob(void* user) {
    auto* job = static_cast<SceneJob*>(user);
    job->mOptions.mpSkip = job->mSkip.empty() ? nullptr : &job->mSkip;
    job->mpPackage->SubmitNow(job->mOptions, job->mClock.mClockId, job->mClock.mTime, nullptr);
    delete job;
}

// A dialog submission carried to a worker. The raw pointer is good only as long as the lock beside
// it is held; the request is a copy, and the index was already looked up on the main thread.
struct DialogJob {
    RuntimeDataDialog* mpPackage;
    HandleLock<RuntimeDataDialog> mhPackage;
    DialogRequest mRequest;
    int32_t mVectorIndex;
    SceneClock mClock;
};

void RunDialogJob(void* user) {
    auto* job = static_cast<DialogJob*>(user);
    job->mpPackage->SubmitRequest(job->mRequest, job->mVectorIndex, job->mClock.mClockId, job->mClock.mTime);
    delete job;
}

// The name, cache attach and detach operations both package kinds share.
int32_t SetPackageName(String& name, void* userData) {
    if (!userData) return eMetaOp_Fail;
    name = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// Registers the embedded resources first and stops on any result but success, leaving name and
// record pointer as they were. On success userData is taken as the package's cache record, which
// later submissions lock for their jobs.
int32_t AttachPackage(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData,
                      String& name, HandleObjectInfo*& cacheInfo) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    cacheInfo = static_cast<HandleObjectInfo*>(userData);
    NameFromRecord(name, cacheInfo);
    return result;
}

// The record pointer is cleared only once unregistering succeeded. From then on the package
// submits on the calling thread, as there is no record left for a job to lock.
int32_t DetachPackage(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData,
                      HandleObjectInfo*& cacheInfo) {
    const int32_t result = Meta::UnregisterEmbeddedResources(object, d, m, userData);
    if (result == eMetaOp_Succeed) cacheInfo = nullptr;
    return result;
}

// Puts one key's request together. The wait flag travels as the sound flag, and mbSkipSound keeps
// its default of false, so sound keys stay in the batch.
AsyncLoadRequest KeyRequest(int32_t priority, float start, float deadline, int32_t batchNumber, bool wait,
                            Symbol requester) {
    AsyncLoadRequest request;
    request.mPriority = priority;
    request.mStartOffset = start;
    request.mDeadline = deadline;
    request.mFrames = batchNumber;
    request.mbSoundFlag = wait;
    request.mCategory = requester;
    return request;
}

}  // namespace

bool ResourceKey::WantedAtQuality(int32_t quality) const {
    // An unknown quality (-1 while no render system is registered) filters nothing out. The upper
    // bound also keeps the shift below within the 32 bits of the mask.
    if (quality < 0 || quality >= 32) return true;
    const uint32_t bits = mRenderQualities[0];
    // An empty mask means every quality. With bits 0101, quality 2 is wanted and quality 1 is not.
    return bits == 0 || ((bits >> quality) & 1u) != 0;
}

String GetRuntimeDataSceneName(const String& scene, bool lowQuality) {
    return Named(scene, lowQuality, kSceneExtension);
}
Symbol GetRuntimeDataSceneSymbol(Symbol scene, bool lowQuality) {
    return Continued(scene, lowQuality, kSceneExtension);
}
String GetRuntimeDataDialogName(const String& dialog, bool lowQuality) {
    return Named(dialog, lowQuality, kDialogExtension);
}
Symbol GetRuntimeDataDialogSymbol(Symbol dialog, bool lowQuality) {
    return Continued(dialog, lowQuality, kDialogExtension);
}

void MakePreloadPackageHandle(Handle<RuntimeDataScene>& out, const ResourceAddress& address) {
    out.SetObjectAddress(address, GetMetaClassDescription<RuntimeDataScene>());
}

int32_t GetCurrentRenderQuality() {
    const auto quality = AsyncLoadManager::GetServices().mpGetRenderQuality;
    return quality ? quality() : -1;
}

void SetBottomSceneClockQuery(BottomSceneClockQuery query) {
    gpBottomSceneClock.store(query, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Scene packages

void RuntimeDataScene::Submit(const SceneSubmitOptions& options, AsyncLoadManager::Batch* batch) {
    // Read here even when a job follows, so that start offsets count from this call.
    const SceneClock clock = CacheClock();
    // A job needs the package kept loaded through its record, and a batch
    // of the caller's could be gone before the job ran: both stay here.
    if (mResources.GetSize() <= kInlineKeys || options.mbSubmitNow || options.mbWait || batch ||
        !mpCacheInfo) {
        SubmitNow(options, clock.mClockId, clock.mTime, batch);
        return;
    }
    auto* job = new SceneJob{this, HandleLock<RuntimeDataScene>(mpCacheInfo), options, {}, clock};
    if (options.mpSkip) job->mSkip = *options.mpSkip;
    // The copied options still point at the caller's map, which may be gone when the job runs;
    // RunSceneJob points them at the job's copy.
    job->mOptions.mpSkip = nullptr;
    JobHandleBase handle =
        JobScheduler::CreateGenericJob(&RunSceneJob, job, eJobQueue_Default, JobPriority::Now(), 0);
    // An empty handle means no job took ownership, so the job is freed here and the work done at
    // once. The caller's options are used again, as their skip map is still valid during this
    // call.
    if (handle.IsEmpty()) {
        delete job;
        SubmitNow(options, clock.mClockId, clock.mTime, nullptr);
    }
}

void RuntimeDataScene::SubmitNow(const SceneSubmitOptions& options, int32_t clockId, float time,
                                 AsyncLoadManager::Batch* batch) {
    // With a batch from the caller, that batch's own clock and time base apply and clockId and
    // time go unused. Otherwise a batch named after the package is made for this call alone.
    AsyncLoadManager::Batch* own =
        batch ? nullptr : new AsyncLoadManager::Batch(Symbol(mObjectName), clockId, time);
    AsyncLoadManager::Batch* into = batch ? batch : own;
    const int32_t quality = GetCurrentRenderQuality();
    const Symbol requester(mObjectName);
    for (const ResourceKey& key : mResources) {
        if (options.mpSkip && options.mpSkip->count(key.mResourceName)) continue;
        if (options.mbVisibleOnly && !key.mVisible) continue;
        MetaClassDescription* type = TypeOf(key);
        if (!type || !key.WantedAtQuality(quality)) continue;
        // Keys that are waited for go in at priority 0, the others at -1. All share one start
        // offset and have no deadline; the package's name is the memory category.
        AsyncLoadManager::AddToBatch(into, ResourceAddress(key.mResourceName), type,
                                     KeyRequest(options.mbWait ? 0 : -1, options.mStartOffset, -1.0f,
                                                options.mBatchNumber, options.mbWait, requester));
    }
    AsyncLoadManager::SubmitBatch(into);
    // Off the main thread the wait is passed over and the call returns once the batch is
    // submitted. The render flush comes after the wait, when the requests are finished.
    if (options.mbWait && Thread::IsMainThread()) {
        AsyncLoadManager::WaitForBatch(into);
        FlushRenderThread();
    }
    // Null, and so without effect, when the caller brought the batch.
    delete own;
}

// Adds to the map without clearing it: a name already there is overwritten, and the result counts
// the earlier entries too. Bit 0 of the mask leaves out types that have no flags set.
int32_t RuntimeDataScene::CollectHandles(Map<Symbol, HandleBase>& out, uint32_t mask) {
    const int32_t quality = GetCurrentRenderQuality();
    for (const ResourceKey& key : mResources) {
        MetaClassDescription* type = TypeOf(key);
        if (!type) continue;
        if ((mask & 1u) && type->GetFlags() == 0) continue;
        if (!key.WantedAtQuality(quality)) continue;
        HandleBase handle;
        handle.SetObjectAddress(ResourceAddress(key.mResourceName), type);
        if (handle.IsLoaded() || !handle.IsLoadedOrLoadable()) out[key.mResourceName] = handle;
    }
    return int32_t(out.size());
}

int32_t RuntimeDataScene::MetaOperation_SetObjectName(void* object, MetaClassDescription*,
                                                      MetaMemberDescription*, void* userData) {
    auto* package = static_cast<RuntimeDataScene*>(object);
    return package ? SetPackageName(package->mObjectName, userData) : eMetaOp_Fail;
}

int32_t RuntimeDataScene::MetaOperation_AddToCache(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    auto* package = static_cast<RuntimeDataScene*>(object);
    return AttachPackage(object, d, m, userData, package->mObjectName, package->mpCacheInfo);
}

int32_t RuntimeDataScene::MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData) {
    return DetachPackage(object, d, m, userData, static_cast<RuntimeDataScene*>(object)->mpCacheInfo);
}

// ---------------------------------------------------------------------------
// Dialog packages

RuntimeDataDialog::RuntimeDataDialog(const RuntimeDataDialog& other)
    : mDialogResourceVectors(other.mDialogResourceVectors),
      mStartNodeOffsets(other.mStartNodeOffsets),
      mObjectName(other.mObjectName),
      mpCacheInfo(other.mpCacheInfo) {}

RuntimeDataDialog& RuntimeDataDialog::operator=(const RuntimeDataDialog& other) {
    // Without this check assigning a package to itself would still reset its counter.
    if (this == &other) return *this;
    mDialogResourceVectors = other.mDialogResourceVectors;
    mStartNodeOffsets = other.mStartNodeOffsets;
    mCounter = 0;
    mObjectName = other.mObjectName;
    mpCacheInfo = other.mpCacheInfo;
    return *this;
}

// Asks for the node's own resources first and, if the package has no list for it, for those of its
// start node chain from the stored start time on. mDialogId stays the original id in both tries,
// so the recent list records the node that was asked for, whichever list served it.
void RuntimeDataDialog::PreloadNode(DlgObjID id, float windowStart, float windowLength, int32_t batchNumber,
                                    bool spare, bool wait, bool useSceneTime) {
    const DlgObjIdAndStartNodeOffset* start = nullptr;
    for (const DlgObjIdAndStartNodeOffset& entry : mStartNodeOffsets)
        if (entry.mID == id) {
            start = &entry;
            break;
        }
    // A start entry lengthens the window: a length of 10 with a minimum duration of 5 covers 15
    // seconds.
    if (start) windowLength += start->mOffset.mfMinDurationToPreload;
    DialogRequest request;
    request.mNodeId = id;
    request.mDialogId = id;
    request.mWindowStart = windowStart;
    request.mWindowLength = windowLength;
    request.mBatchNumber = batchNumber;
    request.mbWholeNode = true;
    request.mbSpare = spare;
    request.mbWait = wait;
    request.mbUseSceneTime = useSceneTime;
    // True also means that the id was requested recently, in which case the chain is not tried
    // either.
    if (Request(request) || !start) return;
    request.mNodeId = start->mOffset.mStartNodeChain;
    request.mNodeStartTime = start->mOffset.fStartTimeSeconds;
    request.mbWholeNode = false;
    Request(request);
}

// Finds the node's list, picks a clock and submits, through a job where possible. False only when
// the package has no list for the node. Main thread only, because of the recent list.
bool RuntimeDataDialog::Request(const DialogRequest& request) {
    if (std::find(gRecentRequests.begin(), gRecentRequests.end(), request.mDialogId) != gRecentRequests.end())
        return true;
    int32_t index = -1;
    for (int32_t i = 0; i < mDialogResourceVectors.GetSize(); ++i)
        if (mDialogResourceVectors[i].mID == request.mNodeId) {
            index = i;
            break;
        }
    if (index < 0) return false;

    SceneClock clock;
    const BottomSceneClockQuery bottom = gpBottomSceneClock.load(std::memory_order_acquire);
    // The bottom scene's clock counts only if asked for, if a query is set and succeeds, and if it
    // names a clock; in every other case the cache's clock replaces whatever the query wrote.
    if (!request.mbUseSceneTime || !bottom || !bottom(&clock) || clock.mClockId == 0) clock = CacheClock();

    // A waiting caller needs the resources on return, and without a cache record there is nothing
    // to keep the package loaded for a job; both submit here. A job therefore never carries a
    // waiting request.
    if (request.mbWait || !mpCacheInfo) {
        SubmitRequest(request, index, clock.mClockId, clock.mTime);
    } else {
        auto* job = new DialogJob{this, HandleLock<RuntimeDataDialog>(mpCacheInfo), request, index, clock};
        JobHandleBase handle =
            JobScheduler::CreateGenericJob(&RunDialogJob, job, eJobQueue_Default, JobPriority::Now(), 0);
        if (handle.IsEmpty()) {
            delete job;
            SubmitRequest(request, index, clock.mClockId, clock.mTime);
        }
    }
    // Recorded only after a list was found, so a failed lookup does not block the second try in
    // PreloadNode. The newest is at the front; an id pushed off the back can be requested again.
    gRecentRequests.push_front(request.mDialogId);
    while (int32_t(gRecentRequests.size()) > kRecentRequests)
        gRecentRequests.pop_back();
    return true;
}

void RuntimeDataDialog::SubmitRequest(const DialogRequest& request, int32_t vectorIndex, int32_t clockId,
                                      float time) {
    // The index was found when the request was made, and a job may use it later, so it is checked
    // again.
    if (vectorIndex < 0 || vectorIndex >= mDialogResourceVectors.GetSize()) return;
    const DCArray<DialogResourceInfo>& vector = mDialogResourceVectors[vectorIndex].mVector;
    const Symbol requester = mpCacheInfo ? mpCacheInfo->mObjectName : Symbol(mObjectName);
    AsyncLoadManager::Batch batch(Symbol(mObjectName), clockId, time);
    const DialogResourceInfo* first = vector.begin();
    // The binary search needs the list sorted by earliest time, as does the break in the loop
    // below.
    if (!request.mbWholeNode && !request.mbWait)
        first = std::lower_bound(
            vector.begin(), vector.end(), request.mNodeStartTime,
            [](const DialogResourceInfo& info, float t) { return info.mResourceSeenTimes.mfEarliest < t; });
    const int32_t quality = GetCurrentRenderQuality();
    const bool urgent = request.mbUseSceneTime || request.mbWait;
    // Runs of one type are common: its description is looked up once a run.
    uint64_t lastTypeCrc = 0;
    MetaClassDescription* lastType = nullptr;
    for (const DialogResourceInfo* it = first; it != vector.end(); ++it) {
        if (!lastType || it->mResourceKey.mMetaClassDescriptionCrc != lastTypeCrc) {
            lastTypeCrc = it->mResourceKey.mMetaClassDescriptionCrc;
            lastType = TypeOf(it->mResourceKey);
        }
        MetaClassDescription* type = lastType;
        if (!type || !it->mResourceKey.WantedAtQuality(quality)) continue;
        const ResourceSeenTimes& seen = it->mResourceSeenTimes;
        // A window length of zero or less sets no limit. With a node start of 4 and a length of
        // 10, the loop ends at the first resource seen later than 14; the sorted order means that
        // the rest are later still.
        if (request.mWindowLength > 0.0f && seen.mfEarliest > request.mNodeStartTime + request.mWindowLength)
            break;
        // Last seen before the start point, so no longer needed.
        if (request.mNodeStartTime > seen.mfLatest) continue;
        // Turns node time into seconds from the batch's time base. With a node start of 4 and a
        // window start of 1, a resource seen from 6 to 10 gets start 3 and, on scene time,
        // deadline 7. One first seen at 2 would give -1 and is clamped to 0: needed at once.
        const float start = std::max(0.0f, seen.mfEarliest - request.mNodeStartTime + request.mWindowStart);
        const float deadline =
            request.mbUseSceneTime
                ? std::max(0.0f, seen.mfLatest - request.mNodeStartTime + request.mWindowStart)
                : -1.0f;
        AsyncLoadManager::AddToBatch(
            &batch, ResourceAddress(it->mResourceKey.mResourceName), type,
            KeyRequest(urgent ? 0 : -1, start, deadline, request.mBatchNumber, request.mbWait, requester));
    }
    AsyncLoadManager::SubmitBatch(&batch);
    if (request.mbWait) AsyncLoadManager::WaitForBatch(&batch);
}

// Requests every resource of every node at offset 0, whatever its seen times or render quality. It
// neither consults nor fills the recent list, and it submits on the calling thread without a job.
void RuntimeDataDialog::PreloadAll(bool wait, bool highPriority) {
    const SceneClock clock = CacheClock();
    const Symbol requester(mObjectName);
    AsyncLoadManager::Batch batch(requester, clock.mClockId, clock.mTime);
    for (const DlgObjIdAndResourceVector& node : mDialogResourceVectors)
        for (const DialogResourceInfo& info : node.mVector) {
            MetaClassDescription* type = TypeOf(info.mResourceKey);
            if (!type) continue;
            AsyncLoadManager::AddToBatch(
                &batch, ResourceAddress(info.mResourceKey.mResourceName), type,
                KeyRequest(highPriority || wait ? 0 : -1, 0.0f, -1.0f, 0, wait, requester));
        }
    AsyncLoadManager::SubmitBatch(&batch);
    if (wait) AsyncLoadManager::WaitForBatch(&batch);
}

int32_t RuntimeDataDialog::GetRecentRequestCount() { return int32_t(gRecentRequests.size()); }

// Index 0 is the newest request; an index out of range gives a default id.
DlgObjID RuntimeDataDialog::GetRecentRequest(int32_t index) {
    return index >= 0 && index < int32_t(gRecentRequests.size()) ? gRecentRequests[size_t(index)]
                                                                 : DlgObjID();
}

// Afterwards Request no longer turns away the ids that were listed, so their nodes can be
// submitted again.
void ClearSeenQueue() { gRecentRequests.clear(); }

int32_t RuntimeDataDialog::MetaOperation_SetObjectName(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void* userData) {
    auto* package = static_cast<RuntimeDataDialog*>(object);
    return package ? SetPackageName(package->mObjectName, userData) : eMetaOp_Fail;
}

int32_t RuntimeDataDialog::MetaOperation_AddToCache(void* object, MetaClassDescription* d,
                                                    MetaMemberDescription* m, void* userData) {
    auto* package = static_cast<RuntimeDataDialog*>(object);
    return AttachPackage(object, d, m, userData, package->mObjectName, package->mpCacheInfo);
}

int32_t RuntimeDataDialog::MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    return DetachPackage(object, d, m, userData, static_cast<RuntimeDataDialog*>(object)->mpCacheInfo);
}

}  // namespace PreloadPackage
