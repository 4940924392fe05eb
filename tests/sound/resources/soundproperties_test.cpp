// Sound property sets: the default file "module_sound_data.prop" and a
// sound's own ".prop", used only when it inherits the default set.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/sound/mix/soundbussnapshot.h"
#include "gameengine/sound/resources/sounddata.h"
#include "sound/soundfixture.h"

namespace soundproperties_test {

// Checks how the default sound properties are written and which property set a sound ends up with.
// The tests store property files in the fixture's location and then let SoundData find them by
// name. The default handle is static state: TearDown clears it before the base class tears down,
// so the next test starts without one.
class SoundPropertiesTest : public soundtest::HandleTableTest {
protected:
    void TearDown() override {
        SoundData::DefaultPropertyHandle().Clear();
        HandleTableTest::TearDown();
    }
    static Handle<PropertySet> Named(const char* name) {
        return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
    }
};

TEST_F(SoundPropertiesTest, TheDefaultFileHoldsTheSoundKeysAndMergesIntoAnOldOne) {
    using K = SoundData::Keys;
    // An older file with one key of the wrong type and one still valid: the integer gain 3 becomes
    // the float 0, while the bus "music" survives.
    PropertySet old;
    old.SetKeyValue(K::kGainDb, int32_t(3));  // retyped: replaced by the float
    old.SetKeyValue(K::kBus, Symbol("music"));
    WriteStored(SoundData::kDefaultsFile, old);
    SoundData::CreateDefaultPropertySet(location.get());

    PropertySet stored;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(SoundData::kDefaultsFile), stored));
    // The two keys of the old file are among these eleven, not added on top of them.
    EXPECT_EQ(stored.GetNumKeys(false), 11);
    ASSERT_NE(stored.GetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(K::kBusSnapshot), nullptr);
    // The key is present but its handle names no snapshot.
    EXPECT_TRUE(stored.GetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(K::kBusSnapshot)->IsEmpty());
    ASSERT_NE(stored.GetKeyValue<float>(K::kGainDb), nullptr);
    EXPECT_EQ(*stored.GetKeyValue<float>(K::kGainDb), 0.0f);
    EXPECT_EQ(*stored.GetKeyValue<Symbol>(K::kBus), Symbol("music")) << "a kept value stays";
    EXPECT_EQ(*stored.GetKeyValue<int32_t>(K::kPitchCents), 0);
    EXPECT_EQ(*stored.GetKeyValue<float>(K::kLowPassCutoff), 22000.0f);
    EXPECT_EQ(*stored.GetKeyValue<float>(K::kHighPassCutoff), 0.0f);
    for (Symbol flag : {K::kStream, K::kPositional, K::kLowPassEnabled, K::kHighPassEnabled}) {
        ASSERT_NE(stored.GetKeyValue<bool>(flag), nullptr);
        EXPECT_FALSE(*stored.GetKeyValue<bool>(flag));
    }
}

TEST_F(SoundPropertiesTest, ASoundsOwnSetCountsOnlyWhenItInheritsTheDefaults) {
    PropertySet defaults;
    defaults.SetKeyValue(SoundData::Keys::kGainDb, 0.0f);
    WriteStored(SoundData::kDefaultsFile, defaults);
    // The link goes through a middle set: door.wav.prop inherits middle.prop, which inherits the
    // default file. The whole chain of parents therefore counts, not just the direct one.
    PropertySet middle;
    ASSERT_TRUE(middle.AddParent(Named(SoundData::kDefaultsFile)));
    WriteStored("middle.prop", middle);
    PropertySet inherits;
    ASSERT_TRUE(inherits.AddParent(Named("middle.prop")));
    WriteStored("door.wav.prop", inherits);
    PropertySet foreign;
    // This set has a gain of its own but no parent, so bell.wav gets the default set and the -6 is
    // not used.
    foreign.SetKeyValue(SoundData::Keys::kGainDb, -6.0f);
    WriteStored("bell.wav.prop", foreign);
    // Three bytes that are no property set: a file that cannot be read leads to the default, just
    // as a missing one does for none.wav.
    WriteResource("broken.wav.prop", {1, 2, 3});

    EXPECT_TRUE(SoundData::GetSoundPropertySet(Symbol("door.wav")).IsEmpty())
        << "without the default handle every sound gets the empty default";
    // Has to follow the check above, which needs the handle still empty.
    SoundData::DefaultPropertyHandle() = Named(SoundData::kDefaultsFile);
    struct Case {
        const char* sound;
        const char* expected;
    };
    const Case cases[] = {
        {"door.wav", "door.wav.prop"},
        {"bell.wav", SoundData::kDefaultsFile},
        {"broken.wav", SoundData::kDefaultsFile},
        {"none.wav", SoundData::kDefaultsFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        // The name of the returned handle tells which file was chosen.
        EXPECT_EQ(SoundData::GetSoundPropertySet(Symbol(c.sound)).GetObjectName(), Symbol(c.expected));
    }
}

}  // namespace soundproperties_test
