// The audio thread: start and stop, the loop, the middleware's start and
// release with its file system, the master banks, the GUID maps, the bus
// set-up and the middleware's shutdown and restart between two requests.
#include "gameengine/sound/audiothread/audiothread.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gameengine/core/base/thread.h"
#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/common/soundbussystem.h"
#include "platform/os/time.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

namespace {

constexpr Symbol kMasterBankFile("Master Bank.bank");
constexpr Symbol kStringsBankFile("Master Bank.strings.bank");
constexpr uint32_t kHeaderVersion = 0x00011002;

std::atomic<bool> gMemoryPressure{false};

// Engine thread contexts lent to middleware threads by their first read.
os::CriticalSection gContextsLock{4000};
std::vector<void*> gMiddlewareContexts;

struct StartRecord {
    AudioThread* mpContext;
    Symbol mMaster, mStrings;
};

struct FileHandle {
    SoundFileStream* mpStream;
    uint32_t mPosition;
};

Result SystemCallback(System* system, SystemCallbackType type, void*, void*, void*) {
    if (type == kSystemCallbackDeviceListChanged || type == kSystemCallbackDeviceLost) {
        int drivers = 0;
        if (system->getNumDrivers(&drivers) == kOk && drivers > 0) system->setDriver(0);
    } else if (type == kSystemCallbackMemoryAllocationFailed) {
        SetMemoryPressure();
    }
    return kOk;
}

void FormatGuid(char (&out)[40], const studio::Guid& g) {
    std::snprintf(out, sizeof out, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

AudioThread::EventChannelFactory gVoiceFactory = nullptr;
AudioThread::AmbienceChannelFactory gAmbienceFactory = nullptr;

}  // namespace

Result FMODFileOpen(const char* name, unsigned int* fileSize, void** handle, void*) {
    const char* slash = name ? std::strchr(name, '/') : nullptr;
    if (!slash || slash - name > 255) return kErrFileNotFound;
    char location[256];
    std::memcpy(location, name, size_t(slash - name));
    location[slash - name] = 0;
    char* end = nullptr;
    const uint64_t locationCrc = std::strtoull(location, &end, 16);
    const uint64_t fileCrc = std::strtoull(slash + 1, &end, 16);
    uint64_t size = 0;
    SoundFileStream* stream = OpenSoundFile(Symbol(locationCrc), Symbol(fileCrc), &size);
    if (!stream) return kErrFileNotFound;
    auto* file = new (std::nothrow) FileHandle{stream, 0};
    if (!file) {
        CloseSoundFile(stream);
        return kErrFileNotFound;
    }
    *fileSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(size);
    *handle = file;
    return kOk;
}

Result FMODFileClose(void* handle, void*) {
    auto* file = static_cast<FileHandle*>(handle);
    CloseSoundFile(file->mpStream);
    delete file;
    return kOk;
}

Result FMODFileRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void*) {
    void* context = nullptr;
    if (AttachThreadContext(&context)) {
        os::ScopedLock hold(gContextsLock);
        gMiddlewareContexts.push_back(context);
    }
    EnsureContainerCache();
    auto* file = static_cast<FileHandle*>(handle);
    const uint32_t at = file->mPosition;
    file->mPosition += size;
    uint32_t done = 0;
    if (!ReadSoundFile(file->mpStream, at, size, buffer, &done)) {
        *bytesRead = 0;
        return kErrFileBad;
    }
    *bytesRead = done;
    return done < size ? kErrFileEof : kOk;
}

Result FMODFileSeek(void* handle, unsigned int position, void*) {
    static_cast<FileHandle*>(handle)->mPosition = position;
    return kOk;
}

void FormatMiddlewareFileName(char (&out)[40], Symbol location, Symbol name) {
    std::snprintf(out, sizeof out, "%" PRIx64 "/%" PRIx64, location.GetCRC(), name.GetCRC());
}

MixerSnapshot* MixerSnapshot::Create() { return new (std::nothrow) MixerSnapshot(); }

void PtrModifyRefCount(MixerSnapshot* snapshot, int delta) {
    if (snapshot->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete snapshot;
}

const char* FormatFMODError(int result) {
    static char text[32];
    std::snprintf(text, sizeof text, "FMOD_ERR(0x%08X)", unsigned(result));
    return text;
}

int64_t GetFMODMemoryInUse() { return QueryMemoryInUse(); }
int64_t GetFMODMemoryPoolSize() { return AudioThread::kPoolBytes; }
int64_t GetFMODMemoryFree() { return GetFMODMemoryPoolSize() - GetFMODMemoryInUse(); }
int64_t GetFMODMemoryReserve() { return 3145728; }
int64_t GetFMODMemoryBudget() { return GetFMODMemoryPoolSize() - GetFMODMemoryReserve(); }
bool IsMemoryPressure() { return gMemoryPressure.load(std::memory_order_acquire); }
void SetMemoryPressure() { gMemoryPressure.store(true, std::memory_order_release); }
void ClearMemoryPressure() { gMemoryPressure.store(false, std::memory_order_release); }

void AudioThread::SetVoiceChannelFactory(EventChannelFactory factory) { gVoiceFactory = factory; }
void AudioThread::SetAmbienceChannelFactory(AmbienceChannelFactory factory) { gAmbienceFactory = factory; }

AudioThread::AudioThread()
    : mpSampleCache(std::make_unique<SampleCache>(*this)),
      mReverbFrom(ReverbPresetToTarget(0)),
      mReverbApplied(ReverbPresetToTarget(0)),
      mReverbTarget(),
      mReverbStamp(os::QueryPerformanceCounter()),
      mWake(false),
      mQueueA(81920, true),
      mQueueB(1024, false),
      mStampTime(os::QueryPerformanceCounter()) {
    FillDispatchers(*this);
}

AudioThread::~AudioThread() {
    if (mpThread) Stop();
    if (mbStarted) StopStepped();
}

Ptr<AudioThread::Channel> AudioThread::MakeEventChannel(int32_t serial, const CreateEventChannelMsg& msg) {
    switch (msg.mKind) {
        case 0:
            return Ptr<Channel>(new EventChannel(*this, serial, msg.mParams, msg.mEventName));
        case 1:
            return Ptr<Channel>(new EventSnapshotChannel(*this, serial, msg.mParams, msg.mEventName));
        case 2:
            return gVoiceFactory ? gVoiceFactory(*this, serial, msg) : Ptr<Channel>();
        default:
            return Ptr<Channel>();
    }
}

Ptr<AudioThread::Channel> AudioThread::MakeAmbienceChannel(int32_t serial,
                                                           const CreateAmbienceChannelMsg& msg) {
    return gAmbienceFactory ? gAmbienceFactory(*this, serial, msg) : Ptr<Channel>();
}

void AudioThread::FindMasterBankLocations(Symbol* masterLocation, Symbol* stringsLocation) {
    *masterLocation = Symbol();
    *stringsLocation = Symbol();
    FindLocationHolding(kMasterBankFile, masterLocation);
    FindLocationHolding(kStringsBankFile, stringsLocation);
}

bool AudioThread::Start() {
    if (mpThread || mbStarted) return false;
    auto* record = new (std::nothrow) StartRecord{this, Symbol(), Symbol()};
    if (!record) return false;
    Symbol master, strings;
    FindMasterBankLocations(&master, &strings);
    if (!master.IsEmpty() && !strings.IsEmpty()) {
        record->mMaster = master;
        record->mStrings = strings;
    }
    const uint64_t c = uint64_t(os::QueryPerformanceCounter());
    const uint32_t low = uint32_t(c);
    const uint32_t second = (c >> 32) == 0 ? low ^ 0x600D600Fu : uint32_t(c >> 32);
    const uint32_t first = Random::SharedGenerator().NextUInt();
    const uint32_t third = Random::SharedGenerator().NextUInt();
    mRandom.SetSeed(low, second, third, first);

    ThreadParams params;
    params.mName = String("Audio Thread");
    params.mpEntry = &AudioThread::ThreadEntry;
    params.mpUserData = record;
    params.mRole = -2;
    params.mFlags = 0;
    params.mSetting1 = 1;
    params.mStackSize = 131072;
    params.mScratchSize = 8192;
    params.mSetting2 = 2;
    params.mbSetting3 = true;
    mpThread = CreateEngineThread(params);
    if (!mpThread) {
        delete record;
        SoundLog("the audio thread could not be created; the game runs silent");
        PostThreadState(false);
        PublishReturn();
        return false;
    }
    return true;
}

void AudioThread::ThreadEntry(void* user) {
    auto* record = static_cast<StartRecord*>(user);
    record->mpContext->ThreadMain(record->mMaster, record->mStrings);
    delete record;
}

void AudioThread::Stop() {
    if (!mpThread) return;
    mStopRequested.fetch_add(1);
    mpThread->Join();
    delete mpThread;
    mpThread = nullptr;
}

int32_t AudioThread::ThreadMain(Symbol masterLocation, Symbol stringsLocation) {
    mStartMaster = masterLocation;
    mStartStrings = stringsLocation;
    if (!InitializeFMOD()) {
        PostThreadState(false);
        PublishReturn();
        return -1;
    }
    mbMiddlewareUp = true;
    CreateEventCallbackLock();
    if (!masterLocation.IsEmpty() && !stringsLocation.IsEmpty() &&
        LoadMasterBanks(masterLocation, stringsLocation)) {
        mbStudioMode = true;
        mMasterBankLocation = masterLocation;
        mStringsBankLocation = stringsLocation;
    }
    BuildGuidMaps();
    SetUpBuses();
    PostThreadState(true);
    PublishReturn();
    mbStarted = true;
    if (mbStepped) return 0;  // the caller runs the passes
    while (mStopRequested.load() == 0)
        Pass(kWakeTimeoutMs);
    EndThread();
    return 0;
}

bool AudioThread::StartStepped() {
    if (mpThread || mbStarted) return false;
    Symbol master, strings;
    FindMasterBankLocations(&master, &strings);
    if (master.IsEmpty() || strings.IsEmpty()) master = strings = Symbol();
    mbStepped = true;
    mSteppingThread = std::this_thread::get_id();
    return ThreadMain(master, strings) == 0;
}

void AudioThread::Pass(int32_t waitMs) {
    if (!mbMiddlewareShutDown) mpSampleCache->Tick();
    Tick(waitMs);
    if (!mbMiddlewareShutDown && mpStudio) mpStudio->update();
}

void AudioThread::AnswerQueueB() {
    DispatchAudioMessages(mQueueB, mDispatcherB);
    if (mQueueB.Publish()) DispatchAudioMessages(mQueueB, mDispatcherB);
}

void AudioThread::SettlePendingLengths() {
    for (size_t i = 0; i < mPendingLengths.size(); ++i) {
        SoundLengthRequest& request = mPendingLengths[i];
        if (ResolveSoundLength(request)) {
            if (request.mbHoldsReference)
                mpSampleCache->ReleaseReference(SampleKey{request.mName, request.mLocation, request.mbEvent},
                                                false);
            request.mpReply = nullptr;
        }
    }
    std::erase_if(mPendingLengths, [](const SoundLengthRequest& r) { return !r.mbNotify && !r.mpReply; });
}

void AudioThread::StopStepped() {
    if (mbStarted && mbStepped) EndThread();
}

void AudioThread::EndThread() {
    if (!mbStarted) return;
    mbStarted = false;
    for (auto& [serial, channel] : mChannels)
        channel->Stop(true);
    mChannels.clear();
    mNewChannels.clear();
    mChannelIds.clear();
    if (!mbMiddlewareShutDown)
        mpSampleCache->Clear();
    else
        mpSampleCache->ForgetMiddleware();
    ClearBuses();
    mRegistrations.clear();
    if (!mbMiddlewareShutDown) ReleaseFMOD();
    DeleteEventCallbackLock();
    mbMiddlewareUp = false;
}

void AudioThread::Tick(int32_t waitMs) {
    if (mWake.WaitTimeout(waitMs)) {
        mWake.Reset();
        DispatchAudioMessages(mQueueB, mDispatcherB);
        if (!mbMiddlewareShutDown) mpSampleCache->UpdateBanks();
        DispatchAudioMessages(mQueueA, mDispatcherA);
    }
    if (!mbStudioMode && mfReverbT < 1.0f) ApplyReverbStep();
    SettlePendingLengths();

    std::vector<Ptr<Channel>> finished;
    if (!mbMixerSuspended) {
        mbWalkingChannels = true;
        for (auto& [serial, channel] : mChannels) {
            channel->UpdateState();
            if (channel->IsFinished()) finished.push_back(channel);
        }
        mbWalkingChannels = false;
    }
    mbBusReverbChanged = false;
    for (auto& entry : mNewChannels)
        mChannels.insert(entry);
    mNewChannels.clear();

    if (!mbStudioMode) {
        for (auto& [key, bus] : mBuses)
            bus->Update();
        ApplyMixerSnapshots();
    }
    for (const Ptr<Channel>& channel : finished) {
        if (channel->GetChannelId() >= 0) {
            ChannelReportMsg report;
            report.mChannelId = channel->GetChannelId();
            report.mbFlag = channel->IsEventUnloaded() ? 1 : 0;
            PostReturn(AudioMessageKey::kChannelNotifications, report);
        }
        mChannels.erase(channel->GetSerial());
    }
    finished.clear();
    std::erase_if(mChannelIds, [](const auto& entry) { return entry.second.Get() == nullptr; });
    PublishReturn();
}

void AudioThread::ApplyReverbStep() {
    const int64_t now = os::QueryPerformanceCounter();
    double dt = double(now - mReverbStamp) / double(os::QueryPerformanceFrequency());
    if (dt <= 0.000001) return;
    mReverbStamp = now;
    if (dt > 0.05) dt = 0.05;
    mfReverbT += float(2.0 * dt);
    if (mfReverbT > 1.0f) mfReverbT = 1.0f;
    mReverbApplied = ReverbTarget::Interpolate(mReverbFrom, mReverbTarget, mfReverbT);
    if (mbMiddlewareShutDown || !mpCore) return;
    const ReverbProperties properties = ReverbTarget::ToMiddlewareProperties(mReverbApplied);
    mpCore->setReverbProperties(0, &properties);
}

bool AudioThread::InitializeFMODMemory() {
    const int64_t bytes = mSettings.mPoolBytes;
    mpPool = AllocatePoolMemory(uint64_t(bytes));
    if (!mpPool) {
        SoundLog("no memory for the middleware's %" PRId64 "-byte pool", bytes);
        return false;
    }
    const Result r = MemoryInitialize(mpPool, int(bytes), nullptr, nullptr, nullptr, 0xFFFFFFFF);
    if (r != kOk) {
        SoundLog("the middleware's memory could not be set up: %s", FormatFMODError(r));
        FreePoolMemory(mpPool);
        mpPool = nullptr;
        return false;
    }
    return true;
}

void AudioThread::ReleaseFMODMemory() {
    if (!mpPool) return;
    if (MemoryRelease() != kOk) {
        // Something still holds pool memory: keep the block rather than free it under the layer.
        SoundLog("the middleware still holds memory; its pool is kept");
        return;
    }
    FreePoolMemory(mpPool);
    mpPool = nullptr;
}

void AudioThread::InstallFMODFileSystem() {
    mpCore->setFileSystem(FMODFileOpen, FMODFileClose, FMODFileRead, FMODFileSeek, nullptr, nullptr, -1);
    mpCore->setFileUserData(this);
}

bool AudioThread::InitializeFMOD() {
    if (!InitializeFMODMemory()) return false;
    studio::StudioSystem* studio = nullptr;
    Result r = studio::StudioSystem::create(&studio, kHeaderVersion);
    System* core = nullptr;
    if (r == kOk) r = studio->getLowLevelSystem(&core);
    if (r != kOk || !core) {
        SoundLog("the middleware could not be created: %s", FormatFMODError(r));
        if (studio) studio->release();
        ReleaseFMODMemory();
        return false;
    }
    mpStudio = studio;
    mpCore = core;
    mpCore->setOutput(mSettings.mOutput);
    InstallFMODFileSystem();
    mpCore->setCallback(SystemCallback, kSystemCallbackDeviceListChanged | kSystemCallbackDeviceLost |
                                            kSystemCallbackMemoryAllocationFailed);
    uint32_t version = 0;
    mpCore->getVersion(&version);
    r = mpStudio->initialize(kMaxChannels, studio::kStudioInitNormal, kInit3DRightHanded, nullptr);
    if (r != kOk) {
        SoundLog("the middleware could not be initialized: %s", FormatFMODError(r));
        ReleaseFMOD();
        return false;
    }
    // The raw speaker count is read once per process and kept.
    static std::atomic<int32_t> rawSpeakers{0};
    if (rawSpeakers.load() == 0) {
        int rate = 0, speakers = 0;
        SpeakerMode mode = kSpeakerModeDefault;
        mpCore->getSoftwareFormat(&rate, &mode, &speakers);
        rawSpeakers.store(speakers > 0 ? speakers : 2);
    }
    mRawSpeakerCount = rawSpeakers.load();
    return true;
}

void AudioThread::ReleaseFMODThreadContexts() {
    std::vector<void*> contexts;
    {
        os::ScopedLock hold(gContextsLock);
        contexts.swap(gMiddlewareContexts);
    }
    for (void* context : contexts)
        ReleaseThreadContext(context);
}

void AudioThread::ReleaseFMOD() {
    if (mpStudio) mpStudio->release();
    mpStudio = nullptr;
    mpCore = nullptr;
    mMasterBank = studio::Bank();
    mStringsBank = studio::Bank();
    ReleaseFMODThreadContexts();
    ReleaseFMODMemory();
}

bool AudioThread::LoadMasterBanks(Symbol masterLocation, Symbol stringsLocation) {
    if (masterLocation.IsEmpty() || stringsLocation.IsEmpty() || !mpStudio) return false;
    char name[40];
    FormatMiddlewareFileName(name, masterLocation, kMasterBankFile);
    studio::Bank master;
    if (mpStudio->loadBankFile(name, studio::kLoadBankNormal, &master) != kOk || !master.isValid())
        return false;
    FormatMiddlewareFileName(name, stringsLocation, kStringsBankFile);
    studio::Bank strings;
    if (mpStudio->loadBankFile(name, studio::kLoadBankNormal, &strings) != kOk || !strings.isValid()) {
        master.unload();
        return false;
    }
    mMasterBank = master;
    mStringsBank = strings;
    return true;
}

void AudioThread::BuildGuidMaps() {
    mEventGuids.clear();
    mSnapshotGuids.clear();
    mLanguageEventGuids.clear();
    mBusGuids.clear();
    if (!mpStudio) return;
    mpStudio->flushCommands();
    int bankCount = 0;
    mpStudio->getBankCount(&bankCount);
    std::vector<studio::Bank> banks(size_t(bankCount > 0 ? bankCount : 0));
    int got = 0;
    if (bankCount > 0) mpStudio->getBankList(banks.data(), bankCount, &got);
    const auto enter = [this](GuidMap& map, const studio::Guid& id, const char* path) {
        char text[40];
        FormatGuid(text, id);
        GuidEntry entry{id, Symbol(path), String(path)};
        map[Symbol(text)] = entry;
    };
    for (int b = 0; b < got; ++b) {
        int eventCount = 0;
        banks[size_t(b)].getEventCount(&eventCount);
        std::vector<studio::EventDescription> events(size_t(eventCount > 0 ? eventCount : 0));
        int events_got = 0;
        if (eventCount > 0) banks[size_t(b)].getEventList(events.data(), eventCount, &events_got);
        for (int e = 0; e < events_got; ++e) {
            studio::Guid id;
            if (events[size_t(e)].getID(&id) != kOk) continue;
            const String path = LookupStudioPath(id);
            const char* text = path.c_str();
            if (StartsWith(text, "event:")) {
                enter(StartsWith(text + 6, "/Langs") ? mLanguageEventGuids : mEventGuids, id, text + 6);
            } else if (StartsWith(text, "snapshot:")) {
                enter(mSnapshotGuids, id, text + 9);
            }
        }
        int busCount = 0;
        banks[size_t(b)].getBusCount(&busCount);
        std::vector<studio::Bus> buses(size_t(busCount > 0 ? busCount : 0));
        int buses_got = 0;
        if (busCount > 0) banks[size_t(b)].getBusList(buses.data(), busCount, &buses_got);
        for (int i = 0; i < buses_got; ++i) {
            studio::Guid id;
            if (buses[size_t(i)].getID(&id) != kOk) continue;
            const String path = LookupStudioPath(id);
            if (StartsWith(path.c_str(), "bus:")) enter(mBusGuids, id, path.c_str() + 4);
        }
    }
}

void AudioThread::SetUpBuses() {
    for (Bus*& slot : mpStandardBuses)
        slot = nullptr;
    if (mbStudioMode)
        CreateStudioBuses();
    else
        CreateLowLevelBuses();
    ReportBuses();
}

void AudioThread::ReportBuses() {
    for (auto& [key, bus] : mBuses) {
        AudioInfoReportMsg report;
        std::strncpy(report.mName, bus->mName.c_str(), sizeof report.mName - 1);
        report.mBus = key;
        Bus* parent = bus->GetParent();
        report.mParent = parent ? Symbol(parent->mName) : Symbol();
        report.mIndex = bus->mIndex;
        report.mbHasLowPass = bus->HasLowPass() ? 1 : 0;
        report.mbHasHighPass = bus->HasHighPass() ? 1 : 0;
        PostReturn(AudioMessageKey::kAudioInfoReport, report);
    }
}

void AudioThread::PostThreadState(bool started) {
    AudioThreadStateMsg state;
    state.mbFailed = started ? 0 : 1;
    state.mbBusesFromBusHolder = started && mbBusesFromBusHolder ? 1 : 0;
    state.mbStudioMode = started && mbStudioMode ? 1 : 0;
    PostReturn(AudioMessageKey::kAudioThreadState, state);
}

void AudioThread::ShutdownMiddleware() {
    for (auto& [serial, channel] : mChannels)
        channel->Suspend();
    for (auto& [serial, channel] : mNewChannels)
        channel->Suspend();
    mpSampleCache->ForgetMiddleware();
    ReleaseLowLevelBuses();
    if (mbStudioMode) UnlockStudioBuses();
    if (mMasterBank.isValid()) mMasterBank.unload();
    if (mStringsBank.isValid()) mStringsBank.unload();
    mMasterBank = studio::Bank();
    mStringsBank = studio::Bank();
    mbMiddlewareShutDown = true;
}

void AudioThread::UnloadMasterBanks() {
    if (mStringsBank.isValid()) mStringsBank.unload();
    if (mMasterBank.isValid()) mMasterBank.unload();
    mStringsBank = studio::Bank();
    mMasterBank = studio::Bank();
}

// What the gap kept for the restart: the reverb, the suspended mixer, the listener.
void AudioThread::ApplyKeptMixerState() {
    if (!mpCore) return;
    const ReverbProperties properties = ReverbTarget::ToMiddlewareProperties(mReverbApplied);
    if (!mbStudioMode) mpCore->setReverbProperties(0, &properties);
    if (mbMixerSuspended) {
        if (Bus* master = GetStandardBus(0)) master->SetPaused(true);
        mpCore->mixerSuspend();
    }
    ApplyListener();
}

void AudioThread::ApplyListener() {
    if (!mpStudio || mbMiddlewareShutDown) return;
    studio::Attributes3D listener;
    listener.position = {mListenerPosition.x, mListenerPosition.y, mListenerPosition.z};
    const Vector3 forward = Vector3{0, 0, 1} * mListenerOrientation;
    const Vector3 up = Vector3{0, 1, 0} * mListenerOrientation;
    listener.forward = {forward.x, forward.y, forward.z};
    listener.up = {up.x, up.y, up.z};
    mpStudio->setListenerAttributes(0, &listener);
}

bool AudioThread::RestartMiddleware() {
    if (!InitializeFMOD()) return false;
    mbMiddlewareShutDown = false;
    if (mbStudioMode) LoadMasterBanks(mMasterBankLocation, mStringsBankLocation);
    mpSampleCache->ReloadMissingBanks();
    BuildGuidMaps();
    if (mbStudioMode)
        RebuildStudioBuses();
    else
        RebuildLowLevelBuses();
    for (auto& [key, bus] : mBuses) {
        if (mbMasterMuted && bus->mIndex == 0) bus->mbMasterMuted = true;
        bus->UpdateMute();
    }
    ApplyKeptMixerState();
    for (auto& [serial, channel] : mChannels)
        channel->Unsuspend();
    for (auto& [serial, channel] : mNewChannels)
        channel->Unsuspend();
    return true;
}

void AudioThread::ClearBuses() {
    for (Bus*& slot : mpStandardBuses)
        slot = nullptr;
    for (auto& [key, bus] : mBuses)
        if (mbMiddlewareShutDown || !mpCore) bus->ForgetMiddleware();
    mBuses.clear();
}

void AudioThread::PostReturnBytes(Symbol key, const void* payload, uint64_t size) {
    if (!mpReturnQueue) return;
    FlushReturnBacklog();
    if (mReturnBacklog.empty() &&
        AudioMessageQueue::Push(mpReturnQueue->GetWriteBuffer(), key, payload, size))
        return;
    std::vector<uint8_t> message(AudioMessageQueue::kHeaderBytes + size);
    const uint64_t k = key.GetCRC();
    std::memcpy(message.data(), &k, 8);
    std::memcpy(message.data() + 8, &size, 8);
    if (size) std::memcpy(message.data() + AudioMessageQueue::kHeaderBytes, payload, size);
    mReturnBacklog.push_back(std::move(message));
}

void AudioThread::FlushReturnBacklog() {
    while (!mReturnBacklog.empty()) {
        const std::vector<uint8_t>& m = mReturnBacklog.front();
        if (!mpReturnQueue->GetWriteBuffer()->Append(m.data(), m.size())) return;
        mReturnBacklog.pop_front();
    }
}

void AudioThread::PublishReturn() {
    if (!mpReturnQueue) return;
    FlushReturnBacklog();
    if (mpReturnQueue->Publish()) FlushReturnBacklog();
}

}  // namespace SoundSystemInternal
