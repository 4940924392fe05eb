// The dialog graph's described containers: their shapes; the graph's own
// lists held in them; pointer arrays and sets that observe the graph's
// objects or count references on runs, visitors and choices; the id set's
// order; the follow-up start points' stored form; stop commands compared by
// their bytes; and the folder child's class record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/dlgcontainers.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeparallel.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

using namespace dlgtest;

namespace dlgcontainers_test {

using golden::Bytes;
using golden::Join;
using golden::U32;
using golden::U64;

using Made = testsupport::DescribedObject;
using testsupport::ReadStoredFile;
using testsupport::StoredFileOf;

// A run that counts its deletion.
class CountedRun final : public DlgInstance {
public:
    CountedRun(const Ptr<DlgContext>& context, int* deaths)
        : DlgInstance(context, Handle<Dlg>(), DlgObjID()), mpDeaths(deaths) {}
    ~CountedRun() override { ++*mpDeaths; }

private:
    int* mpDeaths;
};

class CountedVisitor final : public DlgContextVisitor {
public:
    explicit CountedVisitor(int* deaths) : mpDeaths(deaths) {}
    ~CountedVisitor() override { ++*mpDeaths; }

private:
    int* mpDeaths;
};

}  // namespace dlgcontainers_test

using namespace dlgcontainers_test;

class DlgContainers : public DlgTest {
protected:
    void SetUp() override {
        DlgTest::SetUp();
        GetMetaClassDescription<Ptr<PtrBase>>();
    }
};

TEST_F(DlgContainers, EachDescriptionHasItsShape) {
    using namespace testsupport;
    struct Case {
        MetaClassDescription* description;
        ContainerShape shape;
    };
    const Case cases[] = {
        {GetMetaClassDescription<DCArray<Ptr<DlgNode>>>(), ArrayShape("DCArray<Ptr<DlgNode> >")},
        {GetMetaClassDescription<DCArray<Ptr<DlgFolder>>>(), ArrayShape("DCArray<Ptr<DlgFolder> >")},
        {GetMetaClassDescription<DCArray<Ptr<DlgChildSet>>>(), ArrayShape("DCArray<Ptr<DlgChildSet> >")},
        {GetMetaClassDescription<DCArray<Ptr<DlgChild>>>(), ArrayShape("DCArray<Ptr<DlgChild> >")},
        {GetMetaClassDescription<DCArray<Ptr<DlgChoiceInstance>>>(),
         ArrayShape("DCArray<Ptr<DlgChoiceInstance> >")},
        {GetMetaClassDescription<DCArray<DlgConditionInstance*>>(),
         ArrayShape("DCArray<DlgConditionInstance * __ptr64>")},
        {GetMetaClassDescription<Set<Ptr<DlgChild>>>(), SetShape("Set<Ptr<DlgChild>,less<Ptr<DlgChild> > >")},
        {GetMetaClassDescription<Set<Ptr<DlgChildSet>>>(),
         SetShape("Set<Ptr<DlgChildSet>,less<Ptr<DlgChildSet> > >")},
        {GetMetaClassDescription<Set<Ptr<DlgContextVisitor>>>(),
         SetShape("Set<Ptr<DlgContextVisitor>,less<Ptr<DlgContextVisitor> > >")},
        {GetMetaClassDescription<Set<Ptr<DlgInstance>>>(),
         SetShape("Set<Ptr<DlgInstance>,less<Ptr<DlgInstance> > >")},
        {GetMetaClassDescription<Set<DlgObjID, DlgObjIDLess>>(), SetShape("Set<DlgObjID,DlgObjIDLess>")},
        {GetMetaClassDescription<DCArray<DlgManager::StopCommand>>(),
         ArrayShape("DCArray<DlgManager::StopCommand>")},
        // The deque alone carries no container flag.
        {GetMetaClassDescription<Deque<DlgStructs::DlgObjIDAndDlg>>(),
         SetShape("Deque<DlgStructs::DlgObjIDAndDlg>", 0)},
        {GetMetaClassDescription<Map<int32_t, Ptr<DlgNodeClassInfo>>>(),
         MapShape("Map<int,Ptr<DlgNodeClassInfo>,less<int> >")},
    };
    for (const Case& c : cases)
        ExpectContainerShape(c.description, c.shape);

    // Pointer elements are the one never-stored Ptr<PtrBase>; the raw
    // condition instances a description of their own, bare.
    MetaClassDescription* ptr = GetMetaClassDescription<Ptr<PtrBase>>();
    EXPECT_EQ(Made(GetMetaClassDescription<Set<Ptr<DlgInstance>>>()).Container()->GetValueClassDescription(),
              ptr);
    EXPECT_EQ(Made(GetMetaClassDescription<DCArray<Ptr<DlgNode>>>()).Container()->GetValueClassDescription(),
              ptr);
    EXPECT_EQ(Made(GetMetaClassDescription<Map<int32_t, Ptr<DlgNodeClassInfo>>>())
                  .Container()
                  ->GetValueClassDescription(),
              ptr);
    MetaClassDescription* raw = GetMetaClassDescription<DlgConditionInstance*>();
    EXPECT_EQ(Made(GetMetaClassDescription<DCArray<DlgConditionInstance*>>())
                  .Container()
                  ->GetValueClassDescription(),
              raw);
    EXPECT_EQ(raw->GetCleanTypeName(), "DlgConditionInstance * __ptr64");
    EXPECT_EQ(raw->mFirstMember, nullptr);
    EXPECT_TRUE(golden::OperationIds(raw).empty());

    // The stop command: no members, flags or operations, made zeroed.
    MetaClassDescription* stop = GetMetaClassDescription<DlgManager::StopCommand>();
    EXPECT_EQ(stop->GetFlags() & ~MetaFlag_Registered, 0u);
    EXPECT_EQ(stop->mFirstMember, nullptr);
    EXPECT_TRUE(golden::OperationIds(stop).empty());

    // A parallel element's record is made with the null id, not 0.
    MetaClassDescription* element = GetMetaClassDescription<DlgNodeInstanceParallel::ElemInstanceData>();
    void* made = element->New();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<DlgNodeInstanceParallel::ElemInstanceData*>(made)->mElemID.IsNull());
    element->Delete(made);
    // Constructed in place over a record that held an id, it holds the null
    // id again; a copy takes the source's id.
    DlgNodeInstanceParallel::ElemInstanceData placed{DlgObjID(Symbol("element"))};
    element->Destroy(&placed);
    element->Construct(&placed);
    EXPECT_TRUE(placed.mElemID.IsNull());
    const DlgNodeInstanceParallel::ElemInstanceData source{DlgObjID(Symbol("source"))};
    element->Destroy(&placed);
    element->CopyConstruct(&placed, &source);
    EXPECT_EQ(placed.mElemID, source.mElemID);
}

// The graph keeps its objects in the described arrays: a Dlg read through
// its description holds its folders and nodes, a condition set instance its
// instances, and a node collects its child sets and children into them; each
// is reached as a container with its description, in the order the graph
// made them.
TEST_F(DlgContainers, TheGraphHoldsItsObjectsInTheDescribedArrays) {
    Graph graph("held.dlog");
    DlgNode* start = graph.Add<DlgNodeStart>("start");
    auto* choices = graph.Add<DlgNodeChoices>("choices");
    graph.Chain({start, choices}, "main chain");
    graph.dlg->AddFolder(Symbol("side"), Id("side folder"), false);
    auto* pre = new DlgChoicesChildPre();
    pre->mDlgObjID = Id("pre");
    ASSERT_TRUE(choices->mPreChoice.AddChild(pre));
    DlgChild* choice[2] = {new DlgChoice(), new DlgChoice()};
    for (int32_t i = 0; i < 2; ++i) {
        choice[i]->mDlgObjID = Id(i == 0 ? "first choice" : "second choice");
        ASSERT_TRUE(choices->mChoices.AddChild(choice[i]));
    }
    const Bytes file = StoredFileOf(graph.dlg, GetMetaClassDescription<Dlg>());
    Dlg read;
    ASSERT_EQ(ReadStoredFile(file, &read, GetMetaClassDescription<Dlg>()), eMetaOp_Succeed);
    EXPECT_EQ(StoredFileOf(&read, GetMetaClassDescription<Dlg>()), file);
    auto* readChoices = dynamic_cast<DlgNodeChoices*>(read.FindNodeByName(Symbol("choices")));
    ASSERT_NE(readChoices, nullptr);

    DlgConditionSet conditions;
    conditions.AddCondition(new DlgConditionRule());
    conditions.AddCondition(new DlgConditionInput());
    DlgConditionSetInstance conditionInstance(&conditions);

    DCArray<Ptr<DlgChildSet>> sets;
    EXPECT_EQ(readChoices->CollectChildSets(sets), 3);
    DCArray<Ptr<DlgChild>> children;
    EXPECT_TRUE(readChoices->CollectChildren(children));

    struct Case {
        const char* what;
        const ContainerInterface& held;
        MetaClassDescription* description;
        std::vector<const void*> elements;
    };
    const Case cases[] = {
        {"folders", read.GetFolders(), GetMetaClassDescription<DCArray<Ptr<DlgFolder>>>(),
         {read.GetFolder(0), read.GetFolder(1)}},
        {"nodes", read.GetNodes(), GetMetaClassDescription<DCArray<Ptr<DlgNode>>>(),
         {read.FindNodeByName(Symbol("start")), readChoices}},
        {"condition instances", conditionInstance.GetConditionInstances(),
         GetMetaClassDescription<DCArray<DlgConditionInstance*>>(),
         {conditionInstance.GetConditionInstance(0), conditionInstance.GetConditionInstance(1)}},
        {"child sets", sets, GetMetaClassDescription<DCArray<Ptr<DlgChildSet>>>(),
         {static_cast<DlgChildSet*>(&readChoices->mPreChoice), static_cast<DlgChildSet*>(&readChoices->mChoices),
          static_cast<DlgChildSet*>(&readChoices->mPostChoice)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& held = const_cast<ContainerInterface&>(c.held);
        EXPECT_EQ(held.GetContainerClassDescription(), c.description);
        ASSERT_EQ(held.GetNumElements(), int32_t(c.elements.size()));
        for (int32_t i = 0; i < held.GetNumElements(); ++i) {
            EXPECT_NE(c.elements[size_t(i)], nullptr);
            EXPECT_EQ(*static_cast<void* const*>(held.GetElement(i)), c.elements[size_t(i)]) << "element " << i;
        }
    }

    // Every child of every named set, each once; the collections observe:
    // dropping them leaves the node's children to their sets.
    ContainerInterface& collected = children;
    EXPECT_EQ(collected.GetContainerClassDescription(), GetMetaClassDescription<DCArray<Ptr<DlgChild>>>());
    std::vector<DlgObjID> ids;
    for (const Ptr<DlgChild>& child : children)
        ids.push_back(child->mDlgObjID);
    EXPECT_EQ(ids.size(), 3u);
    for (const char* name : {"pre", "first choice", "second choice"})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), Id(name)), 1) << name;
    WeakPtr<DlgNode> watch(readChoices);
    sets.ClearElements();
    children.ClearElements();
    EXPECT_EQ(watch.Get(), readChoices);
    EXPECT_EQ(readChoices->mChoices.GetNumChildren(), 2);
    EXPECT_EQ(readChoices->FindChild(Id("pre")), readChoices->mPreChoice.GetChild(0));
}

TEST_F(DlgContainers, ObservingArraysLeaveTheirObjectsAlive) {
    Graph graph;
    DlgNode* node = graph.Add<DlgNodeExit>("kept");
    WeakPtr<DlgNode> watch(node);
    {
        Made nodes(GetMetaClassDescription<DCArray<Ptr<DlgNode>>>());
        const Ptr<DlgNode> held(node);
        nodes.Container()->AddElement(0, nullptr, &held, nullptr);
        nodes.Container()->AddElement(0, nullptr, &held, nullptr);
        EXPECT_EQ(nodes.Container()->GetNumElements(), 2);
    }
    EXPECT_EQ(watch.Get(), node) << "the Dlg still owns its node";
}

// Counted sets hold one reference per element; destroying the set deletes
// what only it held and leaves what others hold.
TEST_F(DlgContainers, CountedSetsDeleteWhatOnlyTheyHeld) {
    Graph graph;
    int runDeaths = 0;
    {
        Ptr<DlgInstance> shared(new CountedRun(RunContext(graph), &runDeaths));
        {
            Made runs(GetMetaClassDescription<Set<Ptr<DlgInstance>>>());
            const Ptr<DlgInstance> sole(new CountedRun(RunContext(graph), &runDeaths));
            runs.Container()->AddElement(0, nullptr, &sole, nullptr);
            runs.Container()->AddElement(0, nullptr, &shared, nullptr);
            runs.Container()->AddElement(0, nullptr, &shared, nullptr);
            EXPECT_EQ(runs.Container()->GetNumElements(), 2);
            EXPECT_EQ(shared->mRefCount.load(), 2) << "a pointer already there adds no reference";
        }
        EXPECT_EQ(runDeaths, 1);
        EXPECT_EQ(shared->mRefCount.load(), 1);
    }
    EXPECT_EQ(runDeaths, 2);

    int visitorDeaths = 0;
    Ptr<DlgContextVisitor> kept(new CountedVisitor(&visitorDeaths));
    {
        Made visitors(GetMetaClassDescription<Set<Ptr<DlgContextVisitor>>>());
        const Ptr<DlgContextVisitor> sole(new CountedVisitor(&visitorDeaths));
        visitors.Container()->AddElement(0, nullptr, &sole, nullptr);
        visitors.Container()->AddElement(0, nullptr, &kept, nullptr);
        visitors.Container()->RemoveElement(visitors.Container()->GetNumElements());
        EXPECT_EQ(visitors.Container()->GetNumElements(), 2);
    }
    EXPECT_EQ(visitorDeaths, 1);
    EXPECT_EQ(kept->mRefCount.load(), 1);
}

TEST_F(DlgContainers, AssigningChoiceArraysTakesTheSourcesReferencesAndDropsTheTargets) {
    Graph graph;
    auto choice = [&](const char* name) {
        return Ptr<DlgChoiceInstance>(
            new DlgChoiceInstance(RunContext(graph), graph.handle, nullptr, Id(name), nullptr));
    };
    const Ptr<DlgChoiceInstance> a = choice("a"), b = choice("b"), old = choice("old");
    DCArray<Ptr<DlgChoiceInstance>> source, target;
    source.PushBack(a);
    source.PushBack(b);
    target.PushBack(old);
    EXPECT_EQ(old->mRefCount.load(), 2);
    target = source;
    EXPECT_EQ(a->mRefCount.load(), 3);
    EXPECT_EQ(b->mRefCount.load(), 3);
    EXPECT_EQ(old->mRefCount.load(), 1);
    ASSERT_EQ(target.GetSize(), 2);
    EXPECT_EQ(target[1], b);

    // Removing an element drops its reference; the others keep theirs.
    static_cast<ContainerInterface&>(target).RemoveElement(0);
    EXPECT_EQ(a->mRefCount.load(), 2);
    EXPECT_EQ(b->mRefCount.load(), 3);
    ASSERT_EQ(target.GetSize(), 1);
    EXPECT_EQ(target[0], b);
}

// A pointer set adds a null pointer once, and ignores indices that name no
// element: an empty set's 0, the size, a negative index.
TEST_F(DlgContainers, PointerSetsAddNullOnceAndIgnoreIndicesOutside) {
    for (MetaClassDescription* d :
         {GetMetaClassDescription<Set<Ptr<DlgChild>>>(), GetMetaClassDescription<Set<Ptr<DlgChildSet>>>(),
          GetMetaClassDescription<Set<Ptr<DlgContextVisitor>>>(),
          GetMetaClassDescription<Set<Ptr<DlgInstance>>>()}) {
        SCOPED_TRACE(d->GetCleanTypeName().c_str());
        Made made(d);
        ContainerInterface* set = made.Container();
        set->RemoveElement(0);
        EXPECT_EQ(set->GetNumElements(), 0);
        set->AddElement(0, nullptr, nullptr, nullptr);
        set->AddElement(0, nullptr, nullptr, nullptr);
        ASSERT_EQ(set->GetNumElements(), 1);
        void* null = nullptr;
        EXPECT_EQ(std::memcmp(set->GetElement(0), &null, sizeof null), 0);
        set->RemoveElement(1);
        set->RemoveElement(-1);
        EXPECT_EQ(set->GetNumElements(), 1);
        set->RemoveElement(0);
        EXPECT_EQ(set->GetNumElements(), 0);
    }
}

// No pointer is ever stored: the count alone, answering "not applicable"
// when there are elements; a read sizes nothing by the count (an array
// holds the one empty element, a set nothing). The class-info cache, a
// map, fails instead: its keys are written and its values are not.
TEST_F(DlgContainers, PointerContainersStoreTheirCountAlone) {
    for (MetaClassDescription* d :
         {GetMetaClassDescription<DCArray<Ptr<DlgNode>>>(),
          GetMetaClassDescription<DCArray<Ptr<DlgFolder>>>(),
          GetMetaClassDescription<DCArray<Ptr<DlgChildSet>>>(),
          GetMetaClassDescription<DCArray<Ptr<DlgChoiceInstance>>>(),
          GetMetaClassDescription<Set<Ptr<DlgChild>>>(), GetMetaClassDescription<Set<Ptr<DlgInstance>>>()}) {
        SCOPED_TRACE(d->GetCleanTypeName().c_str());
        // Holding or reading elements answers "not applicable", as each
        // pointer does: no failure. An array stops at its first element; a
        // set walks every element and adds none.
        const bool array = d->GetCleanTypeName().StartsWith("DCArray");
        Made made(d);
        golden::Writer empty;
        EXPECT_EQ(made.Perform(MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(empty.Written(), U32(0));
        made.Container()->AddElement(0, nullptr, nullptr, nullptr);
        golden::Writer one;
        EXPECT_EQ(made.Perform(MetaOperation_Serialize, &one.Stream()), eMetaOp_Invalid);
        EXPECT_EQ(one.Written(), U32(1));

        Made back(d);
        golden::Reader reader(U32(3));
        EXPECT_EQ(back.Perform(MetaOperation_Serialize, &reader.Stream()), eMetaOp_Invalid);
        EXPECT_EQ(back.Container()->GetNumElements(), array ? 1 : 0);
        // A damaged count: an array still makes its one element, a set
        // refuses a count past the bound of elements that store nothing.
        Made damaged(d);
        golden::Reader huge(U32(0x7FFFFFFF));
        EXPECT_EQ(damaged.Perform(MetaOperation_Serialize, &huge.Stream()), array ? eMetaOp_Invalid : eMetaOp_Fail);
        EXPECT_EQ(damaged.Container()->GetNumElements(), array ? 1 : 0);
    }

    Map<int32_t, Ptr<DlgNodeClassInfo>> cache;
    cache[eNodeExit] = DlgNodeClassInfo::GetRecord(eNodeExit);
    golden::Writer writer;
    EXPECT_EQ(Perform(cache, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    EXPECT_EQ(writer.Written(), Join({U32(1), U32(eNodeExit)}));
}

TEST_F(DlgContainers, TheIdSetOrdersIdsAsUnsignedNumbersAndKeepsEachOnce) {
    const DlgObjID top(Symbol(uint64_t(0x8000000000000001ull))), mid(Symbol(uint64_t(0x7FFFFFFFFFFFFFFFull))),
        low(Symbol(uint64_t(1)));
    Set<DlgObjID, DlgObjIDLess> ids{top, low, mid};
    std::vector<uint64_t> order;
    for (const DlgObjID& id : ids)
        order.push_back(id.mID.GetCRC());
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000001ull}));

    // An array of ids has the set's stored form: a stored id read twice is one element.
    DCArray<DlgObjID> twice;
    twice.PushBack(mid);
    twice.PushBack(mid);
    const Bytes file = StoredFileOf(&twice, GetMetaClassDescription<DCArray<DlgObjID>>());
    Set<DlgObjID, DlgObjIDLess> back;
    EXPECT_EQ(ReadStoredFile(file, &back, GetMetaClassDescription<Set<DlgObjID, DlgObjIDLess>>()),
              eMetaOp_Succeed);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(*back.begin(), mid);

    DCArray<DlgObjID> none;
    Set<DlgObjID, DlgObjIDLess> stillEmpty;
    EXPECT_EQ(ReadStoredFile(StoredFileOf(&none, GetMetaClassDescription<DCArray<DlgObjID>>()), &stillEmpty,
                             GetMetaClassDescription<Set<DlgObjID, DlgObjIDLess>>()),
              eMetaOp_Succeed);
    EXPECT_TRUE(stillEmpty.empty());
}

// Three start points are the count and the three points, each in its own
// stored form with nothing around it, and read back in order.
TEST_F(DlgContainers, StartPointsRoundTripWithoutElementBlocks) {
    Deque<DlgStructs::DlgObjIDAndDlg> points;
    const char* dialogs[] = {"first.dlog", "", "third.dlog"};
    for (int32_t i = 0; i < 3; ++i) {
        DlgStructs::DlgObjIDAndDlg point;
        point.mID = Id(std::to_string(i).c_str());
        if (*dialogs[i]) point.mDlg = Handle<Dlg>(Symbol(dialogs[i]));
        points.push_back(point);
    }
    golden::Writer whole;
    EXPECT_EQ(Perform(points, MetaOperation_Serialize, &whole.Stream()), eMetaOp_Succeed);
    Bytes elements;
    for (DlgStructs::DlgObjIDAndDlg& point : points) {
        golden::Writer one;
        EXPECT_EQ(Perform(point, MetaOperation_Serialize, &one.Stream()), eMetaOp_Succeed);
        const Bytes bytes = one.Written();
        elements.insert(elements.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(whole.Written(), Join({U32(3), elements}));

    Deque<DlgStructs::DlgObjIDAndDlg> back;
    EXPECT_EQ(
        ReadStoredFile(StoredFileOf(&points, GetMetaClassDescription<Deque<DlgStructs::DlgObjIDAndDlg>>()),
                       &back, GetMetaClassDescription<Deque<DlgStructs::DlgObjIDAndDlg>>()),
        eMetaOp_Succeed);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].mID, points[i].mID) << i;
        EXPECT_EQ(back[i].mDlg.GetObjectName(), points[i].mDlg.GetObjectName()) << i;
    }
    EXPECT_TRUE(Equal(back, points));
}

// Stop commands have no members: equal exactly when their bytes are, which
// their description makes zeroed, the unused ones included.
TEST_F(DlgContainers, StopCommandsAreEqualExactlyWhenTheirBytesAre) {
    MetaClassDescription* d = GetMetaClassDescription<DlgManager::StopCommand>();
    auto* made = static_cast<DlgManager::StopCommand*>(d->New());
    ASSERT_NE(made, nullptr);
    const unsigned char zeros[sizeof(DlgManager::StopCommand)] = {};
    EXPECT_EQ(std::memcmp(made, zeros, sizeof zeros), 0);
    alignas(DlgManager::StopCommand) unsigned char place[sizeof(DlgManager::StopCommand)];
    std::memset(place, 0xAB, sizeof place);
    d->Construct(place);
    EXPECT_EQ(std::memcmp(place, zeros, sizeof zeros), 0);

    struct Case {
        const char* what;
        void (*change)(unsigned char* bytes);
        bool equal;
    };
    const Case cases[] = {
        {"both zeroed", [](unsigned char*) {}, true},
        {"another id", [](unsigned char* b) { reinterpret_cast<DlgManager::StopCommand*>(b)->mID = 3; },
         false},
        {"another unused byte", [](unsigned char* b) { b[sizeof(DlgManager::StopCommand) - 1] = 1; }, false},
    };
    static_assert(offsetof(DlgManager::StopCommand, mbFireCallbacks) + 1 < sizeof(DlgManager::StopCommand));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made a(GetMetaClassDescription<DCArray<DlgManager::StopCommand>>());
        Made b(GetMetaClassDescription<DCArray<DlgManager::StopCommand>>());
        a.Container()->AddElement(0, nullptr, made, nullptr);
        b.Container()->AddElement(0, nullptr, made, nullptr);
        c.change(static_cast<unsigned char*>(b.Container()->GetElement(0)));
        EquivalenceRequest same{!c.equal, b.Get()};
        EXPECT_EQ(a.Perform(MetaOperation_Equivalence, &same), eMetaOp_Succeed);
        EXPECT_EQ(same.mbEqual, c.equal);
    }
    d->Delete(made);
}

// The folder child answers a record of its own, "Folder Child", 105 under
// 21, which never joins the child-class registry.
TEST_F(DlgContainers, TheFolderChildAnswersItsOwnRecordOutsideTheRegistry) {
    ASSERT_TRUE(DlgClassRegistry::IsRegistered());
    DlgFolderChild child;
    EXPECT_EQ(child.GetClassNumber(), 105);
    const DlgChildClassInfo* record = child.GetClassInfo().get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mTypeSymbol, Symbol("Folder Child"));
    EXPECT_EQ(record->mClassNumber, 105);
    EXPECT_EQ(record->mParentClassNumber, 21);
    EXPECT_EQ(DlgChildClassInfo::Find(105), nullptr);
    EXPECT_EQ(DlgChildClassInfo::GetRegisteredCount(), 7);

    // Folder children never run: no instance, and the context keeps only
    // the caller's reference.
    Ptr<DlgContext> context(new DlgContext());
    EXPECT_EQ(child.CreateInstance(context, Handle<Dlg>(), WeakPtr<DlgNode>()), nullptr);
    EXPECT_EQ(context->mRefCount.load(), 1);
}

// The containers whose descriptions stored data can name seed the
// property-set reader's fuzz target: a set holding ids, start points, stop
// commands and (empty) pointer containers, read back as the target reads it.
TEST_F(DlgContainers, TheySeedThePropertySetFuzzTarget) {
    PropertySet set;
    set.SetKeyValue("visited", Set<DlgObjID, DlgObjIDLess>{Id("a"), Id("b")});
    Deque<DlgStructs::DlgObjIDAndDlg> points;
    points.push_back(DlgStructs::DlgObjIDAndDlg{Id("next"), Handle<Dlg>(Symbol("next.dlog"))});
    set.SetKeyValue("start points", points);
    DCArray<DlgManager::StopCommand> stops;
    stops.PushBack(DlgManager::StopCommand{4, true, false});
    set.SetKeyValue("stops", stops);
    set.SetKeyValue("nodes", DCArray<Ptr<DlgNode>>());
    set.SetKeyValue("runs", Set<Ptr<DlgInstance>>());
    set.SetKeyValue("class infos", Map<int32_t, Ptr<DlgNodeClassInfo>>());
    const Bytes file = StoredFileOf(&set, GetMetaClassDescription<PropertySet>());
    PropertySet back;
    EXPECT_EQ(ReadStoredFile(file, &back, GetMetaClassDescription<PropertySet>()), eMetaOp_Succeed);
    EXPECT_EQ(back.GetKeyCount(), set.GetKeyCount());
    const auto* readStops = back.GetKeyValue<DCArray<DlgManager::StopCommand>>("stops");
    ASSERT_NE(readStops, nullptr);
    ASSERT_EQ(readStops->GetSize(), 1);
    EXPECT_EQ((*readStops)[0].mID, DlgManager::StopCommand().mID)
        << "a stop command stores none of its fields";
    ExpectCommittedSeed("meta/fuzzpropset", "dlgcontainers.bin", std::string(file.begin(), file.end()));
}

TEST_F(DlgContainers, IdContainersStartNewElementsAtTheNullIdAndGrowByTheirOwnRules) {
    using namespace testsupport;
    ExpectContainerShape(GetMetaClassDescription<Map<DlgObjID, int32_t, DlgObjIDLess>>(),
                         MapShape("Map<DlgObjID,int,DlgObjIDLess>"));
    ExpectContainerShape(GetMetaClassDescription<DCArray<DlgObjID>>(), ArrayShape("DCArray<DlgObjID>"));
    ExpectContainerShape(GetMetaClassDescription<DCArray<DlgStructs::DlgObjIDAndDlg>>(),
                         ArrayShape("DCArray<DlgStructs::DlgObjIDAndDlg>"));

    // Dialog code appends ids ten places at a time; the interface by four.
    DCArray<DlgObjID> appended;
    ASSERT_TRUE(DlgAppendObjID(appended, Id("first")));
    EXPECT_EQ(appended.GetCapacity(), 10);
    for (int32_t i = 1; i < 11; ++i)
        ASSERT_TRUE(DlgAppendObjID(appended, Id("more")));
    EXPECT_EQ(appended.GetSize(), 11);
    EXPECT_EQ(appended.GetCapacity(), 20);
    DCArray<DlgObjID> added;
    added.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(added.GetCapacity(), 4);
    ASSERT_EQ(added.GetSize(), 1);
    EXPECT_EQ(added[0], DlgObjID::GetNull());

    Set<DlgObjID, DlgObjIDLess> ids;
    ids.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(*ids.begin(), DlgObjID::GetNull());

    // Counts: a key without a value sets 0; an index past the end changes
    // nothing and is named with the empty string.
    Map<DlgObjID, int32_t, DlgObjIDLess> counts;
    const DlgObjID node = Id("node");
    const int32_t seven = 7;
    counts.SetElement(0, &node, &seven, nullptr);
    EXPECT_EQ(counts[node], 7);
    counts.SetElement(0, &node, nullptr, nullptr);
    EXPECT_EQ(counts[node], 0);
    counts.SetElement(0, nullptr, &seven, nullptr);
    EXPECT_EQ(counts[node], 7);
    counts.SetElement(3, nullptr, &seven, nullptr);
    EXPECT_EQ(counts.size(), 1u);
    String name("unset");
    counts.GetElementName(name, 5);
    EXPECT_EQ(name, String());

    // Removing the last pair releases its dialog reference.
    Graph graph("pairs.dlog");
    HandleObjectInfo* info = graph.handle.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t before = info->GetRefCount();
    DCArray<DlgStructs::DlgObjIDAndDlg> pairs;
    pairs.PushBack(DlgStructs::DlgObjIDAndDlg{node, graph.handle});
    pairs.AddElement(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(pairs[1].mID, DlgObjID::GetNull());
    EXPECT_EQ(info->GetRefCount(), before + 1);
    pairs.RemoveElement(0);
    EXPECT_EQ(info->GetRefCount(), before);
}

// The visit counts of a run's state set: its own key decides (a value of
// another type there gives way to an empty map in the set itself); without
// one, the parents in list order, the first holding a map of the counts'
// type, past a parent whose key holds something else; with none anywhere, an
// empty map made in the set itself, which a second lookup answers again.
TEST_F(DlgContainers, VisitCountsComeFromTheFirstSetHoldingAMapOfTheirType) {
    const Symbol key = DlgNames::kExecutionCountsKey;
    const DlgObjID node = Id("visited");
    DlgExecutionCounts three;
    three[node] = 3;
    struct Case {
        const char* what;
        bool ownInt;        // the state set holds the key as an int32
        bool otherParent;   // a first parent holds the key as an int32
        bool countsParent;  // a later parent holds counts with 3 visits
        int32_t expected;   // visits read through the lookup
        bool madeInState;   // the map answered is the state set's own
    };
    const Case cases[] = {
        {"nothing anywhere", false, false, false, 0, true},
        {"a parent holds the counts", false, false, true, 3, false},
        {"a parent holding another type stands before the counts", false, true, true, 3, false},
        {"a parent holding another type and no counts", false, true, false, 0, true},
        {"the set's own key of another type hides the parent's counts", true, false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropertySet state, other, holder;
        other.SetKeyValue<int32_t>(key, 9);
        holder.SetKeyValue(key, three);
        if (c.otherParent) ASSERT_TRUE(state.AddParent(other.GetHandleToSelf()));
        if (c.countsParent) ASSERT_TRUE(state.AddParent(holder.GetHandleToSelf()));
        if (c.ownInt) state.SetKeyValue<int32_t>(key, 5);

        DlgExecutionCounts* counts = DlgContext::FindOrCreateExecutionCounts(&state);
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(*DlgContext::GetExecutionCountRef(&state, node), c.expected);
        EXPECT_EQ(DlgContext::FindOrCreateExecutionCounts(&state), counts)
            << "a second lookup answers the same map";
        EXPECT_EQ(state.GetKeyValuePtr<DlgExecutionCounts>(key, false) == counts, c.madeInState);
        if (!c.madeInState) {
            EXPECT_EQ(counts, holder.GetKeyValuePtr<DlgExecutionCounts>(key, false));
        }
        // The other parent keeps its own value.
        EXPECT_EQ(*other.GetKeyValuePtr<int32_t>(key, false), 9);
    }
}
