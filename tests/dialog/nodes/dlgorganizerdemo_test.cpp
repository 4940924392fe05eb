// The demo's organizer dialogs end to end: demo/scenes/demo_organizer.dlog.json
// and demo_finale.dlog.json are the object-stream text the engine writes
// for the two graphs built here (QV_WRITE_DEMO_DATA=1 rewrites them), and
// qvmeta-convert turns them into the engine's binary files. Played headless
// from those files three times, with a save and a load of the dialog state
// between the runs: a conditional on a game-logic property picks its case,
// the sequence plays its first, second and third element in turn (its play
// order restored from "all_dlg_state.prop" each time), a parallel node waits
// for both its chains, and a jump carries the run into the second dialog,
// which it finishes.
#include <gtest/gtest.h>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "dialog/organizertest.h"
#include "support/demodata.h"

using namespace dlgtest;
using namespace organizertest;

namespace dlgorganizerdemo_test {

const char* const kOrganizerDlg = "demo_organizer.dlog";
const char* const kFinaleDlg = "demo_finale.dlog";
const Symbol kOrgGateKey("demo organizer gate open");
const Symbol kVisitKey("demo last visit");
const Symbol kFinaleKey("demo finale reached");

template <class T>
T* AddOrgNode(Dlg& dlg, const char* name) {
    T* node = new T();
    node->mName = Symbol(name);
    node->mDlgObjID = Id(name);
    node->PostLoadFixup();
    dlg.AddNode(node);
    return node;
}

DlgNodeLogic* SetsKey(Dlg& dlg, const char* name, Symbol key, int32_t value) {
    auto* logic = AddOrgNode<DlgNodeLogic>(dlg, name);
    logic->mRule.mName = name;
    logic->mRule.mActions.GetItem(String(""), true)->SetKeyValue(key, value);
    return logic;
}

DlgFolder* NamedDlg(Dlg& dlg, const char* name, const char* folder) {
    dlg.mName = name;
    DlgObjID::FromName(dlg.mDlgObjID, String(name));
    DlgFolder* made = dlg.AddFolder(Symbol(folder), Id((std::string(folder) + " folder").c_str()), false);
    dlg.mDefFolderID = made->mDlgObjID;
    return made;
}

// start, a conditional on the gate (open: a welcome, else a closed note),
// a sequence of three visits (each records its number), a parallel of a
// half-second pause and a wave, a jump into the finale, an exit the jump
// passes by.
void BuildOrganizer(Dlg& dlg) {
    DlgFolder* folder = NamedDlg(dlg, kOrganizerDlg, "Organizer");
    auto* start = AddOrgNode<DlgNodeStart>(dlg, "org start");
    auto* gate = AddOrgNode<DlgNodeConditional>(dlg, "org gate");
    auto* visits = AddOrgNode<DlgNodeSequence>(dlg, "org visits");
    auto* together = AddOrgNode<DlgNodeParallel>(dlg, "org together");
    auto* onward = AddOrgNode<DlgNodeJump>(dlg, "org onward");
    onward->mJumpToName = Symbol("finale start");
    onward->mhJumpToDlg = Handle<Dlg>(Symbol(kFinaleDlg));
    auto* end = AddOrgNode<DlgNodeExit>(dlg, "org end");
    auto* chain = conversationtest::MakeChild<DlgFolderChild>("org chain");
    folder->AddChild(chain);
    conversationtest::Link(dlg, folder, chain, {start, gate, visits, together, onward, end});

    auto* open = conversationtest::MakeChild<DlgConditionalCase>("gate open");
    open->mVisCond.GetRule()->mConditions.GetItem(String(""), true)->SetKeyValue(kOrgGateKey, int32_t(1));
    gate->mCases.AddChild(open);
    conversationtest::Link(dlg, gate, open, {AddOrgNode<DlgNodeMarker>(dlg, "org welcome")});
    auto* closed = conversationtest::MakeChild<DlgConditionalCase>("gate closed");
    gate->mCases.AddChild(closed);
    conversationtest::Link(dlg, gate, closed, {AddOrgNode<DlgNodeNotes>(dlg, "org closed")});

    for (int32_t k = 1; k <= 3; ++k) {
        const std::string name = "visit " + std::to_string(k);
        auto* element = conversationtest::MakeChild<DlgNodeSequence::Element>(name.c_str());
        visits->mElements.AddChild(element);
        conversationtest::Link(dlg, visits, element, {SetsKey(dlg, ("org " + name).c_str(), kVisitKey, k)});
    }

    auto* pause = AddOrgNode<DlgNodeWait>(dlg, "org pause");
    pause->AddCondition(conversationtest::Timed(0.5f));
    auto* waits = conversationtest::MakeChild<DlgNodeParallel::PElement>("waits");
    together->mPElements.AddChild(waits);
    conversationtest::Link(dlg, together, waits, {pause, AddOrgNode<DlgNodeMarker>(dlg, "org paused")});
    auto* waves = conversationtest::MakeChild<DlgNodeParallel::PElement>("waves");
    together->mPElements.AddChild(waves);
    conversationtest::Link(dlg, together, waves, {AddOrgNode<DlgNodeStoryBoard>(dlg, "org wave")});
}

// start, a logic node marking the finale, exit.
void BuildFinale(Dlg& dlg) {
    DlgFolder* folder = NamedDlg(dlg, kFinaleDlg, "Finale");
    auto* chain = conversationtest::MakeChild<DlgFolderChild>("finale chain");
    folder->AddChild(chain);
    conversationtest::Link(
        dlg, folder, chain,
        {AddOrgNode<DlgNodeStart>(dlg, "finale start"), SetsKey(dlg, "finale mark", kFinaleKey, 1),
         AddOrgNode<DlgNodeExit>(dlg, "finale exit")});
}

// Stands in for the save games' writer and reader: a save keeps the
// dialog-state set's stored form, a load replaces the set's contents with
// it after every run was stopped, as loading a game does.
struct SaveDouble {
    void Save() { stored = scripttest::FileOf(*DlgExecutor::GetDialogStateProps().GetObject()); }
    bool Load() {
        DlgManager::GetManager()->ClearAll();
        DlgManager::ClearRuntimeState();
        MetaStream stream;
        if (!stream.Attach(containertest::MemoryOf(stored), MetaStream::eMode_Read, nullptr)) return false;
        const int32_t read = propset_test::Serialize(*DlgExecutor::GetDialogStateProps().GetObject(), stream);
        stream.Close();
        return read == eMetaOp_Succeed;
    }
    containertest::Bytes stored;
};

}  // namespace dlgorganizerdemo_test

using namespace dlgorganizerdemo_test;

class OrganizerDemo : public OrganizerTest {
protected:
    void TearDown() override {
        GameEngine::GetGameLogicProps().Clear();
        GetPreferenceServices().mpGetRuntimeProperties = nullptr;
        OrganizerTest::TearDown();
    }

    void Check(const std::string& name, Dlg& dlg) {
        SCOPED_TRACE(name);
        MetaClassDescription* type = GetMetaClassDescription<Dlg>();
        const std::string json = demodata::JsonOf(&dlg, type);
        ASSERT_FALSE(json.empty());
        demodata::ExpectDemoFile(name + ".json", json);
#ifdef QV_QVMETA_CONVERT
        const std::string binary = std::string(folder.Folder().c_str()) + name;
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), binary), 0);
        const containertest::Bytes engine = scenetest::FileOfObject(&dlg, type, false);
        EXPECT_TRUE(demodata::ReadText(binary) == std::string(engine.begin(), engine.end()))
            << "the converted file is not the engine's";
#else
        WriteFile(name, scenetest::FileOfObject(&dlg, type, false));
#endif
        ResourceDirectory::RefreshAll();
    }
};

TEST_F(OrganizerDemo, ThreeRunsWithSavesBetweenPlayTheSequenceInTurnAndFinishInTheFinale) {
    GetPreferenceServices().mpGetRuntimeProperties = &SaveLoadManager::GetRuntimeProperties;
    GameEngine::InitGameLogicProps();
    PropertySet* logic = GameEngine::GetGameLogicProps().GetObject();
    ASSERT_NE(logic, nullptr);
    logic->SetKeyValue(kOrgGateKey, int32_t(1));
    logic->SetKeyValue(kVisitKey, int32_t(0));
    {
        Dlg organizer;
        BuildOrganizer(organizer);
        Check(kOrganizerDlg, organizer);
        Dlg finale;
        BuildFinale(finale);
        Check(kFinaleDlg, finale);
    }
    const Handle<Dlg> dlg{Symbol(kOrganizerDlg)};
    ASSERT_NE(dlg.GetObject(), nullptr);
    const DlgNode* start = dlg->FindNodeByName(Symbol("org start"));
    ASSERT_NE(start, nullptr);

    SaveDouble save;
    for (int32_t visit = 1; visit <= 3; ++visit) {
        SCOPED_TRACE(visit);
        if (visit == 3) logic->SetKeyValue(kOrgGateKey, int32_t(0));
        logic->SetKeyValue(kFinaleKey, int32_t(0));
        const int32_t run =
            manager->Run(Ptr<DlgContext>(new DlgContext(dlg, eDlgContextModeRun)), start->mDlgObjID, false);
        ASSERT_GT(run, 0);
        int32_t frames = 0;
        while (manager->FindInstance(run) && frames < 40) {
            conversationtest::Advance(0.1);
            PlaybackController::UpdateAll(0.1f, 0.1f);
            Periodic::UpdateAll();
            ++frames;
        }
        EXPECT_FALSE(manager->FindInstance(run)) << "the run finished";
        EXPECT_GE(frames, 5) << "the parallel node waited for the pause";
        EXPECT_EQ(*logic->GetKeyValue<int32_t>(kVisitKey), visit) << "the sequence's element of this run";
        EXPECT_EQ(*logic->GetKeyValue<int32_t>(kFinaleKey), 1) << "the finale played";
        EXPECT_EQ(Count("org welcome"), visit < 3 ? visit : 2);
        EXPECT_EQ(Count("org closed"), visit < 3 ? 0 : 1);
        EXPECT_EQ(Count("org paused"), visit);
        EXPECT_EQ(Count("org wave"), visit);
        EXPECT_EQ(Count("finale exit"), visit);
        EXPECT_EQ(Count("org end"), 0) << "the jump left the first dialog";
        save.Save();
        ASSERT_TRUE(save.Load());
        const DlgNode* sequence = dlg->FindNodeByName(Symbol("org visits"));
        const auto* order = DlgExecutor::GetDialogStateProps()->GetKeyValue<DlgSequenceElemData>(
            sequence->GetStateKey(DlgNodeInstanceSequence::eKeyElemData), false);
        ASSERT_NE(order, nullptr) << "the play order came back with the load";
        EXPECT_EQ(order->GetSize(), 3);
    }
}
