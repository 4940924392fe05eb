// SoundSystem::Implementation: construction, the dialog banks of voice
// speakers, sound lengths asked of the audio thread, and the global bank maps.
#include "gameengine/sound/system/soundsystemimpl.h"

#include <iterator>

#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/resources/sounddata.h"
#include "platform/os/time.h"

namespace {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;

// Keeps the main thread's books on dialog banks, sound lengths and globally loaded banks. Speaker
// banks enter and leave mWaveTable inside WithAudioThreadHeld, so the audio thread does not read
// the table while it changes, and their sample references travel as messages on queue A.
// UpdateGlobalBanks sends nothing itself: it compares the banks the maps name with mHeldBanks and
// leaves the differences in mBanksToLoad and mBanksToRelease for ReconcileEventBanks. Answers come
// back through the handlers registered in the constructor, which run when DispatchReturned is
// called.
constexpr Symbol kMasterBank("Master Bank.bank");
constexpr Symbol kMasterStringsBank("Master Bank.strings.bank");

}  // namespace

SoundSystem::Implementation::Implementation(AudioThread* audioThread)
    : mLastListenerSyncTime(os::QueryPerformanceCounter()), mpAudioThread(audioThread) {
    static const AudioMessageDispatcher::Entry kReturned[] = {
        {&K::kAudioThreadState, &Implementation::OnAudioThreadState},
        {&K::kAudioInfoReport, &Implementation::OnAudioInfoReport},
        {&K::kChannelNotifications, &Implementation::OnChannelNotifications},
        {&K::kChannelEnded, &Implementation::OnChannelEnded},
        {&K::kSoundLength, &Implementation::OnSoundLength},
        {&K::kFence, &Implementation::OnFence},
    };
    // Handlers get this pointer as their void* owner and Self casts it straight back to
    // Implementation, so it has to be exactly this type.
    mReturnHandlers.SetOwner(this);
    mReturnHandlers.Fill(kReturned, int(std::size(kReturned)));
}

SoundSystem::Implementation::~Implementation() = default;

AudioMessageBuffer* SoundSystem::Implementation::GetQueueA() const {
    // Null without an audio thread; the callers in this file then do the same as when the buffer
    // is full.
    return mpAudioThread ? mpAudioThread->GetQueueA().GetWriteBuffer() : nullptr;
}

void SoundSystem::Implementation::Fence(void (*work)(void*), void* context) {
    // A stepped or absent audio thread runs on this thread, so nothing reads
    // the table meanwhile.
    if (!mpAudioThread || !mpAudioThread->IsRunning()) {
        work(context);
        return;
    }
    auto* lock = new os::CriticalSection(4000);
    // Entered before the message goes out. The receiver answers first and then blocks on this
    // lock; if it were free, the receiver could pass through and delete it before the work had
    // run.
    lock->Enter();
    FenceMsg msg{nullptr, lock};
    uint8_t answered = 0;
    if (!mpAudioThread->SendRequest(K::kFence, msg, &answered)) {
        // Never reached the thread: nobody else will free the lock.
        lock->Leave();
        delete lock;
        SoundLog("sound system: the fence did not fit queue B; the wave table changes without it");
        work(context);
        return;
    }
    work(context);
    lock->Leave();  // the audio thread deletes it once it got through
}

// A set `done` tells AddSpeakerBank that no sample reference has to be sent. It stays false when
// the bank was newly entered, with a shared map or a loaded one.
void SoundSystem::Implementation::RegisterBankWaveMap(bool* done, Symbol bank, Symbol speaker,
                                                      WaveTable& table,
                                                      const Ptr<SoundBankWaveMap>* existing) {
    *done = false;
    WaveTable::BankSet& banks = table.mSpeakers[speaker];
    if (banks.count(bank)) {
        *done = true;
        return;
    }
    if (existing && *existing) {
        banks.emplace(bank, *existing);
        return;
    }
    Handle<SoundBankWaveMap> handle(ResourceAddress(WaveMapNameOfBank(bank)),
                                    GetMetaClassDescription<SoundBankWaveMap>());
    const SoundBankWaveMap* resource = handle.GetObject();
    if (!resource) {
        // The speaker's empty set stays, as an absent one would be made again.
        *done = true;
        return;
    }
    // The table gets a copy of its own, so its entries do not depend on the handle, which ends
    // with this call.
    banks.emplace(bank, Ptr<SoundBankWaveMap>(new SoundBankWaveMap(*resource)));
}

void SoundSystem::Implementation::AddSpeakerBank(Symbol speaker, Symbol bank) {
    if (mbAudioStartFailed) return;
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(bank);
    if (!location) return;
    mHeldBanks[speaker].insert(bank);
    // When another speaker already has the bank, its map is shared and not loaded a second time.
    const Ptr<SoundBankWaveMap>* existing = mWaveTable.FindBank(bank);
    // Copied: the pointer's slot may move while the table changes.
    Ptr<SoundBankWaveMap> shared = existing ? *existing : Ptr<SoundBankWaveMap>();
    bool done = false;
    WithAudioThreadHeld(
        [&] { RegisterBankWaveMap(&done, bank, speaker, mWaveTable, shared ? &shared : nullptr); });
    if (done) return;
    mbEventBanksSettled = false;
    AudioMessageBuffer* queue = GetQueueA();
    if (queue && PushMessage(queue, K::kAddDialogSampleReference, SoundKeyMsg{bank, location->GetName()}))
        return;
    // Not sent counts as not added, so a later add tries again.
    SoundLog("sound system: no room to reference dialog bank %s; not added", bank.AsDebugString());
    // Takes back the table entry and then the one in mHeldBanks. If the bank stayed in the table,
    // the next add would come back with `done` set and send nothing.
    WithAudioThreadHeld([&] {
        auto group = mWaveTable.mSpeakers.find(speaker);
        if (group == mWaveTable.mSpeakers.end()) return;
        group->second.erase(bank);
        if (group->second.empty()) mWaveTable.mSpeakers.erase(group);
    });
    auto held = mHeldBanks.find(speaker);
    if (held != mHeldBanks.end()) {
        held->second.erase(bank);
        if (held->second.empty()) mHeldBanks.erase(held);
    }
}

void SoundSystem::Implementation::RemoveSpeakerBank(Symbol speaker, Symbol bank) {
    if (mbAudioStartFailed) return;
    auto group = mWaveTable.mSpeakers.find(speaker);
    // A bank whose add was rolled back is not in the table, so removing it sends no release.
    if (group == mWaveTable.mSpeakers.end() || !group->second.count(bank)) return;
    auto held = mHeldBanks.find(speaker);
    if (held != mHeldBanks.end()) {
        held->second.erase(bank);
        if (held->second.empty()) mHeldBanks.erase(held);
    }
    WithAudioThreadHeld([&] {
        // Erasing the group ends the iterator, so the code after the fence asks the table again
        // through FindBank.
        group->second.erase(bank);
        if (group->second.empty()) mWaveTable.mSpeakers.erase(group);
    });
    // All speakers share the dialog owner's one reference: it goes with the
    // last speaker holding the bank.
    if (mWaveTable.FindBank(bank)) return;
    // With two speakers on one bank, the first removal has returned above and the second gets here
    // and sends the release.
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(bank);
    if (!location) return;
    AudioMessageBuffer* queue = GetQueueA();
    if (!queue ||
        !PushMessage(queue, K::kReleaseDialogSampleReference, SoundKeyMsg{bank, location->GetName()}))
        SoundLog("sound system: no room to release dialog bank %s", bank.AsDebugString());
}

float SoundSystem::Implementation::GetSoundLengthOrRequest(const Handle<SoundData>& sound, bool* pending) {
    *pending = false;
    SoundData* data = sound.GetObject();
    // No object means no sound to wait for: the result is 0 and `pending` stays false.
    if (!data) return 0.0f;
    const float length = data->GetCachedLength();
    if (length > 0.0f) return length;
    *pending = true;
    // The answer arrives in OnSoundLength, which stores it in the SoundData, so later calls find
    // it cached. Until then every call asks again.
    AudioMessageBuffer* queue = GetQueueA();
    RequestSoundLengthMsg msg;
    msg.mName = data->mName;
    msg.mLocation = data->GetLocationName();
    msg.mbLoad = data->GetStream() ? 1 : 0;
    if (!queue || !PushMessage(queue, K::kRequestSoundLength, msg))
        SoundLog("sound system: no room to ask the length of %s", data->mName.AsDebugString());
    // Returned with `pending` set even when the question found no room. ApplySoundLengths later
    // gives the controller the real length.
    return 1000.0f;
}

void SoundSystem::Implementation::UpdateGlobalBanks() {
    if (!mbBankMapsToReload) return;
    Set<String> found;
    const String pattern("*.soundeventbankmap");
    ResourceLogicalLocation::GetResourceNamesAll(found, &pattern);
    if (!mbBankMapsToReload) return;
    mbBankMapsToReload = false;
    mBankMapNames.clear();
    for (const String& name : found)
        mBankMapNames.insert(name);

    std::set<Symbol>& held = mHeldBanks[kGlobalBankOwner];
    std::set<Symbol>& load = mBanksToLoad[kGlobalBankOwner];
    std::set<Symbol> current;
    for (const String& name : mBankMapNames) {
        Handle<SoundEventBankMap> handle(ResourceAddress(Symbol(name)),
                                         GetMetaClassDescription<SoundEventBankMap>());
        const SoundEventBankMap* map = handle.GetObject();
        if (!map) {
            SoundLog("sound system: bank map %s did not load", name.c_str());
            continue;
        }
        // A map without this flag adds nothing to `current`, so held banks that no other map names
        // end up in `gone`.
        if (!map->mbLoadAllBanksGlobally) continue;
        for (const auto& [group, banks] : map->mBankMap) {
            for (int32_t i = 0; i < banks.GetSize(); ++i) {
                // The maps list banks without their extension: an entry "music" becomes
                // "music.bank".
                Symbol bank(banks[i]);
                bank.Concat(".bank");
                // Noted before the master banks are skipped, so a held master bank is not taken
                // for gone below.
                current.insert(bank);
                // The audio thread holds the master banks itself.
                if (bank == kMasterBank || bank == kMasterStringsBank) continue;
                if (!held.count(bank)) {
                    load.insert(bank);
                    mbEventBanksSettled = false;
                }
            }
        }
    }
    // With A and B held and the maps now naming B and C, C was put in `load` and A is found here.
    // `held` itself is left alone; ReconcileEventBanks changes it once the messages are written.
    std::set<Symbol> gone;
    for (Symbol bank : held)
        if (!current.count(bank)) gone.insert(bank);
    if (!gone.empty()) mBanksToRelease[kGlobalBankOwner].insert(gone.begin(), gone.end());
}
