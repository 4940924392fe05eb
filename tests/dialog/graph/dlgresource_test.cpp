// The dialog resource: a graph of two folders and start, logic, script and
// exit nodes round-trips byte for byte through both object streams with
// every node found by id and name; a stored class that is no node, an
// unregistered class and a stored count beyond the stream reject the read;
// folders close up when one is deleted; copies own their objects; the
// lookups and walks, with a loop in the links; the class registry and the
// node class names; the switch and the default module files.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/organizer/dlgnodemarker.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/core/shared/sharedconstants.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "support/goldenjson.h"

using namespace dlgtest;

namespace {

using Bytes = containertest::Bytes;

// Gives the dialog's binary file image. The tests compare these images rather than objects field
// by field, and overwrite bytes in them to make broken input.
Bytes Binary(Dlg& dlg) { return scenetest::FileOfObject(&dlg, GetMetaClassDescription<Dlg>(), false); }

// Fills the dialog from a binary image and returns the serializer's result, or eMetaOp_Fail when
// the stream can't attach. The dialog isn't reset on failure, so what was read before the error
// stays in it; the unregistered class case below counts on that.
int32_t ReadBinary(const Bytes& bytes, Dlg& dlg) {
    MetaStream stream;
    if (!stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr)) return eMetaOp_Fail;
    const int32_t result =
        Meta::PerformOperation(&dlg, GetMetaClassDescription<Dlg>(), nullptr, MetaOperation_Serialize, &stream);
    // The result is taken first, so closing the stream can't change what the caller sees.
    stream.Close();
    return result;
}

// Two folders: "main" holds start, logic, script, exit; "side" one start.
void BuildSample(Graph& graph) {
    // Add derives both the node's ID and its name from the one string, which is why the tests can
    // look up "start" as Id("start") and as Symbol("start").
    auto* start = graph.Add<DlgNodeStart>("start");
    start->mProdReportProps.SetKeyValue(Symbol("owner"), String("writer"));
    auto* logic = graph.Add<DlgNodeLogic>("logic");
    logic->mRule.mName = "open the door";
    auto* script = graph.Add<DlgNodeScript>("script");
    script->mScriptText = "print('hi')";
    // The script node gets text, a flag and a visibility condition, so the round trip has nested
    // members to carry as well as plain ones.
    script->mbBlocking = true;
    script->mVisCond.mScriptVisCond = "return true";
    script->mVisCond.mbDiesOff = true;
    auto* exit = graph.Add<DlgNodeExit>("exit");
    // The user property set is made on demand by GetOrCreateProps, so the exit node is the one
    // here that puts an optional set into the stream.
    exit->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("mood"), int32_t(3));
    graph.Chain({start, logic, script, exit}, "main chain");
    // With false the folder keeps the ID passed in. The folder deletion test passes true with a
    // null ID and gets a generated one.
    DlgFolder* side = graph.dlg->AddFolder(Symbol("side"), Id("side folder"), false);
    auto* other = graph.Add<DlgNodeStart>("other start");
    // The side chain is built by hand, as the child goes into the second folder. It takes a link
    // each way: the child's mLink names the head node, and the head's mPrev names the child. The
    // folder takes over the new child, so nothing here deletes it.
    auto* child = new DlgFolderChild();
    child->mDlgObjID = Id("side chain");
    child->mLink.mDlgObjID = other->mDlgObjID;
    other->mPrev.mDlgObjID = child->mDlgObjID;
    side->AddChild(child);
    // The default folder is stored as an ID, not as a pointer or index. It has to equal the ID of
    // the first folder, or GetDefaultFolder would not answer folder 0 after the read.
    graph.dlg->mDefFolderID = Id("main folder");
    graph.dlg->mVersion = 3;
}

}  // namespace

TEST_F(DlgTest, AGraphRoundTripsByteForByteInBothStreamsAndIsFoundByIdAndName) {
    Graph graph("sample.dlog");
    BuildSample(graph);
    const Bytes written = Binary(*graph.dlg);
    Dlg read;
    ASSERT_EQ(ReadBinary(written, read), eMetaOp_Succeed);
    // Writing the read dialog again and comparing the bytes covers every stored field, including
    // those the expectations below don't name.
    EXPECT_EQ(Binary(read), written);
    EXPECT_EQ(read.GetNumFolders(), 2);
    // Four nodes come from the main chain and one from the side chain.
    EXPECT_EQ(read.GetNumNodes(), 5);
    for (const char* name : {"start", "logic", "script", "exit", "other start"}) {
        SCOPED_TRACE(name);
        // The ID lookup and the name lookup must give the same object, so both indexes are shown
        // to be rebuilt by the read and to agree.
        DlgNode* byId = read.FindNodeByID(Id(name));
        ASSERT_NE(byId, nullptr);
        EXPECT_EQ(read.FindNodeByName(Symbol(name)), byId);
    }
    auto* script = dynamic_cast<DlgNodeScript*>(read.FindNodeByName(Symbol("script")));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->mScriptText, "print('hi')");
    EXPECT_TRUE(script->mbBlocking);
    EXPECT_TRUE(script->mVisCond.mbDiesOff);
    EXPECT_EQ(read.GetDefaultFolder(), read.GetFolder(0));

    const String json = golden::WrittenJson(*graph.dlg);
    // The JSON text goes into a fresh dialog, which is then written in both forms. Equal JSON
    // alone could hide a field that the text form drops on both sides; the binary comparison with
    // the original would show it.
    Dlg fromJson;
    ASSERT_EQ(golden::ReadJson(json, fromJson), eMetaOp_Succeed);
    EXPECT_EQ(golden::WrittenJson(fromJson), json);
    EXPECT_EQ(Binary(fromJson), written);
}

// Each case overwrites a few bytes in its own copy of one valid image, so the reads differ from a
// good one in a single place.
TEST_F(DlgTest, AStoredCountBeyondTheStreamOrAClassThatIsNoNodeRejectsTheRead) {
    Graph graph("sample.dlog");
    BuildSample(graph);
    const Bytes written = Binary(*graph.dlg);
    // The class Symbol of a start node is in the version records once, then
    // before each of the two start nodes; the node count is the int32 just
    // before the first node's.
    const uint64_t startClass = Symbol("DlgNodeStart").GetCRC();
    std::vector<size_t> found;
    // The test is i + 8 <= size rather than i <= size - 8, which would wrap round for an image
    // shorter than eight bytes because size is unsigned.
    for (size_t i = 0; i + 8 <= written.size(); ++i) {
        uint64_t value = 0;
        // Copied with memcpy because the symbol may start at any byte offset, where reading
        // through a cast pointer would not be valid.
        std::memcpy(&value, &written[i], 8);
        if (value == startClass) found.push_back(i);
    }
    // The offsets below mean something only with exactly three hits: found[0] in the version
    // records, found[1] before "start" and found[2] before "other start". Any other number stops
    // the test before it patches the wrong bytes.
    ASSERT_EQ(found.size(), 3u);
    const size_t first = found[1];
    const size_t last = found[2];
    Bytes huge = written;
    // Still positive as an int32 (2147483632, 15 below the largest), so a check for negative
    // counts would not catch it; the read has to notice that the stream can't hold so many nodes.
    const int32_t count = 0x7FFFFFF0;
    std::memcpy(&huge[first - 4], &count, 4);
    Dlg read;
    EXPECT_NE(ReadBinary(huge, read), eMetaOp_Succeed);

    // A stored class that exists but is no node.
    Bytes folderClass = written;
    const uint64_t folder = Symbol("DlgFolder").GetCRC();
    // Only the last node's class is replaced, so the four nodes before it are still well formed
    // and the failure comes from this one symbol.
    std::memcpy(&folderClass[last], &folder, 8);
    Dlg rejected;
    EXPECT_NE(ReadBinary(folderClass, rejected), eMetaOp_Succeed);

    // A class name nothing registers: nothing past the earlier nodes.
    Bytes unknown = written;
    const uint64_t nobody = Symbol("DlgNodeNobody").GetCRC();
    std::memcpy(&unknown[last], &nobody, 8);
    Dlg partial;
    EXPECT_EQ(ReadBinary(unknown, partial), eMetaOp_Fail);
    // Of the five nodes the fifth has the unknown class, so 5 - 1 = 4 remain in the dialog after
    // the failed read.
    EXPECT_EQ(partial.GetNumNodes(), 4);
    // The exit node is the fourth and last good one. Finding it by name shows that nodes read
    // before the failure are indexed, not just counted.
    EXPECT_NE(partial.FindNodeByName(Symbol("exit")), nullptr);
}

// A child set reads back every child class it was written with, in order
// (the node kinds pick the class they use: a choices set counts only its
// choices); a stored class that is no child still rejects the read.
TEST_F(DlgTest, AChildSetReadsEveryChildClassAndRejectsAClassThatIsNoChild) {
    Graph graph("childsets.dlog");
    auto* menu = graph.Add<DlgNodeChoices>("menu");
    auto* choice = new DlgChoice();
    choice->mDlgObjID = Id("choice");
    menu->mChoices.AddChild(choice);
    // A child class other than DlgChoice, put into the choices set on purpose: the set has to keep
    // it on reading, with its class and its place.
    auto* stray = new DlgChoicesChildPre();
    stray->mDlgObjID = Id("stray");
    menu->mChoices.AddChild(stray);
    graph.Chain({menu});
    const Bytes written = Binary(*graph.dlg);

    Dlg read;
    ASSERT_EQ(ReadBinary(written, read), eMetaOp_Succeed);
    auto* readMenu = dynamic_cast<DlgNodeChoices*>(read.FindNodeByName(Symbol("menu")));
    ASSERT_NE(readMenu, nullptr);
    // The children are checked by position and by dynamic type, so a set that dropped, reordered
    // or converted one of them would fail here.
    ASSERT_EQ(readMenu->mChoices.GetNumChildren(), 2);
    EXPECT_NE(dynamic_cast<DlgChoice*>(readMenu->mChoices.GetChild(0)), nullptr);
    EXPECT_NE(dynamic_cast<DlgChoicesChildPre*>(readMenu->mChoices.GetChild(1)), nullptr);
    EXPECT_EQ(readMenu->mChoices.GetChild(1)->mDlgObjID, Id("stray"));

    // The stray child's class Symbol is in the version records once, then
    // before the child; there a node class takes its place.
    const uint64_t strayClass = Symbol("DlgChoicesChildPre").GetCRC();
    // Zero stands for "not found". The loop overwrites it with each hit and so ends on the last
    // one, which is the child itself and not the entry in the version records.
    size_t last = 0;
    for (size_t i = 0; i + 8 <= written.size(); ++i) {
        uint64_t value = 0;
        std::memcpy(&value, &written[i], 8);
        if (value == strayClass) last = i;
    }
    ASSERT_NE(last, 0u);
    Bytes noChild = written;
    // The symbol put in belongs to a described class, so the read can't reject it as unknown; it
    // has to see that the class is no child.
    const uint64_t node = GetMetaClassDescription<DlgNodeChoices>()->GetCleanTypeSymbol().GetCRC();
    std::memcpy(&noChild[last], &node, 8);
    Dlg rejected;
    EXPECT_NE(ReadBinary(noChild, rejected), eMetaOp_Succeed);
}

// Reading a property owner (here the nodes and folders of a dialog) loads
// the project's dialog settings on the main thread, before the read is
// finished, so their groups are there when the owners' parents are synced.
TEST_F(DlgTest, ReadingAPropertyOwnerLoadsTheDialogSettings) {
    Graph graph("settings.dlog");
    graph.Chain({graph.Add<DlgNodeExit>("exit")});
    const Bytes written = Binary(*graph.dlg);
    DlgSystemSettings settings;
    // The settings file must exist before the dialog is read, since the read itself is what is
    // expected to load it.
    WriteFile(DlgNames::kSystemSettingsFile,
              scenetest::FileOfObject(&settings, GetMetaClassDescription<DlgSystemSettings>(), false));
    // Hands the property owners the function that requests the settings; the owners themselves are
    // not tied to DlgSystemSettings by name.
    DlgObjectPropsOwner::SetSettingsRequest(&DlgSystemSettings::RequestSettings);
    // A record an earlier test left (loaded, or located elsewhere) goes first.
    if (HandleObjectInfo* stale = DlgSystemSettings::GetHandle().GetObjectInfo()) {
        // The record is unloaded first and then taken out of the table if nothing uses it, so that
        // the handle fetched next starts from a new record and not from the earlier test's state.
        stale->Unload();
        HandleObjectTable::RemoveIfUnused(stale);
    }
    const Handle<DlgSystemSettings> handle = DlgSystemSettings::GetHandle();
    HandleObjectInfo* info = handle.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // Without this the check after the read would prove nothing, as the settings could have been
    // loaded all along.
    ASSERT_FALSE(info->IsLoaded());

    Dlg read;
    ASSERT_EQ(ReadBinary(written, read), eMetaOp_Succeed);
    EXPECT_TRUE(info->IsLoaded());
    // Drops the loaded settings again, so later tests don't start with this test's object.
    info->Unload();
}

TEST_F(DlgTest, DeletingAFolderClosesUpAndAnIndexOutOfRangeIsNull) {
    Dlg dlg;
    dlg.AddFolder(Symbol("a"), Id("a"), false);
    dlg.AddFolder(Symbol("b"), Id("b"), false);
    dlg.AddFolder(Symbol("c"), Id("c"), false);
    // Takes out "b". The folder "c" moves from index 2 to index 1, so indexes kept from before a
    // deletion may name another folder or none.
    dlg.DeleteFolderAt(1);
    ASSERT_EQ(dlg.GetNumFolders(), 2);
    EXPECT_EQ(dlg.GetFolder(0)->mName, Symbol("a"));
    EXPECT_EQ(dlg.GetFolder(1)->mName, Symbol("c"));
    // Index 2 now equals the count and is the first one out of range; the negative index takes the
    // same null answer.
    EXPECT_EQ(dlg.GetFolder(2), nullptr);
    EXPECT_EQ(dlg.GetFolder(-1), nullptr);
    // Deleting at an index out of range does nothing, so the count stays at 2.
    dlg.DeleteFolderAt(7);
    EXPECT_EQ(dlg.GetNumFolders(), 2);
    // A null ID together with true makes the folder get an ID of its own; the test asks only that
    // it is not the null one.
    EXPECT_TRUE(dlg.AddFolder(Symbol("d"), DlgObjID(), true)->mDlgObjID != DlgObjID());
}

TEST_F(DlgTest, CopiesOwnTheirChildrenAndProperties) {
    DlgFolder folder;
    auto* child = new DlgFolderChild();
    child->mDlgObjID = Id("child");
    child->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("k"), int32_t(1));
    folder.AddChild(child);
    DlgFolder copy(folder);
    ASSERT_EQ(copy.GetNumChildren(), 1);
    // The copy has a child at another address but with the same ID: the object is duplicated while
    // its identity is kept.
    EXPECT_NE(copy.GetChild(0), folder.GetChild(0));
    EXPECT_EQ(copy.GetChild(0)->mDlgObjID, Id("child"));
    PropertySet* copied = copy.GetChild(0)->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, child->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps));
    // The source is emptied before the copied value is read. A copy that shared the child or its
    // property set would lose the value here, whereas an owned one still answers 1. The local
    // child pointer must not be used from here on.
    folder.Clear();
    EXPECT_EQ(*copied->GetKeyValue<int32_t>(Symbol("k")), 1);
}

namespace {

// Visitor for WalkFromNode. The user pointer must be the address of a vector of node pointers, to
// which each visited node is added in visiting order. It returns nothing, so it can't end a walk;
// where the walk stops is up to the dialog.
void Collect(DlgNode* node, void* user) { static_cast<std::vector<DlgNode*>*>(user)->push_back(node); }

}  // namespace

TEST_F(DlgTest, LookupsAndWalksAnswerAlongTheChains) {
    Graph graph("sample.dlog");
    BuildSample(graph);
    Dlg& dlg = *graph.dlg;
    struct Case {
        const char* what;
        DlgObjID got;
        DlgObjID expected;
    };
    // The answers are computed while the array is built, before the loop is put into the links
    // further down. A folder child leads on to its chain's head, so the next of "main chain" is
    // "start"; its parent is a folder and not a node, hence the null ID.
    const Case cases[] = {
        {"previous of logic", dlg.GetPrevID(Id("logic")), Id("start")},
        {"next of logic", dlg.GetNextID(Id("logic")), Id("script")},
        {"next of the chain's child", dlg.GetNextID(Id("main chain")), Id("start")},
        {"last of the chain", dlg.GetLastNodeOfChain(Id("start")), Id("exit")},
        {"parent of a folder's child", dlg.GetParentNodeID(Id("main chain")), DlgObjID::GetNull()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ(dlg.FindChainFirstNode(Id("script")), dlg.FindNodeByName(Symbol("start")));
    EXPECT_EQ(dlg.FindFolderOfChainHead(Id("start")), dlg.GetFolder(0));
    EXPECT_EQ(dlg.FindFolderOfChild(Id("main chain")), dlg.GetFolder(0));
    EXPECT_EQ(dlg.FindChildHeadingNode(Id("start")), dlg.GetFolder(0)->GetChild(0));
    EXPECT_EQ(dlg.FindNodeInChain(Id("script"), Id("start"), Id("exit")), dlg.FindNodeByName(Symbol("script")));
    // "other start" exists in the dialog but in the side chain, so a search from start to exit
    // must not find it.
    EXPECT_EQ(dlg.FindNodeInChain(Id("other start"), Id("start"), Id("exit")), nullptr);
    EXPECT_EQ(dlg.FindFolderByName(String("side")), dlg.GetFolder(1));
    DlgObjIDList path;
    // The path runs from the outside in: the dialog's own ID comes first and the node looked for
    // comes last.
    ASSERT_TRUE(dlg.FindPath(path, Id("script")));
    EXPECT_EQ(path.back(), Id("script"));
    EXPECT_EQ(path.front(), dlg.mDlgObjID);

    std::vector<DlgNode*> logicNodes;
    dlg.CollectNodesOfClass(logicNodes, eNodeLogic);
    EXPECT_EQ(logicNodes, std::vector<DlgNode*>{dlg.FindNodeByName(Symbol("logic"))});

    // The expected order is gathered by name, so the walk is compared node by node and not just by
    // length.
    std::vector<DlgNode*> chain;
    for (const char* name : {"start", "logic", "script", "exit"})
        chain.push_back(dlg.FindNodeByName(Symbol(name)));
    std::vector<DlgNode*> walked;
    dlg.WalkFromNode(Id("start"), &Collect, &walked);
    EXPECT_EQ(walked, chain);

    // A link back into the chain: every walk and follower stops there.
    dlg.FindNodeByName(Symbol("exit"))->mNext.mDlgObjID = Id("logic");
    // With exit linked back to logic, the walk goes start, logic, script, exit and meets logic a
    // second time. It must end there with each node visited once, so the expected list is the same
    // as before.
    walked.clear();
    dlg.WalkFromNode(Id("start"), &Collect, &walked);
    EXPECT_EQ(walked, chain);
    // A chain with a loop has no true last node. The test asks only that the call returns and
    // gives some ID, not which one.
    EXPECT_FALSE(dlg.GetLastNodeOfChain(Id("start")).IsNull());
    // The null end ID sets no node to stop at, so for a node outside the chain only the guard
    // against loops can end this search.
    EXPECT_EQ(dlg.FindNodeInChain(Id("other start"), Id("start"), DlgObjID::GetNull()), nullptr);
    path.clear();
    // An unknown ID makes the search go through all it can reach, the looping chain included,
    // before it answers false.
    EXPECT_FALSE(dlg.FindPath(path, Id("nowhere")));
}

// The names are matched as whole symbols, spaces included, as in "Cancel Choices". A name without
// a class gives eNodeClassInvalid rather than an error.
TEST_F(DlgTest, NodeClassNamesGiveTheirNumbers) {
    struct Case {
        const char* name;
        int32_t number;
    };
    for (const Case& c : {Case{"all", eNodeClassAll}, Case{"Start", eNodeStart}, Case{"Script", eNodeScript},
                          Case{"StoryBoard", eNodeStoryBoard}, Case{"Cancel Choices", eNodeCancelChoices},
                          Case{"no such class", eNodeClassInvalid}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DlgUtil::GetNodeClassFromSymbol(Symbol(c.name)), c.number);
    }
    // The same lookup also serves the child kinds, which have numbers of their own beside those of
    // the nodes.
    EXPECT_EQ(DlgUtil::GetNodeClassFromSymbol(DlgNames::kChildChoicesSymbol), eChildChoices);
    EXPECT_EQ(DlgUtil::GetNodeClassFromSymbol(DlgNames::kChildConditionalSymbol), eChildConditional);
    // Registered kinds have a prototype and a factory.
    ASSERT_NE(DlgNodeClassInfo::Find(eNodeScript), nullptr);
    ASSERT_NE(DlgNodeClassInfo::Find(eNodeScript)->mpFactory, nullptr);
    {
        // Factories hand out nodes their caller owns.
        const Ptr<DlgNode> made = DlgNodeClassInfo::Find(eNodeScript)->mpFactory->Create();
        EXPECT_EQ(made->GetClassNumber(), eNodeScript);
        delete made.get();
    }
    EXPECT_NE(DlgNodeClassInfo::Find(eNodeChoices)->mpFactory, nullptr);
    // Relies on the node numbers from eNodeChoices to eNodeStats having no gaps. A number added in
    // between without a registered class fails here and is printed with the failure.
    for (int32_t number = eNodeChoices; number <= eNodeStats; ++number) {
        ASSERT_NE(DlgNodeClassInfo::Find(number), nullptr) << number;
        EXPECT_NE(DlgNodeClassInfo::Find(number)->mpFactory, nullptr) << number;
        EXPECT_NE(DlgNodeClassInfo::Find(number)->mpPrototype, nullptr) << number;
    }
    // The class names live only as long as the manager: after Destroy a known name answers
    // invalid, and Create registers the classes again.
    DlgManager::Destroy();
    EXPECT_EQ(DlgUtil::GetNodeClassFromSymbol(Symbol("Start")), eNodeClassInvalid);
    DlgManager::Create();
    EXPECT_EQ(DlgUtil::GetNodeClassFromSymbol(Symbol("Start")), eNodeStart);
    // The fixture's pointer still names the destroyed manager, so it is set to the new one before
    // anything else uses it.
    manager = DlgManager::GetManager();
}

TEST_F(DlgTest, TheSwitchReadsTheInfoFileOnceAndOnlyTurnsOn) {
    struct Case {
        bool file;
        int32_t stored;
        bool on;
    };
    // The case without a file has to come first, because a file stored by one case is not removed
    // before the next. Of the stored numbers only 2 counts as on; 1 and 0 are both off.
    for (const Case& c : {Case{false, 0, false}, Case{true, 2, true}, Case{true, 1, false}, Case{true, 0, false}}) {
        SCOPED_TRACE(c.stored);
        // The switch keeps its state after the first look at the file, so without the reset every
        // later case would see the answer of the case before it.
        DlgSystemSettings::ResetSwitch();
        if (c.file) {
            PropertySet info;
            info.SetKeyValue(DlgNames::kSystemSwitchKey, c.stored);
            StoreSet(DlgNames::kSystemInfoFile, info);
        }
        EXPECT_EQ(DlgSystemSettings::IsDlg20SystemEnabled(), c.on);
        // The stored state is taken as it is; without a file the switch is off.
        EXPECT_EQ(DlgSystemSettings::EnableDlg20System(false), c.file ? c.stored : 1);
        // This comes after the call with false, since turning on lasts: false just reports the
        // state, so a stored 2 stays 2, while true moves any state to 2.
        EXPECT_EQ(DlgSystemSettings::EnableDlg20System(true), 2);
        EXPECT_TRUE(DlgSystemSettings::IsDlg20SystemEnabled());
    }
}

TEST_F(DlgTest, TheModuleFilesAreMadeOnceAndTheMergedOnesOnlyGainKeys) {
    // The location is found through a file known to be in it; the default modules are then written
    // to that same place.
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(Symbol(scenetest::kClassFile));
    ASSERT_TRUE(location);
    // An existing module keeps its content.
    PropertySet mine;
    mine.SetKeyValue(Symbol("kept"), int32_t(7));
    // Two modules exist beforehand to tell the two treatments apart: the Exit file must be left as
    // it is, while the output index file may gain keys but must keep the value 4.
    StoreSet("module_dlgProps_Exit.prop", mine);
    PropertySet index;
    index.SetKeyValue(DlgNames::kOutputIndexKey, int32_t(4));
    StoreSet("module_dlgProps_OutputIndex.prop", index);
    ASSERT_TRUE(DlgSystemSettings::CreateDefaultModulePropFiles(location.get()));
    // The directories are read again so that the files just created are seen by the lookups below.
    ResourceDirectory::RefreshAll();
    for (const DlgNames::ModuleEntry& entry : DlgNames::kPropsModules)
        EXPECT_TRUE(location->HasResource(Symbol(entry.mFile))) << entry.mFile;
    PropertySet read;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_dlgProps_Exit.prop"), read));
    EXPECT_EQ(*read.GetKeyValue<int32_t>(Symbol("kept")), 7);
    PropertySet merged;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_dlgProps_OutputIndex.prop"), merged));
    // Still 4, so merging adds keys that are absent and does not overwrite a value already there.
    EXPECT_EQ(*merged.GetKeyValue<int32_t>(DlgNames::kOutputIndexKey), 4);
    PropertySet output;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_dlgProps_ScriptOutput.prop"), output));
    EXPECT_TRUE(*output.GetKeyValue<bool>(DlgNames::kScriptOutputKey));
    PropertySet presentation;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(DlgNames::kChoicePresentationFile), presentation));
    EXPECT_TRUE(presentation.ExistKey(Symbol(DlgNames::kChoiceDisplayTextKey)));
    // A second run changes nothing.
    EXPECT_TRUE(DlgSystemSettings::CreateDefaultModulePropFiles(location.get()));
    PropertySet again;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_dlgProps_Exit.prop"), again));
    // One key, the "kept" stored at the start: neither run added a default to this module.
    EXPECT_EQ(again.GetNumKeys(false), 1);
}

// Class names go into the streams as symbols, so these spellings are part of the file format: a
// changed name would no longer match the files already written.
TEST_F(DlgTest, SavedIdTypesCarryTheirStoredNamesAndADlgIsNeverCopied) {
    struct Case {
        MetaClassDescription* type;
        const char* name;
    };
    for (const Case& c : {Case{GetMetaClassDescription<DlgObjIDLess>(), "DlgObjIDLess"},
                          Case{GetMetaClassDescription<DlgStructs::DlgObjIDAndDlg>(), "DlgStructs::DlgObjIDAndDlg"},
                          Case{GetMetaClassDescription<DlgContinuations>(), "DCArray<DlgStructs::DlgObjIDAndDlg>"},
                          Case{GetMetaClassDescription<DlgExecutionCounts>(), "Map<DlgObjID,int,DlgObjIDLess>"},
                          Case{GetMetaClassDescription<Dlg>(), "Dlg"}}) {
        ASSERT_NE(c.type, nullptr) << c.name;
        EXPECT_EQ(c.type->GetCleanTypeName(), String(c.name));
    }
    EXPECT_TRUE(DlgStructs::DlgObjIDAndDlg().mID.IsNull());

    Graph graph("sample.dlog");
    BuildSample(graph);
    graph.dlg->mJiraRecordManager.mRecords[String("BUG-1")] = Ptr<JiraRecord>(new JiraRecord());
    // Checked when the test is compiled, so giving the dialog a copy constructor breaks the build
    // and not just a run.
    static_assert(!std::is_copy_constructible_v<Dlg>, "a dialog is never copied");
    // The records' names travel only in a stream's debug section; a read
    // makes empty records under them.
    Dlg read;
    ASSERT_EQ(ReadBinary(Binary(*graph.dlg), read), eMetaOp_Succeed);
    // An empty map passes as well, so the test holds whether or not the stream carried the names.
    // Where there is a name, its record must exist and not be null.
    for (const auto& [name, record] : read.mJiraRecordManager.mRecords) {
        EXPECT_EQ(name, String("BUG-1"));
        EXPECT_TRUE(record);
    }
}

// A dialog is polymorphic and made through its description, but copying one
// through it does nothing: the description has no copy.
TEST_F(DlgTest, TheDescriptionMakesAndCastsADialogButNeverCopiesOne) {
    MetaClassDescription* d = GetMetaClassDescription<Dlg>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_NE(d->mTypeFunctions->New, nullptr);
    EXPECT_NE(d->mTypeFunctions->CastToConcreteObject, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CopyConstruct, nullptr);
    auto* made = static_cast<Dlg*>(d->New());
    ASSERT_NE(made, nullptr);
    // CastToConcreteObject takes both arguments by address and may replace them with the most
    // derived object and its description. For a plain dialog both come out unchanged.
    void* object = made;
    MetaClassDescription* concrete = nullptr;
    d->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, d);
    EXPECT_EQ(object, static_cast<void*>(made));
    // The object came from the description's New, so it goes back through the same description's
    // Delete.
    d->Delete(made);
}

TEST_F(DlgTest, PerLanguageTextsAndThePreloadDataAreNamedAfterTheDialog) {
    Dlg dlg;
    // The capital letter and the extension are there on purpose: "Intro.dlog" with "french" is
    // expected to give "intro_french.landb", with the extension dropped and the language added
    // after an underscore.
    dlg.mName = "Intro.dlog";
    // Without the per-language flag the embedded database serves.
    dlg.UpdateLanguageDB("french");
    EXPECT_TRUE(dlg.mhLangDB.IsEmpty());
    EXPECT_EQ(dlg.GetLanguageDB(), &dlg.mLangDB);
    dlg.mFlags.Set(Dlg::eExternalLanguageDB);
    dlg.UpdateLanguageDB("french");
    EXPECT_EQ(dlg.mhLangDB.GetObjectName(), Symbol("intro_french.landb"));
    // Choosing another language must replace the handle, not keep the first one.
    dlg.UpdateLanguageDB("german");
    EXPECT_EQ(dlg.mhLangDB.GetObjectName(), Symbol("intro_german.landb"));
    // A database that cannot be had leaves the embedded one in use.
    EXPECT_EQ(dlg.GetLanguageDB(), &dlg.mLangDB);

    for (const bool lowEnd : {false, true}) {
        SCOPED_TRACE(lowEnd);
        // Set before the read, because the preload handle's name is made then. Unlike the language
        // database, it keeps the dialog's whole name, extension included, and "_lowend" goes in
        // after it.
        SetLowQualityPreload(lowEnd);
        Dlg written;
        written.mName = "intro.dlog";
        Dlg read;
        ASSERT_EQ(ReadBinary(Binary(written), read), eMetaOp_Succeed);
        EXPECT_EQ(read.mhPreload.GetObjectName(), Symbol(lowEnd ? "intro.dlog_lowend.preloadpackagertd"
                                                                 : "intro.dlog.preloadpackagertd"));
    }
    // The setting outlives the dialogs above, so it is put back for the tests that follow.
    SetLowQualityPreload(false);
}

// Each node class answers its one factory, which registration stores; a
// factory's node comes fixed up, with its class's default chain context.
TEST_F(DlgTest, EachNodeClassAnswersTheFactoryItsRecordHolds) {
    struct Case {
        int32_t number;
        const DlgNodeFactory* factory;
        int32_t chainContext;
    };
    const Case cases[] = {
        {eNodeLogic, DlgNodeLogic::GetFactory(), eDlgCCAction},
        {eNodeText, DlgNodeText::GetFactory(), eDlgCCData},
        {eNodeJump, DlgNodeJump::GetFactory(), eDlgCCUnspecified},
        {eNodeWait, DlgNodeWait::GetFactory(), eDlgCCAction},
        {eNodeStats, DlgNodeStats::GetFactory(), eDlgCCUnspecified},
        {eNodeChoices, DlgNodeChoices::GetFactory(), eDlgCCAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const DlgNodeClassInfo* record = DlgNodeClassInfo::Find(c.number);
        ASSERT_NE(record, nullptr);
        // Compares addresses: the class and its record must share one factory object, not hold two
        // of the same type.
        EXPECT_EQ(record->mpFactory, c.factory);
        const Ptr<DlgNode> made = c.factory->Create();
        ASSERT_NE(made.get(), nullptr);
        EXPECT_EQ(made->GetClassNumber(), c.number);
        EXPECT_EQ(made->mChainContextTypeID, c.chainContext);
        delete made.get();
    }
    // The exchange factory is reached through its own Get instead of the node class, and must make
    // the right kind of node as well.
    const Ptr<DlgNode> exchange = DlgNodeFactoryExchange::Get().Create();
    EXPECT_EQ(exchange->GetClassNumber(), eNodeExchange);
    delete exchange.get();
    EXPECT_NE(DlgNodeLogic::GetFactory(), DlgNodeScript::GetFactory());
}

TEST_F(DlgTest, TheNameIndexAnswersEveryNodeOfANameInOrderOrNull) {
    Graph graph("names.dlog");
    DlgNodeMarker* first = graph.Add<DlgNodeMarker>("twin");
    // Added under a different string to get an ID of its own, then renamed, since Add would give
    // two nodes called "twin" the same ID.
    DlgNodeMarker* second = graph.Add<DlgNodeMarker>("second twin");
    second->mName = Symbol("twin");
    // Indexed again under the shared name.
    graph.dlg->IndexNode(second);
    Dlg& dlg = *graph.dlg;

    const DCArray<Ptr<DlgNode>>* twins = dlg.FindNodesByName(Symbol("twin"));
    ASSERT_NE(twins, nullptr);
    ASSERT_EQ(twins->GetSize(), 2);
    EXPECT_EQ((*twins)[0].get(), first);
    EXPECT_EQ((*twins)[1].get(), second);
    // With several nodes of one name, the single lookup answers the one indexed first.
    EXPECT_EQ(dlg.FindNodeByName(Symbol("twin")), first);
    EXPECT_EQ(dlg.FindNodeByID(Id("second twin")), second);

    EXPECT_EQ(dlg.FindNodesByName(Symbol("nobody")), nullptr);
    EXPECT_EQ(dlg.FindNodeByName(Symbol("nobody")), nullptr);

    // A child the index never saw has no owner; clearing empties every index.
    DlgNode* owner = first;
    // Both outputs start out non-null, so finding them null afterwards shows that a failed
    // FindOwner resets them and does not just leave them alone.
    DlgFolder* folder = graph.folder;
    EXPECT_FALSE(dlg.FindOwner(Id("unknown child"), &owner, &folder));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(folder, nullptr);
    // After this the node pointers above are no longer used; the checks go through the lookups,
    // which must answer null and not an old entry.
    dlg.Clear(false);
    EXPECT_EQ(dlg.FindNodesByName(Symbol("twin")), nullptr);
    EXPECT_EQ(dlg.FindNodeByID(Id("second twin")), nullptr);
}
