// What an instance of the older dialogs leaves of its state set in
// "runtime_dialog_logic.prop" when it goes, and the priorities its
// dialog level gives the branches it enters.
#include <gtest/gtest.h>

#include "dialog/legacyruntimetest.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/legacyrun/legacycontainers.h"
#include "support/refusingheap.h"

namespace {

class LegacyInstanceState : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        NewResource();
        dialog = AddDialog("talk");
        item = AddItem(dialog->GetStartBranch(), "hello");
    }
    static PropertySet& Runtime() { return *DialogManager::GetRuntimeState(); }
    static Handle<PropertySet> CachedDefaults(const char* name) {
        auto* set = new PropertySet();
        set->SetKeyValue(Symbol("mood"), int32_t(1));
        Handle<PropertySet> out;
        ObjCacheMgr::AddCachedObject(out, ResourceAddress(String(name)), set,
                                     GetMetaClassDescription<PropertySet>());
        return out;
    }

    DialogDialog* dialog = nullptr;
    DialogItem* item = nullptr;
};

TEST_F(LegacyInstanceState, AGoingInstanceKeepsOnlyStateThatDiffersFromWhatItInherits) {
    struct Case {
        const char* what;
        bool key;             // the name is a key of the run-time set
        bool parent;          // the state set inherits "mood" 1
        int32_t ownMood;      // the state set's own "mood" (0: none)
        bool keptAtOnce;      // the key right after the instance goes
        int32_t keysLeft;     // the state set's own keys then
        bool listed;          // listed for the manager's check
        bool keptAfterCheck;  // the key after the manager's next update
    };
    const Case cases[] = {
        {"no state", false, false, 0, false, 0, false, false},
        {"an empty state set", true, false, 0, false, 0, false, false},
        {"a state of its own", true, false, 2, true, 1, true, true},
        {"a state that differs from the inherited", true, true, 2, true, 1, true, true},
        {"a state equal to the inherited", true, true, 1, true, 0, true, false},
    };
    const Handle<PropertySet> defaults = CachedDefaults("item_defaults.prop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogManager& manager = DialogManager::Get();
        manager.mStateCheckNames.clear();
        const String name("hello state");
        const Symbol key(name.c_str());
        Runtime().RemoveKey(key);
        if (c.key) {
            Runtime().SetKeyValue(key, PropertySet());
            PropertySet* state = Runtime().GetKeyPropertySetValue(key, false);
            ASSERT_NE(state, nullptr);
            if (c.parent) state->AddParent(defaults);
            if (c.ownMood) state->SetKeyValue(Symbol("mood"), c.ownMood);
        }
        // The base level alone: an item level makes its own state on creation.
        delete new DialogBaseInstance<DialogItem>(item, name, -1, 0);

        EXPECT_EQ(Runtime().ExistKey(key, false), c.keptAtOnce);
        if (c.keptAtOnce) {
            EXPECT_EQ(Runtime().GetKeyPropertySetValue(key, false)->GetKeyCount(), c.keysLeft);
        }
        EXPECT_EQ(manager.mStateCheckNames.size(), c.listed ? 1u : 0u);
        manager.Update();
        EXPECT_EQ(Runtime().ExistKey(key, false), c.keptAfterCheck);
        EXPECT_TRUE(manager.mStateCheckNames.empty());
        Runtime().RemoveKey(key);
    }
}

// A dialog level of priority P enters its first branch at P + 20, the
// second at P + 40.
TEST_F(LegacyInstanceState, TheFirstBranchPlaysTwentyAboveItsDialog) {
    DialogDialogInstance level(dialog, String(), -1, 100, String());
    ASSERT_EQ(level.mBranchInstances.size(), 1u);
    EXPECT_EQ(level.GetTopBranch()->miPriority, 120);
    // Each branch entered adds 20: the next would play at P + 40.
    EXPECT_EQ(level.GetBranchPriority(), 120);
    level.mBranchInstances.emplace_back();
    EXPECT_EQ(level.GetBranchPriority(), 140);
    level.mBranchInstances.pop_back();
}

// A background chore whose flags ask for the background fade fades in over
// the chore's background fade time; one without starts at full weight.
TEST_F(LegacyInstanceState, ABackgroundChoreFadesInOnlyWhenItsFlagAsks) {
    for (bool fades : {false, true}) {
        SCOPED_TRACE(fades);
        const char* file = fades ? "state_faded.chore" : "state_plain.chore";
        const Handle<Chore> chore = CachedChore(file, 5.0f, fades ? Chore::eBackgroundFade : 0u);
        const int32_t id = Run("talk");
        DialogInstance* run = Find(id);
        ASSERT_NE(run, nullptr);
        run->StartBGChore(Symbol(file), 5);
        ASSERT_TRUE(run->HasBGChore(Symbol(file)));
        const Ptr<PlaybackController> controller = run->mBGChores.at(Symbol(file)).mChorePBC;
        EXPECT_EQ(controller->TestFlags(PlaybackController::eFadingIn), fades);
        EXPECT_EQ(controller->GetEffectiveContribution(), fades ? 0.0f : 1.0f);
        EXPECT_TRUE(controller->TestFlags(PlaybackController::ePlaying));
        EXPECT_FLOAT_EQ(chore.GetObject()->GetBackgroundFadeTime(), 0.25f);
        run->StopBGChore(Symbol(file));
        DialogManager::Get().Stop(id);
        RunFrame();
    }
}

// Two branch levels of one run asking for the same background chore: with
// the first behaviour only the first plays it and only its stop ends it;
// with the second each pushes its priority and the stops pop them in turn.
TEST_F(LegacyInstanceState, TwoBranchLevelsShareABackgroundChoreByTheBehaviourFlag) {
    const Handle<Chore> music = CachedChore("state_music.chore", 5.0f);
    DialogBranch* side = AddBranch(dialog, "side");
    side->mhBackgroundChore = music;
    AddItem(side, "psst");
    const Symbol name("state_music.chore");
    for (bool stacked : {false, true}) {
        SCOPED_TRACE(stacked);
        DialogManager::Get().mBehaviorFlags = stacked ? DialogManager::eBGChoreBehaviorVersion2 : 0;
        const int32_t id = Run("talk");
        DialogInstance* run = Find(id);
        ASSERT_NE(run, nullptr);
        DialogBranchInstance first(side, String("first side"), id, 5);
        DialogBranchInstance second(side, String("second side"), id, 7);
        EXPECT_TRUE(first.StartBackgroundChore());
        EXPECT_FALSE(first.StartBackgroundChore()) << "a second request of one level is refused";
        EXPECT_TRUE(first.mbBGChoreStarted);
        EXPECT_TRUE(second.StartBackgroundChore());
        EXPECT_TRUE(second.mbBGChoreRequested);
        EXPECT_EQ(second.mbBGChoreStarted, stacked);
        ASSERT_TRUE(run->HasBGChore(name));
        const Ptr<PlaybackController> controller = run->mBGChores.at(name).mChorePBC;
        EXPECT_EQ(controller->GetPriority(), stacked ? 7 : 5);
        second.StopBackgroundChore();
        EXPECT_FALSE(second.mbBGChoreStarted);
        EXPECT_TRUE(run->HasBGChore(name)) << "the first request still holds it";
        EXPECT_EQ(controller->GetPriority(), 5);
        first.StopBackgroundChore();
        EXPECT_FALSE(run->HasBGChore(name));
        DialogManager::Get().Stop(id);
        RunFrame();
    }
    DialogManager::Get().mBehaviorFlags = 0;

    // Without a run the request is still made and nothing is asked of anyone.
    DialogBranchInstance alone(side, String("alone side"), 4242, 5);
    EXPECT_TRUE(alone.StartBackgroundChore());
    EXPECT_FALSE(alone.mbBGChoreStarted);
    // Without a chore there is nothing to request.
    DialogBranchInstance plain(dialog->GetStartBranch(), String("plain side"), -1, 5);
    EXPECT_FALSE(plain.StartBackgroundChore());
    EXPECT_FALSE(plain.mbBGChoreRequested);
}

// A branch level's state set is made on first use under its name, reads
// what the branch defaults hold, and is the same set the next time.
TEST_F(LegacyInstanceState, ABranchStateSetIsMadeOnceOverTheBranchDefaults) {
    const Handle<PropertySet> defaults = CachedDefaults(DialogNames::kDefaultBranchProps);
    DialogBranchInstance level(dialog->GetStartBranch(), String("branch state"), -1, 0);
    const Symbol key("branch state");
    Runtime().RemoveKey(key);
    EXPECT_FALSE(Runtime().ExistKey(key, false));
    PropertySet* state = level.GetStateProps().get();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(Runtime().ExistKey(key, false));
    int32_t mood = 0;
    EXPECT_TRUE(state->GetKeyValue(Symbol("mood"), mood, PropertySet::eSearch_Parents));
    EXPECT_EQ(mood, 1);
    EXPECT_EQ(level.GetStateProps().get(), state);
    // An empty script text runs nothing and reports nothing.
    level.RunScript(String());
    Runtime().RemoveKey(key);
}

}  // namespace

namespace {

// The run levels' bare descriptions: no member and no operation; the base
// levels can be made and copied through theirs, an item level cannot.
// Each element kind answers the cache's own entry of its defaults' name;
// a name the cache does not hold gives an empty handle and no new entry.
TEST_F(LegacyInstanceState, EachElementKindAnswersTheCachedDefaultsOfItsName) {
    DialogResource* resource = dialog->GetResource();
    DialogExchange exchange(resource);
    DialogLine line(resource);
    DialogText text(resource);
    DialogBase* const elements[] = {dialog, dialog->GetStartBranch(), item, &exchange, &line};
    const char* const names[] = {DialogNames::kDefaultDialogProps, DialogNames::kDefaultBranchProps,
                                 DialogNames::kDefaultItemProps, DialogNames::kDefaultExchangeProps,
                                 DialogNames::kDefaultLineProps};
    for (size_t i = 0; i < std::size(elements); ++i) {
        SCOPED_TRACE(names[i]);
        Handle<PropertySet> cached;
        ObjCacheMgr::FindCachedObject(cached, ResourceAddress(String(names[i])));
        ASSERT_FALSE(cached.IsEmpty());
        EXPECT_EQ(elements[i]->GetDefaultProperties().GetObjectInfo(), cached.GetObjectInfo());
    }
    EXPECT_TRUE(text.GetDefaultProperties().IsEmpty());

    const ResourceAddress lineDefaults{String(DialogNames::kDefaultLineProps)};
    const Symbol aside("aside_line_defaults.prop");
    ObjCacheMgr::RenameObject(lineDefaults, aside);
    EXPECT_TRUE(line.GetDefaultProperties().IsEmpty());
    EXPECT_FALSE(HandleObjectTable::Contains(lineDefaults));
    ObjCacheMgr::RenameObject(ResourceAddress(String("aside_line_defaults.prop")),
                              Symbol(DialogNames::kDefaultLineProps));
    EXPECT_FALSE(line.GetDefaultProperties().IsEmpty());
}

TEST_F(LegacyInstanceState, TheRunLevelsAnswerTheirBareDescriptions) {
    struct Case {
        MetaClassDescription* description;
        const char* name;
        bool creatable;
    };
    const Case cases[] = {
        {GetMetaClassDescription<DialogBaseInstance<DialogBranch>>(), "DialogBaseInstance<DialogBranch>", true},
        {GetMetaClassDescription<DialogBaseInstance<DialogDialog>>(), "DialogBaseInstance<DialogDialog>", true},
        {GetMetaClassDescription<DialogBaseInstance<DialogItem>>(), "DialogBaseInstance<DialogItem>", true},
        {GetMetaClassDescription<DialogItemInstance>(), "DialogItemInstance", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.description->GetCleanTypeName(), c.name);
        EXPECT_EQ(c.description->mFirstMember, nullptr);
        EXPECT_EQ(c.description->mFirstOperation.load(), nullptr);
        EXPECT_EQ(c.description->mExtension, nullptr);
        void* made = c.description->New();
        EXPECT_EQ(made != nullptr, c.creatable);
        if (made) c.description->Delete(made);
    }

    // A made base level has no element and no name; a copy takes the fields.
    MetaClassDescription* branchBase = GetMetaClassDescription<DialogBaseInstance<DialogBranch>>();
    auto* made = static_cast<DialogBaseInstance<DialogBranch>*>(branchBase->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mpElement.get(), nullptr);
    EXPECT_TRUE(made->mInstanceName.empty());
    made->mpElement = dialog->GetStartBranch();
    made->mInstanceName = String("copied");
    made->miDialogInstanceID = 7;
    made->miPriority = 40;
    made->mbBGChoreRequested = true;
    alignas(DialogBaseInstance<DialogBranch>) unsigned char place[sizeof(DialogBaseInstance<DialogBranch>)];
    branchBase->CopyConstruct(place, made);
    auto* copy = reinterpret_cast<DialogBaseInstance<DialogBranch>*>(place);
    EXPECT_EQ(copy->mpElement.get(), dialog->GetStartBranch());
    EXPECT_EQ(Str(copy->mInstanceName), "copied");
    EXPECT_EQ(copy->miDialogInstanceID, 7);
    EXPECT_EQ(copy->miPriority, 40);
    EXPECT_TRUE(copy->mbBGChoreRequested);
    branchBase->Destroy(copy);
    branchBase->Delete(made);

    // The dialog and branch levels answer their base's description, an item
    // level its own; the concrete object is the instance itself.
    DialogDialogInstance level(dialog, String(), -1, 0, String());
    EXPECT_EQ(level.GetMetaClassDescription(), GetMetaClassDescription<DialogBaseInstance<DialogDialog>>());
    EXPECT_EQ(level.GetTopBranch()->GetMetaClassDescription(),
              GetMetaClassDescription<DialogBaseInstance<DialogBranch>>());
    DialogItemInstance itemLevel(item, String(), -1, 0);
    EXPECT_EQ(itemLevel.GetMetaClassDescription(), GetMetaClassDescription<DialogItemInstance>());
    void* object = static_cast<DialogBaseInstance<DialogItem>*>(&itemLevel);
    MetaClassDescription* concrete = GetMetaClassDescription<DialogBaseInstance<DialogItem>>();
    concrete->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(object, static_cast<void*>(&itemLevel));
    EXPECT_EQ(concrete, GetMetaClassDescription<DialogItemInstance>());
}

// With no memory to be had, New of each base level answers null (and the
// process goes on); with memory again it makes one.
TEST_F(LegacyInstanceState, ARunLevelMadeWithoutMemoryIsNull) {
    for (MetaClassDescription* d : {GetMetaClassDescription<DialogBaseInstance<DialogBranch>>(),
                                    GetMetaClassDescription<DialogBaseInstance<DialogDialog>>(),
                                    GetMetaClassDescription<DialogBaseInstance<DialogItem>>()})
        testsupport::ExpectNewIsNullWhileTheHeapRefuses(d);
}

}  // namespace

namespace {

// A dialog level deletes its branches from the first entered to the
// current one; each branch's state set, holding a key, is listed for the
// manager's check as the branch goes, so the list shows the order.
TEST_F(LegacyInstanceState, ADialogLevelDeletesItsBranchesFirstToLast) {
    DialogBranch* other = AddBranch(dialog, "other");
    DialogDialogInstance level(dialog, String(), -1, 0, String());
    level.DeleteBranchInstances();
    DialogManager& manager = DialogManager::Get();
    manager.mStateCheckNames.clear();
    const char* names[] = {"first", "second", "third"};
    for (const char* name : names) {
        const Symbol key(name);
        Runtime().SetKeyValue(key, PropertySet());
        Runtime().GetKeyPropertySetValue(key, false)->SetKeyValue(Symbol("visited"), true);
        level.mBranchInstances.push_back(std::make_unique<DialogBranchInstance>(other, String(name), -1, 0));
    }
    level.DeleteBranchInstances();
    EXPECT_TRUE(level.mBranchInstances.empty());
    std::vector<std::string> order;
    for (const String& name : manager.mStateCheckNames)
        order.push_back(Str(name));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    manager.mStateCheckNames.clear();
    for (const char* name : names)
        Runtime().RemoveKey(Symbol(name));
}

}  // namespace
