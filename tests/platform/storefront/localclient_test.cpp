// Storefront layer: the setting that names the adapters with a local client,
// the local record file, and the three local clients answering at their next
// pump and keeping what was stored for the next run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/system.h"
#include "platform/storefront/localclient.h"
#include "platform/storefront/storefront.h"

namespace localclient_test {
namespace {

using storefront::ClientKind;

// Reads in binary, so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, which makes the caller's comparison fail rather than throw.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The user's data folder in a temporary folder, and no setting.
class LocalStorefront : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/qvstorefrontXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        const char* data = os::GetEnv("XDG_DATA_HOME");
        savedData = data ? data : "";
        hadData = data != nullptr;
        os::SetEnv("XDG_DATA_HOME", root.c_str());
        os::UnsetEnv("QUORVANE_STOREFRONT");
    }
    // Puts the data folder variable back as it was, set or unset. The storefront setting is simply
    // removed, as in SetUp, so no test passes its choice on to the next. The single quotes keep
    // the path one word for the shell.
    void TearDown() override {
        if (hadData)
            os::SetEnv("XDG_DATA_HOME", savedData.c_str());
        else
            os::UnsetEnv("XDG_DATA_HOME");
        os::UnsetEnv("QUORVANE_STOREFRONT");
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    // Call it before the client's Initialize, which is where the tests expect the record to be
    // read. The ASSERT leaves this helper only: the calling test goes on after a failure.
    void WriteRecord(ClientKind kind, const std::string& text) {
        const std::string path = storefront::GetLocalRecordPath(kind);
        ASSERT_TRUE(os::ReplaceFileContents(path.c_str(), text.data(), text.size()));
    }

    std::string root;
    std::string savedData;
    bool hadData = false;
};

TEST_F(LocalStorefront, TheSettingNamesWhichAdaptersFindALocalClient) {
    EXPECT_EQ(storefront::OpenCallbackClient(), nullptr) << "by default no adapter finds a client";
    EXPECT_EQ(storefront::OpenListenerClient(), nullptr);
    EXPECT_EQ(storefront::OpenEventClient(), nullptr);

    // Blanks around a name, an empty item after a comma and the order of names make no difference.
    // Case does: "Callback" is an unknown name and turns nothing on.
    const struct {
        const char* setting;
        bool callback, listener, event;
    } rows[] = {
        {"callback", true, false, false},  {" event , callback", true, false, true},
        {"listener,", false, true, false}, {"Callback,shop", false, false, false},
        {"", false, false, false},
    };
    testing::internal::CaptureStderr();
    for (const auto& row : rows) {
        os::SetEnv("QUORVANE_STOREFRONT", row.setting);
        EXPECT_EQ(storefront::IsLocalClientSet(ClientKind::eCallback), row.callback) << row.setting;
        EXPECT_EQ(storefront::IsLocalClientSet(ClientKind::eListener), row.listener) << row.setting;
        EXPECT_EQ(storefront::IsLocalClientSet(ClientKind::eEvent), row.event) << row.setting;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Reported once a process: a repeated run hears it no more.
    static int runs = 0;
    // The static count survives repeats within one process, as the report does. The first branch
    // relies on no earlier test in the process having set an unknown name.
    if (runs++ == 0)
        EXPECT_NE(said.find("unknown client kind \"Callback\""), std::string::npos) << said;
    else
        EXPECT_EQ(said.find("unknown client kind"), std::string::npos) << said;
    // The limit is for the process and not for the name: "Callback" comes first in its row and
    // uses up the report, so "shop" goes unmentioned in any run.
    EXPECT_EQ(said.find("shop"), std::string::npos) << "reported once";

    os::SetEnv("QUORVANE_STOREFRONT", "event");
    storefront::EventClient* client = storefront::OpenEventClient();
    ASSERT_NE(client, nullptr);
    // The caller owns the client that an open function hands out and gives it up with Release.
    client->Release();
    EXPECT_EQ(storefront::GetLocalRecordPath(ClientKind::eEvent),
              root + "/Quorvane Games/storefront/event.json");
}

// A plain TEST without the fixture: parsing and formatting work on text in memory, so no data
// folder is needed.
TEST(LocalRecordFile, ReadsWhatItWritesAndRefusesAnythingElse) {
    storefront::LocalRecord record;
    record.mAchievements = {{"ACH_ONE", true}, {"chapter_two", false}};
    record.mStats["kills"].mInt = -7;
    // mbFloat tells which of the two number fields counts. The value 2.0 is chosen because,
    // written as a bare 2, it would come back as an integer.
    record.mStats["ratio"].mbFloat = true;
    record.mStats["ratio"].mFloat = 2.0;
    // Above 2^56 doubles are 16 apart and this number is not a multiple of 16, so a reader or
    // writer that went through a double would change it.
    record.mUserID = 76561197960287930ull;
    record.mLanguage = "schinese";
    const std::string text = storefront::FormatLocalRecord(record);
    storefront::LocalRecord read;
    std::string error;
    ASSERT_TRUE(storefront::ParseLocalRecord(text.data(), text.size(), &read, &error)) << error << text;
    EXPECT_EQ(read, record) << "an integer and a whole float keep their kinds:\n" << text;

    // read still holds the full record from above, so equality with a default record also shows
    // that parsing replaces the old contents instead of merging into them.
    const char* empty = "{\"future\": [1, 2], \"stats\": {}}";
    ASSERT_TRUE(storefront::ParseLocalRecord(empty, std::strlen(empty), &read, &error));
    EXPECT_EQ(read, storefront::LocalRecord()) << "other keys are ignored; the user is 1";

    // why is a fragment looked for in the error text. The two numbers lie one step outside the
    // int32_t range, which runs from -2147483648 to 2147483647. The lone byte 0xff is not valid
    // UTF-8 and is refused as malformed JSON.
    const struct {
        const char* text;
        const char* why;
    } refused[] = {
        {"", "not JSON"},
        {"{\"achievements\": {\"a\": true}", "not JSON"},
        {"[]", "not one object"},
        {"{\"achievements\": []}", "not an object"},
        {"{\"achievements\": {\"a\": 1}}", "not true or false"},
        {"{\"achievements\": {\"\": true}}", "no name"},
        {"{\"stats\": {\"s\": 2147483648}}", "32-bit"},
        {"{\"stats\": {\"s\": -2147483649}}", "32-bit"},
        {"{\"stats\": {\"s\": \"5\"}}", "32-bit"},
        {"{\"user\": -1}", "unsigned"},
        {"{\"language\": 5}", "not a string"},
        {"{\"achievements\": {\"\xff\": true}}", "not JSON"},
    };
    for (const auto& row : refused) {
        // Dirties the output before each row. Without this, a parser that left its output alone on
        // failure would still compare equal to a default record.
        read.mLanguage = "kept?";
        EXPECT_FALSE(storefront::ParseLocalRecord(row.text, std::strlen(row.text), &read, &error))
            << row.text;
        EXPECT_NE(error.find(row.why), std::string::npos) << row.text << ": " << error;
        EXPECT_EQ(read, storefront::LocalRecord()) << "a refused file yields nothing";
    }
}

// What a callback client delivered to the three callbacks, in order.
struct Heard {
    // The line gives game, result and user in that order: "received 1 1 user 1" is game 1, result
    // 1, user 1.
    void OnStatsReceived(const storefront::StatsReceived& d) {
        lines.push_back("received " + std::to_string(d.mGameID) + " " + std::to_string(d.mResult) + " user " +
                        std::to_string(d.mUserID));
    }
    void OnStatsStored(const storefront::StatsStored& d) {
        lines.push_back("stored " + std::to_string(d.mGameID) + " " + std::to_string(d.mResult));
    }
    void OnAchievementStored(const storefront::AchievementStored& d) {
        // strnlen stops at the field's size, so a name that fills the field without a terminating
        // zero is not read past its end.
        lines.push_back("achievement " + std::string(d.mName, strnlen(d.mName, sizeof d.mName)) + " " +
                        std::to_string(d.mCurProgress) + "/" + std::to_string(d.mMaxProgress));
    }
    // The callback members are built knowing only their object and method; this ties them to a
    // client. Call it before the pump whose answers are to be heard.
    void Listen(storefront::CallbackClient* client) {
        received.Register(*client);
        stored.Register(*client);
        achievement.Register(*client);
    }
    std::vector<std::string> lines;
    // The callbacks hold this object's address, so a Heard must stay where it was built: a copy's
    // callbacks would still point at the first object.
    Steam::CCallback<Heard, storefront::StatsReceived> received{this, &Heard::OnStatsReceived};
    Steam::CCallback<Heard, storefront::StatsStored> stored{this, &Heard::OnStatsStored};
    Steam::CCallback<Heard, storefront::AchievementStored> achievement{this, &Heard::OnAchievementStored};
};

// Two clients, one after the other over the same data folder, stand for two runs of the program.
// The second can know only what the first left in the record file.
TEST_F(LocalStorefront, TheCallbackClientAnswersAtItsNextPumpAndKeepsWhatWasStored) {
    storefront::CallbackClient* client = storefront::CreateLocalCallbackClient();
    ASSERT_TRUE(client->Initialize());
    Heard heard;
    heard.Listen(client);
    EXPECT_TRUE(client->IsLoggedOn());
    // With no record file the defaults apply: user 1 and an empty language.
    EXPECT_EQ(client->GetUserID(), 1u);
    EXPECT_EQ(client->GetCurrentGameLanguage(), "");
    EXPECT_TRUE(client->RequestCurrentStats());
    EXPECT_TRUE(heard.lines.empty()) << "answers wait for the pump";
    client->RunCallbacks();
    EXPECT_EQ(heard.lines, std::vector<std::string>{"received 1 1 user 1"});

    EXPECT_TRUE(client->SetAchievement("ACH_ONE"));
    EXPECT_FALSE(client->SetAchievement(""));
    EXPECT_TRUE(client->SetStat("kills", int32_t(5)));
    EXPECT_TRUE(client->SetStat("ratio", 0.5f));
    EXPECT_FALSE(client->SetStat("kills", 1.5f)) << "a statistic keeps its kind";
    int32_t kills = 0;
    float ratio = 0.0f;
    EXPECT_TRUE(client->GetStat("kills", &kills));
    EXPECT_EQ(kills, 5);
    // The type of the output pointer picks the overload, and asking for an integer from a float
    // statistic fails instead of converting.
    EXPECT_FALSE(client->GetStat("ratio", &kills));
    EXPECT_FALSE(client->GetStat("unknown", &ratio));
    // Creating a client directly does not consult the setting, which is unset here; the setting
    // matters to the open functions.
    EXPECT_FALSE(storefront::IsLocalClientSet(ClientKind::eCallback));
    const std::string path = storefront::GetLocalRecordPath(ClientKind::eCallback);
    EXPECT_FALSE(os::PathExists(path.c_str())) << "nothing is written before a store";

    heard.lines.clear();
    // Both stores are made before one pump. Each queues its own "stored" answer, while ACH_ONE is
    // announced by the first alone, ahead of that store's answer.
    ASSERT_TRUE(client->StoreStats());
    ASSERT_TRUE(client->StoreStats()) << "a second store unlocks nothing new";
    client->RunCallbacks();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"achievement ACH_ONE 0/0", "stored 1 1", "stored 1 1"}));
    // Released before the next client is made, so what that one reports has to come from the file.
    client->Release();

    storefront::CallbackClient* next = storefront::CreateLocalCallbackClient();
    ASSERT_TRUE(next->Initialize());
    bool achieved = false;
    EXPECT_TRUE(next->GetAchievement("ACH_ONE", &achieved));
    EXPECT_TRUE(achieved);
    EXPECT_TRUE(next->GetAchievement("ACH_TWO", &achieved)) << "every name is known, unachieved";
    EXPECT_FALSE(achieved);
    EXPECT_TRUE(next->GetStat("ratio", &ratio));
    EXPECT_EQ(ratio, 0.5f);
    // The argument says whether achievements go too: false drops the statistics and leaves
    // ACH_ONE, true clears both.
    EXPECT_TRUE(next->ResetAllStats(false));
    EXPECT_FALSE(next->GetStat("kills", &kills));
    EXPECT_TRUE(next->GetAchievement("ACH_ONE", &achieved));
    EXPECT_TRUE(achieved) << "the statistics alone were reset";
    EXPECT_TRUE(next->ResetAllStats(true));
    EXPECT_TRUE(next->GetAchievement("ACH_ONE", &achieved));
    EXPECT_FALSE(achieved);
    // No StoreStats was called on this client, so the reset itself wrote the file. The empty
    // language is left out of the text, while empty sections and the user are written.
    EXPECT_EQ(ReadAll(path), "{\n  \"achievements\": {},\n  \"stats\": {},\n  \"user\": 1\n}\n");
    next->Release();
}

TEST_F(LocalStorefront, AnUnreadableRecordStartsEmptyAndIsKeptAsideAtTheNextStore) {
    // This is well-formed JSON with a value of the wrong type, so the record is refused for its
    // contents and not for its syntax.
    WriteRecord(ClientKind::eCallback, "{\"achievements\": {\"A\": \"yes\"}}");
    storefront::CallbackClient* client = storefront::CreateLocalCallbackClient();
    testing::internal::CaptureStderr();
    // A refused record is reported on stderr but does not fail the start: the client runs with an
    // empty record.
    ASSERT_TRUE(client->Initialize());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is not readable (an achievement is not true or false); starting empty"),
              std::string::npos)
        << said;
    // Starts true, so the false seen below must have been written by the call.
    bool achieved = true;
    EXPECT_TRUE(client->GetAchievement("A", &achieved));
    EXPECT_FALSE(achieved);
    ASSERT_TRUE(client->SetAchievement("B"));
    ASSERT_TRUE(client->StoreStats());
    const std::string path = storefront::GetLocalRecordPath(ClientKind::eCallback);
    // The refused text is kept byte for byte under the added suffix, and the new record takes the
    // usual path. The user's old file is therefore not lost to the first store.
    EXPECT_EQ(ReadAll(path + ".corrupt"), "{\"achievements\": {\"A\": \"yes\"}}");
    EXPECT_NE(ReadAll(path).find("\"B\": true"), std::string::npos);
    client->Release();
}

// Overrides the methods of several listener types at once. The test registers each instance for
// one type, so a line in the wrong instance reveals a misdirected answer.
struct Listened : storefront::Listener {
    void OnAuthSuccess() override { lines.push_back("signed in"); }
    void OnStatsRetrieveSuccess(uint64_t user) override {
        lines.push_back("retrieved " + std::to_string(user));
    }
    void OnStatsStoreSuccess() override { lines.push_back("stored"); }
    void OnAchievementUnlocked(const char* name) override {
        lines.push_back(std::string("unlocked ") + name);
    }
    std::vector<std::string> lines;
};

TEST_F(LocalStorefront, TheListenerClientSignsInAndTellsTheListenersOfEachType) {
    WriteRecord(ClientKind::eListener, "{\"user\": 42, \"language\": \"chinese (traditional)\"}");
    storefront::ListenerClient* client = storefront::CreateLocalListenerClient();
    EXPECT_FALSE(client->Init("", "", ".")) << "it needs an identifier";
    // The second argument is still empty and accepted; the identifier is the first one.
    ASSERT_TRUE(client->Init("id", "", "."));
    Listened auth, stats, store, change;
    client->RegisterListener(storefront::eListenerAuth, &auth);
    client->RegisterListener(storefront::eListenerStatsRetrieve, &stats);
    client->RegisterListener(storefront::eListenerStatsStore, &store);
    client->RegisterListener(storefront::eListenerAchievementChange, &change);
    EXPECT_EQ(client->GetUserID(), 0u) << "not signed in yet";
    // Changes are refused until sign-in has completed, which takes both SignIn and the ProcessData
    // after it.
    EXPECT_FALSE(client->SetAchievement("chapter_one"));
    ASSERT_TRUE(client->SignIn(false));
    client->ProcessData();
    EXPECT_EQ(auth.lines, std::vector<std::string>{"signed in"});
    EXPECT_EQ(client->GetUserID(), 42u);
    EXPECT_EQ(client->GetCurrentGameLanguage(0), "chinese (traditional)");
    ASSERT_TRUE(client->RequestUserStatsAndAchievements(42));
    ASSERT_TRUE(client->SetAchievement("chapter_one"));
    ASSERT_TRUE(client->SetStatInt("visits", 3));
    ASSERT_TRUE(client->StoreStatsAndAchievements());
    // Unregistered after the store was requested but before the pump. Who hears an answer is thus
    // settled at delivery, not when the request is made.
    client->UnregisterListener(storefront::eListenerStatsStore, &store);
    client->ProcessData();
    EXPECT_EQ(stats.lines, std::vector<std::string>{"retrieved 42"});
    EXPECT_EQ(change.lines, std::vector<std::string>{"unlocked chapter_one"});
    EXPECT_TRUE(store.lines.empty()) << "an unregistered listener hears nothing";
    // The second pump delivered other types' answers, so the counts would have grown past one had
    // those reached these two listeners.
    EXPECT_TRUE(auth.lines.size() == 1 && stats.lines.size() == 1) << "each hears its own type only";
    int32_t visits = 0;
    EXPECT_TRUE(client->GetStatInt("visits", &visits, 42));
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(client->GetOverlayState(), 0) << "no overlay: pages go to the desktop";
    client->Release();
}

// Records ids alone, in order of arrival, and ignores the payload.
struct Events : storefront::EventHandler {
    void OnEvent(int32_t id, const void*) override { ids.push_back(id); }
    std::vector<int32_t> ids;
};

TEST_F(LocalStorefront, TheEventClientCompletesRequestsWithTheirEvents) {
    storefront::EventClient* client = storefront::CreateLocalEventClient();
    ASSERT_TRUE(client->Initialize());
    Events events;
    // One handler takes all three ids, so its list shows the order across different events.
    for (int32_t id : {storefront::kEventAchievementsReceived, storefront::kEventAchievementsStored,
                       storefront::kEventStatsReceived})
        client->RegisterEvent(id, &events);
    EXPECT_EQ(client->AsyncRequestAchievement(), storefront::kEventResultOK);
    EXPECT_EQ(client->AsyncRequestStats(), storefront::kEventResultOK);
    EXPECT_TRUE(events.ids.empty());
    client->FireEvents();
    // The events follow the order of the requests: achievements gives 2101, then statistics 2001.
    // Literal numbers pin the constants' values as well as the order.
    EXPECT_EQ(events.ids, (std::vector<int32_t>{2101, 2001}));
    EXPECT_EQ(client->MakeAchievement("A"), storefront::kEventResultOK);
    // Cancelling a name that was never made succeeds and leaves an explicit false entry, which the
    // last check of this test finds in the file.
    EXPECT_EQ(client->CancelAchievement("B"), storefront::kEventResultOK);
    EXPECT_EQ(client->SetStatValue("d", 1.25), storefront::kEventResultOK);
    EXPECT_EQ(client->AsyncStoreAchievement(), storefront::kEventResultOK);
    // The request after this still returns OK, but its 2001 reaches nobody: the second pump adds
    // just 2102, from the store.
    client->UnregisterEvent(storefront::kEventStatsReceived, &events);
    EXPECT_EQ(client->AsyncRequestStats(), storefront::kEventResultOK);
    client->FireEvents();
    EXPECT_EQ(events.ids, (std::vector<int32_t>{2101, 2001, 2102}));
    bool achieved = false;
    EXPECT_EQ(client->HasAchieved("A", &achieved), storefront::kEventResultOK);
    EXPECT_TRUE(achieved);
    double d = 0.0;
    EXPECT_EQ(client->GetStatValue("d", &d), storefront::kEventResultOK);
    // Exact comparison works because 1.25 has an exact binary form, so writing and reading it need
    // not round.
    EXPECT_EQ(d, 1.25);
    int32_t i = 0;
    EXPECT_NE(client->GetStatValue("d", &i), storefront::kEventResultOK);
    EXPECT_NE(client->NavigateWebPage("https://example.com/", true), storefront::kEventResultOK);
    client->Release();
    EXPECT_NE(ReadAll(storefront::GetLocalRecordPath(ClientKind::eEvent)).find("\"B\": false"),
              std::string::npos);
}

TEST_F(LocalStorefront, AStoreThatCannotBeWrittenFailsAndKeepsWhatWasSet) {
    // The record's folder is a file: nothing can be written under it.
    const std::string games = root + "/Quorvane Games";
    ASSERT_TRUE(os::ReplaceFileContents(games.c_str(), "x", 1));
    storefront::CallbackClient* client = storefront::CreateLocalCallbackClient();
    // Starting succeeds even though the record's folder cannot exist: finding no record means
    // starting empty, and the obstacle shows only at the store.
    ASSERT_TRUE(client->Initialize());
    Heard heard;
    heard.Listen(client);
    ASSERT_TRUE(client->SetAchievement("A"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client->StoreStats());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    // Pumping after the failure proves that no answer was queued, neither the unlock nor a failed
    // "stored".
    client->RunCallbacks();
    EXPECT_TRUE(heard.lines.empty()) << "a failed store tells nothing";
    ASSERT_TRUE(os::DeleteFile(games.c_str()));
    // Nothing is set again before this store. The unlock of "A" still counts as new, because a
    // failed store does not mark it as announced, and so it is told now.
    EXPECT_TRUE(client->StoreStats()) << "the same values go out at the next store";
    client->RunCallbacks();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"achievement A 0/0", "stored 1 1"}));
    client->Release();
}

}  // namespace
}  // namespace localclient_test
