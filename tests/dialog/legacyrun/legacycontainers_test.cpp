// The older dialog runtime's described records and containers: their
// shapes; the pending-run map's positional removal; the background chore
// state's controller reference through copies, resets and destruction, and
// its stored form (the priority stack, never the controller); pointer
// containers that leave what they point at; and the growth, resize and
// lookup of the arrays and maps the runtime uses; and the fuzz seeds of
// the agent map, mapper and save files and of a set holding these values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/animation/acting/actingcommand.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/dialog/legacyrun/legacycontainers.h"
#include "dialog/legacyruntimetest.h"
#include "gameengine/save/savegame.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"
#include "support/goldennames.h"

namespace legacycontainers_test {

using Made = testsupport::DescribedObject;
using State = DialogInstance::BGChoreState;
using StateMap = Map<Symbol, State>;
using PendingMap = Map<int32_t, DialogManager::Pending>;

// Copies the stack in storage order, so that a test can compare it with a plain list and print it
// on failure. Adding -998 and then -978 gives {-998, -978}.
std::vector<int32_t> StackOf(const State& state) {
    return std::vector<int32_t>(state.mPriorityStack.begin(), state.mPriorityStack.end());
}

class LegacyContainers : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        // Runs after the base set-up and before each test body. It asks for the description that
        // the arrays of Ptr name as their element type, whatever class they point at.
        GetMetaClassDescription<Ptr<PtrBase>>();
    }
};

TEST_F(LegacyContainers, EachDescriptionHasItsShapeAndElement) {
    using namespace testsupport;
    // One description serves for all the Ptr arrays below: DCArray<Ptr<DialogItem>> and
    // DCArray<Ptr<TimedText>> both name it as their element. Maps of raw pointers differ, as each
    // has a description for its own pointer type.
    MetaClassDescription* ptr = GetMetaClassDescription<Ptr<PtrBase>>();
    struct Case {
        MetaClassDescription* description;
        ContainerShape shape;
        MetaClassDescription* element;
    };
    // The expected names are spelled in full, with the comparison of a map, the __ptr64 of a raw
    // pointer and the space between closing brackets. A change in any of these characters fails
    // the case.
    const Case cases[] = {
        {GetMetaClassDescription<Map<int32_t, DialogInstance*>>(),
         MapShape("Map<int,DialogInstance * __ptr64,less<int> >"), GetMetaClassDescription<DialogInstance*>()},
        {GetMetaClassDescription<PendingMap>(), MapShape("Map<int,DialogManager::Pending,less<int> >"),
         GetMetaClassDescription<DialogManager::Pending>()},
        {GetMetaClassDescription<Map<String, DialogDialogInstance*>>(),
         MapShape("Map<String,DialogDialogInstance * __ptr64,less<String> >"),
         GetMetaClassDescription<DialogDialogInstance*>()},
        {GetMetaClassDescription<StateMap>(), MapShape("Map<Symbol,DialogInstance::BGChoreState,less<Symbol> >"),
         GetMetaClassDescription<State>()},
        {GetMetaClassDescription<Map<String, StyleGuideRef>>(), MapShape("Map<String,StyleGuideRef,less<String> >"),
         GetMetaClassDescription<StyleGuideRef>()},
        {GetMetaClassDescription<DCArray<Ptr<DialogBranch>>>(), ArrayShape("DCArray<Ptr<DialogBranch> >"), ptr},
        {GetMetaClassDescription<DCArray<Ptr<DialogDialog>>>(), ArrayShape("DCArray<Ptr<DialogDialog> >"), ptr},
        {GetMetaClassDescription<DCArray<Ptr<DialogItem>>>(), ArrayShape("DCArray<Ptr<DialogItem> >"), ptr},
        {GetMetaClassDescription<DCArray<Ptr<DialogText>>>(), ArrayShape("DCArray<Ptr<DialogText> >"), ptr},
        {GetMetaClassDescription<DCArray<Ptr<DialogBranchInstance>>>(),
         ArrayShape("DCArray<Ptr<DialogBranchInstance> >"), ptr},
        {GetMetaClassDescription<DCArray<Ptr<TimedText>>>(), ArrayShape("DCArray<Ptr<TimedText> >"), ptr},
        {GetMetaClassDescription<DCArray<Ptr<LanguageResource>>>(), ArrayShape("DCArray<Ptr<LanguageResource> >"),
         ptr},
        {GetMetaClassDescription<DCArray<ActingCommandSequence>>(), ArrayShape("DCArray<ActingCommandSequence>"),
         GetMetaClassDescription<ActingCommandSequence>()},
        {GetMetaClassDescription<DCArray<ActingCommandSequence::Context>>(),
         ArrayShape("DCArray<ActingCommandSequence::Context>"),
         GetMetaClassDescription<ActingCommandSequence::Context>()},
        {GetMetaClassDescription<DCArray<DialogExchange::LineInfo>>(), ArrayShape("DCArray<DialogExchange::LineInfo>"),
         GetMetaClassDescription<DialogExchange::LineInfo>()},
        {GetMetaClassDescription<DCArray<StyleGuideRef>>(), ArrayShape("DCArray<StyleGuideRef>"),
         GetMetaClassDescription<StyleGuideRef>()},
    };
    for (const Case& c : cases) {
        ExpectContainerShape(c.description, c.shape);
        // The element type is asked of a live container made from the description, so this also
        // shows that the description can build one.
        EXPECT_EQ(Made(c.description).Container()->GetValueClassDescription(), c.element) << c.shape.mName;
    }

    // The records: the pending run and the pointer types bare, the chore
    // state its stack and its controller.
    struct Record {
        MetaClassDescription* description;
        const char* name;
        // The members the description lists, in order. An empty list doesn't mean an empty type: a
        // pending run has an instance and two names, yet its description mentions none of them.
        std::vector<std::string> members;
        std::vector<MetaClassDescription*> memberTypes;
    };
    const Record records[] = {
        {GetMetaClassDescription<DialogManager::Pending>(), "DialogManager::Pending", {}, {}},
        {GetMetaClassDescription<DialogInstance*>(), "DialogInstance * __ptr64", {}, {}},
        {GetMetaClassDescription<DialogDialogInstance*>(), "DialogDialogInstance * __ptr64", {}, {}},
        {GetMetaClassDescription<State>(),
         "DialogInstance::BGChoreState",
         {"mPriorityStack", "mChorePBC"},
         {GetMetaClassDescription<DArray<int32_t>>(), ptr}},
    };
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.description->GetCleanTypeName(), r.name);
        EXPECT_EQ(golden::MemberNames(r.description), r.members);
        std::vector<MetaClassDescription*> types;
        // The members form a linked list, walked here in its own order, so the collected types
        // must match memberTypes position by position.
        for (MetaMemberDescription* m = r.description->mFirstMember; m; m = m->mNextMember) {
            types.push_back(m->mMemberType);
            EXPECT_EQ(m->mFlags, 0u) << m->mName;
        }
        EXPECT_EQ(types, r.memberTypes);
        EXPECT_TRUE(golden::OperationIds(r.description).empty());
    }
    // A raw pointer's description has no function table at all, unlike the chore state, whose
    // copies and deletions go through its description in a later test.
    EXPECT_EQ(GetMetaClassDescription<DialogInstance*>()->mTypeFunctions, nullptr);
}

TEST_F(LegacyContainers, RemovingFromThePendingMapTakesThePositionInIdOrder) {
    struct Case {
        // A position among the sorted ids, not an id. With 3, 7 and 9 stored, position 1 removes 7
        // and leaves {3, 9}. Index 3 removes nothing although 3 is a stored id, since the
        // positions end at 2; -1 and 5 are out of range as well.
        int32_t index;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {5, {3, 7, 9}}, {3, {3, 7, 9}}, {-1, {3, 7, 9}}, {1, {3, 9}}, {0, {7, 9}}, {2, {3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Made map(GetMetaClassDescription<PendingMap>());
        auto& pending = *static_cast<PendingMap*>(map.Get());
        // The ids go in out of order, so that position and insertion order disagree: position 0
        // must take 3, not the 9 that was added first.
        for (int32_t id : {9, 3, 7})
            pending[id] = DialogManager::Pending{nullptr, String("talk"), String("start")};
        map.Container()->RemoveElement(c.index);
        std::vector<int32_t> left;
        for (const auto& [id, run] : pending) {
            left.push_back(id);
            // The runs that stay must keep their contents, not just their ids.
            EXPECT_EQ(run.mName, String("talk"));
        }
        EXPECT_EQ(left, c.left);
    }

    // A key without a value: a pending run with no instance and no names.
    Made map(GetMetaClassDescription<PendingMap>());
    auto& pending = *static_cast<PendingMap*>(map.Get());
    // A made-up address that is never followed. It has to be non-null so that the reset to null
    // can be seen.
    DialogInstance* const marker = reinterpret_cast<DialogInstance*>(uintptr_t(0x40));
    pending[4] = DialogManager::Pending{marker, String("talk"), String("start")};
    const int32_t key = 4;
    // The key picks the entry, and a null value means a default record, so the marker and both
    // names must be gone afterwards.
    map.Container()->SetElement(0, &key, nullptr, nullptr);
    EXPECT_EQ(pending[4].mpInstance, nullptr);
    EXPECT_TRUE(pending[4].mName.empty());
    EXPECT_TRUE(pending[4].mBranchName.empty());
}

TEST_F(LegacyContainers, AChoreStateHoldsOneControllerReferenceThroughCopiesAndResets) {
    Ptr<PlaybackController> controller(new PlaybackController());
    // The starting count, with the test's own reference in it. The later checks are relative to
    // it, so they count just the references that states add.
    const int32_t held = controller->GetRefCount();
    MetaClassDescription* type = GetMetaClassDescription<State>();
    {
        State state;
        state.mPriorityStack.Add(-998);
        state.mPriorityStack.Add(-978);
        state.mChorePBC = controller;
        EXPECT_EQ(controller->GetRefCount(), held + 1);

        // A copy through the type functions adds exactly one reference; its
        // destruction takes it back.
        void* copy = type->New();
        ASSERT_NE(copy, nullptr);
        type->Destroy(copy);
        type->CopyConstruct(copy, &state);
        EXPECT_EQ(controller->GetRefCount(), held + 2);
        EXPECT_EQ(StackOf(*static_cast<State*>(copy)), (std::vector<int32_t>{-998, -978}));
        // Delete both ends the copy and frees the memory that New gave, which returns the copy's
        // reference.
        type->Delete(copy);
        EXPECT_EQ(controller->GetRefCount(), held + 1);

        // In a map of states, a key without a value resets the entry.
        Made map(GetMetaClassDescription<StateMap>());
        auto& states = *static_cast<StateMap*>(map.Get());
        const Symbol music("music.chore");
        // Each assignment copies the stack and takes one more reference. With the local state's
        // own that makes held + 3.
        states[music] = state;
        states[Symbol("rain.chore")] = state;
        EXPECT_EQ(controller->GetRefCount(), held + 3);
        // The index is 0, but the key decides: the music entry is reset even if the other symbol
        // sorts first. Its reference is given back and its stack emptied, while the rain entry
        // keeps its own.
        map.Container()->SetElement(0, &music, nullptr, nullptr);
        EXPECT_EQ(controller->GetRefCount(), held + 2);
        EXPECT_EQ(states[music].mChorePBC.get(), nullptr);
        EXPECT_EQ(states[music].mPriorityStack.GetSize(), 0);
        // Without a key, the position in key order; past the end nothing.
        map.Container()->SetElement(2, nullptr, nullptr, nullptr);
        EXPECT_EQ(controller->GetRefCount(), held + 2);
        // Which of the two symbols sorts first isn't assumed. The position is read from the map,
        // because the next calls address the entry by position alone.
        const int32_t musicAt = states.begin()->first == music ? 0 : 1;
        // With a null key and a value, the entry at that position takes a copy of the state, so
        // both the reference and the stack come back.
        map.Container()->SetElement(musicAt, nullptr, &state, type);
        EXPECT_EQ(controller->GetRefCount(), held + 3);
        EXPECT_EQ(StackOf(states[music]), (std::vector<int32_t>{-998, -978}));
        map.Container()->RemoveElement(musicAt);
        // What remains is the local state's reference and the rain entry's.
        EXPECT_EQ(controller->GetRefCount(), held + 2);
        // Uses count, because operator[] would insert the missing key again.
        EXPECT_FALSE(states.count(music));
    }
    // The map and the local state have both gone at the end of the block, and the count is back
    // where it began.
    EXPECT_EQ(controller->GetRefCount(), held);
}

TEST_F(LegacyContainers, AStoredChoreStateMapHoldsEachStackAndNoController) {
    Ptr<PlaybackController> controller(new PlaybackController());
    // The two maps get the same stacks, and then one of them a controller as well. Any difference
    // between their files could come from the controller alone.
    StateMap with, without;
    for (StateMap* map : {&with, &without}) {
        State& music = (*map)[Symbol("music.chore")];
        music.mPriorityStack.Add(-998);
        music.mPriorityStack.Add(-978);
        (*map)[Symbol("rain.chore")].mPriorityStack.Add(5);
    }
    with[Symbol("music.chore")].mChorePBC = controller;
    MetaClassDescription* type = GetMetaClassDescription<StateMap>();
    const auto file = testsupport::StoredFileOf(&with, type);
    // The files are compared byte by byte, so not even an empty marker for the controller may be
    // stored.
    EXPECT_EQ(file, testsupport::StoredFileOf(&without, type)) << "the controller adds nothing";

    // Reading into a fresh map shows what the file carries by itself: both stacks in their order,
    // and a null controller.
    Made back(type);
    ASSERT_EQ(testsupport::ReadStoredFile(file, back.Get(), type), eMetaOp_Succeed);
    const auto& read = *static_cast<StateMap*>(back.Get());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(StackOf(read.at(Symbol("music.chore"))), (std::vector<int32_t>{-998, -978}));
    EXPECT_EQ(StackOf(read.at(Symbol("rain.chore"))), (std::vector<int32_t>{5}));
    EXPECT_EQ(read.at(Symbol("music.chore")).mChorePBC.get(), nullptr);
}

TEST_F(LegacyContainers, PointerContainersLeaveWhatTheyPointAt) {
    // Both objects are made directly with new, outside the manager and the UI, so the test owns
    // them and has to delete them at the end.
    auto* run = new DialogInstance(Handle<DialogResource>(), 31);
    auto* text = new TimedText(31, nullptr);
    {
        Made runs(GetMetaClassDescription<Map<int32_t, DialogInstance*>>());
        const int32_t id = 31;
        // The element type is itself a pointer, so the value is passed as the address of the
        // variable run. No value type is given here, and the pointer is still stored.
        runs.Container()->SetElement(0, &id, &run, nullptr);
        ASSERT_EQ(runs.Container()->GetNumElements(), 1);
        // GetElement gives the address of the stored pointer, hence the cast to a pointer to a
        // pointer and the extra dereference.
        EXPECT_EQ(*static_cast<DialogInstance**>(runs.Container()->GetElement(0)), run);
        Made queue(GetMetaClassDescription<DCArray<Ptr<TimedText>>>());
        // The temporary Ptr and the queue's copy are both gone by the end of the block. The text
        // must still be readable then, so letting go of the last Ptr doesn't delete it.
        static_cast<DCArray<Ptr<TimedText>>*>(queue.Get())->PushBack(Ptr<TimedText>(text));
        ASSERT_EQ(queue.Container()->GetNumElements(), 1);
    }
    EXPECT_EQ(run->mID, 31) << "the run outlives the map";
    EXPECT_EQ(text->GetDialogID(), 31) << "the text outlives the queue";
    // Neither container took ownership, so each object is deleted exactly once, here.
    delete text;
    delete run;
}

TEST_F(LegacyContainers, ArraysGrowResizeAndMapsFindAsTheRuntimeUsesThem) {
    // A priority stack doubles from 8.
    DArray<int32_t> stack;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(stack.Add(i));
        // Notes a capacity only when it differs from the last one. The first eight adds stay at 8
        // and the ninth moves to 16, so nine adds are just enough to see one growth.
        if (capacities.empty() || capacities.back() != stack.GetCapacity()) capacities.push_back(stack.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 16}));

    // Line records appended as defaults: 4, 8, 16, each empty.
    DCArray<DialogExchange::LineInfo> lines;
    capacities.clear();
    for (int32_t i = 0; i < 9; ++i) {
        // The pointer is used only until the next add, which may have to grow the array. The
        // capacity is 4 up to the fourth record, 8 from the fifth and 16 at the ninth.
        DialogExchange::LineInfo* info = lines.AddDefault();
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->mAgentName.empty());
        EXPECT_EQ(info->mpStyleGuide, nullptr);
        EXPECT_EQ(info->mpProxy, nullptr);
        if (capacities.empty() || capacities.back() != lines.GetCapacity()) capacities.push_back(lines.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 16}));
    // Set from nothing, an element is a default record again.
    lines[2].mAgentName = "HERO";
    Made made(GetMetaClassDescription<DCArray<DialogExchange::LineInfo>>());
    // The array gets its own copy of the record named HERO, so the emptied name below can only
    // come from the reset.
    static_cast<DCArray<DialogExchange::LineInfo>*>(made.Get())->PushBack(lines[2]);
    made.Container()->SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(static_cast<DCArray<DialogExchange::LineInfo>*>(made.Get())->operator[](0).mAgentName.empty());

    // Five style-guide references resized by -3 keep the first two.
    DCArray<StyleGuideRef> refs;
    // Resize changes the capacity by the given amount and doesn't set a size. From 0 it goes to 5
    // with no elements yet, so the five references pushed next fit without growth.
    ASSERT_TRUE(refs.Resize(5));
    for (int32_t i = 0; i < 5; ++i) {
        StyleGuideRef ref;
        ref.mPaletteClassIndex = i;
        refs.PushBack(ref);
    }
    ASSERT_EQ(refs.GetCapacity(), 5);
    // Here 5 - 3 leaves room for 2, and the size is cut from 5 to 2 with it. The elements at the
    // front stay and the last three are dropped.
    ASSERT_TRUE(refs.Resize(-3));
    EXPECT_EQ(refs.GetCapacity(), 2);
    ASSERT_EQ(refs.GetSize(), 2);
    EXPECT_EQ(refs[0].mPaletteClassIndex, 0);
    EXPECT_EQ(refs[1].mPaletteClassIndex, 1);

    // The element maps' lookup: the stored value, or null.
    Map<int32_t, DialogManager::Pending> pending;
    // operator[] creates the missing entry, whereas Find below gives null for a missing id.
    pending[7].mName = "talk";
    ASSERT_NE(pending.Find(7), nullptr);
    EXPECT_EQ(pending.Find(7)->mName, String("talk"));
    EXPECT_EQ(pending.Find(8), nullptr);
    // Reading through a constant reference checks that the lookup works on a const map too, with a
    // negative id that isn't there.
    const auto& constant = pending;
    EXPECT_EQ(constant.Find(-1), nullptr);
}

// The object-stream target reads an agent map, a mapper, a save record and a
// style guide (each file followed by its type Symbol, which picks the type); the
// property-set target a set holding the resource handles and the records'
// maps. Each reads back whole.
TEST_F(LegacyContainers, TheFilesAndValuesSeedTheStreamAndPropertySetTargets) {
    struct Seed {
        const char* name;
        // Untyped, because the seeds are of four unrelated classes. The description beside it
        // tells the storing code how to treat the object.
        void* object;
        MetaClassDescription* type;
    };
    // The objects are given entries in their nested containers, so that the stored files hold more
    // than empty lists.
    AgentMap agents;
    AgentMap::AgentMapEntry& merchant = agents.maAgents[String("merchant")];
    merchant.mzName = "merchant";
    merchant.mzActor = "GRETA";
    merchant.mazModels.insert(String("hero.d3dmesh"));
    ActorAgentMapper actors;
    actors.SetActorAgent(String("GRETA"), String("merchant"));
    actors.mActionActors.insert(String("GUARD"));
    SaveGame save;
    save.mLuaDoFile = "demo_town.lua";
    SaveGame::AgentInfo hero;
    hero.mAgentName = Symbol("HERO");
    hero.mSceneName = Symbol("demo_town.scene");
    hero.mPosition = Vector3(1.0f, 0.0f, 2.0f);
    // The array stores a copy, so the record is filled in before it is added.
    save.mAgentInfo.PushBack(hero);
    save.mRuntimePropNames.insert(Symbol("runtime_dialog_logic.prop"));
    save.mEnabledDynamicSets.insert(Symbol("Chapter 1"));
    StyleGuide guide;
    // This class gets one ordinary palette and one accent palette, each with a single animation,
    // so both kinds are in the file.
    ActingPaletteClass* calm = guide.CreatePaletteClass(true);
    calm->mName = "calm";
    ActingPalette* nods = calm->CreatePalette();
    nods->mName = "nods";
    nods->CreateResource(Symbol("nod.anm"), GetMetaClassDescription<Animation>());
    calm->CreateAccentPalette()->CreateResource(Symbol("blink.anm"), GetMetaClassDescription<Animation>());
    // The second class has a name and no palettes, so the guide holds a filled class next to an
    // empty one.
    guide.CreatePaletteClass(false)->mName = "cross";
    const Seed seeds[] = {
        {"layout-agentmap.bin", &agents, GetMetaClassDescription<AgentMap>()},
        {"layout-actoragentmapper.bin", &actors, GetMetaClassDescription<ActorAgentMapper>()},
        {"layout-savegame.bin", &save, GetMetaClassDescription<SaveGame>()},
        {"layout-styleguide.bin", &guide, GetMetaClassDescription<StyleGuide>()},
    };
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        // Not const, since the type's symbol is added at the end. The read and the comparison come
        // first, because they work on the plain file without it.
        auto bytes = testsupport::StoredFileOf(seed.object, seed.type);
        Made back(seed.type);
        ASSERT_EQ(testsupport::ReadStoredFile(bytes, back.Get(), seed.type), eMetaOp_Succeed);
        // Storing the object that was read must give the same bytes again. This covers all stored
        // fields at once, with no check per member.
        EXPECT_EQ(testsupport::StoredFileOf(back.Get(), seed.type), bytes);
        const uint64_t symbol = seed.type->GetCleanTypeSymbol().GetCRC();
        // Appends the 64-bit symbol with its lowest byte first. A value of 0x0102030405060708
        // would add 08, 07, 06 and so on down to 01.
        for (int32_t i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(symbol >> (8 * i)));
        ExpectCommittedSeed("meta/fuzz", seed.name, std::string(bytes.begin(), bytes.end()));
    }

    // Ten keys follow, each with a different value type: five handles, three maps with one entry
    // each, an empty map and an empty array.
    PropertySet set;
    // The handles are made from names alone. The test creates no resources under them, and what
    // has to survive storing is the name.
    set.SetKeyValue("agents", Handle<AgentMap>(Symbol("_agents.amap")));
    set.SetKeyValue("actors", Handle<ActorAgentMapper>(Symbol("_actors.aam")));
    set.SetKeyValue("save", Handle<SaveGame>(Symbol("slot.save")));
    set.SetKeyValue("mouth", Handle<PhonemeTable>(Symbol("mouth.ptable")));
    set.SetKeyValue("idles", Handle<StyleIdleTransitionsRes>(Symbol("calm.trans")));
    StateMap states;
    states[Symbol("market_music.chore")].mPriorityStack.Add(-978);
    set.SetKeyValue("chores", states);
    PendingMap pending;
    pending[3].mName = "demo talk";
    set.SetKeyValue("pending", pending);
    Map<String, PhonemeTable::PhonemeEntry> phonemes;
    phonemes[String("AI")].mContributionScalar = 0.5f;
    set.SetKeyValue("phonemes", phonemes);
    // The two pointer containers go in empty, so they add their types to the set without any
    // element to store.
    set.SetKeyValue("runs", Map<int32_t, DialogInstance*>());
    set.SetKeyValue("queue", DCArray<Ptr<TimedText>>());
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    const auto file = testsupport::StoredFileOf(&set, setType);
    PropertySet back;
    ASSERT_EQ(testsupport::ReadStoredFile(file, &back, setType), eMetaOp_Succeed);
    // An equal key count shows that no value type was dropped on reading. After that one map and
    // one handle are looked at in detail.
    EXPECT_EQ(back.GetKeyCount(), set.GetKeyCount());
    const StateMap* readStates = back.GetKeyValue<StateMap>("chores");
    ASSERT_NE(readStates, nullptr);
    // Uses at because the value is const. The stack must hold its one number, so the map's
    // contents came back and not just its key.
    EXPECT_EQ(StackOf(readStates->at(Symbol("market_music.chore"))), std::vector<int32_t>{-978});
    const auto* readMap = back.GetKeyValue<Handle<AgentMap>>("agents");
    ASSERT_NE(readMap, nullptr);
    EXPECT_EQ(readMap->GetObjectName(), Symbol("_agents.amap"));
    ExpectCommittedSeed("meta/fuzzpropset", "legacycontainers.bin", std::string(file.begin(), file.end()));
}

// The element lists of exchanges and the palette flags of style guide
// references copy their count, capacity and bytes; an empty one copies bare.
template <class T>
void ExpectLegacyDArrayCopies(const T& element, const char* what) {
    SCOPED_TRACE(what);
    MetaClassDescription* d = GetMetaClassDescription<DArray<T>>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    // These are asserts because the copies below go through this function. A failure leaves the
    // helper, not the calling test.
    ASSERT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
    DArray<T> spare;
    // Room for 6 elements with none in it, the case in which size and capacity differ most.
    ASSERT_TRUE(spare.Resize(6));
    // Raw memory, aligned for the array but with no object in it. It is filled by CopyConstruct
    // and must be given to Destroy before it is used again.
    alignas(DArray<T>) unsigned char memory[sizeof(DArray<T>)];
    d->CopyConstruct(memory, &spare);
    auto* bare = reinterpret_cast<DArray<T>*>(memory);
    EXPECT_EQ(bare->GetSize(), 0);
    // The spare room for 6 isn't copied: an empty source gives a copy with no storage at all.
    EXPECT_EQ(bare->GetCapacity(), 0);
    EXPECT_EQ(bare->mpStorage, nullptr);
    // Ends the first copy, so that the second can be built in the same memory.
    d->Destroy(memory);

    DArray<T> held;
    // Room for 5 with two elements added. Once the source isn't empty, its copy keeps the capacity
    // of 5 as well as the size of 2.
    ASSERT_TRUE(held.Resize(5));
    ASSERT_TRUE(held.Add(element));
    ASSERT_TRUE(held.Add(element));
    d->CopyConstruct(memory, &held);
    auto* copy = reinterpret_cast<DArray<T>*>(memory);
    EXPECT_EQ(copy->GetSize(), 2);
    EXPECT_EQ(copy->GetCapacity(), 5);
    // The copy needs storage of its own, since both arrays are destroyed separately.
    ASSERT_NE(copy->mpStorage, held.mpStorage);
    // Compares just the two elements in use; the other three places hold nothing to compare.
    // Comparing raw bytes suits element types that are copied as plain bytes, such as the two used
    // here.
    EXPECT_EQ(std::memcmp(copy->mpStorage, held.mpStorage, 2 * sizeof(T)), 0);
    d->Destroy(memory);
}

TEST_F(LegacyContainers, ElementListsAndPaletteFlagsCopyBareWhenEmpty) {
    DialogExchange::ExchangeElem line;
    line.mID = 41;
    line.mType = DialogExchange::eElemLine;
    ExpectLegacyDArrayCopies(line, "exchange elements");
    // The literal makes T bool, so this call covers DArray<bool>.
    ExpectLegacyDArrayCopies(true, "palette flags");

    // Other plain arrays keep the spare capacity of an empty source.
    DArray<int32_t> stack;
    ASSERT_TRUE(stack.Resize(4));
    // Copied with the ordinary copy constructor and not through a description. The array is just
    // as empty as the spare one in the helper, but the copy keeps its room for 4.
    const DArray<int32_t> copy(stack);
    EXPECT_EQ(copy.GetCapacity(), 4);
}

TEST_F(LegacyContainers, TheValueRecordsCarryTheirTypeInformationsNames) {
    struct Case {
        MetaClassDescription* description;
        // The raw name begins with the keyword struct or class, which the clean name leaves out:
        // "struct DialogManager::Pending" here, "DialogManager::Pending" in the shape test. The
        // keyword has to match as well.
        const char* rawName;
    };
    const Case cases[] = {
        {GetMetaClassDescription<DialogExchange::ExchangeElem>(), "struct DialogExchange::ExchangeElem"},
        {GetMetaClassDescription<DialogExchange::LineInfo>(), "struct DialogExchange::LineInfo"},
        {GetMetaClassDescription<DialogManager::Pending>(), "struct DialogManager::Pending"},
        {GetMetaClassDescription<State>(), "class DialogInstance::BGChoreState"},
        {GetMetaClassDescription<ActingCommandSequence>(), "class ActingCommandSequence"},
        {GetMetaClassDescription<ActingCommandSequence::Context>(), "struct ActingCommandSequence::Context"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.description, nullptr) << c.rawName;
        // Checked before the comparison, so that a description without a name stops the test and
        // reports which type it was.
        ASSERT_NE(c.description->mTypeName, nullptr) << c.rawName;
        // Compares the characters and not the two addresses, as the name and the literal are
        // separate strings.
        EXPECT_STREQ(c.description->mTypeName, c.rawName);
    }
}

}  // namespace legacycontainers_test
