// The published chore-recording options: the members in order, its two chores
// of the Handle<Chore> description, the flag names walked newest first, and
// a value written and read back through the description.
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "gameengine/animation/chore/chorecorder.h"
#include "gameengine/meta/system/description/metaclassdescription.h"

namespace chorecorder_test {
namespace {

TEST(ChorecorderDescription, MembersInOrderWithChoreHandlesAndFlagNamesNewestFirst) {
    choretest::SetUpTypes();
    // The description fetched by C++ type must be the same object as the one found by symbol,
    // since the next check compares pointers, not contents.
    MetaClassDescription* d = GetMetaClassDescription<ChorecorderParameters>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, MetaClassDescription::FindByTypeSymbol(Symbol("ChorecorderParameters")));
    MetaClassDescription* chore = GetMetaClassDescription<Handle<Chore>>();
    const struct {
        const char* name;
        MetaClassDescription* type;
    } members[] = {
        {"mFlags", GetMetaClassDescription<Flags>()},
        {"mhDialogChore", chore},
        {"mhCutChore", chore},
        {"mNewCutName", GetMetaClassDescription<String>()},
        {"mCameraAgentToUse", GetMetaClassDescription<String>()},
        {"mAgentsToChorecord", GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>()},
        {"mChorecordingName", GetMetaClassDescription<String>()},
    };
    // The list is walked in step with the table. A list that is too short stops at the null
    // assertion before the dereference, and one that is too long leaves a non-null pointer for the
    // check after the loop.
    MetaMemberDescription* member = d->mFirstMember;
    for (const auto& expected : members) {
        ASSERT_NE(member, nullptr) << expected.name;
        EXPECT_STREQ(member->mName, expected.name);
        EXPECT_EQ(member->mMemberType, expected.type) << expected.name;
        member = member->mNextMember;
    }
    EXPECT_EQ(member, nullptr);

    std::vector<std::string> names;
    // The flag names hang off the first member, mFlags, so this relies on the member order checked
    // above.
    for (MetaEnumDescription* v = d->mFirstMember->mValues; v; v = v->mNext)
        names.emplace_back(v->mName);
    // Asserted rather than expected, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(names.front(), "Allow look-At animation");
    EXPECT_EQ(names.back(), "Select Agents to Chorecord");

    ChorecorderParameters options;
    options.mFlags.Set(ChorecorderParameters::eCreateNewCut);
    // The handle is given just a name and a type; the checks after reading compare those two and
    // never ask for a loaded chore.
    options.mhCutChore.SetObjectAddress(ResourceAddress(Symbol("cut.chore")),
                                        GetMetaClassDescription<Chore>());
    options.mAgentsToChorecord.insert(String("Lee"));
    const choretest::Bytes file = choretest::StreamFile(
        [&](MetaStream& s) { EXPECT_EQ(choretest::Serialize(options, s), eMetaOp_Succeed); });
    // Reading goes into a fresh object, so the flag, handle and agent checked below must come from
    // the stream and not from options.
    ChorecorderParameters back;
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, file));
    EXPECT_EQ(choretest::Serialize(back, stream), eMetaOp_Succeed);
    EXPECT_TRUE(back.mFlags.Test(ChorecorderParameters::eCreateNewCut));
    EXPECT_EQ(back.mhCutChore.GetObjectName(), Symbol("cut.chore"));
    EXPECT_EQ(back.mhCutChore.GetTypeDescription(), GetMetaClassDescription<Chore>());
    // This checks the number of agents read back, not the text "Lee".
    EXPECT_EQ(back.mAgentsToChorecord.size(), 1u);
}

}  // namespace
}  // namespace chorecorder_test
