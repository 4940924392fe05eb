// End to end: the demo's conversation graph (demo_conversation.dlog) and
// legacy dialog (demo_legacy.dlg, with its english database), converted by
// qvmeta-convert from the demo's object-stream text and packed by
// qvarch-pack into an archive mounted under the resource root, are queried
// headless by a script: it walks the conversation from its start node along
// the next links and into the choices node's children, asks whether a
// choice still leads to an unplayed exchange before and after a run plays
// it, then plays the legacy solo item "guard bark" and reads the resource's
// names and its missing-chore report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/conversationtest.h"
#include "dialog/democonversation.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/base/scripthooks.h"
#include "sound/soundarchive.h"
#include "support/demodata.h"

namespace DialogScript {
void BindScriptFunctions();
}

namespace dlgqueriesdemo_test {

using dlgtest::Id;

std::string IdText(const char* name) { return "dlg_id: " + std::to_string(Id(name).mID.GetCRC()); }

class DlgQueriesDemo : public ConversationTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        DlgScript::BindScriptFunctions();
        DialogScript::BindScriptFunctions();
        ConversationTest::SetUp();
        DialogResource::CreateDefaultElementPropSets();
        LegacyDialogRuntime::Install();
        democonversation::AddSpokenLine(lines);
    }
    void TearDown() override {
        DialogManager& legacy = DialogManager::Get();
        legacy.Reset();
        legacy.mNextID = 1;
        DialogUI::Get().ClearElements();
        DialogServices::SetHooks(DialogHooks());
        Subtitle::SetHooks(SubtitleHooks());
        DialogManager::SetHooks(LegacyDialogRuntimeHooks());
        ScriptHooks::SetLegacyDialogLookup(nullptr);
        LanguageDatabase::ReleaseCurrent();
        Localization::Shutdown();
        archive.Clear();
        packsLocation.Clear();
        ConversationTest::TearDown();
    }

    void Frame() {
        conversationtest::Advance(0.1);
        DialogManager::Get().Update();
        PlaybackController::UpdateAll(0.1f, 0.1f);
        Periodic::UpdateAll();
    }

    restest::TempFolder stage;
    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation;
    Ptr<ResourceConcreteLocation> archive;
    LanguageDB lines;
};

TEST_F(DlgQueriesDemo, AScriptWalksTheDemoConversationAndReadsTheLegacyDialog) {
    // The classes the dialog holds are described on first use, before it loads.
    for (MetaClassDescription* type :
         {GetMetaClassDescription<DlgNodeStart>(), GetMetaClassDescription<DlgNodeChoices>(),
          GetMetaClassDescription<DlgNodeWait>(), GetMetaClassDescription<DlgNodeExchange>(),
          GetMetaClassDescription<DlgNodeIdle>(), GetMetaClassDescription<DlgNodeExit>(), GetMetaClassDescription<DlgChoice>(),
          GetMetaClassDescription<DlgChoicesChildPost>(), GetMetaClassDescription<DlgFolderChild>(),
          GetMetaClassDescription<DlgConditionInput>(), GetMetaClassDescription<DlgConditionTime>()})
        ASSERT_NE(type, nullptr);
#if !defined(QV_QVMETA_CONVERT) || !defined(QV_QVARCH_PACK)
    GTEST_SKIP() << "the converter or the packer is not built";
#else
    for (const char* name : {"demo_conversation.dlog", "demo_legacy.dlg", "demo_english.langdb"})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(name) + ".json"), stage.File(name)), 0) << name;
    soundtest::PackAndMount(stage.Folder().c_str(), packs, packsLocation, archive);
    ResourceDirectory::RefreshAll();
    LanguageDatabase::SetCurrent(String("demo_english.langdb"));

    Run("D = 'demo_conversation'\n"
        "walked = {}\n"
        "local node = DlgFindNode(D, 'talk start')\n"
        "while node and #walked < 10 do\n"
        "  walked[#walked + 1] = node['Node ID']\n"
        "  node = DlgNodeGetNextNode(D, node['Node ID'])\n"
        "end\n"
        "local children = DlgNodeGetChildNodes(D, walked[3])\n"
        "choices = {children[1]['Node ID'], children[2]['Node ID'], children.PostChoice['Node ID'], "
        "tostring(children.PreChoice)}\n"
        "head = DlgNodeGetPrevNode(D, walked[1])['Node ID']\n"
        "answer = DlgNodeGetNextNode(D, children.PostChoice['Node ID'])['Node ID']\n");
    EXPECT_EQ(Run("return #walked, walked[1], walked[2], walked[3], walked[4]"),
              (std::vector<std::string>{"4", IdText("talk start"), IdText("talk idle"), IdText("talk ask"),
                                        IdText("talk hold")}));
    EXPECT_EQ(Run("return choices[1], choices[2], choices[3], choices[4]"),
              (std::vector<std::string>{IdText("choose wave"), IdText("choose speak"), IdText("after answer"), "nil"}));
    EXPECT_EQ(Run("return head, answer"), (std::vector<std::string>{IdText("talk chain"), IdText("talk pause")}));

    const std::string leads = "return DlgObjectLeadsToUnplayedNode('Exchange', D, 'choose speak'), "
                              "DlgObjectLeadsToUnplayedNode('Exchange', D, 'choose wave')";
    EXPECT_EQ(Run(leads), (std::vector<std::string>{"true", "true"}));
    const int32_t run = std::stoi(Run1("return DlgRun(D, 'choose speak')"));
    ASSERT_GT(run, 0);
    for (int32_t frame = 0; frame < 40 && manager->FindInstance(run); ++frame)
        Frame();
    EXPECT_FALSE(manager->FindInstance(run));
    EXPECT_EQ(Count("talk speak"), 1);
    EXPECT_EQ(Run(leads), (std::vector<std::string>{"false", "true"})) << "only the wave is still unplayed";

    // The legacy dialog: its solo item plays; its names and report.
    const std::string bark = Run1("return DialogRun('demo_legacy', 'guard bark')");
    ASSERT_NE(bark, "-1");
    Frame();
    EXPECT_EQ(Run1("return DialogIsSoloItemRunning(" + bark + ")"), "true");
    EXPECT_EQ(Run1("return DialogGetCurPlaybackController(" + bark + ") ~= nil"), "true");
    EXPECT_EQ(Run1("return table.concat(DialogGetAllNames('demo_legacy'), '|')"), "demo talk|guard bark|market sign");
    EXPECT_EQ(Run1("return table.concat(DialogGetAllNames('demo_legacy', 'solo'), '|')"), "guard bark");
    // No exchange of the demo has a chore: each is listed, under the name
    // the script gave.
    const std::string talk = "FILE: demo_legacy.dlg\t DIALOG: demo talk\t BRANCH: ";
    EXPECT_EQ(Run("local t = DialogGetMissingChores('demo_legacy') return #t, t[1], t[2], t[3], t[4]"),
              (std::vector<std::string>{"4", talk + "START\t ITEM: greeting\t EXCHANGE NUMBER: 1",
                                        talk + "START\t ITEM: item 1\t EXCHANGE NUMBER: 1",
                                        talk + "market\t ITEM: haggle\t EXCHANGE NUMBER: 1",
                                        "FILE: demo_legacy.dlg\t SOLO ITEM: guard bark\t EXCHANGE NUMBER: 1"}));
#endif
}

}  // namespace dlgqueriesdemo_test
