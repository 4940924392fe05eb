// Preload packages: the resources a scene or a dialog will need, listed
// ahead of time, and their submission as batches of the asynchronous load
// manager (stored layouts in tools/metagen/tables/resource/preload.table).
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/loading/asyncloadmanager.h"

class HandleObjectInfo;
class MetaClassDescription;
struct MetaMemberDescription;

namespace PreloadPackage {

// One resource to preload; an empty quality set means every quality.
struct ResourceKey {
    ResourceKey() { mRenderQualities[0] = kAllQualities; }

    static constexpr uint32_t kAllQualities = 31;

    Symbol mResourceName;
    String mName;  // not stored; unread by preloading
    uint64_t mMetaClassDescriptionCrc = 0;
    BitSetBase<1> mRenderQualities;
    bool mVisible = false;
    String mPrefix;

    // The quality test: the quality's bit set, or an empty set. Quality -1
    // (no render settings) passes every key.
    bool WantedAtQuality(int32_t quality) const;

    // Keys order by resource name alone, as unsigned numbers: two keys of
    // one name are one key in a map, which keeps the key it met first.
    bool operator<(const ResourceKey& other) const {
        return mResourceName.GetCRC() < other.mResourceName.GetCRC();
    }
};

struct ResourceSeenTimes {
    virtual ~ResourceSeenTimes() = default;
    // The record's description and the record itself: what turning a
    // pointer to one into its concrete object asks (the description's cast).
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }

    float mfEarliest = 0.0f;
    float mfLatest = 0.0f;
    Set<Symbol> mAdditionalScenes;
};

struct StartNodeOffset {
    DlgObjID mStartNodeChain;
    float fStartTimeSeconds = 0.0f;
    float mfMinDurationToPreload = 0.0f;
};

// How one scene submission goes.
struct SceneSubmitOptions {
    float mStartOffset = 0.0f;
    int32_t mBatchNumber = 0;
    bool mbSubmitNow = false;
    bool mbWait = false;  // priority 0 instead of -1; the main thread waits for the batch
    bool mbCarried = false;
    bool mbVisibleOnly = false;
    const Map<Symbol, HandleBase>* mpSkip = nullptr;  // keys named here are passed over
};

// A scene's package: a flat list of keys.
class RuntimeDataScene {
public:
    // Packages of more keys than this are submitted through a job.
    static constexpr int32_t kInlineKeys = 16;

    DCArray<ResourceKey> mResources;
    String mObjectName;
    HandleObjectInfo* mpCacheInfo = nullptr;

    void Submit(const SceneSubmitOptions& options, AsyncLoadManager::Batch* batch);
    void SubmitNow(const SceneSubmitOptions& options, int32_t clockId, float time,
                   AsyncLoadManager::Batch* batch);
    // Handles of the keys wanted at the current quality whose objects are
    // loaded, or neither loaded nor loadable; the map's count afterwards.
    int32_t CollectHandles(Map<Symbol, HandleBase>& out, uint32_t mask = 0);

    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
};

// One dialog preload request (see RuntimeDataDialog::PreloadNode).
struct DialogRequest {
    DlgObjID mNodeId;    // whose resource vector is used
    DlgObjID mDialogId;  // what the recent requests remember
    float mWindowStart = 0.0f;
    float mWindowLength = 0.0f;
    float mNodeStartTime = 0.0f;
    int32_t mBatchNumber = 0;
    bool mbWholeNode = false;
    bool mbSpare = false;
    bool mbWait = false;
    bool mbUseSceneTime = false;
};

// A dialog's package: per node the resources it uses with the times they
// are needed, and where start nodes begin.
class RuntimeDataDialog {
public:
    struct DialogResourceInfo {
        ResourceKey mResourceKey;
        ResourceSeenTimes mResourceSeenTimes;
    };
    struct DlgObjIdAndResourceVector {
        DlgObjID mID;
        DCArray<DialogResourceInfo> mVector;  // by ascending mfEarliest
    };
    struct DlgObjIdAndStartNodeOffset {
        DlgObjID mID;
        StartNodeOffset mOffset;
    };

    // The dialog requests remembered: a request for one of these goes nowhere.
    static constexpr int32_t kRecentRequests = 5;

    RuntimeDataDialog() = default;
    RuntimeDataDialog(const RuntimeDataDialog& other);
    // Specified with no engine user named.
    RuntimeDataDialog& operator=(const RuntimeDataDialog& other);

    DCArray<DlgObjIdAndResourceVector> mDialogResourceVectors;
    DCArray<DlgObjIdAndStartNodeOffset> mStartNodeOffsets;
    int32_t mCounter = 0;  // not stored nor copied
    String mObjectName;
    HandleObjectInfo* mpCacheInfo = nullptr;

    void PreloadNode(DlgObjID id, float windowStart, float windowLength, int32_t batchNumber, bool spare,
                     bool wait, bool useSceneTime);
    bool Request(const DialogRequest& request);
    void PreloadAll(bool wait, bool highPriority);
    // The walk of one request over its vector (on the calling thread or a job).
    void SubmitRequest(const DialogRequest& request, int32_t vectorIndex, int32_t clockId, float time);

    // Main thread: the remembered requests, newest first (ClearSeenQueue
    // forgets them).
    // Test double's entry: the engine never calls this; tests read the requests remembered.
    static int32_t GetRecentRequestCount();
    // Test double's entry: the engine never calls this; tests read the requests remembered.
    static DlgObjID GetRecentRequest(int32_t index);

    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
};

// The package names: the scene or dialog name, "_lowend" when low quality
// is on (SetLowQualityPreload, core/shared/sharedconstants.h) or asked for, then
// the extension.
// Empties the preload bookkeeping queue (the dialog requests remembered so
// far), so the dialogs of the next scenes are asked for afresh.
void ClearSeenQueue();

String GetRuntimeDataSceneName(const String& scene, bool lowQuality);
Symbol GetRuntimeDataSceneSymbol(Symbol scene, bool lowQuality);
String GetRuntimeDataDialogName(const String& dialog, bool lowQuality);
Symbol GetRuntimeDataDialogSymbol(Symbol dialog, bool lowQuality);

// The handle of the scene package at the address (the package type's
// description registered on first use); nothing is loaded.
void MakePreloadPackageHandle(Handle<RuntimeDataScene>& out, const ResourceAddress& address);
// The render quality level keys are tested against; -1 while the render
// area has not said (every key is wanted then).
int32_t GetCurrentRenderQuality();

// A clock submissions count on: its registry id and its time now.
struct SceneClock {
    int32_t mClockId = 0;
    float mTime = 0.0f;
};
// Scene::GetBottomScene's running-time clock for dialog requests that use
// scene time; without one (or before scenes run) the cache clock serves.
using BottomSceneClockQuery = bool (*)(SceneClock* out);
void SetBottomSceneClockQuery(BottomSceneClockQuery query);

}  // namespace PreloadPackage

QV_META_TYPE_NAME(PreloadPackage::ResourceKey, "struct PreloadPackage::ResourceKey");
QV_META_TYPE_NAME(PreloadPackage::ResourceSeenTimes, "struct PreloadPackage::ResourceSeenTimes");
QV_META_TYPE_NAME(PreloadPackage::StartNodeOffset, "struct PreloadPackage::StartNodeOffset");
QV_META_TYPE_NAME(PreloadPackage::RuntimeDataScene, "class PreloadPackage::RuntimeDataScene");
QV_META_TYPE_NAME(PreloadPackage::RuntimeDataDialog, "class PreloadPackage::RuntimeDataDialog");
QV_META_TYPE_NAME(PreloadPackage::RuntimeDataDialog::DialogResourceInfo,
                  "struct PreloadPackage::RuntimeDataDialog::DialogResourceInfo");
QV_META_TYPE_NAME(PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector,
                  "struct PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector");
QV_META_TYPE_NAME(PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset,
                  "struct PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset");

QV_META_DECLARE_TYPE(PreloadPackage::ResourceKey);
QV_META_DECLARE_TYPE(PreloadPackage::ResourceSeenTimes);
QV_META_DECLARE_TYPE(PreloadPackage::StartNodeOffset);
QV_META_DECLARE_TYPE(PreloadPackage::RuntimeDataScene);
QV_META_DECLARE_TYPE(PreloadPackage::RuntimeDataDialog);
QV_META_DECLARE_TYPE(PreloadPackage::RuntimeDataDialog::DialogResourceInfo);
QV_META_DECLARE_TYPE(PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector);
QV_META_DECLARE_TYPE(PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset);

QV_DECLARE_CONTAINER(DCArray<PreloadPackage::ResourceKey>);
QV_DECLARE_CONTAINER(Deque<DlgObjID>);
QV_DECLARE_CONTAINER(Map<Symbol, PreloadPackage::ResourceSeenTimes>);
QV_DECLARE_CONTAINER(Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes>);
QV_DECLARE_CONTAINER(Map<Symbol, HandleBase>);
QV_DECLARE_CONTAINER(DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>);
QV_DECLARE_CONTAINER(DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>);
QV_DECLARE_CONTAINER(DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>);
QV_DECLARE_HANDLES(PreloadPackage::RuntimeDataScene);
QV_DECLARE_HANDLES(PreloadPackage::RuntimeDataDialog);
