// Main-thread buses: mirroring the audio thread's reports, the setters'
// dirty bits and the per-frame flush as SetBusFade messages, the bus keys of
// property sets, and the standard-bus lookup by studio path.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/mix/soundbus.h"
#include "stream/resourcetest.h"

namespace soundbus_test {

using namespace SoundSystemInternal;
using MainThread::Bus;
namespace K = AudioMessageKey;

// What one flush sends, as (kind, value) pairs.
std::vector<std::pair<int, float>> Flush(MainThread::BusMap& buses, bool studio) {
    // The queue lives for one call, so each flush is seen alone. Changes go into the write buffer
    // and can be read back once published.
    AudioMessageQueue queue(1024, false);
    PushBusChanges(buses, queue.GetWriteBuffer(), studio);
    std::vector<std::pair<int, float>> sent;
    // When the flush wrote no message there is nothing to publish, and the empty list is the
    // answer that the silent rows of the table expect.
    if (!queue.Publish()) return sent;
    AudioMessageBuffer* b = queue.SwapForReading();
    Symbol key;
    const uint8_t* cursor = nullptr;
    // The cursor starts null and ForEach moves it on by one message a call, so the pairs keep the
    // order in which they were written.
    while (b && AudioMessageQueue::ForEach(b, &key, &cursor)) {
        EXPECT_EQ(key, K::kSetBusFade);
        const auto m = ReadPayload<SetBusFadeMsg>(cursor);
        EXPECT_EQ(m.mBus, Symbol("music"));
        sent.push_back({m.mKind, m.mfValue});
    }
    return sent;
}

// One row of the flush table. The change is applied to a bus whose volume is 0.5, and bitsAfter is
// what remains in mDirtyBits once the flush has run.
struct FlushCase {
    const char* name;
    std::function<void(Bus&)> change;
    bool studio;
    std::vector<std::pair<int, float>> sent;
    uint32_t bitsAfter;
};

// Volumes are judged against the starting 0.5: 0.5000005 is about 0.0000005 away and raises no
// bit, while 0.502 is 0.002 away and is sent.
const FlushCase kFlushes[] = {
    {"AChangeWithinAMillionthSendsNothing", [](Bus& b) { b.SetVolume(0.5000005f); }, false, {}, 0},
    {"AChangeOfTwoThousandthsSendsOneFade", [](Bus& b) { b.SetVolume(0.502f); }, false, {{1, 0.502f}}, 0},
    {"AllFourSettingsGoInKindOrder",
     [](Bus& b) {
         // The setters run in the reverse of kind order, so the expected 1, 2, 3, 4 can't come
         // from the order of the calls.
         b.SetHighPassCutoff(0.4f);
         b.SetLowPassCutoff(0.3f);
         b.SetReverbWetLevel(0.2f);
         b.SetVolume(0.1f);
     },
     false,
     {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}},
     0},
    {"ASettingChangedTwiceSendsTheLastValue",
     [](Bus& b) {
         // Both calls raise the same bit, and the flush reads the value at that time: 0.6 is sent
         // and 0.7 never leaves the bus.
         b.SetVolume(0.7f);
         b.SetVolume(0.6f);
     },
     false,
     {{1, 0.6f}},
     0},
    {"StudioBusesSendNothingAndKeepTheirBits", [](Bus& b) { b.SetVolume(0.6f); }, true, {}, Bus::eVolume},
};

class MainThreadBusFlush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(MainThreadBusFlush, SendsOneFadePerRaisedBit) {
    const FlushCase& c = GetParam();
    MainThread::BusMap buses;
    Bus& bus = buses[Symbol("music")];
    bus.mKey = Symbol("music");
    // Written straight to the field, because SetVolume would raise the volume bit before the row's
    // own change.
    bus.mfVolume = 0.5f;
    c.change(bus);
    EXPECT_EQ(Flush(buses, c.studio), c.sent);
    // Must follow the flush, which clears the bits it sends; for studio buses the bit stays
    // raised.
    EXPECT_EQ(bus.mDirtyBits, c.bitsAfter);
}

// The row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, MainThreadBusFlush, ::testing::ValuesIn(kFlushes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainThreadBus, AReportEntersTheBusAndARepeatResetsItInPlace) {
    MainThread::BusMap buses;
    Bus* standard[5] = {};
    AudioInfoReportMsg report;
    std::strcpy(report.mName, "music");
    report.mBus = Symbol("music");
    report.mParent = Symbol("master");
    report.mIndex = 1;
    report.mbHasLowPass = 1;
    Bus* bus = MirrorReportedBus(buses, standard, report);
    EXPECT_EQ(standard[1], bus);
    EXPECT_EQ(bus->mKey, Symbol("music"));
    EXPECT_TRUE(bus->mbLowPassEnabled);
    EXPECT_FALSE(bus->mbHighPassEnabled);
    // One value goes through its setter, raising a bit, and the other is written directly; the
    // repeated report must undo both and clear the bit.
    bus->SetVolume(0.3f);
    bus->mfCategoryVolume = 0.2f;
    EXPECT_EQ(MirrorReportedBus(buses, standard, report), bus);  // the same record, reset
    EXPECT_EQ(bus->mfVolume, 1.0f);
    EXPECT_EQ(bus->mfCategoryVolume, 1.0f);
    EXPECT_EQ(bus->mDirtyBits, 0u);
    // A bus without a name is keyed by the reported Symbol; any index past 4 fills no slot.
    AudioInfoReportMsg unnamed;
    unnamed.mBus = Symbol(0x1234ull);
    // The slot array has five entries, so an index of 7 must not be written through.
    unnamed.mIndex = 7;
    EXPECT_EQ(MirrorReportedBus(buses, standard, unnamed)->mKey, Symbol(0x1234ull));
    EXPECT_EQ(buses.size(), 2u);
}

TEST(MainThreadBus, TheStandardSlotsAreFoundByStudioPathOnly) {
    restest::InitializeMemory();
    AudioThread thread;
    const char* paths[] = {"/", "/Music", "/Voice", "/Ambience", "/SFX"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(thread.GetStandardBusSlot(Symbol(paths[i])).first, i) << paths[i];
        EXPECT_NE(thread.GetStandardBusSlot(Symbol(paths[i])).second, nullptr);
        EXPECT_EQ(kStandardBuses[i].mIndex, i);
        EXPECT_STREQ(kStandardBuses[i].mStudioPath, paths[i]);
    }
    // A path below a standard bus doesn't match by its prefix, and a bare bus name doesn't match
    // either.
    EXPECT_EQ(thread.GetStandardBusSlot(Symbol("/Music/Stingers")).first, -1);
    EXPECT_EQ(thread.GetStandardBusSlot(Symbol("/Music/Stingers")).second, nullptr);
    EXPECT_EQ(thread.GetStandardBusSlot(Symbol("music")).first, -1);
}

class MainThreadBusKeys : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
        // Callbacks run inside SetKeyValue, so a test can check the bus on the very next line.
        values.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        music.mName = String("music");
    }
    void TearDown() override {
        // The callbacks point at music, which is destroyed before values because it is declared
        // after it, so they are removed first.
        values.RemoveAllCallbacks(&music);
        PropertySet::FlushPendingCallbacks();
    }
    static Symbol Key(const char* suffix) { return Symbol(Bus::MakePropertyKey(String("music"), suffix)); }
    PropertySet values;
    Bus music;
};

TEST_F(MainThreadBusKeys, AStoredValueAppliesAtOnceAndALaterChangeFollows) {
    EXPECT_EQ(Bus::MakePropertyKey(String("music"), "Volume"), String("Audio Bus: music Volume"));
    // Stored before binding, so the bind must apply 0.25 instead of its default of 1.0. It goes
    // through the setter, which is why the volume bit is raised.
    values.SetKeyValue<float>(Key("Volume"), 0.25f);
    Bus::BindProperty(&values, &values, &music, "Volume", 1.0f, &Bus::SetVolume);
    EXPECT_FLOAT_EQ(music.mfVolume, 0.25f);
    EXPECT_EQ(music.mDirtyBits, uint32_t(Bus::eVolume));
    // Binding again adds no second callback; a change reaches the bus.
    Bus::BindProperty(&values, &values, &music, "Volume", 1.0f, &Bus::SetVolume);
    EXPECT_EQ(values.GetNumKeyCallbacks(Key("Volume")), 1);
    values.SetKeyValue<float>(Key("Volume"), 0.5f);
    EXPECT_FLOAT_EQ(music.mfVolume, 0.5f);
}

TEST_F(MainThreadBusKeys, AValueInAParentAppliesWithoutAKeyOfItsOwn) {
    PropertySet parent;
    parent.SetKeyValue<float>(Key("Reverb Wet Level"), 0.4f);
    ASSERT_TRUE(values.AddParent(parent.GetHandleToSelf()));
    Bus::BindProperty(&values, &values, &music, "Reverb Wet Level", 1.0f, &Bus::SetReverbWetLevel);
    EXPECT_FLOAT_EQ(music.mfReverbWetLevel, 0.4f);
    // Passing false leaves parents out of the search: the value was applied from the parent
    // without being copied into the set.
    EXPECT_FALSE(values.ExistKey(Key("Reverb Wet Level"), false));
    // The parent is local to this test while values outlives it, so the link is cut before the
    // parent is destroyed.
    values.RemoveParent(parent.GetHandleToSelf());
}

// A bus gets its volume and reverb keys from its current values, and a
// cutoff key only for a filter it has.
TEST_F(MainThreadBusKeys, OnlyTheFiltersABusHasGetKeys) {
    music.mfVolume = 0.8f;
    music.mbHighPassEnabled = true;
    music.BindProperties(&values, &values);
    ASSERT_NE(values.GetKeyValue<float>(Key("Volume"), false), nullptr);
    EXPECT_FLOAT_EQ(*values.GetKeyValue<float>(Key("Volume"), false), 0.8f);
    EXPECT_FLOAT_EQ(*values.GetKeyValue<float>(Key("Reverb Wet Level"), false), 1.0f);
    // Parents are searched too, so the low-pass key is absent everywhere and not merely from the
    // set itself.
    EXPECT_FALSE(values.ExistKey(Key("Low Pass Cutoff"), true));
    ASSERT_NE(values.GetKeyValue<float>(Key("High Pass Cutoff"), false), nullptr);
    EXPECT_FLOAT_EQ(*values.GetKeyValue<float>(Key("High Pass Cutoff"), false), 1.0f);
    // Shows that the new key is bound as well as created: a later change reaches the bus.
    values.SetKeyValue<float>(Key("High Pass Cutoff"), 0.5f);
    EXPECT_FLOAT_EQ(music.mfHighPassCutoff, 0.5f);
}

}  // namespace soundbus_test
