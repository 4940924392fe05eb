// Palette groups and classes: the default group and ids of a new class,
// group names, removal, the weighted choice, the idle transition time, the
// stored form's repairs and its optional accent palettes, class copies, and
// the agent style keys.
#include <gtest/gtest.h>

#include "animation/actingtest.h"
#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/meta/system/stream/memberserializer.h"

namespace actingpaletteclass_test {

using actingtest::Bytes;

MetaClassDescription* ClassType() { return GetMetaClassDescription<ActingPaletteClass>(); }

class ActingPaletteClasses : public ActingTest {};

TEST_F(ActingPaletteClasses, ANewClassHasTheDefaultGroupAndIssuesIdTwoNext) {
    // The constructor itself makes the default group and gives it id 1 from the class's own
    // counter, which is why the next id is 2.
    ActingPaletteClass fresh;
    ASSERT_EQ(fresh.GetPaletteGroups().GetSize(), 1);
    ActingPaletteGroup* group = fresh.GetPaletteGroups()[0].get();
    EXPECT_EQ(group->mName, "Default");
    EXPECT_EQ(group->miUniqueID, 1);
    EXPECT_FLOAT_EQ(group->mWeight, 1.0f);
    EXPECT_EQ(fresh.mDefaultPaletteGroupID, 1);
    EXPECT_EQ(fresh.GetDefaultPaletteGroup(), group);
    // The group is named "Default", so finding it by "DEFAULT" shows that the name search ignores
    // case.
    EXPECT_EQ(fresh.FindPaletteGroupByName(String("DEFAULT")), group);
    EXPECT_EQ(fresh.GetNextUniqueID(false), 2);
    // A new palette joins the default group without being told to.
    EXPECT_EQ(fresh.CreatePalette()->mGroupMembershipUID, 1);
}

TEST_F(ActingPaletteClasses, AFullGroupListGrowsByItsCapacityAndEachGroupTakesTheNextId) {
    ActingPaletteClass owner;
    // Nine groups and the default one make ten, which fills the list exactly. The ids run from 1
    // for the default group to 10 for g9, so the group added after the loop takes 11.
    for (int32_t i = 1; i < 10; ++i)
        owner.CreatePaletteGroup(String::Format("g%d", i));
    ASSERT_EQ(owner.GetPaletteGroups().GetSize(), 10);
    ASSERT_EQ(owner.GetPaletteGroups().GetCapacity(), 10);
    ActingPaletteGroup* eleventh = owner.CreatePaletteGroup(String("eleventh"));
    ASSERT_NE(eleventh, nullptr);
    // The full list of 10 grows by another 10 to 20. Growth must not disturb the order or the
    // default group, so the new group is expected at index 10 and the default id is still 1.
    EXPECT_EQ(owner.GetPaletteGroups().GetCapacity(), 20);
    EXPECT_EQ(owner.GetPaletteGroups()[10].get(), eleventh);
    EXPECT_EQ(eleventh->miUniqueID, 11);
    EXPECT_FLOAT_EQ(eleventh->mWeight, 1.0f);
    EXPECT_EQ(eleventh->mName, "eleventh");
    EXPECT_EQ(owner.mDefaultPaletteGroupID, 1);
}

TEST_F(ActingPaletteClasses, AnUnnamedGroupTakesTheFirstFreeNumberInAnyCase) {
    ActingPaletteClass owner;
    // Numbers 1 and 2 are taken, one of them in lower case. A search that minded case would see 1
    // as free and produce a name that differs from an existing one only in its capitals.
    owner.AddPaletteGroup(String("new group 1"));
    owner.AddPaletteGroup(String("New Group 2"));
    EXPECT_EQ(owner.AddPaletteGroup(String())->mName, "New Group 3");
    EXPECT_EQ(owner.AddPaletteGroup(String())->mName, "New Group 4");
    // An id that no group has is refused and the default stays as it was, so the default id cannot
    // come to name a missing group this way.
    EXPECT_FALSE(owner.SetDefaultPaletteGroup(99));
    EXPECT_EQ(owner.mDefaultPaletteGroupID, 1);
}

TEST_F(ActingPaletteClasses, ARemovedGroupsPalettesMoveOrGoButItsAccentsStay) {
    ActingPaletteClass owner;
    ActingPaletteGroup* side = owner.AddPaletteGroup(String("side"));
    // The id is kept in a local because the group is removed further down, while its id is still
    // needed to check the members afterwards.
    const int32_t sideID = side->miUniqueID;
    owner.CreatePalette();
    for (int i = 0; i < 2; ++i)
        owner.CreatePalette()->mGroupMembershipUID = sideID;
    owner.CreateAccentPalette()->mGroupMembershipUID = sideID;

    // Even with the request to delete the palettes, removing the default group has no effect. It
    // is the group that the palettes of other removed groups move to.
    owner.RemovePaletteGroup(owner.mDefaultPaletteGroupID, true);
    EXPECT_EQ(owner.GetPaletteGroups().GetSize(), 2) << "the default group cannot go";
    // With false the two palettes of the group survive and move to the default group, so three
    // palettes remain and share one group id.
    owner.RemovePaletteGroup(sideID, false);
    EXPECT_EQ(owner.FindPaletteGroup(sideID), nullptr);
    ASSERT_EQ(owner.GetPalettes().GetSize(), 3);
    for (const Ptr<ActingPalette>& palette : owner.GetPalettes())
        EXPECT_EQ(palette->mGroupMembershipUID, owner.mDefaultPaletteGroupID);
    // The accent palette keeps the id of a group that no longer exists. Removal leaves accents as
    // they are; it is a load that puts such an id back to the default group, as the repair test
    // below shows.
    EXPECT_EQ(owner.GetAccentPalettes()[0]->mGroupMembershipUID, sideID);

    const int32_t doomed = owner.AddPaletteGroup(String("doomed"))->miUniqueID;
    owner.CreatePalette()->mGroupMembershipUID = doomed;
    // With true the members go together with the group: the fourth palette is deleted and the
    // count is back at 3.
    owner.RemovePaletteGroup(doomed, true);
    EXPECT_EQ(owner.GetPalettes().GetSize(), 3);
    DCArray<Ptr<ActingPalette>> members;
    owner.GetPalettesInGroup(members, owner.mDefaultPaletteGroupID);
    EXPECT_EQ(members.GetSize(), 3);
}

TEST_F(ActingPaletteClasses, TheChoiceFollowsTheWeights) {
    ActingPaletteClass owner;
    ActingPaletteGroup* light = owner.GetPaletteGroups()[0].get();
    ActingPaletteGroup* heavy = owner.AddPaletteGroup(String("heavy"));
    // Weights 1 and 3 give a total of 4, so the light group has a quarter of the range and the
    // border lies at 0x40000000. The draws around it keep 0x1000 away on either side, so the
    // result does not hang on rounding at the border itself.
    heavy->mWeight = 3.0f;
    // Draws as fractions of 2^32: the first group covers the first quarter.
    const struct {
        uint32_t draw;
        ActingPaletteGroup* chosen;
    } cases[] = {
        {0x00000000u, light}, {0x3FFFF000u, light}, {0x40001000u, heavy},
        {0x9999999Au, heavy}, {0xFFFFFFFFu, heavy},
    };
    for (const auto& c : cases) {
        // The draw 0x9999999A is 0.6 of the range, or 2.4 out of 4, which is past the light
        // group's 1. The highest draw comes so close to the total that it has to end in the last
        // group and not run past it.
        actingtest::SetNextDraw(c.draw);
        EXPECT_EQ(owner.ChoosePaletteGroup(false), c.chosen) << std::hex << c.draw;
    }
    actingtest::SetNextDraw(0xFFFFFFFFu);
    EXPECT_EQ(owner.ChoosePaletteGroup(true), heavy);
    // A fresh choice with this draw would give the light group. The held choice answers instead
    // for two calls: true keeps it, and the following false returns it once more while letting it
    // go. Only the last call chooses anew.
    actingtest::SetNextDraw(0u);
    EXPECT_EQ(owner.ChoosePaletteGroup(true), heavy) << "kept";
    EXPECT_EQ(owner.ChoosePaletteGroup(false), heavy) << "kept once more, then released";
    EXPECT_EQ(owner.ChoosePaletteGroup(false), light);

    light->mWeight = 0.0f;
    heavy->mWeight = 0.0f;
    // Half of a total of 0 is 0, which the first group's running total of 0 already meets. The
    // comparison has to accept equality, or no group would be chosen when the weights add up to
    // nothing.
    actingtest::SetNextDraw(0x80000000u);
    EXPECT_EQ(owner.ChoosePaletteGroup(false), light) << "all weights 0: equal totals choose";
}

TEST_F(ActingPaletteClasses, TheIdleTransitionTimeIsTheOverrideOrThePreference) {
    ActingPaletteGroup group;
    // An override of 0 is a real value that means no transition time, while -1 asks for the
    // preference. Without the key in the preferences the answer is 0.5, and with it the stored
    // 0.8.
    struct Case {
        float override;
        bool preference;
        float seconds;
        bool isDefault;
    } const cases[] = {
        {0.0f, false, 0.0f, false},
        {-1.0f, false, 0.5f, true},
        // From here on the preferences hold the key.
        {1.5f, true, 1.5f, false},
        {-1.0f, true, 0.8f, true},
    };
    for (const Case& c : cases) {
        // The key stays in the preferences once it is set, so the rows without it have to come
        // first. A row with false placed later would still find 0.8.
        if (c.preference)
            LoadPreferences()->SetKeyValue<float>(ActingPreferences::kPaletteGroupTransitionTime, 0.8f);
        group.mIdleTransitionTimeOverride = c.override;
        // The variable starts as the opposite of the expected answer, so a call that fails to
        // write it cannot pass by chance.
        bool isDefault = !c.isDefault;
        EXPECT_FLOAT_EQ(group.GetIdleTransitionTime(&isDefault), c.seconds) << c.override;
        EXPECT_EQ(isDefault, c.isDefault);
    }
}

TEST_F(ActingPaletteClasses, ALoadRepairsIdsBelowOneAndMarksTheStream) {
    ActingPaletteClass owner;
    owner.mName = "calm";
    // The ids issued by CreatePalette are overwritten with 0, which gives the file three palettes
    // with the same invalid id.
    for (int i = 0; i < 3; ++i)
        owner.CreatePalette()->miUniqueID = 0;
    // No group has the id 77. The file thus carries two things to repair, so the converted flag by
    // itself does not tell which of them set it.
    owner.CreateAccentPalette()->mGroupMembershipUID = 77;
    const Bytes file = actingtest::Written(&owner, ClassType());
    ActingPaletteClass read;
    uint32_t flags = 0;
    ASSERT_EQ(actingtest::Read(&read, ClassType(), file, &flags), eMetaOp_Succeed);
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    ASSERT_EQ(read.GetPalettes().GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(read.GetPalettes()[i]->miUniqueID, 1);
        // Each id is compared with the ones before it. Replacing every 0 by the same valid number
        // would pass the range check but leave the palettes impossible to tell apart by id.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(read.GetPalettes()[i]->miUniqueID, read.GetPalettes()[j]->miUniqueID);
    }
    EXPECT_EQ(read.GetAccentPalettes()[0]->mGroupMembershipUID, read.mDefaultPaletteGroupID);
    EXPECT_EQ(read.mName, "calm");
    EXPECT_TRUE(actingtest::LinkedTo(*read.GetPalettes()[0], read.GetOverridesHandle()));

    // Sound ids read back without a mark.
    ActingPaletteClass again;
    // The repaired class is written and read once more, with the flags variable reused from the
    // first read. The mark has to be absent this time, or the same data would count as converted
    // at each load.
    ASSERT_EQ(actingtest::Read(&again, ClassType(), actingtest::Written(&read, ClassType()), &flags),
              eMetaOp_Succeed);
    EXPECT_FALSE(flags & MetaStream::eFlag_DataConverted);
    // The counter has to survive the round trip too. If it fell back, a new palette could receive
    // an id that is already in use.
    EXPECT_EQ(again.GetNextUniqueID(false), read.GetNextUniqueID(false));
}

// Data whose flags lack the accent bit holds no accent palettes: the members,
// the palettes, then the groups.
TEST_F(ActingPaletteClasses, WithoutTheAccentBitNoAccentPalettesAreStored) {
    ActingPaletteClass stored;
    stored.CreateAccentPalette();
    stored.GetPaletteGroups()[0]->mName = "calm";
    // Assigning the flags anew drops the accent bit, although the class still holds an accent
    // palette in memory. The stored flags tell the reader whether to expect an accent list.
    stored.mFlags = Flags(ActingPaletteClass::eStored);
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("older"), nullptr);
    MetaStream writer;
    bool compress = false;
    ASSERT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
    // The default serializer writes the plain members only, so the lists can follow by hand in the
    // order the reader expects: palette count, group count, then the one group. An accent count
    // between them would be taken for the group count.
    ASSERT_EQ(Meta::DefaultSerialize(&stored, ClassType(), nullptr, &writer), eMetaOp_Succeed);
    int32_t palettes = 0, groups = 1;
    writer.serialize_int32(palettes);
    writer.serialize_int32(groups);
    ASSERT_EQ(Acting::SerializeElement(stored.GetPaletteGroups()[0].get(),
                                       GetMetaClassDescription<ActingPaletteGroup>(), &writer),
              eMetaOp_Succeed);
    ASSERT_GT(writer.Close(), 0u);

    ActingPaletteClass read;
    // The reader starts with an accent palette of its own. It is still there afterwards, which
    // shows that the missing bit skips the accent step altogether and does not clear the list.
    read.CreateAccentPalette();
    ASSERT_EQ(actingtest::Read(&read, ClassType(), containertest::ReadWhole(out)), eMetaOp_Succeed);
    EXPECT_EQ(read.GetAccentPalettes().GetSize(), 1) << "nothing read for them";
    // The groups behave differently from the accents: the reader's own default group is replaced
    // by the stored one, not kept beside it.
    ASSERT_EQ(read.GetPaletteGroups().GetSize(), 1);
    EXPECT_EQ(read.GetPaletteGroups()[0]->mName, "calm");
}

TEST_F(ActingPaletteClasses, ACopiedClassKeepsTheSourceIdsUnderTheNewParent) {
    ActingPaletteClass source;
    source.mName = "angry";
    source.GetAlternateNames().PushBack(String("cross"));
    source.AddPaletteGroup(String("fists"));
    ActingPalette* first = source.CreatePalette();
    first->mName = "shout";
    first->CreateResource(Symbol("shout.anm"), GetMetaClassDescription<Animation>());
    source.CreatePalette()->mName = "stomp";
    source.CreateAccentPalette()->mName = "glare";
    // The source's counter is noted before the copy, because the target's counter is expected to
    // go on from this value.
    const int32_t sourceNext = source.miNextUniqueID;

    UID::Generator ids;
    ids.miNextUniqueID = 9;
    ActingPaletteClass other;
    ActingPaletteClass target;
    target.CopyClassFrom(source, ids, other.GetOverridesHandle());
    // The class itself takes its id from the generator passed in, while the groups and palettes
    // inside it keep the source's ids. Group membership is stored by id, so it stays valid in the
    // copy.
    EXPECT_EQ(target.miUniqueID, 9);
    EXPECT_EQ(target.mName, "angry");
    ASSERT_EQ(target.GetAlternateNames().GetSize(), 1);
    // Exactly two groups are expected. The default group that the target made at construction must
    // give way to the copies, or two groups would have the id 1.
    ASSERT_EQ(target.GetPaletteGroups().GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(target.GetPaletteGroups()[i]->miUniqueID, source.GetPaletteGroups()[i]->miUniqueID);
        EXPECT_EQ(target.GetPaletteGroups()[i]->mName, source.GetPaletteGroups()[i]->mName);
    }
    ASSERT_EQ(target.GetPalettes().GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        ActingPalette* copy = target.GetPalettes()[i].get();
        EXPECT_EQ(copy->miUniqueID, source.GetPalettes()[i]->miUniqueID);
        EXPECT_EQ(copy->mName, source.GetPalettes()[i]->mName);
        // The palettes link to the target and the target links to the given parent, as the last
        // check shows, so keys are inherited in two steps and not from the source class.
        EXPECT_TRUE(actingtest::LinkedTo(*copy, target.GetOverridesHandle()));
    }
    EXPECT_EQ(target.GetPalettes()[0]->mResourcePtrs.GetSize(), 1);
    ASSERT_EQ(target.GetAccentPalettes().GetSize(), 1);
    EXPECT_EQ(target.GetAccentPalettes()[0]->miUniqueID, source.GetAccentPalettes()[0]->miUniqueID);
    // Each palette and accent palette made and cloned draws two ids.
    EXPECT_EQ(target.miNextUniqueID, sourceNext + 6);
    EXPECT_TRUE(actingtest::LinkedTo(target, other.GetOverridesHandle()));
}

TEST_F(ActingPaletteClasses, ClassesHeldByValueNeverShareTheirPalettes) {
    ActingPaletteClass source;
    source.CreatePalette()->mName = "shout";
    DCArray<ActingPaletteClass> held;
    held.PushBack(source);
    // Growing the array moves its elements; each keeps its own palettes.
    for (int i = 0; i < 9; ++i)
        held.AddDefault();
    ASSERT_EQ(held[0].GetPalettes().GetSize(), 1);
    EXPECT_NE(held[0].GetPalettes()[0].get(), source.GetPalettes()[0].get());
    EXPECT_EQ(held[0].GetPalettes()[0]->mName, "shout");
    // The palettes inherit through the handle of the class that holds them, so after the array has
    // moved its elements the link must still lead to the element at its present place.
    EXPECT_TRUE(actingtest::LinkedTo(*held[0].GetPalettes()[0], held[0].GetOverridesHandle()));
    // Destroying the held classes deletes their palettes. The source's palette can be read
    // afterwards only because the array held copies.
    held.Clear();
    EXPECT_EQ(source.GetPalettes()[0]->mName, "shout");
    ActingPaletteClass assigned;
    // Assignment is checked apart from copy construction, since it works on an object that already
    // has content. The ids carry over and the palette objects do not.
    assigned = source;
    EXPECT_EQ(assigned.GetPalettes()[0]->miUniqueID, source.GetPalettes()[0]->miUniqueID);
    EXPECT_NE(assigned.GetPalettes()[0].get(), source.GetPalettes()[0].get());
}

TEST_F(ActingPaletteClasses, DependentLoadsFailWithAPaletteThatCannotLoad) {
    const auto load = [](void* object, MetaClassDescription* type) {
        return Meta::PerformOperation(object, type, nullptr, MetaOperation_LoadDependentResources, nullptr);
    };
    StyleGuide guide;
    ActingPaletteClass* quiet = guide.CreatePaletteClass(true);
    // The idle animation does not exist, yet the load succeeds: the class asks its palettes to
    // load, and this one has none.
    quiet->GetPaletteGroups()[0]->mIdle.mhAnim = Handle<Animation>(String("missing_idle.anm"));
    EXPECT_EQ(load(quiet, ClassType()), eMetaOp_Succeed) << "a group's idle does not count";
    EXPECT_EQ(load(&guide, GetMetaClassDescription<StyleGuide>()), eMetaOp_Succeed);
    guide.CreatePaletteClass(false)->CreatePalette()->CreateResource(Symbol("missing.anm"),
                                                                     GetMetaClassDescription<Animation>());
    // The new class is second in the guide and its one palette has a single resource that cannot
    // load. That failure passes from the palette to the class and from the class to the guide,
    // although the first class would succeed.
    EXPECT_EQ(load(guide.GetPaletteClasses()[1].get(), ClassType()), eMetaOp_Fail);
    EXPECT_EQ(load(&guide, GetMetaClassDescription<StyleGuide>()), eMetaOp_Fail);
}

TEST_F(ActingPaletteClasses, TheAgentStyleKeysAreEmptied) {
    PropertySet agent;
    agent.SetKeyValue<String>(Symbol("Style Idle"), String("idle_happy"));
    agent.SetKeyValue<String>(Symbol("Style Guide3"), String("greta.style"));
    Handle<PropertySet> handle = agent.GetHandleToSelf();
    ActingPaletteClass::ClearAgentStyleKeys(handle);
    // Only two keys were set, but ten exist afterwards: the idle and the guide key, each in five
    // forms. Clearing therefore also creates the missing keys with empty text and does not remove
    // the present ones, which is why each lookup below must find a value.
    EXPECT_EQ(agent.GetNumKeys(false), 10);
    for (const char* key :
         {"Style Idle", "Style Guide", "Style Idle2", "Style Guide3", "Style Idle5", "Style Guide5"}) {
        const String* value = agent.GetKeyValue<String>(Symbol(key), false);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_TRUE(value->empty()) << key;
    }
}

// A class stored without groups comes back with one default group that the
// class's default names, and the stream marked as converted.
TEST_F(ActingPaletteClasses, AClassStoredWithoutGroupsLoadsWithADefaultGroup) {
    ActingPaletteClass owner;
    owner.mName = "bare";
    owner.CreatePalette();
    DCArray<Ptr<ActingPaletteGroup>>& groups = owner.GetPaletteGroups();
    for (Ptr<ActingPaletteGroup>& group : groups) {
        // The pointer is saved before the slot is set to null, and the group is deleted last, so
        // no slot refers to a deleted group at any time.
        ActingPaletteGroup* raw = group.get();
        group = nullptr;
        delete raw;
    }
    // The emptied slots have to go as well, so that the class is stored with a group count of 0
    // and not with a null entry. The palette keeps the id of the deleted group in the file.
    groups.Clear();
    const Bytes file = actingtest::Written(&owner, ClassType());
    ActingPaletteClass read;
    uint32_t flags = 0;
    ASSERT_EQ(actingtest::Read(&read, ClassType(), file, &flags), eMetaOp_Succeed);
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    // The reader had a default group from its constructor, so a count of 1 shows that the repair
    // does not add a second one beside it.
    ASSERT_EQ(read.GetPaletteGroups().GetSize(), 1);
    const ActingPaletteGroup* group = read.GetPaletteGroups()[0].get();
    EXPECT_EQ(group->mName, "Default");
    // The ids are compared with the group that was found, not with a fixed 1. The rule is that the
    // class's default and the palette's membership both name the group that exists after the load.
    EXPECT_EQ(read.mDefaultPaletteGroupID, group->miUniqueID);
    EXPECT_EQ(read.GetDefaultPaletteGroup(), group);
    ASSERT_EQ(read.GetPalettes().GetSize(), 1);
    EXPECT_EQ(read.GetPalettes()[0]->mGroupMembershipUID, group->miUniqueID);
}

}  // namespace actingpaletteclass_test
