// The lip-sync types as described types: what a stored LipSync, LipSync2
// and phoneme table hold (the players also as the fuzz target's seeds), the players as object data, copies of
// the players and of a line's record (references held and let go, the playing chores left to the source), the
// containers of phoneme entries and controllers, the typed phoneme-table handle's text form, the colon-joined
// key names and the players' callbacks in either delegate form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/lipsynctest.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/objowner.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"

namespace lipsyncmeta_test {

using lipsynctest::Key;
using Data = LipSync2::PhonemeAnimationData;

std::vector<std::string> MemberNames(MetaClassDescription* d) {
    std::vector<std::string> out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        out.emplace_back(m->mName);
    return out;
}

}  // namespace lipsyncmeta_test

namespace lsm = lipsyncmeta_test;

class LipSyncMeta : public LipSyncTest {
protected:
    void SetTable() {
        TalkerProps().SetKeyValue(LipSyncKeys::kPhonemeTable, Table());
        PropertySet::FlushPendingCallbacks();
    }
    // A line of one AA key spoken by the talker's LipSync2 on a scene chore's
    // track; the line controller is the lip-sync controller.
    lsm::Data* Speak(PlaybackController** line, PlaybackController** chore) {
        SetTable();
        Handle<Animation> animation =
            StoreLine("line.anm", 1.0f, {{0.0f, lsm::Key("AA", 0.1f, 0.0f, 0.1f, 1.0f)}});
        Chore scene;
        scene.mName = "scene.chore";
        ChoreResource* track = choreplaytest::AgentTrack(scene, "talker", "talker", 4.0f);
        ChoreResource::Block block;
        block.mEndTime = 1.0f;
        track->mBlocks.PushBack(block);
        Chore* loaded = StoreAndLoad(scene, "scene.chore");
        ChoreInst* instance = Play(loaded, chore);
        if (!instance) return nullptr;
        mContext.mpAgentInst = instance->FindAgentInstForAgent(mpTalker);
        mContext.mpResource = loaded->GetResource(0);
        *line = Controller();
        (*line)->SetLength(1.0f);
        (*line)->Play();
        mContext.mpController = *line;
        LipSync2* player = LipSync2::FindForAgent(mpTalker);
        player->PlayLipSync(animation, *line, *line, &mContext);
        return player->FindAnimationData(*line);
    }

    ChoreResourceContext mContext;
};

TEST_F(LipSyncMeta, TheDescriptionsListTheirMembersInOrder) {
    const struct {
        MetaClassDescription* mpType;
        std::vector<std::string> mMembers;
    } kCases[] = {
        {GetMetaClassDescription<LipSync>(), {"mAgent", "mCurrentTable", "mCurrentKey"}},
        {GetMetaClassDescription<LipSync2>(), {"mpAgent", "mhPhonemeTable"}},
        {GetMetaClassDescription<lsm::Data>(), {}},
        {GetMetaClassDescription<PhonemeTable>(), {"mName", "mContributionScaler", "mAnimations"}},
        {GetMetaClassDescription<PhonemeTable::PhonemeEntry>(),
         {"mAnimation", "mContributionScalar", "mTimeScalar"}},
    };
    for (const auto& c : kCases) {
        ASSERT_NE(c.mpType, nullptr);
        SCOPED_TRACE(c.mpType->GetCleanTypeName().c_str());
        EXPECT_EQ(lsm::MemberNames(c.mpType), c.mMembers);
        EXPECT_NE(c.mpType->mTypeFunctions, nullptr);
    }
    EXPECT_EQ(GetMetaClassDescription<PhonemeTable>()->mFirstMember->mFlags, 0x20u) << "the table's name";
    // A new table lists its twelve phonemes in unsigned Symbol order, as it is written.
    std::vector<Symbol> order;
    for (const auto& [phoneme, entry] : PhonemeTable().mAnimations) {
        order.push_back(phoneme);
        EXPECT_TRUE(entry.mAnimation.mhAnim.IsEmpty() && entry.mAnimation.mhChore.IsEmpty());
        EXPECT_EQ(entry.mContributionScalar, 1.0f);
        EXPECT_EQ(entry.mTimeScalar, 1.0f);
    }
    std::vector<Symbol> expected;
    for (const char* name : {"SH", "O", "AA", "FV", "Default", "LL", "EE", "U", "TH", "MM", "I", "NN"})
        expected.push_back(Symbol(name));
    EXPECT_EQ(order, expected);
    EXPECT_NE(GetMetaClassDescription<PlaybackController*>(), nullptr);
    EXPECT_EQ(GetMetaClassDescription<PlaybackController*>()->mFirstMember, nullptr);
}

TEST_F(LipSyncMeta, AStoredLipSyncKeepsItsCurrentKeyAloneAndACopyStartsWithoutTables) {
    LipSync* player = LipSync::FindForAgent(mpTalker);
    ASSERT_NE(player, nullptr);
    SetTable();
    ASSERT_NE(player->GetCurrentTable(), nullptr);
    const PhonemeKey key = lsm::Key("MM", 0.1f, 0.2f, 0.3f, 0.8f);
    player->OnPhonemeKey(key);
    MetaClassDescription* type = GetMetaClassDescription<LipSync>();
    const MemoryMetaStream::Bytes file = testsupport::StoredFileOf(player, type);
    LipSync back;
    ASSERT_EQ(testsupport::ReadStoredFile(file, &back, type), eMetaOp_Succeed);
    EXPECT_TRUE(back.GetCurrentKey() == key);
    EXPECT_EQ(back.GetAgent(), nullptr);
    EXPECT_EQ(back.GetCurrentTable(), nullptr);

    // Copied through its description: the agent and key, but no table
    // entries of the source's (each has one owner) and so no current table.
    alignas(LipSync) unsigned char storage[sizeof(LipSync)];
    type->mTypeFunctions->CopyConstruct(storage, player);
    auto* copied = reinterpret_cast<LipSync*>(storage);
    EXPECT_EQ(copied->GetAgent(), mpTalker);
    EXPECT_TRUE(copied->GetCurrentKey() == key);
    EXPECT_TRUE(copied->GetTables().empty());
    EXPECT_EQ(copied->GetCurrentTable(), nullptr);
    type->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(player->GetTables().size(), 1u) << "the source keeps its entry";
    EXPECT_EQ(player->GetAgent(), mpTalker);

    // The players as the fuzz target's seeds hold them.
    const MemoryMetaStream::Bytes second =
        testsupport::StoredFileOf(LipSync2::FindForAgent(mpTalker), GetMetaClassDescription<LipSync2>());
    ExpectCommittedSeed("animation/fuzzlipsync", "player.lipsync", std::string(file.begin(), file.end()));
    ExpectCommittedSeed("animation/fuzzlipsync", "player2.lipsync2",
                        std::string(second.begin(), second.end()));
}

TEST_F(LipSyncMeta, ThePlayersAreObjectDataByName) {
    ObjOwner owner;
    EXPECT_EQ(owner.GetObjData<LipSync2>(Symbol(), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 0) << "asking adds nothing";
    LipSync2* made = owner.GetObjData<LipSync2>(Symbol(), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    EXPECT_EQ(owner.GetObjData<LipSync2>(Symbol(), true), made);
    EXPECT_EQ(owner.GetObjDataCount(), 1);

    // Two of one name: both kept, the newer last.
    auto* first = new LipSync();
    auto* second = new LipSync();
    ASSERT_EQ(owner.AddObjData(first, Symbol("mouth")), first);
    ASSERT_EQ(owner.AddObjData(second, Symbol("mouth")), second);
    EXPECT_EQ(owner.GetObjDataCount(), 3);
    ObjOwner::ObjData* entry = owner.GetFirstObjData();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpObject, made);
    ASSERT_NE(entry->mpNext, nullptr);
    EXPECT_EQ(entry->mpNext->mpObject, first);
    ASSERT_NE(entry->mpNext->mpNext, nullptr);
    EXPECT_EQ(entry->mpNext->mpNext->mpObject, second);
    EXPECT_EQ(owner.GetObjData<LipSync>(Symbol("mouth"), false), first) << "the first of the name answers";
}

TEST_F(LipSyncMeta, ACopyOfALinesRecordHoldsOneMoreReferenceToEachControllerAndPlaysNothing) {
    PlaybackController* line = nullptr;
    PlaybackController* chore = nullptr;
    lsm::Data* data = Speak(&line, &chore);
    ASSERT_NE(data, nullptr);
    PlaybackController* table = data->FindTableController(Table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(chore, nullptr);
    // The line controller is also the lip-sync controller: two of the three.
    const struct {
        PlaybackController* mpController;
        int32_t mHeld;
    } kControllers[] = {{line, 2}, {chore, 1}, {table, 1}};
    std::vector<int32_t> before;
    for (const auto& c : kControllers)
        before.push_back(c.mpController->GetRefCount());
    {
        lsm::Data copy(*data);
        for (size_t i = 0; i < std::size(kControllers); ++i)
            EXPECT_EQ(kControllers[i].mpController->GetRefCount(), before[i] + kControllers[i].mHeld) << i;
        EXPECT_EQ(copy.FindTableController(Table()), table);
        // From a temporary, the maps change places.
        lsm::Data target;
        target = std::move(copy);
        EXPECT_EQ(target.FindTableController(Table()), table);
        EXPECT_TRUE(copy.GetTableControllers().empty());
        EXPECT_EQ(target.GetLipSyncController(), line);
        // Cleared, a copy lets go of what it holds and leaves the chore playing.
        target.Clear();
        EXPECT_EQ(target.GetLipSyncController(), nullptr);
        EXPECT_NE(ChoreInst::FindForController(table), nullptr);
    }
    for (size_t i = 0; i < std::size(kControllers); ++i)
        EXPECT_EQ(kControllers[i].mpController->GetRefCount(), before[i]) << i;
    EXPECT_NE(ChoreInst::FindForController(table), nullptr) << "the source's chore plays on";

    // A copied player holds copies of its lines' records; going, it leaves
    // the source's lines playing.
    LipSync2* player = LipSync2::FindForAgent(mpTalker);
    {
        LipSync2 copy(*player);
        EXPECT_EQ(copy.GetAnimationDataCount(), 1);
        EXPECT_EQ(copy.GetPhonemeTable(), Table());
        EXPECT_EQ(copy.GetAgent(), mpTalker);
    }
    EXPECT_EQ(player->FindAnimationData(line), data);
    EXPECT_NE(ChoreInst::FindForController(table), nullptr);
    for (size_t i = 0; i < std::size(kControllers); ++i)
        EXPECT_EQ(kControllers[i].mpController->GetRefCount(), before[i]) << i;
    line->DoStop();
    EXPECT_EQ(player->GetAnimationDataCount(), 0);
}

TEST_F(LipSyncMeta, TheContainersOfEntriesAndControllers) {
    // Phoneme entries: an element set from no value has scalars 1; the map
    // reads back under its keys.
    Map<Symbol, PhonemeTable::PhonemeEntry> entries;
    ContainerInterface& phonemes = entries;
    const Symbol aa("AA");
    phonemes.SetElement(0, &aa, nullptr, nullptr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[aa].mContributionScalar, 1.0f);
    EXPECT_EQ(entries[aa].mTimeScalar, 1.0f);
    entries[aa].mContributionScalar = 0.5f;
    entries[Symbol("MM")].mTimeScalar = 2.0f;
    MetaClassDescription* entryMap = GetMetaClassDescription<Map<Symbol, PhonemeTable::PhonemeEntry>>();
    Map<Symbol, PhonemeTable::PhonemeEntry> back;
    ASSERT_EQ(testsupport::ReadStoredFile(testsupport::StoredFileOf(&entries, entryMap), &back, entryMap),
              eMetaOp_Succeed);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[aa].mContributionScalar, 0.5f);
    EXPECT_EQ(back[Symbol("MM")].mTimeScalar, 2.0f);

    // Table controllers: setting an entry takes one reference, setting it
    // from no value lets it go; the keys have no text.
    Map<Handle<PhonemeTable>, Ptr<PlaybackController>> tables;
    ContainerInterface& controllers = tables;
    EXPECT_EQ(controllers.GetKeyClassDescription(), GetMetaClassDescription<Handle<PhonemeTable>>());
    const Handle<PhonemeTable> table = Table();
    const Ptr<PlaybackController> controller(new PlaybackController());
    const int32_t held = controller->GetRefCount();
    controllers.SetElement(0, &table, &controller, controllers.GetValueClassDescription());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(controller->GetRefCount(), held + 1);
    String name("x");
    controllers.GetElementName(name, 0);
    EXPECT_TRUE(name.empty());
    controllers.SetElement(0, &table, nullptr, nullptr);
    EXPECT_EQ(controller->GetRefCount(), held);
    EXPECT_EQ(tables[table].get(), nullptr);

    // Lines' records by controller: an element set from no value is a
    // default record.
    Map<PlaybackController*, lsm::Data> lines;
    ContainerInterface& records = lines;
    EXPECT_EQ(records.GetKeyClassDescription(), GetMetaClassDescription<PlaybackController*>());
    PlaybackController* key = controller.get();
    records.SetElement(0, &key, nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[key].GetLipSyncController(), nullptr);
    EXPECT_TRUE(lines[key].GetTableControllers().empty());

    // The older player's entries by table: the map of its own, with the
    // container's class flag and operations; a stored pointer holds no data
    // and the player's entries stay its own.
    MetaClassDescription* entryTables = GetMetaClassDescription<LipSync::TableMap>();
    EXPECT_EQ(entryTables->GetCleanTypeSymbol(), Symbol("Map<Symbol,Ptr<LipSync::TableEntry>,less<Symbol> >"));
    EXPECT_TRUE(entryTables->HasFlags(0x100));
    for (int32_t op : {MetaOperation_Serialize, MetaOperation_SerializeFinish, MetaOperation_ObjectCrc,
                       MetaOperation_Equivalence})
        EXPECT_NE(entryTables->FindOperation(op), nullptr) << op;
    SetTable();
    LipSync* player = LipSync::FindForAgent(mpTalker);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->GetTables().size(), 1u);
    EXPECT_EQ(player->GetTables().begin()->second.get(), player->GetCurrentTable());
}

TEST_F(LipSyncMeta, APhonemeTableHandleFromTextTakesTheTablesExtension) {
    const struct {
        const char* mText;
        int32_t mResult;
        const char* mName;  // null: the handle is empty
    } kCases[] = {
        {"visemes", eMetaOp_Succeed, "visemes.ptable"},
        {" (empty)", eMetaOp_Succeed, nullptr},
        {"talk.chore", eMetaOp_Fail, nullptr},  // a resource of another type
    };
    MetaClassDescription* type = GetMetaClassDescription<Handle<PhonemeTable>>();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mText);
        Handle<PhonemeTable> handle = Table();
        String text(c.mText);
        EXPECT_EQ(Meta::PerformOperation(&handle, type, nullptr, MetaOperation_FromString, &text), c.mResult);
        if (c.mName)
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.mName));
        else
            EXPECT_TRUE(handle.IsEmpty());
    }
}

// Assigning a name points a handle at the table of that name as a phoneme
// table, and lets the record it held go.
TEST_F(LipSyncMeta, AssigningANameRepointsAPhonemeTableHandle) {
    Handle<PhonemeTable> handle = Table();
    HandleObjectInfo* old = handle.GetObjectInfo();
    ASSERT_NE(old, nullptr);
    const int32_t oldCount = old->GetRefCount();

    handle = Symbol("mouths.ptable");
    EXPECT_EQ(handle.GetObjectName(), Symbol("mouths.ptable"));
    EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<PhonemeTable>());
    EXPECT_EQ(old->GetRefCount(), oldCount - 1) << "the previous record is released";

    Handle<PhonemeTable> same(Symbol("mouths.ptable"));
    EXPECT_EQ(handle.GetObjectInfo(), same.GetObjectInfo()) << "one record per name";
}

TEST_F(LipSyncMeta, KeyNamesAreJoinedWithAColon) {
    const struct {
        const char* mA;
        const char* mB;
        const char* mJoined;
    } kCases[] = {
        {"Mouth", "Open", "Mouth:Open"},
        {"", "", ":"},
        {LipSync2Keys::kStyleGuideSlot, "Transition", LipSync2Keys::kTransition},
        {LipSync2Keys::kStyleGuideSlot, "Incoming Contribution", LipSync2Keys::kIncomingContribution},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ConcatWithColon(String(c.mA), String(c.mB)), String(c.mJoined)) << c.mA << " " << c.mB;
}

namespace lipsyncmeta_test {

// The delegate made for the member function, and the other form of it
// built from its parts: they compare equal both ways.
template <class C, class A>
void ExpectBothFormsEqual(C* object, void (C::*method)(A)) {
    std::unique_ptr<FunctionBase> made(MakeMethodDelegate(object, method));
    ASSERT_NE(made, nullptr);
    const auto* base = dynamic_cast<const MethodImplBase<void(A)>*>(made.get());
    ASSERT_NE(base, nullptr);
    std::unique_ptr<FunctionBase> complex(
        new MethodComplexImpl<C, void(A)>(object, base->mpObject, base->mMethod));
    EXPECT_TRUE(made->IsEqual(complex.get()));
    EXPECT_TRUE(complex->IsEqual(made.get()));
    EXPECT_EQ(made->GetArgClassDescription(), complex->GetArgClassDescription());
}

}  // namespace lipsyncmeta_test

TEST_F(LipSyncMeta, ThePlayersCallbacksCompareEqualInEitherForm) {
    LipSync* first = LipSync::FindForAgent(mpTalker);
    LipSync2* second = LipSync2::FindForAgent(mpTalker);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    lsm::ExpectBothFormsEqual(first, &LipSync::OnPhonemeKey);
    lsm::ExpectBothFormsEqual(first, &LipSync::OnPhonemeTable);
    lsm::ExpectBothFormsEqual(second, &LipSync2::OnPhonemeTable);
    lsm::ExpectBothFormsEqual(second, &LipSync2::OnIncomingContribution);
    lsm::ExpectBothFormsEqual(second, &LipSync2::OnControllerStopped);
    lsm::ExpectBothFormsEqual(second, &LipSync2::OnTransition);
    // The table callbacks of both players share one comparison: another
    // object or function is another callback.
    std::unique_ptr<FunctionBase> a(MakeMethodDelegate(first, &LipSync::OnPhonemeTable));
    std::unique_ptr<FunctionBase> b(MakeMethodDelegate(second, &LipSync2::OnPhonemeTable));
    EXPECT_NE(dynamic_cast<const MethodImplBase<void(const Handle<PhonemeTable>&)>*>(b.get()), nullptr);
    EXPECT_FALSE(a->IsEqual(b.get()));
    EXPECT_EQ(a->GetArgClassDescription(), GetMetaClassDescription<Handle<PhonemeTable>>());
}
