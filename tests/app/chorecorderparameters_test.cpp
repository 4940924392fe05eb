// Chorecorder parameters: the described members in order and the flag names
// walked from the last declared. The description of Handle<Chore> comes with
// the chores; a handle description stands in for it here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/chorecorderparameters.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/propertyset.h"

namespace chorecorderparameters_test {
namespace {

// Fills a description, then walks its member list and the value list of the first member, checking
// order, types and flag bits.
TEST(ChorecorderParameters, TheMembersComeInOrderAndTheFlagNamesNewestFirst) {
    MetaClassDescription* standIn = GetMetaClassDescription<Handle<PropertySet>>();
    static MetaClassDescription description;
    ASSERT_TRUE(ChorecorderParameters::RegisterMetaClass(&description, standIn));
    // The second call must return false and add nothing; members linked twice would break the walk
    // below.
    EXPECT_FALSE(ChorecorderParameters::RegisterMetaClass(&description, standIn)) << "filled once";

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
    MetaMemberDescription* member = description.mFirstMember;
    for (const auto& expected : kMembers) {
        // Stops the test at a list that is too short, before the null member is dereferenced.
        ASSERT_NE(member, nullptr) << expected.mpName;
        EXPECT_STREQ(member->mName, expected.mpName);
        // Types are compared by address, so each member must point to the one shared description
        // of its type.
        EXPECT_EQ(member->mMemberType, expected.mpType) << expected.mpName;
        member = member->mNextMember;
    }
    // After the seven expected members the list must end, which catches an extra one.
    EXPECT_EQ(member, nullptr);
    EXPECT_EQ(description.mFirstMember->mFlags & MetaFlag_FlagBits, MetaFlag_FlagBits);
    EXPECT_NE(description.mTypeFunctions, nullptr);

    std::vector<std::string> walked;
    std::vector<uint32_t> values;
    // The list runs from the last declared name to the first, so index 0 is the newest flag.
    for (MetaEnumDescription* v = description.mFirstMember->mValues; v; v = v->mNext) {
        walked.emplace_back(v->mName);
        values.push_back(uint32_t(v->mValue));
    }
    // An assertion, because the fixed indexes below are valid only with enough entries.
    ASSERT_EQ(walked.size(), 27u);
    EXPECT_EQ(walked.front(), "Allow look-At animation");
    EXPECT_EQ(walked[1], "Allow phoneme animation");
    EXPECT_EQ(walked[22], "Split Anims At Guides");
    EXPECT_EQ(values[22], 0x80000u);
    EXPECT_EQ(walked.back(), "Select Agents to Chorecord");
    uint32_t seen = 0;
    for (uint32_t value : values) {
        // A value sharing a bit with an earlier one fails here, before it is merged into seen.
        EXPECT_EQ(seen & value, 0u) << "every value once: " << value;
        seen |= value;
    }
    EXPECT_EQ(seen & 0x400000u, 0u) << "bit 0x400000 has no name";
    // The low 28 bits without 0x400000 leave 27, as many as there are names.
    EXPECT_EQ(seen, 0x0FBFFFFFu);
}

// The set compares without case, so the second spelling is ignored and the first one inserted is
// kept. It sorts before "lee" and is therefore at begin().
TEST(ChorecorderParameters, AgentNamesAreKeptOnceWithoutRegardToCase) {
    Set<String, StringCompareCaseInsensitive> agents;
    agents.insert(String("Clementine"));
    agents.insert(String("CLEMENTINE"));
    agents.insert(String("lee"));
    EXPECT_EQ(agents.size(), 2u);
    EXPECT_EQ(*agents.begin(), "Clementine");
}

}  // namespace
}  // namespace chorecorderparameters_test
