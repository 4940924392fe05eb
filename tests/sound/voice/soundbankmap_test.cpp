// Bank maps, wave maps and the main-thread bank state: the global bank maps'
// scan, dialog banks of voice speakers in the WaveTable and their sample
// references, the WaveTable's lookup, sound lengths asked of the audio
// thread, and the stored forms with their fuzz seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "gameengine/stream/datastreamfactory.h"
#include "sound/soundfixture.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"

namespace soundbankmap_test {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;
using soundtest::StoredBytes;

// Builds a bank map from {group, bank names} pairs. Names go in without an extension, and the
// scan's results carry ".bank", so "ui" here is expected as "ui.bank" there. A group key given
// twice appends to the same list.
SoundEventBankMap BankMap(bool global, std::vector<std::pair<const char*, std::vector<const char*>>> groups) {
    SoundEventBankMap map;
    map.mbLoadAllBanksGlobally = global;
    for (const auto& [key, names] : groups) {
        DCArray<String>& banks = map.mBankMap[String(key)];
        for (const char* name : names)
            banks.PushBack(String(name));
    }
    return map;
}

// Each line pairs a wave name, the key looked up by Symbol, with the file name stored for it;
// every entry gets the same length. A wave name given twice keeps the later file, since the entry
// is overwritten.
SoundBankWaveMap WaveMap(std::vector<std::pair<const char*, const char*>> lines, float seconds = 1.5f) {
    SoundBankWaveMap map;
    for (const auto& [wave, file] : lines) {
        SoundBankWaveMapEntry& entry = map.mWaveMap[Symbol(wave)];
        entry.fLengthSeconds = seconds;
        entry.strFileName = String(file);
    }
    return map;
}

// One message read back from the queue. The key says which payload counts: `length` for
// kRequestSoundLength, `bank` for the rest; the other one keeps its default values.
struct Sent {
    Symbol key;
    SoundKeyMsg bank;
    RequestSoundLengthMsg length;
};

// Takes full names with ".bank", unlike BankMap. Being a set, it ignores the order and repeats of
// the names, so expectations need not follow the order of Symbols.
std::set<Symbol> Banks(std::initializer_list<const char*> names) {
    std::set<Symbol> out;
    for (const char* name : names)
        out.insert(Symbol(name));
    return out;
}

class SoundBankMapTest : public soundtest::HandleTableTest {
protected:
    // The implementation goes first, while the handle table and mThread it was built on still
    // exist. The global scan test also calls this between its cases, after which System() builds a
    // new implementation.
    void TearDown() override {
        mpImpl.reset();
        HandleTableTest::TearDown();
    }
    // Made on first use, so a test can write its resources before the implementation exists. Later
    // calls return the same object until TearDown drops it.
    Impl& System() {
        if (!mpImpl) mpImpl = std::make_unique<Impl>(&mThread);
        return *mpImpl;
    }
    // Everything pushed on queue A since the last call.
    std::vector<Sent> TakeSent() {
        std::vector<Sent> out;
        AudioMessageBuffer* buffer = mThread.GetQueueA().GetWriteBuffer();
        Symbol key;
        const uint8_t* cursor = nullptr;
        // A null cursor starts the walk and ForEach moves it to each payload in turn. The payload
        // type follows from the key alone, so a test that causes a message with another payload
        // needs its own branch here.
        while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
            Sent sent{key, {}, {}};
            if (key == K::kRequestSoundLength)
                sent.length = ReadPayload<RequestSoundLengthMsg>(cursor);
            else
                sent.bank = ReadPayload<SoundKeyMsg>(cursor);
            out.push_back(sent);
        }
        // Emptying the buffer is what makes the next call return only newer messages; the tests
        // also use a call to discard what an earlier step sent.
        buffer->Clear();
        return out;
    }

    // Declared before mpImpl, which keeps a pointer to it: members are destroyed in reverse order,
    // so the thread outlives the implementation even without TearDown.
    AudioThread mThread;
    std::unique_ptr<Impl> mpImpl;
};

// The scan compares the banks listed by global maps with those held by the global owner: listed
// but not held are to be loaded, held but not listed are to be released. With {ui, gone} held and
// only ui listed, nothing is loaded and gone.bank is released. Master banks stay out of both sets.
TEST_F(SoundBankMapTest, TheGlobalScanRequestsTheGlobalMapsBanksOnceAndReleasesTheRest) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, SoundEventBankMap>> maps;
        std::set<Symbol> held;
        std::set<Symbol> load, release;
    };
    const Case cases[] = {
        {"no maps release every held bank",
         {},
         Banks({"old.bank", "other.bank"}),
         {},
         Banks({"old.bank", "other.bank"})},
        {"a map not marked global has no effect",
         {{"scene.soundeventbankmap", BankMap(false, {{"a", {"town"}}})}},
         Banks({"old.bank"}),
         {},
         Banks({"old.bank"})},
        {"master banks are neither requested nor released",
         {{"g.soundeventbankmap", BankMap(true, {{"a", {"Master Bank", "Master Bank.strings", "music"}}})}},
         Banks({"Master Bank.bank"}),
         Banks({"music.bank"}),
         {}},
        {"a bank in two groups and two maps is requested once",
         {{"g.soundeventbankmap", BankMap(true, {{"a", {"ui", "music"}}, {"b", {"ui"}}})},
          {"h.soundeventbankmap", BankMap(true, {{"c", {"ui"}}})}},
         {},
         Banks({"ui.bank", "music.bank"}),
         {}},
        {"held banks still listed stay; the others go",
         {{"g.soundeventbankmap", BankMap(true, {{"a", {"ui"}}})}},
         Banks({"ui.bank", "gone.bank"}),
         {},
         Banks({"gone.bank"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh fixture. The files are removed between TearDown and SetUp,
        // or the maps of the previous case would be found by the next scan and add to its counts.
        // mThread is kept, which is why a case must leave its queue empty.
        TearDown();
        for (const std::string& name : folder.List())
            std::filesystem::remove(folder.File(name));
        SetUp();
        for (auto [name, map] : c.maps)
            WriteStored(name, map);
        Impl& system = System();
        // The held set and the settled flag are set by hand, so no bank has to be loaded. The flag
        // starts true to make a drop to false visible.
        system.mHeldBanks[Impl::kGlobalBankOwner] = c.held;
        system.mbEventBanksSettled = true;
        system.mbBankMapsToReload = true;
        system.UpdateGlobalBanks();
        EXPECT_FALSE(system.mbBankMapsToReload);
        // Counts every map found, also one that is not global: the second case has one name
        // although its map lists nothing to load.
        EXPECT_EQ(system.mBankMapNames.size(), c.maps.size());
        EXPECT_EQ(system.mBanksToLoad[Impl::kGlobalBankOwner], c.load);
        EXPECT_EQ(system.mBanksToRelease[Impl::kGlobalBankOwner], c.release);
        // Only banks to load unsettle the state. The first case releases two banks and stays
        // settled; the third must load music.bank and does not.
        EXPECT_EQ(system.mbEventBanksSettled, c.load.empty());
        EXPECT_TRUE(TakeSent().empty()) << "the update sends the requests, not the scan";
    }
}

TEST_F(SoundBankMapTest, TheScanWaitsForAReloadRequestAndSkipsMapsThatDoNotLoad) {
    SoundEventBankMap map = BankMap(true, {{"a", {"ui"}}});
    WriteStored("g.soundeventbankmap", map);
    // Three bytes that do not read as a bank map.
    WriteResource("broken.soundeventbankmap", {1, 2, 3});
    Impl& system = System();
    system.UpdateGlobalBanks();
    EXPECT_TRUE(system.mBanksToLoad.empty());
    EXPECT_TRUE(system.mBankMapNames.empty());

    system.mbBankMapsToReload = true;
    system.UpdateGlobalBanks();
    // The broken map is still counted among the names; it just contributes no banks, and it does
    // not stop the good map from being used.
    EXPECT_EQ(system.mBankMapNames.size(), 2u);
    EXPECT_EQ(system.mBanksToLoad[Impl::kGlobalBankOwner], Banks({"ui.bank"}));
}

TEST_F(SoundBankMapTest, ASpeakersDialogBankEntersTheWaveTableOnceAndSharesItsMap) {
    SoundBankWaveMap lines = WaveMap({{"1.wav", "line_1"}, {"hello", "line_hello"}});
    WriteStored("alice.bankwavemap", lines);
    WriteResource("alice.bank", {0});
    WaveTable table;
    // Starts true, so the false expected after the first registration must have been written by
    // the call.
    bool done = true;
    Impl::RegisterBankWaveMap(&done, Symbol("alice.bank"), Symbol("Alice"), table, nullptr);
    EXPECT_FALSE(done);
    ASSERT_EQ(table.mSpeakers[Symbol("Alice")].size(), 1u);
    const Ptr<SoundBankWaveMap> first = table.mSpeakers[Symbol("Alice")][Symbol("alice.bank")];
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mRefCount, 2);  // the table's and ours
    EXPECT_EQ(first->mWaveMap.size(), 2u);

    // The same speaker and bank again: the entry exists, so the call reports done and there is
    // nothing new to reference.
    Impl::RegisterBankWaveMap(&done, Symbol("alice.bank"), Symbol("Alice"), table, nullptr);
    EXPECT_TRUE(done);

    // Shared without loading again: the resource is gone by now.
    std::filesystem::remove(folder.File("alice.bankwavemap"));
    ResourceDirectory::RefreshAll();
    const Ptr<SoundBankWaveMap>* existing = table.FindBank(Symbol("alice.bank"));
    ASSERT_TRUE(existing);
    Impl::RegisterBankWaveMap(&done, Symbol("alice.bank"), Symbol("Bob"), table, existing);
    EXPECT_FALSE(done);
    EXPECT_EQ(table.mSpeakers[Symbol("Bob")][Symbol("alice.bank")].get(), first.get());
    // Alice's entry, Bob's entry and `first`: one map object shared by both speakers, not a second
    // copy.
    EXPECT_EQ(first->mRefCount, 3);

    Impl::RegisterBankWaveMap(&done, Symbol("nomap.bank"), Symbol("Carol"), table, nullptr);
    EXPECT_TRUE(done) << "a bank without a wave map is reported done";
    // The [] creates an entry for Carol if there is none, so this shows that she has no bank, not
    // that she is missing from the table.
    EXPECT_TRUE(table.mSpeakers[Symbol("Carol")].empty());
}

TEST_F(SoundBankMapTest, TheWaveTableFindsTheSpeakersOwnLineFirst) {
    WaveTable table;
    // The table holds counted pointers, so each map is copied to the heap, where the last Ptr can
    // free it.
    auto shared = [](SoundBankWaveMap map) { return Ptr<SoundBankWaveMap>(new SoundBankWaveMap(map)); };
    table.mSpeakers[Symbol("Alice")][Symbol("a.bank")] = shared(WaveMap({{"hi", "alice_hi"}}));
    table.mSpeakers[Symbol("Bob")][Symbol("b1.bank")] = shared(WaveMap({{"bye", "bob_bye"}}));
    table.mSpeakers[Symbol("Bob")][Symbol("b2.bank")] = shared(WaveMap({{"hi", "bob_hi"}}));
    // Which speaker comes first follows the Symbols' order.
    const bool aliceFirst = Symbol("Alice") < Symbol("Bob");
    struct Case {
        const char* speaker;
        const char* wave;
        const char* file;  // null: not found
    };
    // The speaker's own banks are searched first, all of them: Bob's "hi" is in his second bank.
    // Then any other speaker's line will do, so Alice's "bye" comes from Bob, and an unknown
    // speaker gets the first match in Symbol order.
    const Case cases[] = {
        {"Bob", "hi", "bob_hi"},
        {"Alice", "hi", "alice_hi"},
        {"", "hi", aliceFirst ? "alice_hi" : "bob_hi"},
        {"Nobody", "hi", aliceFirst ? "alice_hi" : "bob_hi"},
        {"Alice", "bye", "bob_bye"},
        {"Alice", "never", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.speaker) + "/" + c.wave);
        const SoundBankWaveMapEntry* entry = table.Find(Symbol(c.speaker), Symbol(c.wave));
        if (!c.file) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->strFileName.c_str()), c.file);
    }
}

TEST_F(SoundBankMapTest, SpeakerBanksReferenceTheBankUntilTheLastSpeakerLeaves) {
    SoundBankWaveMap lines = WaveMap({{"hi", "line_hi"}});
    WriteStored("vo.bankwavemap", lines);
    WriteResource("vo.bank", {0});
    WriteResource("lost.bank", {0});  // no wave map beside it
    Impl& system = System();
    const Symbol bank("vo.bank"), alice("Alice"), bob("Bob");
    const Symbol where = location->GetName();

    // Neither call may leave a trace: the first removes a bank Alice never had, the second names
    // one that no location holds.
    system.RemoveSpeakerBank(alice, bank);
    system.AddSpeakerBank(alice, Symbol("absent.bank"));
    EXPECT_TRUE(TakeSent().empty()) << "a bank never added or held nowhere sends nothing";
    EXPECT_TRUE(system.mHeldBanks.empty());

    system.mbEventBanksSettled = true;
    system.AddSpeakerBank(alice, bank);
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, K::kAddDialogSampleReference);
    EXPECT_EQ(sent[0].bank.mName, bank);
    EXPECT_EQ(sent[0].bank.mLocation, where);
    EXPECT_FALSE(system.mbEventBanksSettled);
    EXPECT_EQ(system.mHeldBanks[alice], Banks({"vo.bank"}));

    system.AddSpeakerBank(alice, bank);
    EXPECT_TRUE(TakeSent().empty()) << "already provided";
    system.AddSpeakerBank(bob, bank);
    // A second speaker sends a reference of its own, although the bank is already in the table.
    // Removal differs: only the last speaker's leaving sends a message.
    ASSERT_EQ(TakeSent().size(), 1u);
    ASSERT_NE(system.mWaveTable.Find(bob, Symbol("hi")), nullptr);

    system.AddSpeakerBank(alice, Symbol("lost.bank"));
    EXPECT_TRUE(TakeSent().empty()) << "no wave map, no reference";

    // Bob still holds the bank: Alice's leaving must not unload his lines.
    system.RemoveSpeakerBank(alice, bank);
    EXPECT_TRUE(TakeSent().empty());
    // The count check comes first because [] would create an entry for Alice; either no entry or
    // one without this bank is accepted.
    EXPECT_FALSE(system.mHeldBanks.count(alice) && system.mHeldBanks[alice].count(bank));
    EXPECT_NE(system.mWaveTable.Find(alice, Symbol("hi")), nullptr) << "Bob's entry answers";
    system.RemoveSpeakerBank(bob, bank);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, K::kReleaseDialogSampleReference);
    EXPECT_EQ(sent[0].bank.mName, bank);
    EXPECT_EQ(sent[0].bank.mLocation, where);
    // A speaker left with no banks is erased from both the wave table and the held sets, not kept
    // with an empty set.
    EXPECT_FALSE(system.mWaveTable.mSpeakers.count(bob));
    EXPECT_FALSE(system.mHeldBanks.count(bob));

    system.mbAudioStartFailed = true;
    system.AddSpeakerBank(alice, bank);
    EXPECT_TRUE(TakeSent().empty()) << "a failed audio start-up adds nothing";
}

TEST_F(SoundBankMapTest, AnUnknownSoundLengthIsAThousandSecondsAndOneRequest) {
    WriteResource("step.wav", {0});
    Handle<SoundData> sound(ResourceAddress(Symbol("step.wav")), GetMetaClassDescription<SoundData>());
    ASSERT_TRUE(sound.GetObject());
    Impl& system = System();
    bool pending = false;
    // A known length is returned as it is, and neither the pending flag nor the queue is touched.
    sound->SetLength(2.5f);
    EXPECT_FLOAT_EQ(system.GetSoundLengthOrRequest(sound, &pending), 2.5f);
    EXPECT_FALSE(pending);
    EXPECT_TRUE(TakeSent().empty());

    // A negative length means not known yet. The call then answers 1000 seconds at once, sets the
    // flag and leaves the real length to the audio thread, so the one-byte WAV is never measured
    // here.
    sound->SetLength(-1.0f);
    sound->SetStream(true);
    EXPECT_FLOAT_EQ(system.GetSoundLengthOrRequest(sound, &pending), 1000.0f);
    EXPECT_TRUE(pending);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, K::kRequestSoundLength);
    EXPECT_EQ(sent[0].length.mName, Symbol("step.wav"));
    EXPECT_EQ(sent[0].length.mLocation, location->GetName());
    EXPECT_EQ(sent[0].length.mbLoad, 1);
}

TEST_F(SoundBankMapTest, BankAndWaveMapsRoundTripAndTheSeedsAreCommitted) {
    SoundEventBankMap banks = BankMap(true, {{"group", {"ui", "music"}}});
    SoundBankWaveMap waves = WaveMap({{"7.wav", "line_7"}, {"hello", "line_hello"}}, 2.25f);
    const std::vector<uint8_t> bankBytes = StoredBytes(banks);
    const std::vector<uint8_t> waveBytes = StoredBytes(waves);

    // Gives false both when the bytes cannot be attached to a stream and when serializing does not
    // succeed, so the callers assert on it before looking at the object.
    const auto read = [](const std::vector<uint8_t>& bytes, void* object, MetaClassDescription* type) {
        MetaStream stream;
        if (!AttachReader(stream, bytes)) return false;
        return Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream) ==
               eMetaOp_Succeed;
    };
    SoundEventBankMap banksBack;
    ASSERT_TRUE(read(bankBytes, &banksBack, GetMetaClassDescription<SoundEventBankMap>()));
    EXPECT_TRUE(banksBack.mbLoadAllBanksGlobally);
    ASSERT_EQ(banksBack.mBankMap[String("group")].GetSize(), 2);
    EXPECT_EQ(banksBack.mBankMap[String("group")][1], String("music"));
    SoundBankWaveMap wavesBack;
    ASSERT_TRUE(read(waveBytes, &wavesBack, GetMetaClassDescription<SoundBankWaveMap>()));
    // The reference count is no part of what is restored: the object is on the stack, no Ptr holds
    // it, and reading leaves the count at zero.
    EXPECT_EQ(wavesBack.mRefCount, 0);
    ASSERT_EQ(wavesBack.mWaveMap.size(), 2u);
    EXPECT_FLOAT_EQ(wavesBack.mWaveMap[Symbol("7.wav")].fLengthSeconds, 2.25f);
    EXPECT_EQ(wavesBack.mWaveMap[Symbol("hello")].strFileName, String("line_hello"));

    // The committed fuzz seeds are checked against the bytes written above, so changing the sample
    // values or the stored form of either map affects the seeds as well.
    ExpectCommittedSeed("sound/fuzz/bankmap", "global.soundeventbankmap",
                        std::string(bankBytes.begin(), bankBytes.end()));
    ExpectCommittedSeed("sound/fuzz/wavemap", "lines.bankwavemap",
                        std::string(waveBytes.begin(), waveBytes.end()));
}

}  // namespace soundbankmap_test
