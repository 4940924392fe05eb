// Chorecorder parameters: the described members in order, the flag names
// walked from the last declared, a new record's defaults, the agents' order
// and the move that leaves the source its texts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/chorecorder.h"
#include "gameengine/app/tools/chorecorderparameters.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"

namespace chorecorderparameters_test {
namespace {

// Checks what the parameter record tells the type system about itself, and how it behaves as a
// value. The first test walks the linked member and enumeration descriptions against a fixed
// table. The others build their own records and agent sets, then look at defaults, ordering,
// moving and copying. Most rules concern the agent set, whose comparator decides which names are
// duplicates and whose change callbacks belong to one set and do not travel with its contents. The
// tests share no records, so they can run in any sequence.
TEST(ChorecorderParameters, TheMembersComeInOrderAndTheFlagNamesNewestFirst) {
    // The engine's own description (filled on first use, whichever test of
    // the program used it first); a second description is never filled.
    MetaClassDescription* standIn = GetMetaClassDescription<Handle<Chore>>();
    const MetaClassDescription& description = *GetMetaClassDescription<ChorecorderParameters>();
    MetaClassDescription other;
    EXPECT_FALSE(ChorecorderParameters::RegisterMetaClass(&other, standIn)) << "filled once";

    const struct {
        const char* mpName;
        MetaClassDescription* mpType;
    } kMembers[] = {
        {"mFlags", GetMetaClassDescription<Flags>()},
        {"mhDialogChore", standIn},
        {"mhCutChore", standIn},
        {"mNewCutName", GetMetaClassDescription<String>()},
        {"mCameraAgentToUse", GetMetaClassDescription<String>()},
        {"mAgentsToChorecord", GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>()},
        {"mChorecordingName", GetMetaClassDescription<String>()},
    };
    // The table is walked in step with the linked list, so a missing, extra or reordered member
    // fails here. The null check inside the loop catches a short list, and the one after it
    // catches a long one.
    MetaMemberDescription* member = description.mFirstMember;
    for (const auto& expected : kMembers) {
        ASSERT_NE(member, nullptr) << expected.mpName;
        EXPECT_STREQ(member->mName, expected.mpName);
        EXPECT_EQ(member->mMemberType, expected.mpType) << expected.mpName;
        member = member->mNextMember;
    }
    EXPECT_EQ(member, nullptr);
    EXPECT_EQ(description.mFirstMember->mFlags & MetaFlag_FlagBits, MetaFlag_FlagBits);
    EXPECT_NE(description.mTypeFunctions, nullptr);

    std::vector<std::string> walked;
    std::vector<uint32_t> values;
    // New names are linked in at the front, so the walk runs backwards through the declarations.
    // With 27 names, index 22 is the fifth one declared and index 26 the first.
    for (MetaEnumDescription* v = description.mFirstMember->mValues; v; v = v->mNext) {
        walked.emplace_back(v->mName);
        values.push_back(uint32_t(v->mValue));
    }
    ASSERT_EQ(walked.size(), 27u);
    EXPECT_EQ(walked.front(), "Allow look-At animation");
    EXPECT_EQ(walked[1], "Allow phoneme animation");
    EXPECT_EQ(walked[22], "Split Anims At Guides");
    EXPECT_EQ(values[22], 0x80000u);
    EXPECT_EQ(walked.back(), "Select Agents to Chorecord");
    uint32_t seen = 0;
    // Testing each value against the bits gathered so far also catches two unequal masks that
    // overlap, which a plain search for duplicates would miss.
    for (uint32_t value : values) {
        EXPECT_EQ(seen & value, 0u) << "every value once: " << value;
        seen |= value;
    }
    EXPECT_EQ(seen & 0x400000u, 0u) << "bit 0x400000 has no name";
    // 0x0FBFFFFF is the low 28 bits without 0x400000, which leaves 27 bits for the 27 names. A new
    // flag changes this mask, the count above and the fixed indexes.
    EXPECT_EQ(seen, 0x0FBFFFFFu);
}

TEST(ChorecorderParameters, AgentNamesAreKeptOnceWithoutRegardToCase) {
    Set<String, StringCompareCaseInsensitive> agents;
    agents.insert(String("Clementine"));
    agents.insert(String("CLEMENTINE"));
    agents.insert(String("lee"));
    EXPECT_EQ(agents.size(), 2u);
    // The second spelling compares equal to the first, so the insertion is dropped and the
    // spelling that came first stays.
    EXPECT_EQ(*agents.begin(), "Clementine");
}

TEST(ChorecorderParameters, ANewRecordCreatesACutAndRecordsTheCutsceneCamera) {
    const ChorecorderParameters options;
    // 6 is 0x2 | 0x4, so a new record starts with two flags set.
    EXPECT_EQ(options.mFlags.mFlags, 6u);
    EXPECT_EQ(options.mNewCutName, "Chorecording");
    EXPECT_EQ(options.mCameraAgentToUse, "cam_cutscene");
    EXPECT_TRUE(options.mhDialogChore.IsEmpty());
    EXPECT_TRUE(options.mhCutChore.IsEmpty());
    EXPECT_TRUE(options.mAgentsToChorecord.empty());
    EXPECT_TRUE(options.mChorecordingName.empty());
}

TEST(ChorecorderParameters, AgentNamesOrderByTheirAsciiLowerCase) {
    const StringCompareCaseInsensitive less;
    const struct {
        const char* mA;
        const char* mB;
        bool mALess;
    } kCases[] = {
        {"A", "b", true},    {"Z", "a", false},   {"a", "Z", true},       {"ab", "AB", false},
        {"AB", "ab", false}, {"ab", "abc", true}, {"\xC9", "\xE9", true}, {"\xE9", "\xC9", false},
    };
    // Two names are the same element when neither is less than the other, which is why "ab" and
    // "AB" are tried both ways round and give false twice. The accented pair gives true one way
    // and false the other, so those bytes stay distinct.
    for (const auto& k : kCases)
        EXPECT_EQ(less(String(k.mA), String(k.mB)), k.mALess) << k.mA << " " << k.mB;
    Set<String, StringCompareCaseInsensitive> agents;
    agents.insert(String("camera"));
    agents.insert(String("Camera"));
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(*agents.begin(), "camera");
    // Accented capitals are not folded: two elements.
    agents.insert(String("\xC9mile"));
    agents.insert(String("\xE9mile"));
    EXPECT_EQ(agents.size(), 3u);
}

TEST(ChorecorderParameters, AMoveTakesTheAgentsAndLeavesTheSourceItsTextsAndChores) {
    ChorecorderParameters source;
    source.mNewCutName = String("take two");
    source.mChorecordingName = String("scene 4");
    source.mAgentsToChorecord.insert(String("Lee"));
    ChorecorderParameters target;
    target.mAgentsToChorecord.insert(String("Kenny"));
    // The target's own "Kenny" is replaced, not merged with "Lee". The source is read again
    // afterwards on purpose: its texts must survive the move while its agent set is handed over.
    target = std::move(source);
    EXPECT_EQ(target.mNewCutName, "take two");
    EXPECT_EQ(target.mChorecordingName, "scene 4");
    ASSERT_EQ(target.mAgentsToChorecord.size(), 1u);
    EXPECT_EQ(*target.mAgentsToChorecord.begin(), "Lee");
    EXPECT_EQ(source.mNewCutName, "take two");
    EXPECT_EQ(source.mChorecordingName, "scene 4");
    EXPECT_TRUE(source.mAgentsToChorecord.empty());
    // A reset entry is moved from a new record: the defaults, agents emptied.
    target = ChorecorderParameters();
    EXPECT_EQ(target.mNewCutName, "Chorecording");
    EXPECT_EQ(target.mFlags.mFlags, 6u);
    EXPECT_TRUE(target.mAgentsToChorecord.empty());
}

// Does nothing, because the test counts the registered callbacks and never looks for a call.
void AgentsChanged(void*) {}

// A copy's agent set starts without change callbacks; an assignment keeps
// the target's own and gives it copies of the source's names in order.
TEST(ChorecorderParameters, CopiesTakeTheNamesButNeverTheChangeCallbacks) {
    ChorecorderParameters source;
    source.mAgentsToChorecord.insert(String("b"));
    source.mAgentsToChorecord.insert(String("A"));
    source.mAgentsToChorecord.mChangeCallbacks.Add(MakeFunctionDelegate(&AgentsChanged));
    ASSERT_EQ(source.mAgentsToChorecord.mChangeCallbacks.Count(), 1u);

    const ChorecorderParameters copy(source);
    EXPECT_TRUE(copy.mAgentsToChorecord.mChangeCallbacks.IsEmpty());
    // "b" went in first, yet "A" comes out first, so the copy is compared in the comparator's
    // order and not in the order of insertion.
    EXPECT_EQ(std::vector<String>(copy.mAgentsToChorecord.begin(), copy.mAgentsToChorecord.end()),
              (std::vector<String>{String("A"), String("b")}));

    ChorecorderParameters target;
    target.mAgentsToChorecord.mChangeCallbacks.Add(MakeFunctionDelegate(&AgentsChanged));
    target.mAgentsToChorecord.mChangeCallbacks.Add(MakeFunctionDelegate(&AgentsChanged));
    target = source;
    // Two callbacks on the target against one on the source tell the outcomes apart: 2 means the
    // target kept its own, 1 would mean it took the source's, and 3 that both were joined.
    EXPECT_EQ(target.mAgentsToChorecord.mChangeCallbacks.Count(), 2u);
    EXPECT_EQ(target.mAgentsToChorecord.size(), 2u);
}

}  // namespace
}  // namespace chorecorderparameters_test
