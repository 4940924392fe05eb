// K7EffectPreload: the recorder's switches, its recordings and their packs'
// names and locations, and the requests that play a pack.
#include "gameengine/render/gfx/effects/effectpreload.h"

#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// Keeps one recorder and drives a recording from name to file: a begin call builds the pack name,
// opens a stream in a concrete location and arms the recorder. Effect uses then pass through the
// quality test and the feature mask to the pack code behind gPack, which stores them under mLock.
// Flush writes whatever is new, and EndRecording flushes once more before Reset empties the state.
// Playing shares only the naming and location lookup with recording, then hands an open read
// stream to the same services.
K7EffectPreload* gRecorder = nullptr;
// GetPackCode only takes function addresses, so this initialiser does not depend on the order in
// which source files set up their globals.
K7EffectPreload::PackServices gPack = K7EffectPreload::GetPackCode();

constexpr const char* kPackExtension = "k7fxpreloadpack";

// A quality name the whole text after the name's last '_' equals; -1 for none.
int32_t QualityFromSuffix(const String& name) {
    const size_t at = name.rfind('_');
    if (at == String::npos) return -1;
    const char* suffix = name.c_str() + at + 1;
    // The comparison is exact, case included; a name that ends in '_' leaves an empty suffix to
    // compare.
    for (int32_t level = 0; level < 5; ++level)
        if (std::strcmp(suffix, RenderConfig::GetQualityName(level)) == 0) return level;
    return -1;
}

// The concrete location an address names: for a bare name the first that
// holds `name`, else the location the address lies in.
Ptr<ResourceConcreteLocation> LocationOf(const ResourceAddressString& address, const String& name) {
    if (ResourceAddress::IsNameOnlyKind(address.GetKind())) return ResourceFindConcreteLocation(Symbol(name));
    return ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
}

bool PlayPackThroughServices(const String& name, DataStream* stream, float time, int32_t priority,
                             bool blocking) {
    return gPack.mpPlayPack && gPack.mpPlayPack(name, stream, time, priority, blocking);
}

}  // namespace

void K7EffectPreload::SetPackServices(const PackServices& services) { gPack = services; }

K7EffectPreload* K7EffectPreload::Create() {
    if (!gRecorder) gRecorder = new K7EffectPreload;
    return gRecorder;
}

void K7EffectPreload::Destroy() {
    // The global is cleared before the delete, so Get returns null from then on. Nothing is
    // flushed here: entries still unwritten are dropped unless EndRecording ran first.
    K7EffectPreload* recorder = gRecorder;
    gRecorder = nullptr;
    delete recorder;
}

K7EffectPreload* K7EffectPreload::Get() { return gRecorder; }

void K7EffectPreload::MakePackName(String& name, int32_t quality, int32_t platform, bool tool) {
    // The cut comes before the suffix test, so "a_Q.x.y" is tested as "a_Q". If Q is a quality
    // name it stays in the base as well, giving "a_Q_<platform>_Q".
    const size_t dot = name.find('.');
    if (dot != String::npos) name.erase(dot);
    if (quality == -1) {
        quality = QualityFromSuffix(name);
        if (quality == -1) quality = RenderConfig::GetQualityLevel();
    }
    name += "_";
    name += GetPlatformNameByIndex(platform);
    name += "_";
    name += RenderConfig::GetQualityName(quality);
    if (tool) name += "_Tool";
    name.SetExtension(kPackExtension);
}

// ---- recording ----------------------------------------------------------------

bool K7EffectPreload::BeginRecordingForAddress(const ResourceAddressString& address, uint32_t kind,
                                               int32_t quality, bool tool) {
    if (!mbRecordingEnabled) return false;
    if (mbRecordingNow) return true;
    const String name = address.GetName();
    // A bare name is looked up by the resource's own name, not the pack's, since the pack may not
    // exist yet.
    Ptr<ResourceConcreteLocation> location = LocationOf(address, name);
    if (!location) return false;
    String pack = name;
    MakePackName(pack, quality, QVPlatform::GetPlatformType(), tool);
    Ptr<DataStream> stream =
        ResourceConcreteLocation::OpenResource(location.get(), pack, kResourceStreamWrite);
    if (!stream) return false;
    // Members change only after the stream has opened, so a failed start leaves the recorder idle.
    // Flush needs both values to open the file again.
    mpLocation = location;
    mPackName = pack;
    StartRecorder(uint32_t(QVPlatform::GetPlatformType()), stream, kind, quality);
    return true;
}

bool K7EffectPreload::BeginRecording(const String& sceneName) {
    if (!mbAutoRecording || !mbRecordingEnabled) return false;
    // Has to run before the new location and name are stored, because its Reset clears both. If
    // the new stream then fails to open, the old recording has still ended.
    if (mbRecordingNow) EndRecording();
    K7EffectPreloadPackDesc desc;
    desc.mSceneName = sceneName;
    desc.mQuality = RenderConfig::GetQualityLevel();
    desc.mPlatform = uint32_t(QVPlatform::GetPlatformType());
    Ptr<DataStream> stream;
    Ptr<ResourceConcreteLocation> location;
    String pack;
    if (!OpenRecordingStream(desc, stream, &location, &pack)) return false;
    EffectTrace("K7EffectPreload - Recording shader preloads for scene \"%s\"...\n", sceneName.c_str());
    mpLocation = location;
    mPackName = pack;
    StartRecorder(desc.mPlatform, stream, 1, desc.mQuality);
    return true;
}

// Leaves the entries alone and relies on Reset having emptied them when the previous recording
// ended.
void K7EffectPreload::StartRecorder(uint32_t platform, const Ptr<DataStream>& stream, uint32_t kind,
                                    int32_t quality) {
    EffectTrace("K7EffectPreload - Begin Recording\n");
    mPlatform = platform;
    mQuality = quality;
    mpStream = stream;
    mKind = kind;
    mStartTime = 0;
    mbDirty = false;
    mbCommitted = false;
    // Set last: RecordEffectWithState reads this atomic without the lock and then mQuality, so a
    // thread that sees true also sees the new quality.
    mbRecordingNow = true;
}

bool K7EffectPreload::RecordEffect(int32_t type, const K7EffectStaticFeatures& staticFeatures,
                                   K7EffectDynamicFeatures dynamicFeatures, uint64_t userValue, float time) {
    return RecordEffectWithState(type, staticFeatures, dynamicFeatures, userValue,
                                 K7RenderStateBlock::sDefault, nullptr, time);
}

bool K7EffectPreload::RecordEffectWithState(int32_t type, const K7EffectStaticFeatures& staticFeatures,
                                            K7EffectDynamicFeatures dynamicFeatures, uint64_t userValue,
                                            const K7RenderStateBlock& state,
                                            const GFXPlatformVertexLayout* layout, float time) {
    // A pack holds one quality's programs, so uses at another quality are dropped until the
    // recording's quality returns.
    if (!mbRecordingNow || RenderConfig::GetQualityLevel() != mQuality) return false;
    K7EffectPreloadEntry entry;
    entry.mEffectType = type;
    entry.mFeatures = JoinEffectFeatures(staticFeatures, dynamicFeatures);
    // Masking before the add merges uses that differ only in masked bits: with 0xFFFFFFFE in word
    // 0, 0x5 and 0x4 both become 0x4.
    for (int32_t w = 0; w < 3; ++w)
        entry.mFeatures.mWords[w] &= mAllowedFeatures.mWords[w];
    entry.mState = state;
    entry.mpLayout = layout;
    entry.mUserValue = userValue;
    // Guards mStartTime and the entry list. AddEntry takes the same lock again on this thread, so
    // it must be re-entrant.
    os::ScopedLock lock(mLock);
    // Only a negative time asks for the clock; otherwise the entry keeps 0. The first clocked use
    // sets the origin: uses at 12.5 and 14.0 seconds get 0 and 1.5.
    if (time < 0) {
        const float now = GameEngine::GetTotalTime();
        if (mStartTime == 0) mStartTime = now;
        entry.mTime = now - mStartTime;
    }
    // A repeat that does not lower the known time also returns false, so it causes no rewrite.
    if (!gPack.mpAddEntry || !gPack.mpAddEntry(this, entry)) return false;
    mbDirty = true;
    return true;
}

void K7EffectPreload::Flush() {
    if (!mbRecordingNow || !mbDirty) return;
    // Keeps other threads from adding entries while the pack is written.
    os::ScopedLock lock(mLock);
    // A pack already made final is replaced as a whole by a new file.
    if (mbCommitted) {
        Ptr<DataStream> fresh =
            ResourceConcreteLocation::OpenResource(mpLocation.get(), mPackName, kResourceStreamWrite);
        if (!fresh) {
            EffectTrace("K7EffectPreload - unable to write \"%s\" again\n", mPackName.c_str());
            // The dirty flag stays set, so the next Flush tries again.
            return;
        }
        mpStream = fresh;
    }
    if (!mpStream) return;
    if (gPack.mpWritePack) gPack.mpWritePack(this, mpStream.get());
    // True makes the next Flush open a fresh stream; after false the same stream is written again.
    mbCommitted = mpStream->Commit();
    mbDirty = false;
}

void K7EffectPreload::EndRecording() {
    EffectTrace("K7EffectPreload - End Recording\n");
    // Must precede Reset, which drops the stream and the entries. Flush releases the lock itself
    // before it is taken below.
    Flush();
    os::ScopedLock lock(mLock);
    Reset();
}

// The caller holds mLock. The switches, the feature mask, mPlatform, mKind and mHeaderWord keep
// their values.
void K7EffectPreload::Reset() {
    mQuality = -1;
    mpStream = nullptr;
    mbRecordingNow = false;
    mbDirty = false;
    mbCommitted = false;
    mStartTime = 0;
    mEntries.clear();
    // Cleared along with the entries, since its slots hold their numbers.
    mEntryIndex.Clear();
    mLayouts.clear();
    mLightGroups.clear();
    mpLocation = nullptr;
    mPackName.clear();
}

// ---- playing ------------------------------------------------------------------

bool K7EffectPreload::PlayPackForAddress(const ResourceAddressString& address, float time, int32_t priority,
                                         bool blocking) {
    String pack = address.GetName();
    MakePackName(pack, RenderConfig::GetQualityLevel(), QVPlatform::GetPlatformType(), false);
    // Unlike recording, a bare name is looked up by the pack's file name, so the pack may lie
    // apart from its resource.
    Ptr<ResourceConcreteLocation> location = LocationOf(address, pack);
    if (!location) {
        EffectTrace(" K7EffectPreload: Failed to find location for preload pack %s (%s)\n", pack.c_str(),
                    ResourceAddress(address).ToDebugString().c_str());
        return false;
    }
    Ptr<DataStream> stream = location->OpenStream(Symbol(pack), kResourceStreamRead, 0);
    if (!stream) {
        EffectTrace(" K7EffectPreload: Failed to open Data Stream for %s\n", pack.c_str());
        return false;
    }
    return PlayPackThroughServices(pack, stream.get(), time, priority, blocking);
}

bool K7EffectPreload::PlayPackForName(const String& name, float time) {
    if (mbAutoRecording) return false;
    String pack = name;
    MakePackName(pack, RenderConfig::GetQualityLevel(), QVPlatform::GetPlatformType(), false);
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(Symbol(pack));
    if (!location) {
        EffectTrace("K7EffectPreload: Failed to locate %s\n", pack.c_str());
        return false;
    }
    Ptr<DataStream> stream = location->OpenStream(Symbol(pack), kResourceStreamRead, 0);
    if (!stream) {
        EffectTrace("K7EffectPreload: Failed to open %s\n", pack.c_str());
        return false;
    }
    // Priority is fixed at 1, critical, with blocking on.
    return PlayPackThroughServices(pack, stream.get(), time, 1, true);
}
