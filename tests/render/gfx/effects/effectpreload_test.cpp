// The shader-preload recorder: pack names, its switches, recordings in the
// user's data location with the writes of each flush, the entries it takes
// and refuses, and the requests that play a pack. The pack code itself
// (entries, file layout, playback) is a double of its seam here
// (effectpreloadpack_test.cpp and effectpreloadendtoend_test.cpp use the real one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "render/rendertargetstest.h"
#include "stream/resourcetest.h"

namespace effectpreload_test {

using rendertargetstest::ConfiguredTargets;

// ---- pack names ----------------------------------------------------------------------

class PackNames : public ::testing::Test {
protected:
    // The rows with quality -1 and no quality name in the pack name read the current level, so
    // they expect High only because this member has configured it.
    ConfiguredTargets mTargets;  // High current
};

// With quality -1 the level is taken from the end of the name once the extension is cut, and from
// the current level if that end is no quality name. "Cellar_Low+.scene" is cut to "Cellar_Low+",
// whose ending gives Low+, while "Cellar_mid" fails to match because of its case and gets High.
// The ending stays in the name, so the level then appears twice.
TEST_F(PackNames, NameThePlatformAndTheQuality) {
    struct Case {
        const char* name;
        // Platform 2 is written as PC and 10 as Linux; 16 has no name here and becomes Unknown,
        // just as quality 7 becomes None.
        int32_t quality, platform;
        bool tool;
        const char* expected;
    } const cases[] = {
        {"Intro.scene", 0, 2, false, "Intro_PC_High.k7fxpreloadpack"},
        {"name.scene", 0, 2, false, "name_PC_High.k7fxpreloadpack"},
        {"name.scene", 1, 2, true, "name_PC_Mid_Tool.k7fxpreloadpack"},
        {"a.b.c", 3, 2, false, "a_PC_Low.k7fxpreloadpack"},  // cut at the first '.'
        {"Cellar_Low", -1, 2, false, "Cellar_Low_PC_Low.k7fxpreloadpack"},
        {"Cellar_Lowest", -1, 2, false, "Cellar_Lowest_PC_Lowest.k7fxpreloadpack"},
        {"Cellar_Low+.scene", -1, 2, false, "Cellar_Low+_PC_Low+.k7fxpreloadpack"},
        {"Cellar_mid", -1, 2, false, "Cellar_mid_PC_High.k7fxpreloadpack"},  // no quality name: the current
        {"Cellar", -1, 2, false, "Cellar_PC_High.k7fxpreloadpack"},
        {"Odd", 7, 2, false, "Odd_PC_None.k7fxpreloadpack"},
        {"Tux", 0, 10, false, "Tux_Linux_High.k7fxpreloadpack"},
        {"Far", 0, 16, false, "Far_Unknown_High.k7fxpreloadpack"},
        {"", 0, 2, false, "_PC_High.k7fxpreloadpack"},
    };
    for (const Case& c : cases) {
        // MakePackName rewrites the string it is given, so each row starts from a fresh copy.
        String name(c.name);
        K7EffectPreload::MakePackName(name, c.quality, c.platform, c.tool);
        EXPECT_EQ(std::string(name.c_str()), c.expected) << c.name << " at " << c.quality;
    }
    // The level changes after the table has run, since the rows that fall back on the current
    // level expect High.
    RenderConfig::SetQualityLevel(1);
    String name("Cellar.scene");
    K7EffectPreload::MakePackName(name, -1, 2, false);
    EXPECT_EQ(std::string(name.c_str()), "Cellar_PC_Mid.k7fxpreloadpack") << "the current level";
}

// ---- the pack code's double --------------------------------------------------------------

struct PackDouble {
    // Counts calls of WritePack, which lets a test tell a flush that wrote from one that found
    // nothing new.
    int mWrites = 0;
    std::vector<std::string> mPlayed;  // name | time | kind | critical | the bytes read
    // What PlayPack returns; a test clears it to see that the recorder passes the pack code's
    // answer on.
    bool mbPlayAnswer = true;

    // The services are plain functions without a user pointer, so they reach the test's double
    // through this static. WritePack and PlayPack use it unchecked: it must be set before a
    // recorder can flush or play.
    static PackDouble* sActive;

    // The time is left out, so the same program asked for at two times is one entry. Layouts are
    // compared by address, not by content.
    static bool SameKey(const K7EffectPreloadEntry& a, const K7EffectPreloadEntry& b) {
        return a.mEffectType == b.mEffectType && a.mFeatures == b.mFeatures && a.mUserValue == b.mUserValue &&
               a.mState == b.mState && a.mpLayout == b.mpLayout;
    }
    // Adds the entry, or lowers the time of an equal one.
    static bool AddEntry(K7EffectPreload* recorder, const K7EffectPreloadEntry& entry) {
        for (K7EffectPreloadEntry& e : recorder->mEntries) {
            if (!SameKey(e, entry)) continue;
            // An equal or later time is no change, and the false keeps the recorder from becoming
            // dirty. Recording type 12 with user value 7 twice at time 0 hits this line, as 0 >=
            // 0.
            if (entry.mTime >= e.mTime) return false;
            // An earlier time does change the pack, so it is reported like a new entry although
            // the entry count stays the same.
            e.mTime = entry.mTime;
            return true;
        }
        recorder->mEntries.push_back(entry);
        // Entries without a layout carry null, which must not get into the set of layouts.
        if (entry.mpLayout) recorder->mLayouts.insert(entry.mpLayout);
        return true;
    }
    // One line per entry, from the stream's start.
    static void WritePack(K7EffectPreload* recorder, DataStream* stream) {
        ++sActive->mWrites;
        // The count goes first, then type and user value of each entry in the order they were
        // added: (12, 7) and (40, 0) give "pack 2", "12 7", "40 0". Features, state and time are
        // not written, so tests check those on mEntries.
        std::string text = "pack " + std::to_string(recorder->mEntries.size()) + "\n";
        for (const K7EffectPreloadEntry& e : recorder->mEntries)
            text += std::to_string(e.mEffectType) + " " + std::to_string(e.mUserValue) + "\n";
        // The cursor starts at offset 0 on every write, so each flush writes the whole pack again
        // instead of appending to the earlier text.
        DataStreamCursor cursor(Ptr<DataStream>(stream), 0, nullptr);
        cursor.Write(text.data(), uint32_t(text.size()));
    }
    // Turns a request into one string that a test can compare whole. std::to_string prints a float
    // with six decimals, so a time of 1.0f reads "1.000000".
    static bool PlayPack(const String& name, DataStream* stream, float time, int32_t kind, bool critical) {
        std::string bytes(size_t(stream->GetSize()), '\0');
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        // An empty stream skips the read; otherwise the text is trimmed to the bytes the read
        // reports as done.
        if (!bytes.empty() && stream->Read(op)) bytes.resize(op.mDone);
        sActive->mPlayed.push_back(std::string(name.c_str()) + "|" + std::to_string(time) + "|" +
                                   std::to_string(kind) + "|" + (critical ? "critical" : "-") + "|" + bytes);
        return sActive->mbPlayAnswer;
    }
    static K7EffectPreload::PackServices Services() {
        K7EffectPreload::PackServices s;
        s.mpAddEntry = &AddEntry;
        s.mpWritePack = &WritePack;
        s.mpPlayPack = &PlayPack;
        return s;
    }
};
PackDouble* PackDouble::sActive = nullptr;

// The recorder over a user data location in a temporary folder.
class PreloadTest : public ::testing::Test {
protected:
    // Jobs, addresses and locations are set up first, and the recorder is made last, when the
    // double, its services and the trace hook are already in place.
    void SetUp() override {
        restest::InitializeMemory();
        Thread::InitMainThread();
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        ASSERT_TRUE(JobScheduler::Initialize(config));
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceMountUserData(
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), mUser.Folder(), false));
        InitializeEffectTypes();
        // Set before the services are installed, so that none of the double's functions can run
        // while the pointer is null.
        PackDouble::sActive = &mPack;
        K7EffectPreload::SetPackServices(PackDouble::Services());
        SetEffectTraceHook(&PreloadTest::OnTrace, this);
        mpRecorder = K7EffectPreload::Create();
    }
    void TearDown() override {
        // The recorder goes while the double and the trace hook are still set, so whatever it may
        // write or trace on its way out still finds them.
        K7EffectPreload::Destroy();
        // The services are static and outlive the recorder; without this line the double's
        // functions would stay installed for later tests in the same process.
        K7EffectPreload::SetPackServices(K7EffectPreload::GetPackCode());
        SetEffectTraceHook(nullptr, nullptr);
        PackDouble::sActive = nullptr;
        ResourceShutdownLocations();
        JobCallbackQueues::Shutdown();
        JobScheduler::Shutdown();
    }
    // The hook takes a plain function, so the fixture arrives as the user pointer. Lines are
    // stored with their trailing newline, which is why the expected texts end in one.
    static void OnTrace(const char* line, void* user) {
        static_cast<PreloadTest*>(user)->mTraces.push_back(line);
    }
    bool Traced(const std::string& line) const {
        for (const std::string& t : mTraces)
            if (t == line) return true;
        return false;
    }
    // Records with no features and time 0 by default, so repeating a call with the same type and
    // user value gives an equal entry that the double refuses.
    bool Record(int32_t type, uint64_t user = 0, float time = 0) {
        return mpRecorder->RecordEffect(type, K7EffectStaticFeatures{}, 0, user, time);
    }
    // Names in the user folder.
    std::vector<std::string> UserFiles() const { return mUser.List(); }

    ConfiguredTargets mTargets;  // High current
    // Mounted as "<User>/" in SetUp. Tests read and write this folder directly, so a file they put
    // there needs a ResourceDirectory::RefreshAll before the recorder is asked to find it.
    restest::TempFolder mUser;
    PackDouble mPack;
    K7EffectPreload* mpRecorder = nullptr;
    std::vector<std::string> mTraces;
};

TEST_F(PreloadTest, MadeOnceAndStartsIdle) {
    EXPECT_EQ(K7EffectPreload::Get(), mpRecorder);
    EXPECT_EQ(K7EffectPreload::Create(), mpRecorder);
    EXPECT_FALSE(mpRecorder->IsAutoRecordingEnabled());
    EXPECT_TRUE(mpRecorder->IsRecordingEnabled());
    EXPECT_FALSE(mpRecorder->IsRecording());
    EXPECT_EQ(mpRecorder->GetRecordingQuality(), -1);
    EXPECT_EQ(mpRecorder->GetStream(), nullptr);
    // With all bits set the mask lets every feature through until a test narrows it.
    for (uint32_t w : mpRecorder->mAllowedFeatures.mWords)
        EXPECT_EQ(w, 0xFFFFFFFFu);
    EXPECT_FALSE(Record(3)) << "not recording";

    K7EffectPreload::Destroy();
    EXPECT_EQ(K7EffectPreload::Get(), nullptr);
    // The effect packages' start-up makes the recorder, their shutdown ends it.
    InitializeEffectPackages();
    EXPECT_NE(K7EffectPreload::Get(), nullptr);
    ShutdownEffectPackages();
    EXPECT_EQ(K7EffectPreload::Get(), nullptr);
    // The fixture's pointer has been stale since the first Destroy; a new recorder puts the
    // fixture back into the state SetUp left.
    mpRecorder = K7EffectPreload::Create();
}

// BeginRecording needs both switches on, while BeginRecordingForAddress needs just the recording
// switch and so can start with auto-recording off.
TEST_F(PreloadTest, SwitchesGuardTheBeginnings) {
    EXPECT_FALSE(mpRecorder->BeginRecording("name.scene")) << "auto-recording off";
    EXPECT_FALSE(mpRecorder->IsRecording());

    // A running recording is left alone while auto-recording is off.
    mUser.Write("demo.scene", "scene");
    ResourceDirectory::RefreshAll();
    ASSERT_TRUE(mpRecorder->BeginRecordingForAddress(ResourceAddressString("demo.scene"), 1, 0, false));
    // Holding a reference keeps the first stream alive after its recording ends. Otherwise the new
    // stream could be allocated at the same address and the later comparison of pointers would
    // mean nothing.
    Ptr<DataStream> running(mpRecorder->GetStream());
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(mpRecorder->BeginRecording("other.scene"));
    EXPECT_EQ(mpRecorder->GetStream(), running.get());

    // With both switches on the running recording ends and a new one begins.
    mpRecorder->SetAutoRecordingEnabled(true);
    EXPECT_TRUE(mpRecorder->IsAutoRecordingEnabled());
    mTraces.clear();
    ASSERT_TRUE(mpRecorder->BeginRecording("other.scene"));
    EXPECT_TRUE(mpRecorder->IsRecording());
    EXPECT_NE(mpRecorder->GetStream(), running.get());
    running.Clear();
    // A recording begun by scene name gets kind 1, the current quality (0, High) and platform 2,
    // none of which the caller passes.
    EXPECT_EQ(mpRecorder->GetKind(), 1u);
    EXPECT_EQ(mpRecorder->GetRecordingQuality(), 0);
    EXPECT_EQ(mpRecorder->GetPlatform(), 2u);
    // Compared as a whole list, so both the order and the absence of other lines count: the old
    // recording ends before the new stream is opened, and the beginning is reported last.
    EXPECT_EQ(mTraces,
              (std::vector<std::string>{
                  "K7EffectPreload - End Recording\n",
                  "K7EffectPreload - Open shader preload stream \"other_PC_High.k7fxpreloadpack\" at path "
                  "\"<User>/\"\n",
                  "K7EffectPreload - Recording shader preloads for scene \"other.scene\"...\n",
                  "K7EffectPreload - Begin Recording\n",
              }));

    // Recording switched off: both beginnings answer false and change nothing.
    mpRecorder->EndRecording();
    mpRecorder->SetRecordingEnabled(false);
    EXPECT_FALSE(mpRecorder->IsRecordingEnabled());
    EXPECT_FALSE(mpRecorder->BeginRecording("other.scene"));
    EXPECT_FALSE(mpRecorder->BeginRecordingForAddress(ResourceAddressString("demo.scene"), 1, 0, false));
    // The earlier recording was ended before the switch went off, so this shows that neither call
    // started one.
    EXPECT_FALSE(mpRecorder->IsRecording());
}

TEST_F(PreloadTest, BeginningForAnAddressDuringARecordingChangesNothing) {
    mUser.Write("demo.scene", "scene");
    ResourceDirectory::RefreshAll();
    EXPECT_FALSE(mpRecorder->BeginRecordingForAddress(ResourceAddressString("missing.scene"), 1, 0, false))
        << "no location holds it";
    ASSERT_TRUE(mpRecorder->BeginRecordingForAddress(ResourceAddressString("demo.scene"), 3, 1, true));
    EXPECT_EQ(mpRecorder->GetKind(), 3u);
    EXPECT_EQ(mpRecorder->GetRecordingQuality(), 1);
    DataStream* stream = mpRecorder->GetStream();
    // Answers true because a recording is running, yet keeps the first one's stream, kind 3 and
    // quality 1. BeginRecording differs: with both switches on it ends the running recording and
    // starts another.
    EXPECT_TRUE(mpRecorder->BeginRecordingForAddress(ResourceAddressString("demo.scene"), 1, 0, false));
    EXPECT_EQ(mpRecorder->GetStream(), stream);
    EXPECT_EQ(mpRecorder->GetKind(), 3u);
    EXPECT_EQ(mpRecorder->GetRecordingQuality(), 1);

    // The pack lies beside the scene, named for the quality and the tool flag.
    RenderConfig::SetQualityLevel(1);
    // Entries are taken only while the current level equals the recording's. This recording has
    // quality 1, so the level had to move from High to Mid first.
    ASSERT_TRUE(Record(5));
    mpRecorder->Flush();
    // "demo.scene" is cut to "demo", quality 1 adds Mid and the tool flag adds the last part of
    // the name.
    EXPECT_EQ(UserFiles(), (std::vector<std::string>{"demo.scene", "demo_PC_Mid_Tool.k7fxpreloadpack"}));
}

TEST_F(PreloadTest, ARecordedSceneWritesItsPackOnEachFlushWithNewEntries) {
    mpRecorder->SetAutoRecordingEnabled(true);
    ASSERT_TRUE(mpRecorder->BeginRecording("name.scene"));
    // A flush of a clean recorder does not call the pack code and leaves no file behind, although
    // the stream has been open since the beginning.
    mpRecorder->Flush();
    EXPECT_EQ(mPack.mWrites, 0) << "nothing new, nothing written";
    EXPECT_TRUE(UserFiles().empty());

    ASSERT_TRUE(Record(12, 7));
    ASSERT_TRUE(Record(40));
    EXPECT_TRUE(mpRecorder->IsDirty());
    mpRecorder->Flush();
    EXPECT_EQ(mPack.mWrites, 1);
    EXPECT_FALSE(mpRecorder->IsDirty());
    EXPECT_EQ(UserFiles(), std::vector<std::string>{"name_PC_High.k7fxpreloadpack"});
    EXPECT_EQ(mUser.Read("name_PC_High.k7fxpreloadpack"), "pack 2\n12 7\n40 0\n");

    // An entry the pack code already has changes nothing: no write.
    EXPECT_FALSE(Record(12, 7));
    // The refused duplicate left the recorder clean, so the write count stays at 1.
    mpRecorder->Flush();
    EXPECT_EQ(mPack.mWrites, 1);

    // A later flush replaces the whole pack.
    ASSERT_TRUE(Record(41, 2));
    mpRecorder->Flush();
    EXPECT_EQ(mPack.mWrites, 2);
    EXPECT_EQ(UserFiles(), std::vector<std::string>{"name_PC_High.k7fxpreloadpack"});
    EXPECT_EQ(mUser.Read("name_PC_High.k7fxpreloadpack"), "pack 3\n12 7\n40 0\n41 2\n");

    // The end writes what is new and empties the recorder.
    ASSERT_TRUE(Record(42));
    // No Flush comes before this: entry 42 reaches the file through the end of the recording
    // itself, which makes the third write.
    mpRecorder->EndRecording();
    EXPECT_EQ(mPack.mWrites, 3);
    EXPECT_FALSE(mpRecorder->IsRecording());
    EXPECT_EQ(mpRecorder->GetRecordingQuality(), -1);
    EXPECT_EQ(mpRecorder->GetStream(), nullptr);
    EXPECT_TRUE(mpRecorder->mEntries.empty());
    EXPECT_EQ(mUser.Read("name_PC_High.k7fxpreloadpack"), "pack 4\n12 7\n40 0\n41 2\n42 0\n");

    // Played back, the pack gives the pack code what the writer wrote.
    mpRecorder->SetAutoRecordingEnabled(false);
    // The pack was created after the folder was mounted, so the listing is refreshed before it is
    // looked up. Auto-recording is off by now, as playing is refused while it is on.
    ResourceDirectory::RefreshAll();
    ASSERT_TRUE(mpRecorder->PlayPackForName("name.scene", 2.5f));
    ASSERT_EQ(mPack.mPlayed.size(), 1u);
    // PlayPackForName supplies kind 1 and critical itself; the caller gives just the name and the
    // time.
    EXPECT_EQ(mPack.mPlayed[0],
              "name_PC_High.k7fxpreloadpack|2.500000|1|critical|pack 4\n12 7\n40 0\n41 2\n42 0\n");
}

TEST_F(PreloadTest, EntriesAreTakenOnlyAtTheRecordingsLevel) {
    mpRecorder->SetAutoRecordingEnabled(true);
    ASSERT_TRUE(mpRecorder->BeginRecording("level.scene"));
    // Narrows the first word alone, so that word must lose its upper bits while the other two come
    // through as joined.
    mpRecorder->mAllowedFeatures.mWords[0] = 0x0Fu;
    K7EffectStaticFeatures s;
    s.mWords[0] = 0xF0F3u;
    s.mWords[1] = 0x5u;
    ASSERT_TRUE(mpRecorder->RecordEffect(9, s, 0x10u, 3, 4.0f));
    ASSERT_EQ(mpRecorder->mEntries.size(), 1u);
    const K7EffectPreloadEntry& e = mpRecorder->mEntries[0];
    const K7EffectFeatures joined = JoinEffectFeatures(s, 0x10u);
    EXPECT_EQ(e.mFeatures.mWords[0], joined.mWords[0] & 0x0Fu) << "masked with the allowed features";
    EXPECT_EQ(e.mFeatures.mWords[1], joined.mWords[1]);
    EXPECT_EQ(e.mFeatures.mWords[2], joined.mWords[2]);
    EXPECT_EQ(e.mTime, 0.0f) << "a time of 0 or more is stored as 0";
    EXPECT_EQ(e.mState, K7RenderStateBlock::sDefault);
    EXPECT_EQ(e.mpLayout, nullptr);
    EXPECT_EQ(e.mUserValue, 3u);

    // A negative time asks the recorder to use its own clock. The exact value depends on the run,
    // so the test can only require that it is not negative.
    ASSERT_TRUE(Record(10, 0, -1.0f));
    EXPECT_GE(mpRecorder->mEntries.back().mTime, 0.0f) << "seconds since the first timed entry";

    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 0);
    ASSERT_TRUE(mpRecorder->RecordEffectWithState(11, K7EffectStaticFeatures{}, 0, 0, state, nullptr, 0));
    EXPECT_EQ(mpRecorder->mEntries.back().mState, state);

    // Another level: refused, the pack code is not asked.
    const size_t entries = mpRecorder->mEntries.size();
    RenderConfig::SetQualityLevel(1);
    EXPECT_FALSE(Record(20));
    EXPECT_FALSE(mpRecorder->RecordEffectWithState(21, K7EffectStaticFeatures{}, 0, 0, state, nullptr, 0));
    // The double adds to mEntries directly, so an unchanged size shows that neither refused call
    // got as far as the pack code.
    EXPECT_EQ(mpRecorder->mEntries.size(), entries);
    RenderConfig::SetQualityLevel(0);
    // The same entry is taken once the level is back, so the level alone caused the refusal.
    EXPECT_TRUE(Record(20));
}

TEST_F(PreloadTest, WithoutThePackCodeNothingIsAddedOrPlayed) {
    // Empty services stand for a build without pack code: recordings can still begin and end, but
    // entries are refused and the recorder stays clean.
    K7EffectPreload::SetPackServices({});
    mpRecorder->SetAutoRecordingEnabled(true);
    ASSERT_TRUE(mpRecorder->BeginRecording("bare.scene"));
    EXPECT_FALSE(Record(3));
    EXPECT_FALSE(mpRecorder->IsDirty());
    mpRecorder->EndRecording();
    EXPECT_TRUE(UserFiles().empty()) << "an uncommitted pack is dropped";
    mpRecorder->SetAutoRecordingEnabled(false);
    // The pack must exist and be found here, or the false below could come from a missing file
    // instead of the missing play function. "bare" without an extension gives the same pack name.
    mUser.Write("bare_PC_High.k7fxpreloadpack", "x");
    ResourceDirectory::RefreshAll();
    EXPECT_FALSE(mpRecorder->PlayPackForName("bare", 0));
}

TEST_F(PreloadTest, PlayingFindsThePackOrSaysWhy) {
    mUser.Write("room_PC_High.k7fxpreloadpack", "room pack");
    ResourceDirectory::RefreshAll();

    mpRecorder->SetAutoRecordingEnabled(true);
    EXPECT_FALSE(mpRecorder->PlayPackForName("room.scene", 0)) << "not while auto-recording";
    EXPECT_TRUE(mPack.mPlayed.empty());
    EXPECT_TRUE(mTraces.empty()) << "the pack is not even looked for";
    mpRecorder->SetAutoRecordingEnabled(false);

    EXPECT_FALSE(mpRecorder->PlayPackForName("hall.scene", 0));
    EXPECT_TRUE(Traced("K7EffectPreload: Failed to locate hall_PC_High.k7fxpreloadpack\n"));

    // Both calls reach the same pack. The one by name fixes kind 1 and critical, while the one by
    // address hands on what it is given, here 4 and not critical.
    ASSERT_TRUE(mpRecorder->PlayPackForName("room.scene", 1.0f));
    ASSERT_TRUE(mpRecorder->PlayPackForAddress(ResourceAddressString("room.scene"), 0.5f, 4, false));
    EXPECT_EQ(mPack.mPlayed,
              (std::vector<std::string>{"room_PC_High.k7fxpreloadpack|1.000000|1|critical|room pack",
                                        "room_PC_High.k7fxpreloadpack|0.500000|4|-|room pack"}));
    // Stays false to the end of the test, so from here on a false result does not by itself mean
    // that a pack was not found.
    mPack.mbPlayAnswer = false;
    EXPECT_FALSE(mpRecorder->PlayPackForAddress(ResourceAddressString("room.scene"), 0, 1, true))
        << "the pack code's answer";

    mTraces.clear();
    EXPECT_FALSE(mpRecorder->PlayPackForAddress(ResourceAddressString("hall.scene"), 0, 1, true));
    // Exactly one line, and not the one PlayPackForName traces: the request by address has its own
    // message, which also gives the address and its CRC.
    ASSERT_EQ(mTraces.size(), 1u);
    // Then the address, its name as it was given.
    EXPECT_EQ(mTraces[0],
              " K7EffectPreload: Failed to find location for preload pack "
              "hall_PC_High.k7fxpreloadpack (locator:\"hall.scene\" (" +
                  std::to_string(Symbol("hall.scene").GetCRC()) + "))\n");

    // At Mid the Mid pack is asked for.
    RenderConfig::SetQualityLevel(1);
    EXPECT_FALSE(mpRecorder->PlayPackForName("room.scene", 0));
    // The trace is the real proof here, since the double would answer false anyway. It shows that
    // Mid was asked for and that the High pack in the folder was not used in its place.
    EXPECT_TRUE(Traced("K7EffectPreload: Failed to locate room_PC_Mid.k7fxpreloadpack\n"));
}

}  // namespace effectpreload_test
