// The preload bookkeeping maps: resource keys that share a name are one key
// (the first one stays, the later value goes in), whether set or read; the
// key map names no entry; a key given no value gets empty seen times.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace preloadmaps_test {

using PreloadPackage::ResourceKey;
using PreloadPackage::ResourceSeenTimes;
using KeyMap = Map<ResourceKey, ResourceSeenTimes>;

ResourceKey Key(const char* name, const char* prefix) {
    ResourceKey key;
    key.mResourceName = Symbol(name);
    key.mPrefix = prefix;
    return key;
}

ResourceSeenTimes Seen(float earliest, float latest, std::initializer_list<const char*> scenes) {
    ResourceSeenTimes times;
    times.mfEarliest = earliest;
    times.mfLatest = latest;
    for (const char* scene : scenes)
        times.mAdditionalScenes.insert(Symbol(scene));
    return times;
}

class PreloadMaps : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(PreloadMaps, KeysSharingANameAreOneKeyTheFirstStays) {
    KeyMap map;
    ContainerInterface& slots = map;
    const ResourceKey first = Key("crate.d3dmesh", "first"), second = Key("crate.d3dmesh", "second");
    const ResourceSeenTimes early = Seen(1.0f, 2.0f, {"town.scene"}), late = Seen(3.0f, 4.0f, {});
    slots.SetElement(0, &first, &early, nullptr);
    slots.SetElement(0, &second, &late, nullptr);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first.mPrefix, "first");
    EXPECT_EQ(map.begin()->second.mfEarliest, 3.0f);
    EXPECT_TRUE(map.begin()->second.mAdditionalScenes.empty());

    // No value: empty seen times.
    slots.SetElement(0, &first, &early, nullptr);
    slots.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(map.begin()->second.mAdditionalScenes.empty());
    EXPECT_EQ(map.begin()->second.mfLatest, 0.0f);

    for (int32_t index : {0, 1}) {
        String name("unset");
        slots.GetElementName(name, index);
        EXPECT_TRUE(name.empty()) << index;
    }
}

// A stored map holding two entries of one name reads as one entry, under
// the key stored first; the second value is read into that entry.
TEST_F(PreloadMaps, AReadOfTwoKeysSharingANameKeepsTheFirstKey) {
    // A map of distinct keys whose stored names are then made equal: the
    // second stored name becomes the first's.
    KeyMap stored{{Key("a.chore", "a"), Seen(1.0f, 1.5f, {})},
                  {Key("b.chore", "b"), Seen(2.0f, 2.5f, {"market.scene"})}};
    const auto& firstStored = *stored.begin();
    const auto& secondStored = *std::next(stored.begin());
    golden::Bytes bytes = testsupport::StoredFileOf(&stored, GetMetaClassDescription<KeyMap>());
    const uint64_t kept = firstStored.first.mResourceName.GetCRC();
    const uint64_t renamed = secondStored.first.mResourceName.GetCRC();
    size_t replaced = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
        uint64_t word = 0;
        std::memcpy(&word, &bytes[i], 8);
        if (word == renamed) {
            std::memcpy(&bytes[i], &kept, 8);
            ++replaced;
        }
    }
    ASSERT_EQ(replaced, 1u);

    KeyMap back;
    EXPECT_EQ(testsupport::ReadStoredFile(bytes, &back, GetMetaClassDescription<KeyMap>()), eMetaOp_Succeed);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->first.mResourceName, firstStored.first.mResourceName);
    EXPECT_EQ(back.begin()->first.mPrefix, firstStored.first.mPrefix);
    EXPECT_EQ(back.begin()->second.mfEarliest, secondStored.second.mfEarliest);
    // Read into the entry held: the scenes of both, as a set read adds.
    EXPECT_EQ(back.begin()->second.mAdditionalScenes.size(), 1u);

    // The keys' other members still tell two maps apart.
    KeyMap same, other;
    same[firstStored.first] = back.begin()->second;
    ResourceKey renamedPrefix = firstStored.first;
    renamedPrefix.mPrefix = "other";
    other[renamedPrefix] = back.begin()->second;
    EXPECT_TRUE(Equal(back, same));
    EXPECT_FALSE(Equal(back, other));
    golden::Writer empty;
    KeyMap none;
    EXPECT_EQ(Perform(none, MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(empty.Written(), golden::U32(0));
}

}  // namespace preloadmaps_test
