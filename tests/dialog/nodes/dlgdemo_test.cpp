// The demo's dialog end to end: demo/scenes/demo_intro.dlog.json and
// dialog_system_info.prop.json are the object-stream text the engine writes
// for the graph and the switch built here (QV_WRITE_DEMO_DATA=1 rewrites
// them), and qvmeta-convert turns them into the engine's binary files. Run
// headless from those files: the switch turns the system on, the dialog
// loads by its handle and plays start, script (a global and `self`), logic
// (its rule's action on the game-logic set) and exit under the manager with
// its begin and end callbacks; the execution counts land in
// "all_dlg_state.prop", survive its write and read through the object
// stream, and clearing the runtime state empties them. The demo game's
// script queries and preloads (see DlgDemoGameScript) over the converted
// conversation, story and story package.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdlib>
#include <fstream>

#include "dialog/conversationtest.h"
#include "dialog/democonversation.h"
#include "dialog/dlgtest.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeparallel.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "support/demodata.h"
#include "support/ownstepwork.h"

using namespace dlgtest;

namespace {

const char* const kDemoDlg = "demo_intro.dlog";
const Symbol kGateKey("demo gate open");
const char* const kChainNodes[] = {"intro start", "remember the visit", "open the gate", "intro exit"};

// The demo's dialog: one folder, one chain.
void BuildDemoDialog(Dlg& dlg) {
    dlg.mName = kDemoDlg;
    DlgObjID::FromName(dlg.mDlgObjID, String(kDemoDlg));
    DlgFolder* folder = dlg.AddFolder(Symbol("Intro"), Id("intro folder"), false);
    dlg.mDefFolderID = folder->mDlgObjID;
    auto* start = new DlgNodeStart();
    auto* script = new DlgNodeScript();
    script->mScriptText = "demo_greeted = true; self.visits = (self.visits or 0) + 1; "
                          "demo_self_is_table = type(self) == 'table'";
    auto* logic = new DlgNodeLogic();
    logic->mRule.mName = "open the gate";
    logic->mRule.mActions.GetItem(String(""), true)->SetKeyValue(kGateKey, int32_t(1));
    auto* exit = new DlgNodeExit();
    DlgNode* nodes[] = {start, script, logic, exit};
    auto* child = new DlgFolderChild();
    child->mName = Symbol("intro chain");
    child->mDlgObjID = Id("intro chain");
    for (int32_t i = 0; i < 4; ++i) {
        DlgNode* node = nodes[i];
        node->mName = Symbol(kChainNodes[i]);
        node->mDlgObjID = Id(kChainNodes[i]);
        node->mPrev.mDlgObjID = i == 0 ? child->mDlgObjID : nodes[i - 1]->mDlgObjID;
        if (i == 0) node->mFlags.Set(DlgNode::eFirstInChain);
        if (i < 3) node->mNext.mDlgObjID = Id(kChainNodes[i + 1]);
        node->PostLoadFixup();
        dlg.AddNode(node);
    }
    child->mLink.mDlgObjID = start->mDlgObjID;
    folder->AddChild(child);
}

const char* const kConversationDlg = "demo_conversation.dlog";
const char* const kWaveChore = "demo_wave.chore";
// The idle node's slot: "Idle Defaults: Idle Slot 1".
constexpr int32_t kIdleSlot = 2;
using democonversation::kSpokenLine;

template <class T>
T* AddNamed(Dlg& dlg, const char* name) {
    T* node = new T();
    node->mName = Symbol(name);
    node->mDlgObjID = Id(name);
    node->PostLoadFixup();
    dlg.AddNode(node);
    return node;
}

// The demo's conversation: start, an idle node looping the demo's chore in
// idle slot 1, then a choices node offering two input-conditioned choices
// (one exchange with the demo's chore, one with a spoken line only), then a
// hold for the player's answer; after either choice the post-choice chain
// waits one second and exits.
void BuildConversation(Dlg& dlg) {
    dlg.mName = kConversationDlg;
    DlgObjID::FromName(dlg.mDlgObjID, String(kConversationDlg));
    DlgFolder* folder = dlg.AddFolder(Symbol("Conversation"), Id("conversation folder"), false);
    dlg.mDefFolderID = folder->mDlgObjID;
    auto* start = AddNamed<DlgNodeStart>(dlg, "talk start");
    auto* idle = AddNamed<DlgNodeIdle>(dlg, "talk idle");
    idle->mhIdle = Handle<Chore>(String(kWaveChore));
    idle->mIdleSlot = kIdleSlot;
    auto* ask = AddNamed<DlgNodeChoices>(dlg, "talk ask");
    auto* hold = AddNamed<DlgNodeWait>(dlg, "talk hold");
    auto* forever = new DlgConditionTime();
    forever->mDurationClass = DlgConditionTime::eIndefinitely;
    hold->AddCondition(forever);
    auto* chain = conversationtest::MakeChild<DlgFolderChild>("talk chain");
    folder->AddChild(chain);
    conversationtest::Link(dlg, folder, chain, {start, idle, ask, hold});

    auto* wave = AddNamed<DlgNodeExchange>(dlg, "talk wave");
    wave->mhChore = Handle<Chore>(String("demo_wave.chore"));
    auto* speak = AddNamed<DlgNodeExchange>(dlg, "talk speak");
    speak->AddLineEntry(LanguageResProxy(kSpokenLine));
    auto* pause = AddNamed<DlgNodeWait>(dlg, "talk pause");
    auto* second = new DlgConditionTime();
    second->mSeconds = 1.0f;
    pause->AddCondition(second);
    auto* exit = AddNamed<DlgNodeExit>(dlg, "talk exit");
    const char* const choiceNames[] = {"choose wave", "choose speak"};
    DlgNode* heads[] = {wave, speak};
    for (int32_t i = 0; i < 2; ++i) {
        auto* choice = conversationtest::MakeChild<DlgChoice>(choiceNames[i]);
        auto* input = new DlgConditionInput();
        DlgObjID::FromName(input->mDlgObjID, String(choiceNames[i]) + " input");
        choice->AddCondition(input);
        ask->mChoices.AddChild(choice);
        conversationtest::Link(dlg, ask, choice, {heads[i]});
    }
    auto* after = conversationtest::MakeChild<DlgChoicesChildPost>("after answer");
    ask->mPostChoice.AddChild(after);
    conversationtest::Link(dlg, ask, after, {pause, exit});
}

}  // namespace

class DlgDemo : public DlgTest {
protected:
    void TearDown() override {
        IdleManager::Destroy();
        // Controllers the idles stopped are deleted by the next frame's
        // update, which these tests never run: their chores go with them.
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        GameEngine::GetGameLogicProps().Clear();
        GetPreferenceServices().mpGetRuntimeProperties = nullptr;
        DlgTest::TearDown();
    }

    // Checks the committed text, converts it with the tool into the test's
    // folder and checks the binary is the engine's.
    void Check(const std::string& name, void* object, MetaClassDescription* type) {
        SCOPED_TRACE(name);
        const std::string json = demodata::JsonOf(object, type);
        ASSERT_FALSE(json.empty());
        demodata::ExpectDemoFile(name + ".json", json);
#ifdef QV_QVMETA_CONVERT
        const std::string binary = std::string(folder.Folder().c_str()) + name;
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), binary), 0);
        const containertest::Bytes engine = scenetest::FileOfObject(object, type, false);
        EXPECT_TRUE(demodata::ReadText(binary) == std::string(engine.begin(), engine.end()))
            << "the converted file is not the engine's";
#else
        WriteFile(name, scenetest::FileOfObject(object, type, false));
#endif
        ResourceDirectory::RefreshAll();
    }

    // The project file demo/project/`name`.json is the text the engine
    // writes for the set (QV_WRITE_DEMO_DATA=1 rewrites it).
    static void CheckProjectFile(const std::string& name, PropertySet& set) {
        const std::string json = demodata::JsonOf(&set, GetMetaClassDescription<PropertySet>());
        ASSERT_FALSE(json.empty());
        const std::string path = std::string(QV_DEMO_FOLDER) + "/project/" + name + ".json";
        if (std::getenv("QV_WRITE_DEMO_DATA")) {
            std::ofstream(path, std::ios::binary).write(json.data(), std::streamsize(json.size()));
            return;
        }
        EXPECT_TRUE(demodata::ReadText(path) == json)
            << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 rewrites it)";
    }

    bool mbPreferences = false;
};

TEST_F(DlgDemo, TheDemoDialogPlaysFromItsFilesUnderTheManager) {
    // The logic set the rule acts on, made before the dialog's rule is read.
    GetPreferenceServices().mpGetRuntimeProperties = &SaveLoadManager::GetRuntimeProperties;
    GameEngine::InitGameLogicProps();
    PropertySet* logicSet = GameEngine::GetGameLogicProps().GetObject();
    ASSERT_NE(logicSet, nullptr);
    logicSet->SetKeyValue(kGateKey, int32_t(0));

    {
        PropertySet info;
        info.SetKeyValue(DlgNames::kSystemSwitchKey, int32_t(DlgSystemSettings::eSwitchOn));
        Check(DlgNames::kSystemInfoFile, &info, GetMetaClassDescription<PropertySet>());
        Dlg dlg;
        BuildDemoDialog(dlg);
        Check(kDemoDlg, &dlg, GetMetaClassDescription<Dlg>());
    }

    // A fresh start: the switch comes from the file.
    DlgManager::Destroy();
    DlgSystemSettings::ResetSwitch();
    ASSERT_TRUE(DlgSystemSettings::IsDlg20SystemEnabled());
    DlgManager::Create();
    manager = DlgManager::GetManager();
    ASSERT_NE(manager, nullptr);

    ScriptManager::RunString("began, ended = -1, -1 "
                             "function OnDialogBegin(id) began = id end "
                             "function OnDialogEnd(id) ended = id end",
                             false);
    ASSERT_TRUE(LUAFunction::AddToList(DlgCallbacks::Get().mDialogBegin, String("OnDialogBegin")));
    ASSERT_TRUE(LUAFunction::AddToList(DlgCallbacks::Get().mDialogEnd, String("OnDialogEnd")));

    const Handle<Dlg> intro{Symbol(kDemoDlg)};
    Dlg* dlg = intro.GetObject();
    ASSERT_NE(dlg, nullptr);
    DlgNode* start = dlg->FindNodeByName(Symbol("intro start"));
    ASSERT_NE(start, nullptr);
    // As the script function DlgRun starts a dialog: a fresh played-run context.
    Ptr<DlgContext> context(new DlgContext(intro, eDlgContextModeRun));
    const int32_t id = manager->Run(context, start->mDlgObjID, false);
    ASSERT_GT(id, 0);
    for (int32_t frame = 0; frame < 3 && manager->FindInstance(id); ++frame) {
        SceneFrame();
        Periodic::UpdateAll();
    }
    EXPECT_FALSE(manager->FindInstance(id));
    EXPECT_EQ(Run1("return tostring(demo_greeted) .. ' ' .. tostring(demo_self_is_table)"), "true true");
    EXPECT_EQ(Run1("return tostring(began) .. ' ' .. tostring(ended)"), std::to_string(id) + " " + std::to_string(id));
    context->GetUserTable().Push(L);
    lua_getfield(L, -1, "visits");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 2);
    EXPECT_EQ(*logicSet->GetKeyValue<int32_t>(kGateKey), 1);

    // The counts, in the dialog-state set, through its stored form.
    for (const char* node : kChainNodes)
        EXPECT_EQ(Count(node), 1) << node;
    Handle<PropertySet> state = DlgExecutor::GetDialogStateProps();
    ASSERT_NE(state.GetObject(), nullptr);
    const containertest::Bytes stored = scripttest::FileOf(*state.GetObject());
    PropertySet reread;
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(containertest::MemoryOf(stored), MetaStream::eMode_Read, nullptr));
    ASSERT_EQ(propset_test::Serialize(reread, stream), eMetaOp_Succeed);
    stream.Close();
    const DlgExecutionCounts* counts = reread.GetKeyValue<DlgExecutionCounts>(DlgNames::kExecutionCountsKey);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->size(), 4u);
    for (const char* node : kChainNodes) {
        const auto entry = counts->find(Id(node));
        ASSERT_NE(entry, counts->end()) << node;
        EXPECT_EQ(entry->second, 1) << node;
    }

    DlgManager::ClearRuntimeState();
    for (const char* node : kChainNodes)
        EXPECT_EQ(Count(node), 0) << node;
}

TEST_F(DlgDemo, TheDemoConversationOffersTwoChoicesAndPlaysTheOneSelected) {
    conversationtest::gNowNs = 1000000000;
    os::SetClockOverride(&conversationtest::Now);
    {
        Dlg dlg;
        BuildConversation(dlg);
        Check(kConversationDlg, &dlg, GetMetaClassDescription<Dlg>());
        // The wave: a loop of two seconds that moves nothing.
        Chore wave;
        wave.mName = kWaveChore;
        wave.mLength = 2.0f;
        Check(kWaveChore, &wave, GetMetaClassDescription<Chore>());
    }
    // The project's idle slot defaults as their writer makes them, which the
    // preferences inherit; the idle manager of a started engine.
    ASSERT_TRUE(CreateIdleSlotDefaultsProp(location.get()));
    const Handle<PropertySet> idleDefaults = scripttest::NamedSet(IdleSlotKeys::kDefaultsFile);
    ASSERT_NE(idleDefaults.GetObject(), nullptr);
    CheckProjectFile(IdleSlotKeys::kDefaultsFile, *idleDefaults.GetObject());
    ownstepwork::Run(ePhase_Initialize, "21");
    mbPreferences = true;
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->AddParent(idleDefaults));
    IdleManager::Create();
    IdleManager* idles = IdleManager::Get();
    // The spoken line, half a second long.
    LanguageDB lines;
    democonversation::AddSpokenLine(lines);

    const Handle<Dlg> talk{Symbol(kConversationDlg)};
    ASSERT_NE(talk.GetObject(), nullptr);
    DlgNode* start = talk->FindNodeByName(Symbol("talk start"));
    ASSERT_NE(start, nullptr);
    std::vector<int32_t> available;
    conversationtest::gAvailable.clear();
    DlgCallbacks::Get().mChoicesAvailable.Add(MakeFunctionDelegate(&conversationtest::RecordAvailable));
    const int32_t id = manager->Run(Ptr<DlgContext>(new DlgContext(talk, eDlgContextModeRun)), start->mDlgObjID,
                                    false);
    ASSERT_GT(id, 0);
    const auto frame = [&] {
        conversationtest::Advance(0.1);
        PlaybackController::UpdateAll(0.1f, 0.1f);
        Periodic::UpdateAll();
    };
    const Symbol group = manager->FindInstance(id)->GetContextSymbol();
    frame();
    EXPECT_EQ(conversationtest::gAvailable, std::vector<int32_t>{id});
    // The idle node started the wave in the run's group, fading in.
    ASSERT_NE(idles->FindGroup(group), nullptr);
    IdleInstance* slot = idles->FindGroup(group)->FindInstance(kIdleSlot);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->GetFadingInControllers().GetSize(), 1);
    PlaybackController* wave = slot->GetFadingInControllers()[0].get();
    EXPECT_EQ(wave->GetName(), Symbol(kWaveChore));
    EXPECT_EQ(wave->GetPriority(), -998);
    DlgChoiceInstanceList offered;
    DlgChoices::CollectActiveChoices(manager->FindInstance(id), offered);
    ASSERT_EQ(offered.GetSize(), 2);
    EXPECT_EQ(Count("talk hold"), 1) << "the run holds for the answer";
    EXPECT_EQ(offered[0]->GetFirstLineText(), "") << "the wave has no line";
    EXPECT_EQ(offered[1]->GetFirstLineText(), "Welcome to the market");
    // DlgSelectChoice: the second choice's input fires; the next pass takes it.
    int32_t input = -1;
    ASSERT_TRUE(offered[1]->GetInputConditionID(input));
    DlgConditionInstanceInput::SetInput(input, true);
    offered.Clear();
    frame();
    EXPECT_EQ(Count("talk speak"), 1);
    EXPECT_EQ(Count("talk wave"), 0);
    // The line plays half a second; the wait then holds one engine-clock second.
    int64_t pauseStartedNs = -1;
    int32_t frames = 0;
    for (; frames < 40 && manager->FindInstance(id); ++frames) {
        if (pauseStartedNs < 0 && Count("talk pause") == 1) {
            pauseStartedNs = conversationtest::gNowNs;
            // By now the wave has faded in over the slot's 0.25 s and settled.
            EXPECT_EQ(slot->GetController(), wave);
            EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 0);
            EXPECT_EQ(wave->GetPriority(), -998);
            EXPECT_FLOAT_EQ(wave->GetContribution(), 1.0f);
            EXPECT_TRUE(wave->TestFlags(PlaybackController::eLooping));
        }
        frame();
    }
    EXPECT_FALSE(manager->FindInstance(id)) << "the run finished";
    const int64_t endedNs = conversationtest::gNowNs;
    // The run's end fades the slot out with its out settings; the group goes
    // in the update after the fade has ended.
    ASSERT_NE(idles->FindGroup(group), nullptr);
    EXPECT_EQ(slot->GetController(), nullptr);
    ASSERT_EQ(slot->GetFadingOutControllers().GetSize(), 1);
    EXPECT_EQ(slot->GetFadingOutControllers()[0].get(), wave);
    EXPECT_TRUE(wave->TestFlags(PlaybackController::eFadingOut));
    int32_t fadeFrames = 0;
    for (; fadeFrames < 10 && slot->IsActive(); ++fadeFrames) {
        conversationtest::Advance(0.1);
        PlaybackController::UpdateAll(0.1f, 0.1f);
        if (slot->IsActive()) Periodic::UpdateAll();
    }
    EXPECT_EQ(fadeFrames, 3) << "0.25 s at a tenth of a second a frame";
    EXPECT_NE(idles->FindGroup(group), nullptr);
    Periodic::UpdateAll();
    EXPECT_EQ(idles->FindGroup(group), nullptr);
    os::SetClockOverride(nullptr);
    ASSERT_GE(pauseStartedNs, 0);
    const double waited = double(endedNs - pauseStartedNs) / 1e9;
    EXPECT_GE(waited, 1.0);
    EXPECT_LE(waited, 1.25);
    EXPECT_GE(frames * 0.1, 1.5) << "the line, then the second";
    for (const char* node :
         {"talk start", "talk idle", "talk ask", "talk hold", "talk speak", "talk pause", "talk exit"})
        EXPECT_EQ(Count(node), 1) << node;
}

// What the demo game's script asks before its story, over the demo's own
// converted files: the conversation graph through the dialog queries (one
// folder, one speaker, two choices shown, the wave's visibility) and the
// two preloads: the story's from its start node through its package
// (demo_game.dlog.preloadpackagertd) and the conversation's whole, which has
// no package and preloads nothing.
class DlgDemoGameScript : public DlgDemo {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        DlgScript::BindScriptFunctions();
        DlgDemo::SetUp();
    }
};

TEST_F(DlgDemoGameScript, QueriesTheConversationAndPreloadsBothDialogs) {
    // The classes the dialogs hold are described on first use, before they load.
    for (MetaClassDescription* type :
         {GetMetaClassDescription<DlgNodeStart>(), GetMetaClassDescription<DlgNodeChoices>(),
          GetMetaClassDescription<DlgNodeWait>(), GetMetaClassDescription<DlgNodeExchange>(),
          GetMetaClassDescription<DlgNodeIdle>(), GetMetaClassDescription<DlgNodeExit>(),
          GetMetaClassDescription<DlgNodeScript>(), GetMetaClassDescription<DlgNodeChore>(),
          GetMetaClassDescription<DlgNodeJump>(), GetMetaClassDescription<DlgNodeParallel>(),
          GetMetaClassDescription<DlgNodeParallel::PElement>(), GetMetaClassDescription<DlgChoice>(),
          GetMetaClassDescription<DlgChoicesChildPost>(), GetMetaClassDescription<DlgFolderChild>(),
          GetMetaClassDescription<DlgConditionInput>(), GetMetaClassDescription<DlgConditionTime>(),
          GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>()})
        ASSERT_NE(type, nullptr);
#ifndef QV_QVMETA_CONVERT
    GTEST_SKIP() << "the converter is not built";
#else
    for (const char* name : {"demo_conversation.dlog", "demo_game.dlog", "demo_game.dlog.preloadpackagertd"})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(name) + ".json"),
                                    std::string(folder.Folder().c_str()) + name),
                  0)
            << name;
    ResourceDirectory::RefreshAll();
    const char* const script =
        "local c = 'demo_conversation.dlog' "
        "local shown = 0 for _ in pairs(DlgChoicesGetDisplayProps(c, 'talk ask') or {}) do shown = shown + 1 end "
        "local wave = DlgGetVisibilityConditions(c, 'choose wave') "
        "return string.format('folders %d, speakers %d, choices shown %d, wave visibility \"%s\" dies off %s', "
        "#DlgGetFolderNames(c), #DlgGetExchangeNodeSpeakerNames(c, 'talk speak'), shown, wave.script, "
        "tostring(wave.diesOff))";
    ASSERT_EQ(luaL_loadstring(L, script), LUA_OK);
    ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "folders 1, speakers 1, choices shown 2, wave visibility \"\" dies off false");
    lua_settop(L, 0);

    PreloadPackage::ClearSeenQueue();
    ASSERT_EQ(luaL_loadstring(L, "DlgPreload('demo_game.dlog', 'story start', 0, 10, 0, false, true) "
                                 "DlgPreloadAll('demo_conversation.dlog', true)"),
              LUA_OK);
    ASSERT_EQ(lua_pcallk(L, 0, 0, 0, 0, nullptr), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(PreloadPackage::RuntimeDataDialog::GetRecentRequestCount(), 1) << "the story's start node only";
    EXPECT_EQ(PreloadPackage::RuntimeDataDialog::GetRecentRequest(0), Id("story start"));
    PreloadPackage::ClearSeenQueue();
#endif
}
