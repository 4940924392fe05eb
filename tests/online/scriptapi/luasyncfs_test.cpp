// The synchronized-file and social-login script functions over a manager
// set up in a temporary save folder, and the social-login object's fixed
// answers.
#include <string>
#include <vector>

#include "gameengine/online/scriptapi/luafacebook.h"
#include "gameengine/online/scriptapi/luasyncfs.h"
#include "gameengine/online/account/qvfacebook.h"
#include "gameengine/online/syncfs/syncfs.h"
#include "online/onlinetest.h"

namespace luasyncfs_test {
namespace {

// Puts a manager on a temporary save folder and creates the social-login object. Both are reached
// through static calls and outlive a test, so TearDown has to undo each step.
class SyncFsScripts : public OnlineTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        LuaSyncFs::BindScriptFunctions();
        LuaFacebook::BindScriptFunctions();
        OnlineTest::SetUp();
        // The folder is set before Initialize, so that the manager starts up on the temporary
        // folder and not on the real save folder.
        SyncFs::Manager::SetSaveFolderOverride(save.Folder());
        SyncFs::Manager::Get()->Initialize();
        ASSERT_TRUE(SyncFs::Manager::Get()->IsInitialized());
        QVFacebook::CreateInstance();
    }
    void TearDown() override {
        QVFacebook::ReleaseInstance();
        // One test has already shut the manager down by now, so Shutdown must bear being called
        // twice. It also comes before the override is withdrawn.
        SyncFs::Manager::Get()->Shutdown();
        SyncFs::Manager::SetSaveFolderOverride(String());
        OnlineTest::TearDown();
    }
    // Writes each waiting request as name|done|progress, in queue order. A callback the script
    // left out shows as an empty part, so a call with only a name gives "alone||".
    static std::vector<std::string> Queued() {
        std::vector<std::string> out;
        for (const SyncFs::Manager::Request& r : SyncFs::Manager::Get()->GetQueuedRequests())
            out.push_back(std::string(r.mName.c_str()) + "|" + r.mDoneFunction.c_str() + "|" +
                          r.mProgressFunction.c_str());
        return out;
    }

    restest::TempFolder save;
};

TEST_F(SyncFsScripts, BothQueueFunctionsQueueTheSameRequestAndClearTheCancelFlag) {
    // The cancel flag is raised first, so that the check after the next call shows queueing lowers
    // it again.
    EXPECT_EQ(Run("SyncFsCancel()"), std::vector<std::string>{});
    EXPECT_TRUE(SyncFs::Manager::Get()->IsCancelRequested());
    Run("SyncFsAsync('store', 'Done', 'Progress')");
    EXPECT_FALSE(SyncFs::Manager::Get()->IsCancelRequested());
    Run("SyncFsRefreshAsync('store', 'Done', 'Progress')");
    Run("SyncFsAsync('alone')");
    Run("SyncFsRefreshAsync('two', 'Done')");
    // Equal requests are not merged: "store" was queued once by each function and stands in the
    // list twice.
    EXPECT_EQ(Queued(), (std::vector<std::string>{"store|Done|Progress", "store|Done|Progress", "alone||",
                                                  "two|Done|"}));
}

TEST_F(SyncFsScripts, SizeAndEraseOfStores) {
    EXPECT_EQ(Run1("return SyncFsSize('unknown')"), "0") << "made, and empty";
    // A store the manager does not know still loses both manifests.
    save.Write("SyncFs/Meta/ghost.json", "{\"objects\": []}");
    save.Write("SyncFs/Meta/ghost.updated.json", "{\"objects\": []}");
    // The manifests were written straight to disk, so the resource directories are refreshed
    // before the erase has to find them.
    ResourceDirectory::RefreshAll();
    EXPECT_EQ(Run("SyncFsErase('ghost')"), std::vector<std::string>{});
    EXPECT_FALSE(save.Exists("SyncFs/Meta/ghost.json"));
    EXPECT_FALSE(save.Exists("SyncFs/Meta/ghost.updated.json"));
    // Loading a store whose manifests are gone returns no values to the script, and raises no
    // error.
    EXPECT_EQ(Run("SyncFsLoad('ghost')"), std::vector<std::string>{});

    // Without the manager set up: nothing erased, size 0.
    SyncFs::Manager::Get()->Shutdown();
    save.Write("SyncFs/Meta/kept.json", "{\"objects\": []}");
    Run("SyncFsErase('kept')");
    // The manifest is still there, because an erase does nothing once the manager is shut down.
    EXPECT_TRUE(save.Exists("SyncFs/Meta/kept.json"));
    EXPECT_EQ(Run1("return SyncFsSize('kept')"), "0");
}

TEST_F(SyncFsScripts, TheSocialLoginObjectsFixedAnswers) {
    struct Case {
        const char* mText;
        int64_t mAppId;
    };
    // The id is read from the leading number and the rest is dropped. "123456789012abc" gives
    // 123456789012, which needs more than 32 bits; text without a leading number gives 0; leading
    // blanks are skipped and the minus sign is kept.
    for (const Case& c : {Case{"123456789012abc", 123456789012}, Case{"letters", 0}, Case{"  -42", -42}}) {
        Run(std::string("FacebookSetAppId('") + c.mText + "')");
        EXPECT_EQ(QVFacebook::Get()->mAppId, c.mAppId) << c.mText;
    }
    Run("FacebookSetPermissions('email,friends')");
    EXPECT_EQ(QVFacebook::Get()->mPermissions, String("email,friends"));
    EXPECT_EQ(Run("return FacebookEnabled()"), std::vector<std::string>{"true"});
    // The request returns two values, true and an empty text, while asking for the token returns a
    // single false.
    EXPECT_EQ(Run("return FacebookRequestAccessToken()"), (std::vector<std::string>{"true", ""}));
    EXPECT_EQ(Run("return FacebookGetAccessToken()"), std::vector<std::string>{"false"});
}

}  // namespace
}  // namespace luasyncfs_test
