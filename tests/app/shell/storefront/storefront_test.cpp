// Storefronts over the fake clients: the platform's forwarding rules, and the
// Steam, GOG Galaxy and Rail adapters' start-up, data arrival, stores,
// resets, rich presence, sign-in retries and achievement tables.
#include <lauxlib.h>
#include <lua.h>

#include <sched.h>

#include <csignal>
#include <map>

#include "app/apptest.h"
#include "app/storefrontfake.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/buildinfo.h"
#include "gameengine/core/diag/crashhandler.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "platform/crash/crash.h"

namespace storefront_test {
namespace {

using storefrontfake::ScopedStorefronts;
using Calls = std::vector<std::string>;

// Runs the storefront adapters against fake clients that record calls as text and deliver an
// answer only after a test has queued it and run an update. The usual path is to mark a client
// present, create its holder, update to start it, queue an answer and update again so that the
// adapter hears it. TakeCalls hands over the recorded calls and empties the list, so tests also
// use it to drop the calls of the start. The adapters are reached through global functions, while
// the fakes and the Lua state belong to the fixture and are new for each test.
constexpr uint64_t kGame = 0x000123;  // the first fake's application id, masked

// A script table of achievements: key -> {id, achieved}; "nil" when none.
struct Table {
    // Kept apart from an empty set of rows, because the two are different answers: nil when no
    // adapter is active, and an empty table when one is active but has no data yet.
    bool nil = false;
    std::map<std::string, std::pair<std::string, bool>> rows;
    bool operator==(const Table&) const = default;
};

// Consumes the value on top of the stack, so the stack is as high afterwards as it was before that
// value was pushed. Tests rely on this when they check the height.
Table ReadTable(lua_State* L) {
    Table table;
    if (lua_isnil(L, -1)) {
        table.nil = true;
    } else {
        EXPECT_TRUE(lua_istable(L, -1));
        // lua_next replaces the key on top with the next key and its value; a nil key asks for the
        // first pair.
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_getfield(L, -1, "id");
            lua_getfield(L, -2, "achieved");
            EXPECT_TRUE(lua_isboolean(L, -1));
            // With both fields pushed, the stack from the top holds achieved at -1, id at -2, the
            // row at -3 and the key at -4. The key has to be a string already, because
            // lua_tostring would change a number in place and confuse the next lua_next.
            table.rows[lua_tostring(L, -4)] = {lua_tostring(L, -2), lua_toboolean(L, -1) != 0};
            // Removes the two fields and the row but leaves the key, which lua_next needs to go
            // on.
            lua_pop(L, 3);
        }
    }
    lua_pop(L, 1);
    return table;
}

// Builds the expected table for names whose key and id are the same. Galaxy's keys can differ from
// the id, and then a test fills in the row by hand.
Table Achieved(std::initializer_list<std::pair<const char*, bool>> rows) {
    Table table;
    for (const auto& [name, achieved] : rows)
        table.rows[name] = {name, achieved};
    return table;
}

// Asks one adapter directly and so goes round the platform, which would answer with the first
// active adapter only.
Table Pushed(StorefrontAdapter& adapter, lua_State* L) {
    adapter.PushAchievements(L);
    return ReadTable(L);
}

class Storefronts : public ::testing::Test {
protected:
    void SetUp() override { L = luaL_newstate(); }
    void TearDown() override { lua_close(L); }

    // Starts the first adapter and lets its statistics arrive.
    void StartFirst() {
        fakes.first.mbPresent = true;
        CreateSteamHolder();
        // This update starts the client and sends the request for statistics. The answer is queued
        // afterwards and heard by the second update, and only then does the adapter accept
        // unlocks.
        UpdateSteam();
        // The game has to be this one and the result OK; any other answer is ignored and the
        // adapter would go on refusing.
        fakes.first.QueueStatsReceived(kGame, storefront::eResultOK);
        UpdateSteam();
    }
    // Starts the second adapter, signs in and lets its statistics arrive.
    void StartSecond() {
        fakes.second.mbPresent = true;
        CreateGalaxyHolder();
        UpdateGalaxy();
        // Galaxy needs one step more than the others. The statistics are asked for after the
        // sign-in has succeeded, so the two answers are queued one update apart.
        fakes.second.QueueAuthSuccess();
        UpdateGalaxy();
        fakes.second.QueueStatsRetrieved();
        UpdateGalaxy();
    }
    // Starts the third adapter and lets both its data sets arrive.
    void StartThird() {
        fakes.third.mbPresent = true;
        CreateRailHolder();
        UpdateRail();
        // Both events can be queued together, because achievements and statistics are separate
        // sets for Rail and each opens its own operations.
        fakes.third.QueueEvent(storefront::kEventAchievementsReceived);
        fakes.third.QueueEvent(storefront::kEventStatsReceived);
        UpdateRail();
    }

    apptest::ScopedUserFolders folders;
    ScopedStorefronts fakes;
    lua_State* L = nullptr;
};

// ---- dispatch ----

class StorefrontDispatch : public Storefronts {
protected:
    // The platform is built on first use and not with the fixture. Its constructor already tries
    // to start the first adapter, so a test must be able to set up the fakes before that.
    Platform_PC& Platform() {
        if (!platform) platform = std::make_unique<Platform_PC>();
        return *platform;
    }
    void TearDown() override {
        // The platform goes first, while the Lua state and the fakes are still there for its
        // destructor.
        platform.reset();
        Storefronts::TearDown();
    }
    std::unique_ptr<Platform_PC> platform;
};

TEST_F(StorefrontDispatch, WithoutAClientEveryOperationIsAHarmlessNo) {
    // Threads inherit the starting thread's processors here: the start-up
    // leaves the main thread's set alone, so the threads it starts later
    // are not all held to one processor.
    cpu_set_t before;
    cpu_set_t after;
    CPU_ZERO(&before);
    CPU_ZERO(&after);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    Platform().StartExternalPlatforms();
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    UpdateStorefronts();
    EXPECT_FALSE(Platform().UnlockAchievement("ACH"));
    EXPECT_FALSE(Platform().SetStatInt("s", 1));
    // 17 and 2.5 are marks that a failed read must not replace with a default.
    int32_t out = 17;
    float outFloat = 2.5f;
    EXPECT_FALSE(Platform().GetStatInt("s", out));
    EXPECT_FALSE(Platform().GetStatFloat("s", outFloat));
    EXPECT_EQ(out, 17) << "the out value is left alone";
    EXPECT_EQ(outFloat, 2.5f);
    EXPECT_EQ(Platform().GetUserID(), String());
    EXPECT_EQ(Platform().GetPlatformName(), String("PC"));
    // The call sets the pointer it is given to null, so it gets a copy. L stays usable for reading
    // the nil that was pushed for the script.
    lua_State* caller = L;
    Platform().GetAchievements(caller, nullptr);
    EXPECT_EQ(caller, nullptr) << "the caller is let go";
    EXPECT_TRUE(ReadTable(L).nil);
    // ReadTable has popped one value, so an empty stack shows that exactly one was pushed.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(StorefrontDispatch, TheForwardingRulesOfEachOperation) {
    StartFirst();
    fakes.first.TakeCalls();
    // Only the first adapter runs: its yes is the answer, whatever the
    // others (inactive) say.
    EXPECT_TRUE(Platform().UnlockAchievement("ACH"));
    EXPECT_TRUE(Platform().SetStatInt("kills", 3));
    EXPECT_TRUE(Platform().SetStatFloat("ratio", 0.5f));
    EXPECT_EQ(Platform().GetPlatformName(), String("PC-steam"));
    EXPECT_EQ(Platform().GetUserID(), String("76561197960287930"));
    // Logged off, the running client still gives the text "0". An empty text means that no active
    // adapter has a user id to offer.
    fakes.first.mbLoggedOn = false;
    EXPECT_EQ(Platform().GetUserID(), String("0"));
    fakes.first.mbLoggedOn = true;

    StartSecond();
    StartThird();
    fakes.first.TakeCalls();
    fakes.second.TakeCalls();
    fakes.third.TakeCalls();
    EXPECT_EQ(Platform().GetPlatformName(), String("PC-steam-galaxy")) << "suffixes in adapter order";
    int32_t kills = 0;
    // Reading stops at the first active adapter. The 3 was stored through SetStatInt above and
    // comes back from the first fake.
    EXPECT_TRUE(Platform().GetStatInt("kills", kills));
    EXPECT_EQ(kills, 3);
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{"GetStat kills"});
    EXPECT_EQ(fakes.second.TakeCalls(), Calls{}) << "only the first active adapter is asked";

    // Rich presence goes to each active adapter that has it, unlike a read. The two clients get
    // different keys for the same call: Steam keeps "state", and Galaxy receives "status".
    Platform().SetRichPresence("state", "menu");
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{"SetRichPresence state=menu"});
    EXPECT_EQ(fakes.second.TakeCalls(), Calls{"SetRichPresence status=menu"});
    EXPECT_EQ(fakes.third.TakeCalls().size(), 0u) << "the third adapter has no rich presence";

    DCArray<String> names;
    names.PushBack("ACH");
    names.PushBack("chapter.one");
    lua_State* caller = L;
    // The names are registered with the adapters before the table is pushed. ACH was unlocked at
    // the start of this test, so it reads true, and chapter.one was never unlocked.
    Platform().GetAchievements(caller, &names);
    EXPECT_EQ(ReadTable(L), Achieved({{"ACH", true}, {"chapter.one", false}}))
        << "the first active adapter's table";
    // The other adapters are asked directly, because the platform returned only the first table.
    // Galaxy files the name with an underscore, while Rail keeps the dot.
    EXPECT_EQ(Pushed(GetGalaxyAdapter(), L).rows.count("chapter_one"), 1u) << "every adapter heard the names";
    EXPECT_EQ(Pushed(GetRailAdapter(), L).rows.count("chapter.one"), 1u);

    // With Steam gone, the name, the user id and the statistics all move on to Galaxy, which is
    // now the first active adapter.
    ShutdownSteam();
    EXPECT_EQ(Platform().GetPlatformName(), String("PC-galaxy"));
    EXPECT_EQ(Platform().GetUserID(), String("48000000000000123"));
    int32_t visits = 0;
    fakes.second.mInts["visits"] = 4;
    EXPECT_TRUE(Platform().GetStatInt("visits", visits)) << "the next active adapter answers";
    EXPECT_EQ(visits, 4);
    ShutdownGalaxy();
    EXPECT_EQ(Platform().GetUserID(), String()) << "the third adapter has no user id";
    // Rail still runs here but adds no suffix, so the name is the plain one again. The same held
    // above, where three running adapters gave only two suffixes.
    EXPECT_EQ(Platform().GetPlatformName(), String("PC"));
}

TEST_F(StorefrontDispatch, AnyAdapterThatAcceptsMakesTheCallASuccess) {
    StartFirst();
    StartThird();
    // Names the client calls that the fake will refuse from now on; clearing the list makes them
    // work again.
    fakes.third.mFailing = {"MakeAchievement", "SetStatValue"};
    // A result taken from the last adapter alone would be false here. The answers are joined with
    // "or", and a refusal by one doesn't undo another's yes.
    EXPECT_TRUE(Platform().UnlockAchievement("ACH")) << "the first adapter took it; the last refused";
    EXPECT_TRUE(Platform().SetStatInt("kills", 1));
    // Now both refuse a statistic, Steam through SetStat and Rail through SetStatValue, which was
    // set above.
    fakes.first.mFailing = {"SetStat"};
    EXPECT_FALSE(Platform().SetStatFloat("ratio", 1.0f)) << "now none takes it";
}

TEST_F(StorefrontDispatch, PagesOpenInTheFirstStorefrontThatCanShowThem) {
    // Static, so the lambda can use it without a capture and still fit the plain function pointer.
    // It lives on between runs, hence the clear.
    static std::vector<std::string> spawned;
    spawned.clear();
    Platform_PC::SetSpawnFunction([](const char*, const char* const* argv) {
        // Entry 0 is the program name, so the page is entry 1.
        spawned.push_back(argv[1]);
        return true;
    });
    StartFirst();
    StartSecond();
    Platform().OpenURL("https://example.com/a");
    EXPECT_EQ(spawned, Calls{"https://example.com/a"}) << "no overlay: the desktop opens it";
    // Galaxy's overlay alone is ready now, so Steam is passed over although it comes first.
    fakes.second.mOverlayState = storefront::kOverlayInitialized;
    Platform().OpenURL("https://example.com/b");
    // Both overlays are ready from here on, and the order of the adapters decides: Steam takes the
    // page.
    fakes.first.mbOverlay = true;
    Platform().OpenURL("https://example.com/c");
    // Still only the first page, so neither of the two later ones also went to the desktop.
    EXPECT_EQ(spawned.size(), 1u);
    EXPECT_EQ(fakes.second.mCalls.back(), "ShowOverlayWithWebPage https://example.com/b");
    EXPECT_EQ(fakes.first.mCalls.back(), "ActivateOverlayToWebPage https://example.com/c");
    Platform().OpenAchievementUI();
    EXPECT_EQ(fakes.first.mCalls.back(), "ActivateOverlay Achievements");
    Platform_PC::SetSpawnFunction(nullptr);
}

TEST_F(StorefrontDispatch, ThePlatformStartsTheFirstAdapterAndARestartKeepsAllOfThem) {
    fakes.first.mbPresent = true;
    fakes.second.mbPresent = true;
    // Called for its effect only: it builds the platform.
    Platform();
    EXPECT_TRUE(GetSteamAdapter().IsActive()) << "the constructor makes the first adapter's attempt";
    EXPECT_FALSE(GetGalaxyAdapter().IsActive());
    // Galaxy, unlike Steam, waits for this call and for an update. Steam is already running, and
    // its client must not be opened a second time.
    Platform().StartExternalPlatforms();
    UpdateStorefronts();
    EXPECT_TRUE(GetGalaxyAdapter().IsActive());
    EXPECT_EQ(fakes.first.mOpened, 1) << "one attempt only";

    // The request has to be made before the platform is destroyed, because the destructor decides
    // by it whether the adapters are shut down.
    GameEngine::RequestRestart();
    platform.reset();
    EXPECT_TRUE(GetSteamAdapter().IsActive()) << "a restart keeps the adapters";
    EXPECT_TRUE(GetGalaxyAdapter().IsActive());
    // With the request cleared, destroying the next platform does shut the adapters down. It finds
    // them still running from before the restart, and each client is released exactly once over
    // both lives.
    GameEngine::ClearRestartRequest();
    Platform().StartExternalPlatforms();
    platform.reset();
    EXPECT_FALSE(GetSteamAdapter().IsActive());
    EXPECT_FALSE(GetGalaxyAdapter().IsActive());
    EXPECT_EQ(fakes.first.mReleased, 1);
    EXPECT_EQ(fakes.second.mReleased, 1);
}

// ---- the first adapter ----

TEST_F(Storefronts, SteamStartsOnceAndRequestsTheStatisticsOfALoggedOnUser) {
    // The dump comment is process-wide, so one left by an earlier test is cleared; otherwise the
    // check for an empty comment below would prove nothing.
    crash::SetDumpComment(nullptr);
    fakes.first.mbPresent = true;
    fakes.first.mbStarts = false;
    UpdateSteam();
    EXPECT_EQ(fakes.first.mOpened, 0) << "nothing happens without the holder";
    CreateSteamHolder();
    UpdateSteam();
    // The client could start now, but the holder's single attempt is used up. A new attempt takes
    // a shutdown and a new holder, as done below.
    fakes.first.mbStarts = true;
    UpdateSteam();
    EXPECT_FALSE(GetSteamAdapter().IsActive()) << "a failed start is not tried again";
    EXPECT_EQ(fakes.first.mOpened, 1);
    EXPECT_EQ(fakes.first.mReleased, 1);
    EXPECT_EQ(crash::GetDumpComment(), "");
    ShutdownSteam();

    CreateSteamHolder();
    UpdateSteam();
    EXPECT_TRUE(GetSteamAdapter().IsActive());
    // Two Initialize calls, the failed one and the later one. Only the start that succeeded goes
    // on to ask for statistics.
    EXPECT_EQ(fakes.first.TakeCalls(), (Calls{"Initialize", "Initialize", "RequestCurrentStats"}));
    // The comment is set by a successful start only; after the failed one it was still empty.
    EXPECT_EQ(crash::GetDumpComment(), std::string("Quorvane - Autobuild - ") + BuildInfo::GetBuildId());
    crash::SetDumpComment(nullptr);
}

// The crash callback hands a crash to Steam from its start until its shutdown.
TEST_F(Storefronts, SteamTakesCrashesWhileItRuns) {
    crash::DumpReport report{".", "id", "./id.dmp", SIGSEGV, 1, nullptr, nullptr, true};
    // The signal and the build number are taken from the running program, so the expected text
    // holds for any build.
    const std::string handed =
        "WriteMiniDump " + std::to_string(SIGSEGV) + " " + std::to_string(BuildInfo::GetBuildNumber());
    StartFirst();
    fakes.first.TakeCalls();
    // The callback answers true both with and without Steam, so its return value doesn't tell who
    // took the crash; the recorded calls do.
    EXPECT_TRUE(CrashHandler::OnMinidumpWritten(".", "id", nullptr, &report, false, true));
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{handed});

    ShutdownSteam();
    fakes.first.TakeCalls();
    EXPECT_TRUE(CrashHandler::OnMinidumpWritten(".", "id", nullptr, &report, false, true));
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{}) << "the writer leaves with the client";
    crash::SetDumpComment(nullptr);
}

// One callback per record: 1101 statistics received (24 bytes), 1102 stored
// (16), 1103 achievement stored (152); the manager's end takes them out.
TEST_F(Storefronts, SteamRegistersItsThreeCallbacksAndTakesThemOutAtShutdown) {
    StartFirst();
    EXPECT_EQ(fakes.first.mRegistrations, (Calls{"register 1101 24", "register 1102 16", "register 1103 152"}));
    fakes.first.mRegistrations.clear();
    ShutdownSteam();
    // The callbacks are taken out in the reverse order of their registration.
    EXPECT_EQ(fakes.first.mRegistrations,
              (Calls{"unregister 1103 152", "unregister 1102 16", "unregister 1101 24"}));
}

struct HeardRecords {
    void OnStatsReceived(const storefront::StatsReceived& record) { games.push_back(record.mGameID); }
    std::vector<uint64_t> games;
};

// Only a callback still registered is taken out when it goes (its flag
// bit 0), and only a registered one hears its records.
TEST_F(Storefronts, ACallbackIsTakenOutWhenItGoesOnlyIfItIsRegistered) {
    // The last two rows have the same registrations and differ only in what was heard. In the
    // third the callback is out before the record is delivered, and its destructor must not take
    // it out a second time.
    const struct {
        const char* what;
        bool registered, takenOutFirst;
        Calls registrations;
        size_t heard;
    } cases[] = {
        {"never registered", false, false, {}, 0},
        {"registered", true, false, {"register 1101 24", "unregister 1101 24"}, 1},
        {"taken out before it goes", true, true, {"register 1101 24", "unregister 1101 24"}, 0},
    };
    for (const auto& c : cases) {
        storefrontfake::FakeCallbackClient client;
        HeardRecords heard;
        {
            // The callback lives in an inner block, so its destructor runs while the client still
            // exists and can record the removal.
            Steam::CCallback<HeardRecords, storefront::StatsReceived> callback(&heard,
                                                                               &HeardRecords::OnStatsReceived);
            EXPECT_EQ(callback.GetCallbackSizeBytes(), 24);
            if (c.registered) callback.Register(client);
            // Taken out through the client and not by the callback itself, so the client must
            // clear the flag; the destructor goes by it.
            if (c.takenOutFirst) client.UnregisterCallback(&callback);
            EXPECT_EQ(callback.mCallbackFlags & storefront::CallbackBase::kFlagRegistered,
                      c.registered && !c.takenOutFirst ? 1 : 0)
                << c.what;
            client.QueueStatsReceived(7, storefront::eResultOK);
            client.RunCallbacks();
        }
        EXPECT_EQ(client.mRegistrations, c.registrations) << c.what;
        EXPECT_EQ(heard.games.size(), c.heard) << c.what;
        // The callback object no longer exists here. If the client still listed it, delivering
        // this record would call through a dangling pointer.
        client.QueueStatsReceived(8, storefront::eResultOK);
        client.RunCallbacks();
        EXPECT_EQ(heard.games.size(), c.heard) << c.what << ": a callback that went hears nothing";
    }
}

TEST_F(Storefronts, SteamRefusesEverythingUntilItsOwnGamesStatisticsArrive) {
    fakes.first.mbPresent = true;
    CreateSteamHolder();
    UpdateSteam();
    // Registered before there is any data. The name is remembered, and its state is read once the
    // statistics arrive.
    GetSteamAdapter().Register("ACH_EARLY");
    fakes.first.TakeCalls();
    EXPECT_FALSE(GetSteamAdapter().Unlock("ACH"));
    EXPECT_FALSE(GetSteamAdapter().SetStatInt("kills", 1));
    OpenSteamAchievementUI();
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Table()) << "active, no data yet: an empty table";
    // Two answers that must not count: a good one for another game, and a failed one for this
    // game.
    fakes.first.QueueStatsReceived(kGame + 1, storefront::eResultOK);
    fakes.first.QueueStatsReceived(kGame, storefront::eResultFail);
    UpdateSteam();
    EXPECT_FALSE(GetSteamAdapter().Unlock("ACH")) << "another game's or a failed answer is ignored";
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{}) << "nothing was sent or stored";

    // Set in the client only after the name was registered, so a true in the table must come from
    // a read made when the statistics arrived.
    fakes.first.mAchievements["ACH_EARLY"] = true;
    fakes.first.QueueStatsReceived(kGame, storefront::eResultOK);
    UpdateSteam();
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"ACH_EARLY", true}})) << "filled in when they arrive";
    // True means only that the client took the call. The table changes with the notification that
    // the achievement was stored, which isn't queued in this test.
    EXPECT_TRUE(GetSteamAdapter().Unlock("ACH"));
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{"SetAchievement ACH"});
    OpenSteamAchievementUI();
    EXPECT_EQ(fakes.first.TakeCalls(), Calls{"ActivateOverlay Achievements"}) << "the overlay once they arrived";
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"ACH_EARLY", true}}))
        << "an unlock alone adds no entry";
}

TEST_F(Storefronts, SteamMarksOnlyRealUnlocksAndRereadsAfterARefusedStore) {
    StartFirst();
    // A name that fills the record's 128 bytes comes without its zero; a
    // longer one is cut to them.
    const std::string full(128, 'F');
    const std::string longer = std::string(128, 'L') + "TAIL";
    // Only a record for this game with 0 of 0 marks an unlock. 3 of 10 reports progress, so it
    // leaves the table empty.
    const struct {
        uint64_t game;
        std::string sent;
        uint32_t current, maximum;
        std::string marked;  // empty: nothing marked
    } rows[] = {
        {kGame, "ACH", 3, 10, ""},
        {kGame + 1, "ACH", 0, 0, ""},
        {kGame, full, 0, 0, full},
        {kGame, longer, 0, 0, std::string(128, 'L')},
        {kGame, "ACH", 0, 0, "ACH"},
    };
    for (const auto& row : rows) {
        // A restart for each row empties the table, so a mark from one row can't make the next one
        // pass.
        ShutdownSteam();
        StartFirst();
        fakes.first.QueueAchievementStored(row.game, row.sent.c_str(), row.current, row.maximum);
        UpdateSteam();
        EXPECT_EQ(Pushed(GetSteamAdapter(), L),
                  row.marked.empty() ? Table() : Achieved({{row.marked.c_str(), true}}))
            << row.sent << " " << row.current << "/" << row.maximum;
    }
    // Result 8: the client reverted some values; every entry is read again.
    fakes.first.mAchievements["ACH"] = false;
    fakes.first.QueueStatsStored(kGame, storefront::eResultOK);
    UpdateSteam();
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"ACH", true}}));
    fakes.first.QueueStatsStored(kGame, storefront::eResultInvalidParam);
    UpdateSteam();
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"ACH", false}}));
}

TEST_F(Storefronts, SteamResetsAchievementsOnlyWhenAskedAndAccepted) {
    StartFirst();
    // The client's values are set before the names are registered, because registering reads them.
    fakes.first.mAchievements = {{"A", true}, {"B", true}};
    GetSteamAdapter().Register("A");
    GetSteamAdapter().Register("B");
    // The flag says whether achievements go too. With false the client resets its statistics, and
    // the table keeps its entries.
    GetSteamAdapter().Reset(false);
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"A", true}, {"B", true}}));
    fakes.first.mFailing = {"ResetAllStats"};
    GetSteamAdapter().Reset(true);
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"A", true}, {"B", true}})) << "refused: kept";
    fakes.first.mFailing.clear();
    GetSteamAdapter().Reset(true);
    EXPECT_EQ(Pushed(GetSteamAdapter(), L), Achieved({{"A", false}, {"B", false}}));
    // The flag is handed on to the client. There are two calls with true, first the refused one
    // and then the accepted one, and only the second cleared the table.
    EXPECT_EQ(fakes.first.TakeCalls(), (Calls{"Initialize", "RequestCurrentStats", "ResetAllStats false",
                                              "ResetAllStats true", "ResetAllStats true"}));
}

TEST_F(Storefronts, SteamCutsRichPresenceAndRetriesAFailedStoreNextFrame) {
    StartFirst();
    fakes.first.TakeCalls();
    // The 80 letters are cut to 63 and the 300 to 255, which with the closing zero fills Steam's
    // limits of 64 for a key and 256 for a value.
    GetSteamAdapter().SetRichPresence(String(std::string(80, 'k').c_str()),
                                      String(std::string(300, 'v').c_str()));
    EXPECT_EQ(fakes.first.TakeCalls(),
              Calls{"SetRichPresence " + std::string(63, 'k') + "=" + std::string(255, 'v')});

    // The fake refuses this many stores and then accepts again.
    fakes.first.mStoreFailures = 1;
    ASSERT_TRUE(GetSteamAdapter().Unlock("ACH"));
    // An unlock only notes that a store is due, and the update sends it. The first update is
    // refused and keeps the note, the second succeeds and clears it, and the third has nothing to
    // send.
    UpdateSteam();
    UpdateSteam();
    UpdateSteam();
    EXPECT_EQ(fakes.first.TakeCalls(), (Calls{"SetAchievement ACH", "StoreStats", "StoreStats"}))
        << "failed, sent again, then nothing pending";
}

// ---- the second adapter ----

// Every debug text, as the adapter wrote it.
class DebugTexts {
public:
    // The sink is a plain function pointer, so the list travels as its user pointer. That address
    // is in use until the destructor runs, so the object must stay where it was made.
    DebugTexts() {
        SetDebugLogSink(
            [](int32_t, const char* text, void* user) { static_cast<Calls*>(user)->push_back(text); },
            &texts);
    }
    // The sink is taken out in the destructor's body, which runs before the list itself is
    // destroyed, so no text can arrive at a dead list.
    ~DebugTexts() { SetDebugLogSink(nullptr, nullptr); }
    Calls texts;
};

TEST_F(Storefronts, GalaxyWithoutIdentifiersStaysInactiveAndNeverLogsThem) {
    DebugTexts debug;
    fakes.second.mbPresent = true;
    fakes.clientId = "";
    fakes.clientSecret = "";
    CreateGalaxyHolder();
    UpdateGalaxy();
    EXPECT_FALSE(GetGalaxyAdapter().IsActive());
    // A client that was opened but couldn't start is released at once and not kept until the
    // shutdown.
    EXPECT_EQ(fakes.second.mReleased, 1);
    EXPECT_EQ(debug.texts, (Calls{"Galaxy not running. Invalid arguments \n", "Galaxy not running. \n"}));
    // The holder of the failed start is removed before StartSecond makes a new one.
    ShutdownGalaxy();

    fakes.clientId = "the-id";
    fakes.clientSecret = "the-secret";
    debug.texts.clear();
    // The log sink sees only debug texts, so the error stream is captured as well; a secret could
    // show up in either.
    testing::internal::CaptureStderr();
    StartSecond();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(GetGalaxyAdapter().IsActive());
    EXPECT_EQ(fakes.second.mClientId, "the-id") << "the identifiers reach the client";
    EXPECT_EQ(fakes.second.mClientSecret, "the-secret");
    for (const std::string& text : debug.texts) {
        EXPECT_EQ(text.find("the-id"), std::string::npos) << text;
        EXPECT_EQ(text.find("the-secret"), std::string::npos) << text;
    }
    EXPECT_EQ(said.find("the-secret"), std::string::npos);
    EXPECT_EQ(debug.texts,
              (Calls{"GOG GALAXY: Authentication completed\n", "GOG GALAXY: Stats retrieved!\n"}));
    // The listeners are registered before the sign-in is sent, so they are in place when its
    // answer comes. The user id in the last call is known only after signing in.
    EXPECT_EQ(fakes.second.TakeCalls(), (Calls{"Init", "RegisterListener 12", "RegisterListener 13",
                                               "RegisterListener 14", "RegisterListener 7", "SignIn any",
                                               "RequestUserStatsAndAchievements 48000000000000123"}));
    ShutdownGalaxy();
    // Taken out in the order of registration, unlike Steam's callbacks, which go in reverse.
    EXPECT_EQ(fakes.second.TakeCalls(), (Calls{"UnregisterListener 12", "UnregisterListener 13",
                                               "UnregisterListener 14", "UnregisterListener 7"}));
}

TEST_F(Storefronts, GalaxyNamesHaveUnderscoresWhereScriptsHaveDots) {
    StartSecond();
    fakes.second.TakeCalls();
    EXPECT_TRUE(GetGalaxyAdapter().Unlock("chapter.one"));
    EXPECT_EQ(fakes.second.TakeCalls(), Calls{"SetAchievement chapter_one"});
    // The client reports its own spelling, with the underscore. The script's spelling is
    // registered afterwards, and both must lead to the same entry.
    fakes.second.QueueAchievementUnlocked("chapter_one");
    UpdateGalaxy();
    GetGalaxyAdapter().Register("chapter.one");
    // Key and id differ here: the key is the client's name and the id becomes the script's name,
    // so the row is written out by hand.
    Table expected;
    expected.rows["chapter_one"] = {"chapter.one", true};
    EXPECT_EQ(Pushed(GetGalaxyAdapter(), L), expected) << "one entry for the name and its notification";
    UpdateGalaxy();
    // Two updates have run since the calls were last taken, but the store is there once: a
    // successful store clears the note that one is due.
    EXPECT_EQ(fakes.second.TakeCalls(), Calls{"StoreStatsAndAchievements"});
}

TEST_F(Storefronts, GalaxySignInRetriesWaitTwoThenFourSecondsAndSomeReasonsStopThem) {
    apptest::ScopedClock clock;
    fakes.second.mbPresent = true;
    CreateGalaxyHolder();
    UpdateGalaxy();
    // Moves the clock forward, drops the calls recorded so far, runs one update and counts the
    // sign-ins that this update sent.
    auto signInsAfter = [&](double seconds) {
        apptest::Advance(seconds);
        fakes.second.TakeCalls();
        UpdateGalaxy();
        int32_t count = 0;
        for (const std::string& call : fakes.second.TakeCalls())
            count += call == "SignIn any";
        return count;
    };
    EXPECT_EQ(signInsAfter(0.0), 0) << "asked at the start, outstanding";
    fakes.second.QueueAuthFailure(3);
    // An update without any passing time hears the failure and starts the wait. 1.5 s are too
    // short, and 0.5 s more reach the 2 s.
    EXPECT_EQ(signInsAfter(0.0), 0);
    EXPECT_EQ(signInsAfter(1.5), 0);
    EXPECT_EQ(signInsAfter(0.5), 1) << "after 2 s";
    // The second failure in a row doubles the wait: 3.5 s are too short, and 3.5 + 0.5 = 4 s are
    // enough.
    fakes.second.QueueAuthFailure(3);
    EXPECT_EQ(signInsAfter(0.0), 0);
    EXPECT_EQ(signInsAfter(3.5), 0);
    EXPECT_EQ(signInsAfter(0.5), 1) << "after 4 s";
    fakes.second.QueueAuthFailure(5);
    EXPECT_EQ(signInsAfter(0.0), 0);
    EXPECT_EQ(signInsAfter(60.0), 0) << "reason 5 stops the attempts";
    // A lost sign-in also lifts the stop set by reason 5. The first update hears of the loss and
    // the next one signs in, with no time passing between them.
    fakes.second.QueueAuthLost();
    EXPECT_EQ(signInsAfter(0.0), 0);
    EXPECT_EQ(signInsAfter(0.0), 1) << "a lost sign-in is retried at once";
    EXPECT_FALSE(GetGalaxyAdapter().Unlock("A")) << "nothing goes out while signed out";
}

TEST_F(Storefronts, GalaxyResetsOnlyWithAchievementsAndSendsRichPresenceAsStatus) {
    DebugTexts debug;
    StartSecond();
    fakes.second.mAchievements["A"] = true;
    GetGalaxyAdapter().Register("A");
    fakes.second.TakeCalls();
    // Galaxy sends nothing at all when the flag is false, while Steam and Rail still reset their
    // statistics then.
    GetGalaxyAdapter().Reset(false);
    EXPECT_EQ(fakes.second.TakeCalls(), Calls{}) << "reset false changes nothing";
    EXPECT_EQ(Pushed(GetGalaxyAdapter(), L), Achieved({{"A", true}}));
    // Both client calls are refused. Neither adapter function returns a result, so the debug texts
    // are the only sign of the failure.
    fakes.second.mFailing = {"ResetStatsAndAchievements", "SetRichPresence"};
    debug.texts.clear();
    GetGalaxyAdapter().Reset(true);
    GetGalaxyAdapter().SetRichPresence("state", "menu");
    EXPECT_EQ(Pushed(GetGalaxyAdapter(), L), Achieved({{"A", true}})) << "a failed reset keeps them";
    EXPECT_EQ(debug.texts, (Calls{"error resetting stats\n", "error SetRichPresenceContext\n"}));
    fakes.second.mFailing.clear();
    GetGalaxyAdapter().Reset(true);
    EXPECT_EQ(Pushed(GetGalaxyAdapter(), L), Achieved({{"A", false}}));
    GetGalaxyAdapter().SetRichPresence("state", "menu");
    // The key given by the caller is dropped; only the value reaches Galaxy, under "status".
    EXPECT_EQ(fakes.second.mCalls.back(), "SetRichPresence status=menu");
}

TEST_F(Storefronts, GalaxyKeepsAFailedStorePendingAndRereadsAfterAStoreFailure) {
    StartSecond();
    fakes.second.mStoreFailures = 1;
    ASSERT_TRUE(GetGalaxyAdapter().Unlock("A"));
    // Drops the unlock's own call, so only the stores remain to be counted: one refused, one
    // accepted, and none in the third update.
    fakes.second.TakeCalls();
    UpdateGalaxy();
    UpdateGalaxy();
    UpdateGalaxy();
    EXPECT_EQ(fakes.second.TakeCalls(), (Calls{"StoreStatsAndAchievements", "StoreStatsAndAchievements"}));
    GetGalaxyAdapter().Register("B");
    // Changed in the client after B was registered, so the table is out of date. Only a fresh read
    // after the reported store failure can turn the entry to true.
    fakes.second.mAchievements["B"] = true;
    fakes.second.QueueStatsStoreFailure();
    UpdateGalaxy();
    EXPECT_EQ(Pushed(GetGalaxyAdapter(), L).rows.at("B").second, true) << "read again after the failure";
}

// ---- the third adapter ----

TEST_F(Storefronts, RailUnlocksOnlyAfterItsAchievementsArriveAndShowsThemOnceStored) {
    fakes.third.mbPresent = true;
    CreateRailHolder();
    UpdateRail();
    EXPECT_TRUE(GetRailAdapter().IsActive());
    // A single update starts Rail, sends both requests and registers for its three events; there
    // is no sign-in step as with Galaxy.
    EXPECT_EQ(fakes.third.TakeCalls(),
              (Calls{"Initialize", "AsyncRequestAchievement", "AsyncRequestStats", "RegisterEvent 2101",
                     "RegisterEvent 2102", "RegisterEvent 2001"}));
    EXPECT_FALSE(GetRailAdapter().Unlock("ACH"));
    EXPECT_EQ(Pushed(GetRailAdapter(), L), Table());
    // Only the achievements arrive. The statistics are a set of their own and stay closed, as the
    // refused SetStatInt below shows.
    fakes.third.QueueEvent(storefront::kEventAchievementsReceived);
    UpdateRail();
    EXPECT_EQ(Pushed(GetRailAdapter(), L), Table()) << "the early unlock added nothing";
    EXPECT_FALSE(GetRailAdapter().SetStatInt("kills", 1)) << "the statistics have not arrived";

    EXPECT_TRUE(GetRailAdapter().Unlock("ACH"));
    // Rail differs from Steam here: an accepted unlock adds its entry at once, but as not
    // achieved. The entry turns true when the stored event makes the adapter read it again.
    EXPECT_EQ(Pushed(GetRailAdapter(), L), Achieved({{"ACH", false}})) << "until Rail reports it stored";
    fakes.third.QueueEvent(storefront::kEventAchievementsStored);
    UpdateRail();
    EXPECT_EQ(Pushed(GetRailAdapter(), L), Achieved({{"ACH", true}}));
    EXPECT_EQ(fakes.third.TakeCalls(), (Calls{"MakeAchievement ACH", "AsyncStoreAchievement"}));
    ShutdownRail();
    EXPECT_EQ(fakes.third.TakeCalls(),
              (Calls{"UnregisterEvent 2101", "UnregisterEvent 2102", "UnregisterEvent 2001"}));
    EXPECT_EQ(fakes.third.mReleased, 1);
}

TEST_F(Storefronts, RailResetKeepsAchievementsUnlessAskedAndRetriesRefusedStores) {
    StartThird();
    ASSERT_TRUE(GetRailAdapter().Unlock("ACH"));
    // Leaves a second store due. Achievements and statistics are noted separately, so a refusal of
    // one doesn't hold up the other.
    ASSERT_TRUE(GetRailAdapter().SetStatFloat("ratio", 0.25f));
    // The single refusal hits the first store sent, the one for achievements. The statistics still
    // go out in the same update, the second update repeats only the achievements, and the third
    // sends nothing.
    fakes.third.mStoreFailures = 1;
    fakes.third.TakeCalls();
    UpdateRail();
    UpdateRail();
    UpdateRail();
    EXPECT_EQ(fakes.third.TakeCalls(),
              (Calls{"AsyncStoreAchievement", "AsyncStoreStats", "AsyncStoreAchievement"}))
        << "the refused store went out again the next frame";
    float ratio = 0.0f;
    EXPECT_TRUE(GetRailAdapter().GetStatFloat("ratio", ratio));
    EXPECT_EQ(ratio, 0.25f);

    GetRailAdapter().Reset(false);
    // With false only the statistics are reset, and no achievement is cancelled.
    EXPECT_EQ(fakes.third.TakeCalls(), Calls{"ResetAllStats"});
    EXPECT_TRUE(fakes.third.mAchievements.at("ACH")) << "the achievements stay";
    GetRailAdapter().Reset(true);
    // The achievements are cancelled one by one by name, before the statistics are reset.
    EXPECT_EQ(fakes.third.TakeCalls(), (Calls{"CancelAchievement ACH", "ResetAllStats"}));
    // As with an unlock, the table is read again when Rail reports the change as stored.
    fakes.third.QueueEvent(storefront::kEventAchievementsStored);
    UpdateRail();
    EXPECT_EQ(Pushed(GetRailAdapter(), L), Achieved({{"ACH", false}}));
}

}  // namespace
}  // namespace storefront_test
