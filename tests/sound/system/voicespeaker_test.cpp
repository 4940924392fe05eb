// The voice speaker module on agents of a scene: its bank set kept in step
// with the sound system's speaker banks (what is sent on queue A read back):
// {A, B} to {B, C}, the same set again, clearing and the agent's end; event
// names kept without a message; and a copy that holds no bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundsystem.h"
#include "sound/agentsoundtest.h"

namespace voicespeaker_test {

using namespace agentsoundtest;
namespace K = SoundSystemInternal::AudioMessageKey;

class VoiceSpeakerTest : public AgentSoundTest {
protected:
    void SetUp() override {
        AgentSoundTest::SetUp();
        if (HasFatalFailure()) return;
        // Dialog banks with their wave maps, so a speaker's reference is sent.
        for (const char* bank : {"a", "b", "c"}) {
            WriteFile(std::string(bank) + ".bank", {0});
            SoundBankWaveMap lines;
            lines.mWaveMap[Symbol(std::string(bank) + "_1.wav")].strFileName = (std::string(bank) + "_1").c_str();
            WriteFile(std::string(bank) + ".bankwavemap", soundtest::StoredBytes(lines));
        }
        ASSERT_NE(Open("stage", {{"alice", kSpeakerClass}}), nullptr);
        Sent();
    }
    static SoundBankSet Banks(std::initializer_list<const char*> names) {
        SoundBankSet set;
        for (const char* name : names)
            set.insert(SoundBankFileName(Symbol(name)));
        return set;
    }
    // The dialog bank references pushed on queue A since the last call:
    // "+bank" for a reference taken, "-bank" for one given up. Each kind goes
    // in the banks' Symbol order, so the list is sorted within each kind;
    // it fails the test when a taken one comes before a given-up one.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        AudioMessageBuffer* buffer = Audio().GetQueueA().GetWriteBuffer();
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
            const bool add = key == K::kAddDialogSampleReference;
            if (!add && key != K::kReleaseDialogSampleReference) continue;
            const auto msg = SoundSystemInternal::ReadPayload<SoundSystemInternal::SoundKeyMsg>(cursor);
            for (const char* name : {"a.bank", "b.bank", "c.bank"})
                if (msg.mName == Symbol(name)) out.push_back(std::string(add ? "+" : "-") + name);
        }
        buffer->Clear();
        const auto firstAdd = std::find_if(out.begin(), out.end(), [](const std::string& e) { return e[0] == '+'; });
        EXPECT_TRUE(std::none_of(firstAdd, out.end(), [](const std::string& e) { return e[0] == '-'; }))
            << "removals go before additions";
        std::sort(out.begin(), firstAdd);
        std::sort(firstAdd, out.end());
        return out;
    }
    static std::vector<std::string> List(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }
};

TEST_F(VoiceSpeakerTest, TheBankSetKeepsTheSpeakersReferencesInStep) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> banks;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"{A, B}", {"a.bank", "b.bank"}, List({"+a.bank", "+b.bank"})},
        {"{A, B} to {B, C}: A released, C added, B untouched", {"b.bank", "c.bank"}, List({"-a.bank", "+c.bank"})},
        {"the same set again", {"b.bank", "c.bank"}, {}},
        {"cleared", {}, List({"-b.bank", "-c.bank"})},
    };
    for (const Case& c : cases) {
        Set("alice", VoiceSpeaker::kBanksKey, Banks(c.banks));
        EXPECT_EQ(Sent(), c.sent) << c.what;
        VoiceSpeaker* speaker = FindAgentModule<VoiceSpeaker>(scenetest::Find("alice"));
        ASSERT_NE(speaker, nullptr);
        EXPECT_TRUE(speaker->mBanks == Banks(c.banks)) << c.what;
    }
    CloseAll();
    EXPECT_TRUE(Sent().empty()) << "nothing more to release when the agent goes";
}

TEST_F(VoiceSpeakerTest, TheAgentsEndReleasesEveryBankItHolds) {
    Set("alice", VoiceSpeaker::kBanksKey, Banks({"a.bank", "c.bank"}));
    ASSERT_EQ(Sent().size(), 2u);
    CloseAll();
    EXPECT_EQ(Sent(), List({"-a.bank", "-c.bank"}));
}

TEST_F(VoiceSpeakerTest, EventNamesAreKeptAndSendNothing) {
    VoiceSpeaker* speaker = FindAgentModule<VoiceSpeaker>(scenetest::Find("alice"));
    ASSERT_NE(speaker, nullptr);
    SoundEventName<2> voice, alt;
    voice.mEventGuid = Symbol("{voice}");
    voice.mEventDisplayName = Symbol("/Voices/Alice");
    alt.mEventGuid = Symbol("{alt}");
    Set("alice", VoiceSpeaker::kVoiceEventKey, voice);
    Set("alice", VoiceSpeaker::kAltVoiceEventKey, alt);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(speaker->mVoiceEvent.mEventGuid, voice.mEventGuid);
    EXPECT_EQ(speaker->mVoiceEvent.mEventDisplayName, voice.mEventDisplayName);
    EXPECT_EQ(speaker->mAltVoiceEvent.mEventGuid, alt.mEventGuid);
}

// The event a speaker voices a line with: its voice event, the alternate
// one for a line whose sound properties play positionally (when it names
// one); nothing for an agent that is no speaker.
TEST_F(VoiceSpeakerTest, ASpeakersVoiceEventIsItsAlternateOneForPositionalLines) {
    ASSERT_NE(Open("extras", {{"bob", kSound3dClass}}), nullptr);
    SoundEventName<2> voice, alt;
    voice.mEventGuid = Symbol("{voice}");
    alt.mEventGuid = Symbol("{alt}");
    Set("alice", VoiceSpeaker::kVoiceEventKey, voice);
    PropertySet plain, positional, flat;
    positional.SetKeyValue(SoundData::Keys::kPositional, true);
    flat.SetKeyValue(SoundData::Keys::kPositional, false);
    Agent* alice = scenetest::Find("alice");
    const struct {
        const char* what;
        Agent* agent;
        PropertySet* line;
        bool withAlternate;
        Symbol expected;
    } cases[] = {
        {"no speaker", scenetest::Find("bob"), &plain, true, Symbol()},
        {"no agent", nullptr, &plain, true, Symbol()},
        {"a line without the key", alice, &plain, true, voice.mEventGuid},
        {"no line properties", alice, nullptr, true, voice.mEventGuid},
        {"a line that is not positional", alice, &flat, true, voice.mEventGuid},
        {"a positional line", alice, &positional, true, alt.mEventGuid},
        {"a positional line, no alternate", alice, &positional, false, voice.mEventGuid},
    };
    for (const auto& c : cases) {
        Set("alice", VoiceSpeaker::kAltVoiceEventKey, c.withAlternate ? alt : SoundEventName<2>());
        EXPECT_EQ(SoundSystem::GetSpeakerVoiceEvent(c.line, c.agent), c.expected) << c.what;
    }
}

TEST_F(VoiceSpeakerTest, ACopyHoldsNoBankAndItsEndReleasesNone) {
    Set("alice", VoiceSpeaker::kBanksKey, Banks({"a.bank", "b.bank"}));
    ASSERT_EQ(Sent().size(), 2u);
    VoiceSpeaker* speaker = FindAgentModule<VoiceSpeaker>(scenetest::Find("alice"));
    ASSERT_NE(speaker, nullptr);
    {
        // Made and copied by type, as its description does.
        const MetaTypeFunctions* functions = GetMetaClassDescription<VoiceSpeaker>()->mTypeFunctions;
        ASSERT_TRUE(functions && functions->New && functions->CopyConstruct && functions->Destroy);
        void* made = functions->New();
        ASSERT_NE(made, nullptr);
        functions->Delete(made);
        alignas(VoiceSpeaker) unsigned char storage[sizeof(VoiceSpeaker)];
        functions->CopyConstruct(storage, speaker);
        auto* copy = reinterpret_cast<VoiceSpeaker*>(storage);
        EXPECT_TRUE(copy->mBanks.empty()) << "the references stay the original's";
        EXPECT_EQ(copy->mpAgent.get(), speaker->mpAgent.get());
        functions->Destroy(storage);
    }
    EXPECT_TRUE(Sent().empty()) << "destroying the copy released nothing";
    Set("alice", VoiceSpeaker::kBanksKey, Banks({"b.bank"}));
    EXPECT_EQ(Sent(), List({"-a.bank"})) << "the original still watches its key";
}

}  // namespace voicespeaker_test
