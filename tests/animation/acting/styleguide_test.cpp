// Style guides: the stored form of both layouts with their repairs, classes
// by name and alternate name, the default and user classes, copies, the
// defaults new guides take from the automatic-acting preferences and their
// bindings, the settings file, the override map, and stored counts beyond
// the bytes left in every acting reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/actingtest.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleguideref.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "script/scriptresourcetest.h"
#include "support/fuzzseeds.h"

namespace styleguide_test {

using actingtest::Bytes;

MetaClassDescription* GuideType() { return GetMetaClassDescription<StyleGuide>(); }

// What a merge request's weak pointer may watch.
struct MergeWatched : WeakPointerID {};

// Asking for the default takes effect only while the guide has no other class: a second class
// added with makeDefault does not replace the first. The guide holds its classes by pointer, so
// the returned one stays good as more are added.
ActingPaletteClass* AddClass(StyleGuide& guide, const char* name, bool makeDefault = false) {
    ActingPaletteClass* made = guide.CreatePaletteClass(makeDefault);
    made->mName = name;
    return made;
}

// The file of a guide of the older form, which ends with the members.
Bytes OlderFile(StyleGuide& older) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("older.style"), nullptr);
    MetaStream writer;
    bool compress = false;
    EXPECT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
    // Calling DefaultSerialize directly writes just the described members. The guide's own
    // operation would go on to write the classes held by pointer, which the older form does not
    // have.
    EXPECT_EQ(Meta::DefaultSerialize(&older, GuideType(), nullptr, &writer), eMetaOp_Succeed);
    // The stream is closed before its bytes are read, so that what ReadWhole returns is the
    // finished file.
    EXPECT_GT(writer.Close(), 0u);
    return containertest::ReadWhole(out);
}

// Built from the whole range, so zero bytes inside the file are kept.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class StyleGuides : public ActingTest {};

TEST_F(StyleGuides, AWrittenGuideReadsBackWithItsIdsAndTheSameBytes) {
    StyleGuide guide;
    AddClass(guide, "happy", true)->AddPaletteGroup(String("excited"))->mWeight = 2.0f;
    ActingPaletteClass* sad = AddClass(guide, "sad");
    sad->GetAlternateNames().PushBack(String("gloomy"));
    sad->CreatePalette()->CreateResource(Symbol("sigh.anm"), GetMetaClassDescription<Animation>());
    guide.mbGeneratesLookAts = false;
    guide.SetOverridePriority(12);
    const Bytes file = actingtest::Written(&guide, GuideType());
    // Writing also leaves its mark on the guide being written: it is flagged as holding its
    // classes by pointer, with the inline array empty and the old index at -1.
    EXPECT_TRUE(guide.mFlags.Test(StyleGuide::eClassesByPointer));
    EXPECT_TRUE(guide.mPaletteClasses.IsEmpty());
    EXPECT_EQ(guide.mDefPaletteClassIndex, -1);

    StyleGuide read;
    uint32_t flags = 0;
    ASSERT_EQ(actingtest::Read(&read, GuideType(), file, &flags), eMetaOp_Succeed);
    // A current file needs no repair, so the reader must not report a conversion.
    EXPECT_FALSE(flags & MetaStream::eFlag_DataConverted);
    ASSERT_EQ(read.GetPaletteClasses().GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read.GetPaletteClasses()[i]->mName, guide.GetPaletteClasses()[i]->mName);
        EXPECT_EQ(read.GetPaletteClasses()[i]->miUniqueID, guide.GetPaletteClasses()[i]->miUniqueID);
        // Each class must be linked to the overrides of the guide that was read. Without the link
        // it would not inherit the guide's settings, which the priority of 12 below shows.
        EXPECT_TRUE(actingtest::LinkedTo(*read.GetPaletteClasses()[i], read.GetOverridesHandle()));
    }
    EXPECT_EQ(read.miNextUniqueID, guide.miNextUniqueID);
    EXPECT_EQ(read.mDefPaletteClassID, guide.mDefPaletteClassID);
    EXPECT_FALSE(read.mbGeneratesLookAts);
    EXPECT_EQ(read.GetPaletteClasses()[1]->GetOverridePriority(), 12) << "inherited from the guide";
    EXPECT_EQ(read.GetPaletteClasses()[1]->GetPalettes()[0]->mResourcePtrs.GetSize(), 1);
    // Writing the read guide again gives the same bytes, which also covers the members not
    // compared one by one above.
    EXPECT_TRUE(actingtest::Written(&read, GuideType()) == file);
}

TEST_F(StyleGuides, AGuideOfTheOlderFormMovesItsInlineClassesBehindPointers) {
    StyleGuide older;
    // The IDs have gaps on purpose: with 4, 7 and 9 an ID cannot be mistaken for an index. Each
    // pointer is used only within its own pass, because adding to an inline array may move the
    // elements already there.
    for (const auto& [name, id] : {std::pair{"calm", 4}, std::pair{"cross", 7}, std::pair{"shy", 9}}) {
        ActingPaletteClass* inline_ = older.mPaletteClasses.AddDefault();
        inline_->mName = name;
        inline_->miUniqueID = id;
        inline_->CreatePalette()->mName = String(name) + " palette";
    }
    // The older form names its default by position. Index 1 is "cross" with ID 7, so the converted
    // guide must hold 7 as its default ID.
    older.mDefPaletteClassIndex = 1;
    older.miNextUniqueID = 10;

    StyleGuide read;
    uint32_t flags = 0;
    ASSERT_EQ(actingtest::Read(&read, GuideType(), OlderFile(older), &flags), eMetaOp_Succeed);
    // The caller learns through this flag that the data in memory no longer matches the file's
    // layout.
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    EXPECT_TRUE(read.mPaletteClasses.IsEmpty());
    EXPECT_EQ(read.mDefPaletteClassIndex, -1);
    EXPECT_TRUE(read.mFlags.Test(StyleGuide::eClassesByPointer));
    ASSERT_EQ(read.GetPaletteClasses().GetSize(), 3);
    const int32_t ids[] = {4, 7, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.GetPaletteClasses()[i]->miUniqueID, ids[i]);
        ASSERT_EQ(read.GetPaletteClasses()[i]->GetPalettes().GetSize(), 1);
        EXPECT_TRUE(actingtest::LinkedTo(*read.GetPaletteClasses()[i], read.GetOverridesHandle()));
    }
    // The palettes move along with their classes, in the same order.
    EXPECT_EQ(read.GetPaletteClasses()[1]->GetPalettes()[0]->mName, "cross palette");
    EXPECT_EQ(read.mDefPaletteClassID, 7);
}

// A file of the current form holds no inline classes; one that does (damaged
// or made by hand) keeps them as classes of its own after the stored ones,
// so none is lost and none is left to be written again.
TEST_F(StyleGuides, InlineClassesBesideACurrentFormsOwnAreKeptAsItsClasses) {
    StyleGuide guide;
    AddClass(guide, "happy", true);
    // Put straight into the inline array, past CreatePaletteClass, to get a guide that holds
    // classes in both places at once.
    ActingPaletteClass* stray = guide.mPaletteClasses.AddDefault();
    stray->mName = "stray";
    stray->miUniqueID = 30;
    const Bytes file = actingtest::Written(&guide, GuideType());

    StyleGuide read;
    uint32_t flags = 0;
    ASSERT_EQ(actingtest::Read(&read, GuideType(), file, &flags), eMetaOp_Succeed);
    // Taking in the stray class counts as a conversion, although the file is of the current form.
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    EXPECT_TRUE(read.mPaletteClasses.IsEmpty());
    ASSERT_EQ(read.GetPaletteClasses().GetSize(), 2);
    // The stored class keeps its place and the inline one is appended behind it, with its ID of 30
    // unchanged.
    EXPECT_EQ(read.GetPaletteClasses()[0]->mName, "happy");
    EXPECT_EQ(read.GetPaletteClasses()[1]->mName, "stray");
    EXPECT_EQ(read.GetPaletteClasses()[1]->miUniqueID, 30);
    EXPECT_TRUE(actingtest::LinkedTo(*read.GetPaletteClasses()[1], read.GetOverridesHandle()));
    // The default stays with the stored class; taking in a stray does not move it.
    EXPECT_EQ(read.mDefPaletteClassID, guide.mDefPaletteClassID);
}

TEST_F(StyleGuides, ClassesAreFoundByNameBeforeAlternateNameInAnyCase) {
    StyleGuide guide;
    ActingPaletteClass* happy = AddClass(guide, "happy", true);
    // The clash is deliberate: "Sad" is an alternate name of the first class and the real name of
    // the second. Looking up "SAD" must give the second, so the names of all classes are tried
    // before any alternate name. A search that checked both class by class would stop at "happy".
    happy->GetAlternateNames().PushBack(String("Sad"));
    ActingPaletteClass* sad = AddClass(guide, "sad");
    sad->GetAlternateNames().PushBack(String("Gloomy"));
    const struct {
        const char* name;
        ActingPaletteClass* found;
    } cases[] = {{"HAPPY", happy}, {"gloomy", sad}, {"SAD", sad}, {"angry", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(guide.FindPaletteClass(String(c.name)), c.found) << c.name;
    EXPECT_EQ(guide.FindPaletteClassByID(sad->miUniqueID), sad);
    String text;
    // Class names in their order, then the default's name, with a space after each part, the last
    // included.
    EXPECT_EQ(std::string(guide.Describe(text).c_str()), "happy sad Default: happy ");
}

// IDs are kept instead of pointers, since the classes are removed one after another.
TEST_F(StyleGuides, RemovingTheDefaultMovesItToTheFirstClassLeft) {
    StyleGuide guide;
    const int32_t a = AddClass(guide, "a", true)->miUniqueID;
    const int32_t b = AddClass(guide, "b", true)->miUniqueID;
    const int32_t c = AddClass(guide, "c")->miUniqueID;
    EXPECT_EQ(guide.mDefPaletteClassID, a) << "only the first was the only one";
    // An ID no class has is refused, and the default stays as it was.
    EXPECT_FALSE(guide.SetDefaultPaletteClass(99));
    EXPECT_EQ(guide.mDefPaletteClassID, a);
    guide.RemovePaletteClass(a);
    // With "a" gone, "b" is the first class left and becomes the default.
    EXPECT_EQ(guide.mDefPaletteClassID, b);
    guide.RemovePaletteClass(c);
    // Removing a class that is not the default leaves the default alone.
    EXPECT_EQ(guide.mDefPaletteClassID, b);
    guide.RemovePaletteClass(b);
    // With no class left the ID falls back to -1, and the lookup answers null instead of a stale
    // class.
    EXPECT_EQ(guide.mDefPaletteClassID, -1);
    EXPECT_EQ(guide.GetDefaultPaletteClass(), nullptr);
}

// The first request makes the class and later ones return that same object. It does not become the
// default even as the guide's only class, so the default ID stays at -1.
TEST_F(StyleGuides, TheUserClassIsMadeOnceAndNotMadeDefault) {
    StyleGuide guide;
    ActingPaletteClass* user = guide.GetUserPaletteClass();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->mName, StyleGuide::kUserPaletteClassName);
    EXPECT_EQ(guide.GetUserPaletteClass(), user);
    EXPECT_EQ(guide.GetPaletteClasses().GetSize(), 1);
    EXPECT_EQ(guide.mDefPaletteClassID, -1);
}

TEST_F(StyleGuides, ACopyHoldsCopiesOfTheClassesWithTheirIds) {
    StyleGuide source;
    AddClass(source, "happy", true)->CreatePalette()->mName = "grin";
    AddClass(source, "sad");
    source.mbGeneratesLookAts = false;
    StyleGuide copy;
    // This class must be gone afterwards: CopyFrom replaces what the guide held and does not add
    // to it.
    AddClass(copy, "stale");
    copy.CopyFrom(source);
    ASSERT_EQ(copy.GetPaletteClasses().GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.GetPaletteClasses()[i]->miUniqueID, source.GetPaletteClasses()[i]->miUniqueID);
        // Same IDs but different objects. Each copied class is linked to the overrides of its new
        // guide, so a later change to the source's settings does not reach it.
        EXPECT_NE(copy.GetPaletteClasses()[i].get(), source.GetPaletteClasses()[i].get());
        EXPECT_TRUE(actingtest::LinkedTo(*copy.GetPaletteClasses()[i], copy.GetOverridesHandle()));
    }
    EXPECT_EQ(copy.GetPaletteClasses()[0]->GetPalettes()[0]->mName, "grin");
    // The next ID is copied too, so a class added to the copy later cannot be given an ID that is
    // already taken.
    EXPECT_EQ(copy.miNextUniqueID, source.miNextUniqueID);
    EXPECT_EQ(copy.mDefPaletteClassID, source.mDefPaletteClassID);
    EXPECT_FALSE(copy.mbGeneratesLookAts);
}

// A class that logs its deletion; a trimming one also takes the guide's
// last class out of the array (and deletes it), the way a class tearing
// down its dependants may.
struct StyleGuideTestLoggedClass : ActingPaletteClass {
    StyleGuide* mpGuide = nullptr;
    std::vector<std::string>* mpGone = nullptr;
    bool mbTrims = false;
    // Runs while the guide is deleting its classes. The name is logged first, so the order of the
    // log is the order in which destructors begin.
    ~StyleGuideTestLoggedClass() override {
        mpGone->push_back(mName.c_str());
        if (!mbTrims) return;
        DCArray<Ptr<ActingPaletteClass>>& classes = mpGuide->GetPaletteClasses();
        const int32_t last = classes.GetSize() - 1;
        ActingPaletteClass* taken = last >= 0 ? classes[last].get() : nullptr;
        // Nothing is taken when the array is empty or when the last entry is this very class,
        // which would otherwise be deleted twice.
        if (!taken || taken == this) return;
        // The entry is emptied and popped before the delete, so the guide's loop can no longer
        // come across the freed class.
        classes[last] = nullptr;
        classes.PopBack();
        delete taken;
    }
};

// Deleting the guide asks the class count again after every deletion: the
// classes left after one destructor trimmed the array are each deleted once.
TEST_F(StyleGuides, DeletingAGuideVisitsEveryClassLeftAfterEachDeletion) {
    // Declared ahead of the guide and alive after it, because the class destructors write into it.
    std::vector<std::string> gone;
    auto* guide = new StyleGuide();
    for (const char* name : {"first", "second", "third"}) {
        auto* logged = new StyleGuideTestLoggedClass();
        logged->mName = name;
        logged->mpGuide = guide;
        logged->mpGone = &gone;
        logged->mbTrims = std::string(name) == "first";
        // Pushed straight into the array, since CreatePaletteClass would make a plain class
        // without the logging. The guide still deletes it like its own.
        guide->GetPaletteClasses().PushBack(Ptr<ActingPaletteClass>(logged));
    }
    delete guide;
    // "first" goes first and takes "third", then the last entry, with it. The guide finds one
    // class left and deletes "second". Had it kept the starting count of 3, it would have read
    // past the shortened array.
    EXPECT_EQ(gone, (std::vector<std::string>{"first", "third", "second"}));
}

TEST_F(StyleGuides, AMergeCopiesTheSourcesClassesAndAPlainOneItsSettings) {
    StyleGuide source;
    AddClass(source, "calm", true);
    AddClass(source, "cross")->CreatePalette()->mName = "stomp";
    source.SetOverridePriority(5);
    source.mbGeneratesLookAts = false;
    // Merge requests name their source by handle, so the guide has to be stored before it can be
    // found.
    StoreGuide("source.style", source);
    const Handle<StyleGuide> handle = actingtest::GuideHandle("source.style");

    StyleGuide moods;
    AddClass(moods, "own", true);
    MergeInMoodInfo some;
    some.mhSrcGuide = handle;
    // Only the named class is wanted, so "calm" stays behind and "cross" lands after the class the
    // guide already had.
    some.mMoodNames.insert(String("cross"));
    moods.MergeIn(some);
    ASSERT_EQ(moods.GetPaletteClasses().GetSize(), 2);
    EXPECT_EQ(moods.GetPaletteClasses()[1]->mName, "cross");
    EXPECT_EQ(moods.GetPaletteClasses()[1]->GetPalettes()[0]->mName, "stomp");
    // A merge by mood names leaves the guide's own settings: look-ats stay on and the priority
    // stays at the default of 30, not the source's 5.
    EXPECT_TRUE(moods.mbGeneratesLookAts);
    EXPECT_EQ(moods.GetOverridePriority(), 30);

    StyleGuide all;
    MergeInGuideInfo plain;
    plain.mhSrcGuide = handle;
    // The plain request brings every class of the source and its settings as well, so look-ats go
    // off and the priority becomes 5.
    all.MergeIn(plain);
    ASSERT_EQ(all.GetPaletteClasses().GetSize(), 2);
    EXPECT_EQ(all.GetPaletteClasses()[0]->mName, "calm");
    EXPECT_FALSE(all.mbGeneratesLookAts);
    EXPECT_EQ(all.GetOverridePriority(), 5);

    StyleGuide untouched;
    MergeInGuideInfo missing;
    missing.mhSrcGuide = actingtest::GuideHandle("missing.style");
    // A source that cannot be found makes the merge do nothing, and the guide stays empty.
    untouched.MergeIn(missing);
    EXPECT_TRUE(untouched.GetPaletteClasses().IsEmpty());
}

TEST_F(StyleGuides, ACopiedMergeRequestSharesItsWeakSlotAndHoldsItsHandlesOnceMore) {
    StyleGuide source;
    AddClass(source, "calm", true);
    StoreGuide("source.style", source);
    const Handle<StyleGuide> guide = actingtest::GuideHandle("source.style");
    const Handle<StyleGuide> held = actingtest::GuideHandle("held.style");
    // Both descriptions copy from the same mood request. Through the plain one just the base part
    // is copied, which is the part checked below.
    for (MetaClassDescription* type : {GetMetaClassDescription<MergeInGuideInfo>(), GetMetaClassDescription<MergeInMoodInfo>()}) {
        SCOPED_TRACE(type->GetCleanTypeName().c_str());
        // Held by unique_ptr so that it can be destroyed halfway, while both requests are still
        // watching it.
        auto watched = std::make_unique<styleguide_test::MergeWatched>();
        MergeInMoodInfo request;
        MergeInGuideInfo& info = request;
        info.mpHeldObject = watched.get();
        info.mhHeldResource = held;
        info.mhSrcGuide = guide;
        request.mMoodNames.insert(String("calm"));
        // Counted after the request has its handles, so the rise of one seen below belongs to the
        // copy.
        const int32_t heldRefs = held.GetObjectInfo()->GetRefCount();
        const int32_t guideRefs = guide.GetObjectInfo()->GetRefCount();

        // Large enough for the bigger of the two classes, so the same storage serves both passes.
        alignas(MergeInMoodInfo) unsigned char storage[sizeof(MergeInMoodInfo)];
        type->mTypeFunctions->CopyConstruct(storage, &request);
        auto* copy = reinterpret_cast<MergeInGuideInfo*>(storage);
        EXPECT_EQ(copy->mpHeldObject.Get(), watched.get());
        EXPECT_EQ(held.GetObjectInfo()->GetRefCount(), heldRefs + 1);
        EXPECT_EQ(guide.GetObjectInfo()->GetRefCount(), guideRefs + 1);
        // Destroying the target must clear both pointers. A copy that held the bare address would
        // go on returning the dead object.
        watched.reset();
        EXPECT_EQ(copy->mpHeldObject.Get(), nullptr) << "the shared slot reads the target gone";
        EXPECT_EQ(info.mpHeldObject.Get(), nullptr);
        // Destroying the copy gives back exactly the references it took, so both counts are where
        // they started.
        type->mTypeFunctions->Destroy(storage);
        EXPECT_EQ(held.GetObjectInfo()->GetRefCount(), heldRefs);
        EXPECT_EQ(guide.GetObjectInfo()->GetRefCount(), guideRefs);
    }
    // The held fields are not described: the stored request starts with the guide.
    EXPECT_STREQ(GetMetaClassDescription<MergeInGuideInfo>()->mFirstMember->mName, "mhSrcGuide");
}

// A request held as the plain merge casts, through either description, to
// its own class: the mood form is found as the mood form.
TEST_F(StyleGuides, AMergeRequestHeldAsItsBaseCastsToItsOwnClass) {
    MetaClassDescription* plainType = GetMetaClassDescription<MergeInGuideInfo>();
    MetaClassDescription* moodType = GetMetaClassDescription<MergeInMoodInfo>();
    MergeInMoodInfo mood;
    MergeInGuideInfo plain;
    // The first row is the telling one: a mood request known only as the plain kind. The other two
    // must come back as they went in.
    const struct {
        MergeInGuideInfo* mpHeld;
        MetaClassDescription* mpDeclared;
        MetaClassDescription* mpConcrete;
    } kCases[] = {
        {&mood, plainType, moodType},
        {&mood, moodType, moodType},
        {&plain, plainType, plainType},
    };
    for (const auto& k : kCases) {
        ASSERT_NE(k.mpDeclared->mTypeFunctions->CastToConcreteObject, nullptr);
        // Object and type are both passed by address and may be replaced by the call. They start
        // as what the holder knows, the base pointer and the declared type.
        void* object = k.mpHeld;
        MetaClassDescription* type = k.mpDeclared;
        k.mpDeclared->CastToConcreteObject(&object, &type);
        EXPECT_EQ(type, k.mpConcrete) << k.mpDeclared->GetCleanTypeName().c_str();
        // The base part sits at the start of the mood request, so the type changes while the
        // address does not.
        EXPECT_EQ(object, static_cast<void*>(k.mpHeld));
    }
}

// A guide copies the defaults when it is constructed. Changing the preference to 12 therefore
// reaches the guide made afterwards, while the earlier one keeps 30.
TEST_F(StyleGuides, ANewGuideTakesThePriorityInForceWhenItIsMade) {
    StyleGuide before;
    EXPECT_EQ(before.GetOverridePriority(), 30);
    EXPECT_FLOAT_EQ(before.GetOverrideFloat1(), 0.25f);
    EXPECT_TRUE(*before.GetOrCreateOverrideRange4() == TRange<float>(1.0f, 1.0f));
    PropertySet* prefs = LoadPreferences();
    ASSERT_NE(prefs, nullptr);
    // Binding comes before the change, so the new value arrives through the callback at the flush.
    ActingPreferences::BindAutoActingPreferences();
    prefs->SetKeyValue<int32_t>(ActingPreferences::kDefaultOverridePriorityKey, 12);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(ActingPreferences::gDefaultOverridePriority, 12);
    StyleGuide after;
    EXPECT_EQ(after.GetOverridePriority(), 12);
    EXPECT_EQ(before.GetOverridePriority(), 30);
    ActingPreferences::UnbindAutoActingPreferences();
    // After unbinding, the 13 is stored in the preferences but no longer reaches the default.
    prefs->SetKeyValue<int32_t>(ActingPreferences::kDefaultOverridePriorityKey, 13);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(ActingPreferences::gDefaultOverridePriority, 12) << "unbound";
}

TEST_F(StyleGuides, TheBoundSwitchesFollowTheirKeysWithOneCallbackEach) {
    // A set of the test's own stands in for the loaded preferences, so its callbacks can be
    // counted without others mixed in.
    PropertySet prefs;
    prefs.SetKeyValue<bool>(ActingPreferences::kUseCurvedPathsKey, true);
    prefs.SetKeyValue<TRange<float>>(ActingPreferences::kDefaultOverrideRange2Key, TRange<float>(0.5f, 2.0f));
    ActingPreferences::BindTo(prefs);
    PreferenceFlags::Register(prefs);
    EXPECT_TRUE(UseCurvedPaths) << "the value in force when bound";
    EXPECT_TRUE(ActingPreferences::gDefaultOverrideRange2 == TRange<float>(0.5f, 2.0f));
    // Both BindTo and Register have run on this set, and the key must still have one callback, or
    // a change would be handled twice.
    EXPECT_EQ(prefs.GetNumKeyCallbacks(ActingPreferences::kWalkAnimatorSwitchKey), 1);
    EXPECT_EQ(prefs.GetNumKeyCallbacks(ActingPreferences::kLookAtRateSourceKey), 1);
    // Pairs each key with a way to read the switch it feeds. The lambdas capture nothing, so they
    // convert to plain function pointers like the named getter among them.
    const struct {
        Symbol key;
        bool (*read)();
    } switches[] = {
        {ActingPreferences::kUnreadSwitchKey, [] { return ActingPreferences::gUnreadSwitch; }},
        {ActingPreferences::kWalkingSwitchKey, [] { return ActingPreferences::gWalkingSwitch; }},
        {ActingPreferences::kLookAtAlternatePathKey, [] { return ActingPreferences::gLookAtAlternatePath; }},
        {ActingPreferences::kLookAtRateSourceKey, &ActingPreferences::GetLookAtRateFromLookAt},
        {ActingPreferences::kWalkAnimatorSwitchKey, [] { return PreferenceFlags::gWalkAnimator; }},
        {ActingPreferences::kUseCurvedPathsKey, [] { return UseCurvedPaths; }},
    };
    // Each switch goes on and then off, so none can pass by merely resting at its starting value.
    for (bool on : {true, false}) {
        for (const auto& s : switches) {
            prefs.SetKeyValue<bool>(s.key, on);
            // The callbacks are run on this one set, without the general flush the other tests
            // use.
            prefs.CallChangedKeyCallbacks(false);
            EXPECT_EQ(s.read(), on) << s.key.AsDebugString();
        }
    }
    // One call takes the callbacks off all six keys, those read through PreferenceFlags and
    // UseCurvedPaths included.
    ActingPreferences::UnbindFrom(prefs);
    for (const auto& s : switches)
        EXPECT_EQ(prefs.GetNumKeyCallbacks(s.key), 0) << s.key.AsDebugString();
    UseCurvedPaths = false;
}

// A start-up slot holds a plain function pointer, which cannot carry state, so the count lives in
// a global.
int gEarlierStartSteps = 0;
void EarlierStartStep() { ++gEarlierStartSteps; }

TEST_F(StyleGuides, StartUpBindsAfterWhatFilledItsSlotAndShutdownUnbinds) {
    // Both slots are process-wide. What they hold is saved here and put back at the end, so other
    // tests find them unchanged.
    const EngineStepFunction start = EngineSteps::GetSlot(ePhase_Initialize, "46");
    const EngineStepFunction shutdown = EngineSteps::GetSlot(ePhase_Shutdown, "6");
    // Filling the slot before Install shows that Install keeps what is there: the earlier step
    // must still run when the slot is called.
    EngineSteps::SetSlot(ePhase_Initialize, "46", &EarlierStartStep);
    // The second call must change nothing. Were the start-up step added twice, the callback count
    // of 1 checked below would be at risk.
    ActingPreferences::Install();
    ActingPreferences::Install();  // once
    PropertySet* prefs = LoadPreferences();
    // Set before the slot is called, so the 0.75 can only arrive by binding reading the present
    // value.
    prefs->SetKeyValue<float>(ActingPreferences::kDefaultOverrideFloat3Key, 0.75f);
    gEarlierStartSteps = 0;
    EngineSteps::CallSlot(ePhase_Initialize, "46");
    EXPECT_EQ(gEarlierStartSteps, 1);
    EXPECT_FLOAT_EQ(ActingPreferences::gDefaultOverrideFloat3, 0.75f) << "bound and run once";
    EXPECT_EQ(prefs->GetNumKeyCallbacks(ActingPreferences::kDefaultOverrideFloat3Key), 1);
    // Shutdown must take the callback off again, or the preferences would keep calling into a part
    // already shut down.
    EngineSteps::CallSlot(ePhase_Shutdown, "6");
    EXPECT_EQ(prefs->GetNumKeyCallbacks(ActingPreferences::kDefaultOverrideFloat3Key), 0);
    EngineSteps::SetSlot(ePhase_Initialize, "46", start);
    EngineSteps::SetSlot(ePhase_Shutdown, "6", shutdown);
}

// Every key of "project_auto_acting.prop" with its type and default, in
// the order they are written.
struct AutoActingKey {
    Symbol key;
    char type;  // i int32, f float, r range, b bool, s String
    // Read according to the type: a range has this as both its ends, a bool is true for anything
    // but 0, and a String ignores it because its default is empty.
    float value;
};
// The tests look each row up by its key and compare the number of rows with the number of keys.
// The order is therefore not checked, but a key added to the defaults without a row here fails the
// count.
const AutoActingKey kAutoActingKeys[] = {
    {Symbol(0x79E37DC8F4EA91E5ull), 'i', 0},
    {Symbol(0xA398C78DEBB2D503ull), 'i', 10},
    {Symbol(0x31E84EFD0F4F164Aull), 'f', 0.3f},
    {Symbol(0x3AE879EB1625184Dull), 'f', 0.25f},
    {Symbol(0xEE55C02999ED1F98ull), 'f', 1.0f},
    {Symbol(0x17C95DFE007ECEB2ull), 'f', 0},
    {Symbol(0x9A627A4316571A81ull), 'f', 0},
    {Symbol(0xE204FD2E718CCA1Bull), 'i', 30},
    {Symbol(0x632C08E64BE46194ull), 'r', 1.0f},
    {Symbol(0x6DA3E623CF54498Aull), 'r', 1.0f},
    {Symbol(0xFB9EDBBE2BE479B2ull), 'f', 2.0f},
    {Symbol(0x987C4BFD3365F7B4ull), 'f', 0},
    {Symbol(0x6F001ADEABBDD403ull), 'f', 1.0f},
    {Symbol(0x6F44D84461CEEE36ull), 'f', 0},
    {Symbol(0x9D3C011E171914F7ull), 'f', 1.0f},
    {Symbol(0x37DB3E605513B158ull), 'f', 0},
    {Symbol(0x7DE1C03C3E2E54EEull), 'f', 1.0f},
    {Symbol(0x1CD8B1FCD7E493C8ull), 'b', 1},
    {Symbol(0x6BDE8E8578A2708Full), 'f', 0.5f},
    {Symbol(0xA88B3F9F7218A160ull), 'f', -1.0f},
    {Symbol(0xB8DEF12AFA1DAB4Aull), 'f', -1.0f},
    {Symbol(0x3974E6A76464C68Aull), 'f', 0.5f},
    {Symbol(0x12C9352DE9F6D9B3ull), 'f', 0.1f},
    {Symbol(0xEA4E8DD73A00249Dull), 'b', 1},
    {Symbol("Style Guide Preview Agent"), 's', 0},
    {Symbol("Style Guide Preview Lip Sync"), 's', 0},
    {Symbol(0x1D7F3F7C5E624254ull), 'b', 0},
    {Symbol(0xFB304862D67CE4A4ull), 'b', 0},
    {Symbol(0xDDE767E8D498D4D1ull), 'b', 0},
    {Symbol(0xE29CC88BC83A9DA8ull), 'b', 0},
    {Symbol(0x8B0C232138FF0D8Aull), 'f', 1.0f},
    {Symbol(0x7F3B16B6CB2F79FEull), 'b', 0},
    {Symbol(0xB72FDFD28B8C051Full), 'b', 0},
    {Symbol(0x6961EFFDCDAE4D59ull), 'b', 1},
    {Symbol(0x3619B30FCD406D18ull), 'b', 0},
    {Symbol(0x85E2318F7535F345ull), 'b', 0},
    {Symbol(0x9906F5914B07805Full), 'b', 0},
    {Symbol(0x69967C61AE2C7675ull), 'b', 0},
    {Symbol(0x8A29C4B8ACC1A104ull), 'b', 0},
    {Symbol(0x6B8EE0DEAD524B98ull), 'b', 1},
    {Symbol(0xE35173FA6BB35AD1ull), 'b', 0},
    {Symbol("Use New Style Idles"), 'b', 1},
    {Symbol("Style Idle Base Transition Time"), 'f', 0.5f},
    {Symbol(0x73AF59848641A183ull), 'b', 0},
};

// Looks the key up as the type its row names and compares the value. A failed assertion leaves
// only this helper, so the caller's loop goes on and reports the other keys too; the trace says
// which key failed.
void ExpectDefault(PropertySet& set, const AutoActingKey& k) {
    SCOPED_TRACE(k.key.AsDebugString());
    switch (k.type) {
        case 'i': {
            const int32_t* value = set.GetKeyValue<int32_t>(k.key, false);
            ASSERT_NE(value, nullptr);
            // Held as a float in the table; the whole numbers used there convert back exactly.
            EXPECT_EQ(*value, int32_t(k.value));
            break;
        }
        case 'f': {
            const float* value = set.GetKeyValue<float>(k.key, false);
            ASSERT_NE(value, nullptr);
            EXPECT_FLOAT_EQ(*value, k.value);
            break;
        }
        case 'r': {
            const TRange<float>* value = set.GetKeyValue<TRange<float>>(k.key, false);
            ASSERT_NE(value, nullptr);
            EXPECT_TRUE(*value == TRange<float>(k.value, k.value));
            break;
        }
        case 'b': {
            const bool* value = set.GetKeyValue<bool>(k.key, false);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, k.value != 0);
            break;
        }
        // Takes the rows marked 's'.
        default: {
            const String* value = set.GetKeyValue<String>(k.key, false);
            ASSERT_NE(value, nullptr);
            EXPECT_TRUE(value->empty());
        }
    }
}

TEST_F(StyleGuides, TheAutoActingFileHoldsEveryKeyWithItsTypeAndDefault) {
    PropertySet defaults;
    ActingPreferences::FillAutoActingDefaults(defaults);
    // Checked along with the rows because the loop alone would not notice a key too many.
    EXPECT_EQ(defaults.GetNumKeys(false), int32_t(std::size(kAutoActingKeys)));
    for (const AutoActingKey& k : kAutoActingKeys)
        ExpectDefault(defaults, k);

    ASSERT_TRUE(ActingPreferences::WriteAutoActingDefaults(location.get()));
    // Found again by its file name, so the second pass checks what came through the file and
    // catches a type or value lost on the way.
    PropertySet* stored = scripttest::NamedSet(ActingPreferences::kAutoActingFile).GetObject();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetNumKeys(false), int32_t(std::size(kAutoActingKeys)));
    for (const AutoActingKey& k : kAutoActingKeys)
        ExpectDefault(*stored, k);
}

// Stored counts that no section could hold end each reader before it makes
// an object: the count patched at its place from the end of the data.
TEST_F(StyleGuides, ACountBeyondTheBytesLeftFailsEachReader) {
    // A new class already has one group and no palettes. Its data ends with the three counts and
    // then that group, so the size of the group must be known to find the counts from the end.
    ActingPaletteClass owner;
    const size_t group = actingtest::SectionOf(owner.GetPaletteGroups()[0].get(),
                                               GetMetaClassDescription<ActingPaletteGroup>())
                             .size();
    ActingPalette palette;
    ActingAccentPalette accent;
    StyleGuide guide;
    struct Case {
        const char* what;
        void* object;
        MetaClassDescription* type;
        // Bytes from the end of the section to the count. Counts take four bytes: an empty palette
        // ends with its count, hence 4, while in a class the group count is at group + 4, the
        // accent palettes at group + 8 and the palettes at group + 12.
        size_t fromEnd;
    } const cases[] = {
        {"palette resources", &palette, GetMetaClassDescription<ActingPalette>(), 4},
        {"accent resources", &accent, GetMetaClassDescription<ActingAccentPalette>(), 4},
        {"class palettes", &owner, GetMetaClassDescription<ActingPaletteClass>(), group + 12},
        {"class accent palettes", &owner, GetMetaClassDescription<ActingPaletteClass>(), group + 8},
        {"class groups", &owner, GetMetaClassDescription<ActingPaletteClass>(), group + 4},
        {"guide classes", &guide, GuideType(), 4},
    };
    for (const Case& c : cases) {
        const Bytes file = actingtest::Written(c.object, c.type);
        const Bytes section = actingtest::SectionOf(c.object, c.type);
        // One count is far larger than the data could hold, the other negative. A check on the
        // upper end alone, done with signed numbers, would let -1 through.
        for (const int32_t count : {0x40000000, -1}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(count));
            const Bytes patched = actingtest::WithCount(file, section, c.fromEnd, count);
            // Stops here if no patched file came back, since the reader's failure would then prove
            // nothing about counts.
            ASSERT_FALSE(patched.empty());
            // New targets for each count, so nothing read in one pass can show up in the next.
            ActingPalette intoPalette;
            ActingAccentPalette intoAccent;
            ActingPaletteClass intoClass;
            StyleGuide intoGuide;
            // The target must be of the type being read, and which one that is follows from the
            // object the case was written from.
            void* into = c.object == &palette  ? static_cast<void*>(&intoPalette)
                         : c.object == &accent ? static_cast<void*>(&intoAccent)
                         : c.object == &owner  ? static_cast<void*>(&intoClass)
                                               : static_cast<void*>(&intoGuide);
            // The reader must give up with this result and not attempt the allocation. The checks
            // below then show that it had made nothing by that time.
            EXPECT_EQ(actingtest::Read(into, c.type, patched, nullptr, false), eMetaOp_OutOfMemory);
            EXPECT_TRUE(intoPalette.mResourcePtrs.IsEmpty());
            EXPECT_TRUE(intoAccent.mResourcePtrs.IsEmpty());
            EXPECT_TRUE(intoClass.GetPalettes().IsEmpty() && intoClass.GetAccentPalettes().IsEmpty());
            EXPECT_TRUE(intoGuide.GetPaletteClasses().IsEmpty());
        }
    }
}

// The seeds of the "style" and "sgm" readers' fuzz targets: a guide of the
// current form with every owned kind, one of the older form, and a map.
TEST_F(StyleGuides, TheReaderFuzzTargetsHaveEngineWrittenSeeds) {
    // What is built here decides the bytes of the seeds, so a change to these objects or to the
    // stored form also calls for new seed files.
    StyleGuide guide;
    guide.SetOverrideFloat2(0.5f);
    ActingPaletteClass* calm = AddClass(guide, "calm", true);
    calm->GetAlternateNames().PushBack(String("quiet"));
    ActingPaletteGroup* group = calm->AddPaletteGroup(String("sitting"));
    group->mIdle.mhAnim = Handle<Animation>(String("sit_idle.anm"));
    group->mTransitions.emplace_back().mTransition = "stand";
    ActingPalette* palette = calm->CreatePalette();
    // A palette refers to its group by ID, so the group has to exist before this line.
    palette->mGroupMembershipUID = group->miUniqueID;
    palette->CreateResource(Symbol("nod.anm"), GetMetaClassDescription<Animation>())->SetOverridePriority(2);
    palette->CreateResource(Symbol("shrug.chore"), GetMetaClassDescription<Chore>());
    calm->CreateAccentPalette()->CreateResource(Symbol("blink.anm"), GetMetaClassDescription<Animation>());
    AddClass(guide, "cross")->CreatePalette();
    ExpectCommittedSeed("animation/fuzzstyle", "guide.style",
                        AsText(actingtest::Written(&guide, GuideType())));

    StyleGuide older;
    for (const char* name : {"calm", "cross"})
        older.mPaletteClasses.AddDefault()->mName = name;
    // Index 1 is "cross", which is also made the default below, so the older seed has a filled
    // class and a default that is not the first.
    older.mPaletteClasses[1].CreatePalette()->CreateResource(Symbol("fist.anm"),
                                                             GetMetaClassDescription<Animation>());
    older.mDefPaletteClassIndex = 1;
    ExpectCommittedSeed("animation/fuzzstyle", "older.style", AsText(OlderFile(older)));

    StyleGuideMapper map;
    map.mStyleGuideMap[actingtest::GuideHandle("day.style")] = actingtest::GuideHandle("night.style");
    map.mStyleGuideMap[actingtest::GuideHandle("calm.style")] = actingtest::GuideHandle("cross.style");
    ExpectCommittedSeed("animation/fuzzsgm", "map.sgm",
                        AsText(actingtest::Written(&map, GetMetaClassDescription<StyleGuideMapper>())));
}

// ---- style-guide references and the override map -----------------------------------------

class StyleGuideRefs : public ActingTest {
protected:
    // The two guides are made to give three outcomes. "Angry" has a namesake in the second guide
    // that differs in case, "calm" has none but is its guide's default, and "shy" is neither. The
    // map sends the first guide to the second and has no entry for the way back.
    void SetUp() override {
        ActingTest::SetUp();
        StyleGuide first;
        AddClass(first, "calm", true);
        AddClass(first, "Angry")->AddPaletteGroup(String("fists"));
        AddClass(first, "shy");
        StoreGuide("first.style", first);
        StyleGuide second;
        AddClass(second, "other", true);
        AddClass(second, "angry");
        StoreGuide("second.style", second);
        StyleGuideMapper map;
        map.mStyleGuideMap[actingtest::GuideHandle("first.style")] = actingtest::GuideHandle("second.style");
        StoreObject("test.sgm", &map, GetMetaClassDescription<StyleGuideMapper>());
        mFirst = actingtest::GuideHandle("first.style");
        mSecond = actingtest::GuideHandle("second.style");
        // Asking for the objects here shows that both guides can be found, so the tests may go
        // through the handles without checking again.
        ASSERT_NE(mFirst.GetObject(), nullptr);
        ASSERT_NE(mSecond.GetObject(), nullptr);
    }
    // The handles are let go before the base tears down what they refer to.
    void TearDown() override {
        mFirst.Clear();
        mSecond.Clear();
        ActingTest::TearDown();
    }
    // Kept out of SetUp so that a test can also run without a map. The preference holds the map's
    // file name, not the map.
    void UseTheMap() {
        LoadPreferences()->SetKeyValue<String>(Symbol(ActingPreferences::kStyleGuideOverrideMap),
                                               String("test.sgm"));
    }
    // A reference to a class of the first guide. The name must be one that guide has, as the
    // lookup's result is used without a check. The guide is set first because the ID is checked
    // against it.
    StyleGuideRef RefTo(const char* className) {
        StyleGuideRef ref;
        ref.SetStyleGuide(mFirst);
        ref.SetPaletteClassUID(mFirst->FindPaletteClass(String(className))->miUniqueID);
        return ref;
    }

    Handle<StyleGuide> mFirst, mSecond;
};

TEST_F(StyleGuideRefs, WithoutAnOverrideMapNothingMoves) {
    StyleGuideRef ref = RefTo("Angry");
    EXPECT_TRUE(ref.GetOverrideGuide().IsEmpty());
    ref.ApplyOverride();
    EXPECT_FALSE(ref.mOverridden);
    EXPECT_TRUE(ref.mhStyleGuide == mFirst);
    // The first half ran without asking for the preferences. With them loaded but no map named,
    // the answer must be the same.
    LoadPreferences();
    EXPECT_TRUE(GetStyleGuideOverride(mFirst).IsEmpty()) << "loaded preferences without the key";
}

TEST_F(StyleGuideRefs, TheOverrideMovesToTheClassOfTheSameNameOrTheDefault) {
    UseTheMap();
    EXPECT_TRUE(GetStyleGuideOverride(mFirst) == mSecond);
    EXPECT_TRUE(GetStyleGuideOverride(mSecond).IsEmpty()) << "the map names only the first";
    const struct {
        const char* from;
        const char* to;  // null: stays
    } cases[] = {{"calm", "other"}, {"Angry", "angry"}, {"shy", nullptr}};
    // "calm" goes to "other", default to default; "Angry" goes to "angry" by name in any case;
    // "shy" finds no namesake and is not a default, so it stays in the first guide and is not
    // marked as overridden.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        StyleGuideRef ref = RefTo(c.from);
        ref.ApplyOverride();
        EXPECT_EQ(ref.mOverridden, c.to != nullptr);
        EXPECT_TRUE(ref.mhStyleGuide == (c.to ? mSecond : mFirst));
        ASSERT_NE(ref.GetPaletteClass(), nullptr);
        EXPECT_EQ(ref.GetPaletteClass()->mName, c.to ? c.to : c.from);
        // Once overridden it stays where it went.
        const int32_t id = ref.mPaletteClassUID;
        // A second call must not move the reference again, neither one that has moved nor "shy",
        // which had nowhere to go.
        ref.ApplyOverride();
        EXPECT_EQ(ref.mPaletteClassUID, id);
    }
}

TEST_F(StyleGuideRefs, UnknownIdsAreResetAndCopiesKeepTheGroup) {
    StyleGuideRef ref;
    ref.SetStyleGuide(mFirst);
    // Setting the guide also picks its default class, so a new reference is usable straight away.
    EXPECT_EQ(ref.mPaletteClassUID, mFirst->mDefPaletteClassID);
    ref.SetPaletteClassUID(99);
    // An unknown ID does not keep the class chosen before; the reference is left with none.
    EXPECT_EQ(ref.mPaletteClassUID, -1);
    EXPECT_FALSE(ref.HasPaletteClass());
    ActingPaletteClass* angry = mFirst->FindPaletteClass(String("angry"));
    ref.SetPaletteClassUID(angry->miUniqueID);
    ref.SetPaletteClassGroupUID(77);
    // The group is checked against the class in the same way: the angry class has no group 77, so
    // -1 is stored. Guide, class and group therefore have to be set in this order.
    EXPECT_EQ(ref.mPaletteClassGroupUID, -1);
    const int32_t fists = angry->FindPaletteGroupByName(String("fists"))->miUniqueID;
    ref.SetPaletteClassGroupUID(fists);
    EXPECT_EQ(ref.mPaletteClassGroupUID, fists);
    const StyleGuideRef copy(ref);
    EXPECT_EQ(copy.mPaletteClassGroupUID, fists);
    StyleGuideRef assigned;
    // Construction and assignment are checked apart, since each could lose the group on its own.
    assigned = ref;
    EXPECT_EQ(assigned.GetPaletteClass(), angry);
    EXPECT_EQ(assigned.mPaletteClassGroupUID, fists);
}

TEST_F(StyleGuideRefs, AnOlderIndexReadsAsTheIdOfTheClassThere) {
    MetaClassDescription* type = GetMetaClassDescription<StyleGuideRef>();
    const struct {
        int32_t index;
        const char* className;
    } cases[] = {{2, "shy"}, {0, "calm"}, {9, "calm"}};
    // Index 2 is the third class, "shy". Index 9 is past the three classes and falls back to the
    // default, "calm".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        StyleGuideRef older;
        // The fields are written directly, because SetStyleGuide would also fill in a class ID and
        // the reference would no longer look like an older one.
        older.mhStyleGuide = mFirst;
        older.mPaletteClassIndex = c.index;
        const Bytes file = actingtest::Written(&older, type);
        EXPECT_EQ(older.mPaletteClassIndex, -1) << "a write converts too";
        StyleGuideRef read;
        uint32_t flags = 0;
        ASSERT_EQ(actingtest::Read(&read, type, file, &flags, false), eMetaOp_Succeed);
        EXPECT_EQ(read.mPaletteClassIndex, -1);
        // The IDs are compared through the class name, so the test does not depend on which
        // numbers the guide gave out.
        EXPECT_EQ(read.mPaletteClassUID, mFirst->FindPaletteClass(String(c.className))->miUniqueID);
        EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    }
}

}  // namespace styleguide_test
