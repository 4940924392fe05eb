// Acting resources and palettes: the override owner's stored form (marker
// and flags, data from before the marker, the parent kept across a write),
// the key getters' defaults, resources by name, the choice of a resource,
// copies and clones, the stored overrun, the legacy intensity key moved out
// of the chain, and dependent loads.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "animation/actingtest.h"
#include "gameengine/animation/acting/actingpalette.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/meta/records/recordcatalogue.h"

namespace actingpalette_test {

using actingtest::Bytes;
using Owner = ActingOverridablePropOwner;

// ActingOverridablePropOwner is a base of ActingResource, and this description covers that base
// part alone, so a test can store and read it apart from the class built on it.
MetaClassDescription* OwnerType() { return GetMetaClassDescription<ActingOverridablePropOwner>(); }
MetaClassDescription* PaletteType() { return GetMetaClassDescription<ActingPalette>(); }

class ActingPalettes : public ActingTest {};

TEST_F(ActingPalettes, AnOwnerWithoutKeysStoresTheMarkerAndItsFlagsAlone) {
    ActingResource empty;
    // The address goes to the helper together with OwnerType(), so it is converted to the base
    // first. The address of the whole resource need not be the address of its base part.
    Owner* base = &empty;
    const Bytes section = actingtest::SectionOf(base, OwnerType());
    // Four bytes of marker and four of flags make the least size of 8. The assert stops the test
    // before the slices below could reach outside the buffer.
    ASSERT_GE(section.size(), 8u);
    EXPECT_EQ(Bytes(section.begin(), section.begin() + 4), golden::U32(0xBEEFF00D));
    EXPECT_TRUE(empty.mSerializationFlags.Test(Owner::eNoOverrideKeys));
    EXPECT_EQ(Bytes(section.end() - 4, section.end()), golden::U32(Owner::eNoOverrideKeys))
        << "the flags end the stored form: no property set follows";

    ActingResource read;
    Owner* readBase = &read;
    ASSERT_EQ(actingtest::Read(readBase, OwnerType(), actingtest::Written(base, OwnerType()), nullptr, false),
              eMetaOp_Succeed);
    // Null, not an empty set: whoever reads an owner that was stored without keys must expect
    // GetOverrides() to give nothing.
    EXPECT_EQ(read.GetOverrides(), nullptr);
    EXPECT_TRUE(read.mSerializationFlags.Test(Owner::eNoOverrideKeys));
}

TEST_F(ActingPalettes, DataStoredBeforeTheMarkerIsReadAsTheOverrideSet) {
    // The set is written under its own type and read under the owner's, so the reader meets a
    // property set where the marker would stand and has to take the whole of it as the overrides.
    // The value 7 differs from the getter's default of -9999, so a read that dropped the set could
    // not pass.
    PropertySet older;
    older.SetKeyValue<int32_t>(Owner::kOverridePriorityKey, 7);
    const Bytes file = actingtest::Written(&older, GetMetaClassDescription<PropertySet>());
    ActingResource read;
    Owner* base = &read;
    ASSERT_EQ(actingtest::Read(base, OwnerType(), file, nullptr, false), eMetaOp_Succeed);
    ASSERT_NE(read.GetOverrides(), nullptr);
    EXPECT_EQ(read.GetOverridePriority(), 7);
}

TEST_F(ActingPalettes, AWriteStoresTheSetWithoutItsParentAndKeepsTheLink) {
    ActingPaletteClass owner;
    ActingPalette* palette = owner.CreatePalette();
    palette->SetOverrideFloat1(0.75f);
    // The priority is set on the class and not on the palette, so the palette can answer 3 only
    // through its parent link. The 0.75 above lies in the palette's own set, which lets the test
    // tell own keys from inherited ones.
    owner.SetOverridePriority(3);
    const Handle<PropertySet> parent = owner.GetOverridesHandle();
    const Bytes file = actingtest::Written(palette, PaletteType());
    EXPECT_TRUE(actingtest::LinkedTo(*palette, parent));
    // The count must be exactly 1. A write that took the parent off and failed to put it back
    // would leave 0, and one that linked it a second time would leave 2.
    EXPECT_EQ(palette->GetOverrides()->GetNumParents(), 1);
    EXPECT_EQ(palette->GetOverridePriority(), 3) << "inherited again after the write";

    ActingPalette read;
    ASSERT_EQ(actingtest::Read(&read, PaletteType(), file, nullptr, false), eMetaOp_Succeed);
    ASSERT_NE(read.GetOverrides(), nullptr);
    // The palette read here belongs to no class, and the parent is not part of the stored form, so
    // its set comes back with the own key and no link.
    EXPECT_EQ(read.GetOverrides()->GetNumParents(), 0);
    EXPECT_FLOAT_EQ(read.GetOverrideFloat1(), 0.75f);
    EXPECT_TRUE(read.mFlags.Test(ActingPalette::eStored));
}

// The defaults differ from getter to getter (-9999, 0.25, -1, mode 4), so a caller cannot test for
// one common value to learn that a key is absent.
TEST_F(ActingPalettes, TheGettersAnswerTheirDefaultsWithoutATypedKey) {
    ActingResource resource;
    EXPECT_EQ(resource.GetOverridePriority(), -9999);
    EXPECT_FLOAT_EQ(resource.GetOverrideFloat1(), 0.25f);
    EXPECT_FLOAT_EQ(resource.GetOverrideFloat2(), -9999.0f);
    EXPECT_FLOAT_EQ(resource.GetOverrideFloat3(), -9999.0f);
    EXPECT_FLOAT_EQ(resource.GetOverrideFloat4(), -1.0f);
    EXPECT_EQ(resource.GetOverrideTangentMode().mVal, 4);
    // A key of another type is no value of the getter's type.
    resource.GetOverrides()->SetKeyValue<float>(Owner::kOverridePriorityKey, 5.0f);
    EXPECT_EQ(resource.GetOverridePriority(), -9999);
    // A get-or-create accessor makes the key in the owner's own set.
    TRange<float>* range = resource.GetOrCreateOverrideRange3();
    ASSERT_NE(range, nullptr);
    // The second argument keeps the search to the set itself. With parents included, an inherited
    // key would satisfy the check even if the accessor had created nothing here.
    EXPECT_TRUE(resource.GetOverrides()->ExistKey(Owner::kOverrideRange3Key, false));
    EXPECT_NE(resource.GetOrCreateOverrideResourceGroups(), nullptr);
}

TEST_F(ActingPalettes, ResourcesAreMadeFoundAndRemovedByName) {
    ActingPalette palette;
    const Symbol walk("walk.anm");
    // The two flags say which handle the given type should fill. A type that is neither animation
    // nor chore fills none, yet the resource is still made and linked to the palette.
    struct Case {
        Symbol name;
        MetaClassDescription* type;
        bool anim, chore;
    } const cases[] = {
        {walk, GetMetaClassDescription<Animation>(), true, false},
        {Symbol("nod.chore"), GetMetaClassDescription<Chore>(), false, true},
        {walk, GetMetaClassDescription<Animation>(), true, false},
        {Symbol("odd.prop"), GetMetaClassDescription<PropertySet>(), false, false},
    };
    for (const Case& c : cases) {
        ActingResource* made = palette.CreateResource(c.name, c.type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(!made->mResource.mhAnim.IsEmpty(), c.anim);
        EXPECT_EQ(!made->mResource.mhChore.IsEmpty(), c.chore);
        EXPECT_TRUE(made->GetOverrideParent() == palette.GetOverridesHandle());
    }
    // Two resources carry this name, at positions 0 and 2, and the search answers with the first.
    EXPECT_EQ(palette.FindResource(walk), palette.mResourcePtrs[0]);
    EXPECT_TRUE(palette.HasResource(Symbol("nod.chore")));
    EXPECT_FALSE(palette.HasResource(Symbol("odd.prop"))) << "no handle, so no name";
    // The result fits the number of resources left, not the number removed. Four were made, the
    // two named walk.anm go and two stay; the nameless one still counts. The unknown name further
    // down removes nothing and gives 2 again.
    EXPECT_EQ(palette.RemoveResource(walk), 2) << "both resources of the name go";
    EXPECT_EQ(palette.FindResource(walk), nullptr);
    EXPECT_EQ(palette.RemoveResource(Symbol("nobody.anm")), 2);
}

TEST_F(ActingPalettes, TheChoiceNeverStartsACycleWithTheLastOne) {
    ActingPalette palette;
    EXPECT_EQ(palette.ChooseResourceIndex(), -1) << "no resource";
    palette.CreateResource(Symbol("only.anm"), GetMetaClassDescription<Animation>());
    // With one resource, leaving out the last one played would leave nothing to choose, so index 0
    // must come back for each draw, also after it has been marked as played. The largest draw
    // checks that the index stays inside the array.
    for (uint32_t draw : {0u, 1u, 0xFFFFFFFFu}) {
        actingtest::SetNextDraw(draw);
        EXPECT_EQ(palette.ChooseResourceIndex(), 0);
        palette.MarkPlayed(0);
    }

    ActingPalette pair;
    pair.CreateResource(Symbol("a.anm"), GetMetaClassDescription<Animation>());
    pair.CreateResource(Symbol("b.anm"), GetMetaClassDescription<Animation>());
    // Marking index 1 also records it as the last one played, and clearing the marks does not
    // forget that. Both resources are then unplayed, but index 1 is barred from opening the new
    // cycle, so 0 is the answer whatever the draw.
    pair.MarkPlayed(1);
    pair.ClearPlayedMarks();
    for (uint32_t draw : {0u, 1u, 7u}) {
        actingtest::SetNextDraw(draw);
        EXPECT_EQ(pair.ChooseResourceIndex(), 0) << "B ended the last cycle";
    }
    // A cycle's end clears the marks and begins again without the last one.
    pair.MarkPlayed(1);
    // Now both are marked and 0 was the last. The choice finds nothing unplayed, clears the marks,
    // leaves out 0 and returns 1.
    pair.MarkPlayed(0);
    actingtest::SetNextDraw(0);
    EXPECT_EQ(pair.ChooseResourceIndex(), 1);
    // Choosing does not mark the resource as played. The caller reports that through MarkPlayed,
    // so a choice that is not used does not count against the cycle.
    EXPECT_EQ(pair.mResourcePtrs[1]->mRuntimeFlags & ActingResource::eRuntime_Played, 0u);
}

TEST_F(ActingPalettes, ACopyOwnsCopiesOfTheResources) {
    ActingPaletteClass owner;
    ActingPalette* source = owner.CreatePalette();
    source->mName = "nods";
    source->CreateResource(Symbol("nod.anm"), GetMetaClassDescription<Animation>())->mValidIntensityRange =
        TRange<float>(0.5f, 1.0f);
    {
        // The inner scope destroys the copy before the source is looked at again. If both shared a
        // resource, the copy's destructor would take it from the source.
        ActingPalette copy(*source);
        ASSERT_EQ(copy.mResourcePtrs.GetSize(), 1);
        EXPECT_NE(copy.mResourcePtrs[0], source->mResourcePtrs[0]);
        EXPECT_EQ(copy.mResourcePtrs[0]->GetName(), Symbol("nod.anm"));
        EXPECT_TRUE(copy.mResourcePtrs[0]->mValidIntensityRange == TRange<float>(0.5f, 1.0f));
        // The copied resource must inherit from the copy's own set. A link carried over from the
        // source would tie it to the wrong palette's overrides.
        EXPECT_TRUE(copy.mResourcePtrs[0]->GetOverrideParent() == copy.GetOverridesHandle());
        // Copy construction keeps the id. CloneFrom, tested below, takes a new one from the
        // generator it is given.
        EXPECT_EQ(copy.miUniqueID, source->miUniqueID);
    }
    EXPECT_EQ(source->mResourcePtrs[0]->GetName(), Symbol("nod.anm")) << "the source's stay";
}

TEST_F(ActingPalettes, AnAccentCloneKeepsItsOwnMoodOverrun) {
    UID::Generator ids;
    // The generator starts at 40, well away from small ids, so the target's id can be traced to
    // it: the clone takes 40 and leaves 41, one id for the palette itself.
    ids.miNextUniqueID = 40;
    ActingAccentPalette source;
    source.mName = "shrug";
    source.mMoodOverrunAllowed = ActingAccentPalette::EnumOverrun(1);
    source.mTrackID = ActingAccentPalette::eTrackHead1;
    source.mRandomChance = 0.5f;
    source.mGroupMembershipUID = 3;
    source.CreateResource(Symbol("shrug.anm"), GetMetaClassDescription<Animation>());
    ActingAccentPalette target;
    // This resource must be gone after the clone. CloneFrom replaces the target's list, so one
    // resource is left and it is the source's.
    target.CreateResource(Symbol("old.anm"), GetMetaClassDescription<Animation>());
    target.CloneFrom(source, ids, Handle<PropertySet>());
    // The source allows the mood overrun with 1 and the target still has its initial 0. This field
    // is left out of the clone, while name, track, chance and group are taken over.
    EXPECT_EQ(target.mMoodOverrunAllowed.mVal, 0);
    EXPECT_EQ(target.miUniqueID, 40);
    EXPECT_EQ(ids.miNextUniqueID, 41);
    EXPECT_EQ(target.mName, "shrug");
    EXPECT_EQ(target.mTrackID, ActingAccentPalette::eTrackHead1);
    EXPECT_FLOAT_EQ(target.mRandomChance, 0.5f);
    EXPECT_EQ(target.mGroupMembershipUID, 3);
    ASSERT_EQ(target.mResourcePtrs.GetSize(), 1);
    EXPECT_EQ(target.mResourcePtrs[0]->GetName(), Symbol("shrug.anm"));
}

TEST_F(ActingPalettes, AStoredOverrunReadsAsAllowedOrDisallowed) {
    // The value 5 is neither of the two proper settings. After the round trip the overrun has
    // become 1, as any nonzero value does, while the mood overrun is still 5; the expectation
    // below works out both from the stored number.
    for (const int32_t stored : {0, 1, 5}) {
        ActingPalette palette;
        palette.mOverrunAllowed = ActingPalette::EnumOverrun(stored);
        palette.mMoodOverrunAllowed = ActingPalette::EnumOverrun(stored);
        ActingPalette read;
        ASSERT_EQ(actingtest::Read(&read, PaletteType(), actingtest::Written(&palette, PaletteType())),
                  eMetaOp_Succeed);
        EXPECT_EQ(read.mOverrunAllowed.mVal, stored ? 1 : 0) << stored;
        EXPECT_EQ(read.mMoodOverrunAllowed.mVal, stored) << "only the overrun is normalised";
    }
}

TEST_F(ActingPalettes, ThePaletteFileCarriesItsResourcesAndLoadsNothingWithoutThem) {
    ActingPalette empty;
    const Bytes section = actingtest::SectionOf(&empty, PaletteType());
    // A palette without resources still stores their count, so a reader can tell an empty list
    // from the end of the data.
    EXPECT_EQ(Bytes(section.end() - 4, section.end()), golden::U32(0)) << "a count of 0 ends it";
    EXPECT_EQ(
        Meta::PerformOperation(&empty, PaletteType(), nullptr, MetaOperation_LoadDependentResources, nullptr),
        eMetaOp_Succeed);

    ActingPalette palette;
    palette.mName = "talk";
    // The priority is set on the resource, so finding 4 after the read shows that each resource
    // brings its own override set along inside the palette's file.
    palette.CreateResource(Symbol("a.anm"), GetMetaClassDescription<Animation>())->SetOverridePriority(4);
    palette.CreateResource(Symbol("b.chore"), GetMetaClassDescription<Chore>());
    ActingPalette read;
    ASSERT_EQ(actingtest::Read(&read, PaletteType(), actingtest::Written(&palette, PaletteType())),
              eMetaOp_Succeed);
    ASSERT_EQ(read.mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(read.mResourcePtrs[0]->GetName(), Symbol("a.anm"));
    EXPECT_EQ(read.mResourcePtrs[1]->GetName(), Symbol("b.chore"));
    EXPECT_EQ(read.mResourcePtrs[0]->GetOverridePriority(), 4);
    EXPECT_TRUE(actingtest::LinkedTo(*read.mResourcePtrs[1], read.GetOverridesHandle()))
        << "the finishing pass links each resource to the palette";
    // The handles came back with their names, as the checks above show, but a name alone does not
    // make a resource loadable.
    EXPECT_FALSE(read.HasLoadableResource()) << "the test folder holds neither file";
}

TEST_F(ActingPalettes, TheLegacyIntensityRangeMovesFromTheGuideIntoThePalette) {
    StyleGuide guide;
    ActingPaletteClass* owner = guide.CreatePaletteClass(true);
    ActingPalette* palette = owner->CreatePalette();
    palette->CreateResource(Symbol("a.anm"), GetMetaClassDescription<Animation>());
    palette->CreateResource(Symbol("b.anm"), GetMetaClassDescription<Animation>());
    // The file is written before the key is put into the guide, so nothing in it can bring the new
    // range. A changed range after the read must come from the chain.
    const Bytes file = actingtest::Written(palette, PaletteType());
    const TRange<float> legacy(0.5f, 1.5f);
    guide.GetOverrides()->SetKeyValue<TRange<float>>(Owner::kLegacyValidIntensityRangeKey, legacy);

    // The palette is created by the class so that its parents lead through the class to the guide.
    // A free-standing palette would have no way to reach the key.
    ActingPalette* loaded = owner->CreatePalette();
    uint32_t flags = 0;
    ASSERT_EQ(actingtest::Read(loaded, PaletteType(), file, &flags), eMetaOp_Succeed);
    EXPECT_TRUE(loaded->mValidIntensityRange == legacy);
    ASSERT_EQ(loaded->mResourcePtrs.GetSize(), 2);
    // The range goes to the palette and to both resources. Setting it on the palette alone would
    // leave the resources with the range they were stored with.
    for (ActingResource* resource : loaded->mResourcePtrs)
        EXPECT_TRUE(resource->mValidIntensityRange == legacy);
    // The key is moved and not copied: it is removed from the set that held it, here the guide two
    // steps up, so a later load finds nothing more to convert.
    EXPECT_FALSE(guide.GetOverrides()->ExistKey(Owner::kLegacyValidIntensityRangeKey, true));
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);

    // Without the key nothing changes and the stream is not marked.
    ActingPalette* plain = owner->CreatePalette();
    // The same file is read again, now with the key gone, and the range stays at its initial 0 to
    // 2. The flags variable still has the converted bit from the first read, so the last check
    // also relies on Read writing it anew.
    ASSERT_EQ(actingtest::Read(plain, PaletteType(), file, &flags), eMetaOp_Succeed);
    EXPECT_TRUE(plain->mValidIntensityRange == TRange<float>(0.0f, 2.0f));
    EXPECT_FALSE(flags & MetaStream::eFlag_DataConverted);
}

// Destroying a palette deletes each of its resources once and passes over
// empty slots: the animation's handle counts go back to where they were.
TEST_F(ActingPalettes, DestroyingAPaletteDeletesEachResourceOnceAndSkipsEmptySlots) {
    // This handle keeps the animation's info alive after the palette is gone, so the count can
    // still be read through the pointer. The count taken below already includes it.
    const Handle<Animation> held{Symbol("nod.anm")};
    HandleObjectInfo* info = held.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t before = info->GetRefCount();
    auto* palette = new ActingPalette();
    palette->CreateResource(Symbol("nod.anm"), GetMetaClassDescription<Animation>());
    // The empty slot stands between two real resources, so the destructor has to go on past it.
    // Stopping there would leave the third slot's resource undeleted and its handle counted.
    palette->mResourcePtrs.PushBack(nullptr);
    palette->CreateResource(Symbol("nod.anm"), GetMetaClassDescription<Animation>());
    ASSERT_EQ(palette->mResourcePtrs.GetSize(), 3);
    EXPECT_GT(info->GetRefCount(), before) << "each resource holds the animation";
    delete palette;
    // A resource left undeleted would keep the count above the starting value, and one released
    // twice would push it below, so equality covers both errors.
    EXPECT_EQ(info->GetRefCount(), before);
}

// The accent palette's track is stored as a number with value names.
TEST_F(ActingPalettes, TheAccentTrackNumbersReadAsTheirNames) {
    MetaMemberDescription* track = GetMetaClassDescription<ActingAccentPalette>()->mFirstMember;
    // The members form a linked list that ends in null, so the loop ends either at the wanted
    // member or with a null that the next assert catches.
    while (track && std::string(track->mName) != "mTrackID")
        track = track->mNextMember;
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->mFlags & 0x40);
    std::map<int32_t, std::string> names;
    // The map makes the comparison independent of the order of the value list. It still fails on a
    // name that is missing, extra or attached to another number.
    for (MetaEnumDescription* e = track->mValues; e; e = e->mNext)
        names[e->mValue] = e->mName;
    const std::map<int32_t, std::string> expected{{1, "Body"}, {2, "Face"}, {3, "Head 1"}, {4, "Head 2"}};
    EXPECT_EQ(names, expected);
    // This ties the constant used in code to the number in the stored data: eTrackHead1 has to be
    // 3.
    EXPECT_EQ(names[ActingAccentPalette::eTrackHead1], "Head 1");
}

}  // namespace actingpalette_test
