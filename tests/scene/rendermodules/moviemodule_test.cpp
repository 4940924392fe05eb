// The movie module: its default file merged over an existing one, a player
// per movie agent, the shell's pause, and a movie agent playing the test
// stream through a stand-in for the movie render object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"
#include "platform/os/time.h"
#include "scene/scenetest.h"
#include "support/teststream.h"

namespace moviemodule_test {

// Plays a test stream through the movie module with a fake render object, and checks how the
// module's default keys merge and how players are paused. A stored scene is added, the frame that
// follows sets up its agents, and the registered routine reaches MakeFake, which ties a player
// holder to a FakeMovie on the agent's node. Tests then find that object through MovieOf and call
// Render on it by hand. The factory, the set-up routine and the device are shared by the whole
// program, so SetUp installs them before any scene is added and TearDown takes them out again.
std::atomic<int64_t> gNowNs{3'000'000'000};
int64_t Now() { return gNowNs.load(); }

// Runs the render-thread callbacks at once and keeps the texture set.
class ImmediateFrame final : public MovieRenderFrame {
public:
    void AddRenderThreadCallback(void (*callback)(void*), void* data) override {
        // The callback has finished when this returns, so mTransfers counts completed transfers
        // and a test may read the results straight after Render.
        callback(data);
        ++mTransfers;
    }
    void SetMovieTexture(gpu::Texture* texture) override { mpTexture = texture; }
    int mTransfers = 0;
    gpu::Texture* mpTexture = nullptr;
};

// Stands in for the render area's movie object: opens the agent's source,
// and each render updates the player and prepares its texture.
struct FakeMovie {
    FakeMovie() = default;
    // The movie object owns its holder's lifetime: when the node's object goes, its player goes
    // too. The zero player count checked in TearDown depends on this.
    ~FakeMovie() { MovieModule::DestroyPlayerHolder(mpHolder); }
    void Render() {
        // PrepareRender runs only on a frame for which Update returns true, so a Render call does
        // not always add a transfer.
        if (mpHolder->mPlayer.Update()) mpHolder->mPlayer.PrepareRender(mFrame);
    }
    Agent* mpAgent = nullptr;
    MoviePlayerHolder* mpHolder = nullptr;
    ImmediateFrame mFrame;
};

}  // namespace moviemodule_test

QV_META_TYPE_NAME(moviemodule_test::FakeMovie, "class MovieModuleTestMovie");
template <>
struct MetaType<moviemodule_test::FakeMovie> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // The node keeps the object as an untyped pointer beside its type description, so this
        // table is the way to the functions that fit FakeMovie.
        d->mTypeFunctions = &MetaTypeFunctionsOf<moviemodule_test::FakeMovie>::kTable;
    }
};

namespace moviemodule_test {

MetaClassDescription* FakeType() { return GetMetaClassDescription<FakeMovie>(); }

void* MakeFake(Agent* agent, MoviePlayerHolder* holder) {
    // Made with New from the same function table that the type registers, so the object is created
    // and handled by matching functions.
    auto* movie = static_cast<FakeMovie*>(MetaTypeFunctionsOf<FakeMovie>::New());
    movie->mpAgent = agent;
    movie->mpHolder = holder;
    String source;
    // The source may come from a parent set: for "screen" the key sits in class_screen.prop, which
    // the agent's own properties inherit.
    if (agent->mhAgentProps.GetObject()->GetKeyValue(MovieModule::kSourceKey, source, 1))
        holder->mPlayer.Open(source);
    return movie;
}

const char* const kMovieClass = "class_movie.prop";

class MovieModuleTest : public SceneTest {
protected:
    static void SetUpTestSuite() {
        // The process id in the folder name keeps test programs running at the same time from
        // removing each other's stream.
        sFolder = std::filesystem::temp_directory_path() / ("qv-moviemodule-" + std::to_string(::getpid()));
        std::filesystem::create_directories(sFolder);
        sPlaylist = teststream::Write(sFolder.string(), teststream::Options());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(sFolder); }

    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_FALSE(sPlaylist.empty());
        MovieModule::ObjectFactory factory;
        factory.mpGetType = &FakeType;
        factory.mpCreate = &MakeFake;
        MovieModule::SetObjectFactory(factory);
        // Agents are set up during the frame that adds a scene, so the factory and this routine
        // must both be in place before AddMovieScene is called.
        AgentModules::SetSetupRoutine("RenderObject_HLSMovie", &MovieModule::SetupAgent);
        ASSERT_EQ(gpu::CreateNullDevice(gpu::DeviceParams(), &device, nullptr, nullptr), gpu::Result::Ok);
        HLSPlayer_MediaEngine::SetDevice(device);
    }
    void TearDown() override {
        // The base class goes first because it removes all scenes, and with them the agents and
        // their movies. Counting players before that would still find those of the running test,
        // and the device has to outlive them.
        SceneTest::TearDown();
        EXPECT_EQ(MovieModule::GetPlayerCount(), 0);
        AgentModules::SetSetupRoutine("RenderObject_HLSMovie", nullptr);
        MovieModule::SetObjectFactory(MovieModule::ObjectFactory());
        HLSPlayer_MediaEngine::SetDevice(nullptr);
        device->Release();
        // Only the playback test installs a clock, but it is cleared here so that a failed
        // assertion there cannot leave it set for later tests.
        os::SetClockOverride(nullptr);
    }

    // A scene with two movie agents (the first playing `source`) and a crate.
    Scene* AddMovieScene(const char* source) {
        // Files are stored from the parent down: the module file, then the movie class, then the
        // screen class. A set drops parents that do not load, so another order would lose the
        // inheritance.
        MovieModule::WriteDefaultPropFile(location.get());
        PropertySet movieClass;
        movieClass.AddParent(scripttest::NamedSet(MovieModule::kModuleFile));
        StoreSet(kMovieClass, movieClass);
        PropertySet screenClass;
        screenClass.AddParent(scripttest::NamedSet(kMovieClass));  // inherits through another set
        screenClass.SetKeyValue(MovieModule::kSourceKey, String(source));
        StoreSet("class_screen.prop", screenClass);
        auto scene = std::make_unique<Scene>();
        scene->mName = "cinema.scene";
        scene->AddAgentInfo(String("cinema.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("screen"), scripttest::NamedSet("class_screen.prop"));
        scene->AddAgentInfo(String("poster"), scripttest::NamedSet(kMovieClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        return AddNow("cinema.scene");
    }

    static FakeMovie* MovieOf(const char* name) {
        // Gives null for an unknown agent, for one without a node, and for a node that holds no
        // FakeMovie under the empty name.
        Agent* a = scenetest::Find(name);
        return a && a->GetNode() ? static_cast<FakeMovie*>(a->GetNode()->FindObjData(FakeType(), Symbol()))
                                 : nullptr;
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPlaylist;
    gpu::Device* device = nullptr;
};

TEST_F(MovieModuleTest, AnExistingFileKeepsSameTypedValues) {
    PropertySet existing;
    existing.SetKeyValue(MovieModule::kSourceKey, String("intro.m3u8"));
    existing.SetKeyValue(MovieModule::kVolumeKey, int32_t(3));  // another type: the default wins
    existing.SetKeyValue(MovieModule::kPausedKey, true);
    StoreSet(MovieModule::kModuleFile, existing);
    MovieModule::WriteDefaultPropFile(location.get());
    PropertySet* merged = scripttest::NamedSet(MovieModule::kModuleFile).GetObject();
    ASSERT_NE(merged, nullptr);
    String source;
    bool paused = false;
    float volume = 0, limit = 0, scaleY = 0;
    EXPECT_TRUE(merged->GetKeyValue(MovieModule::kSourceKey, source, 1));
    EXPECT_EQ(source, String("intro.m3u8"));
    EXPECT_TRUE(merged->GetKeyValue(MovieModule::kPausedKey, paused, 1));
    EXPECT_TRUE(paused);
    EXPECT_TRUE(merged->GetKeyValue(MovieModule::kVolumeKey, volume, 1));
    // The stored integer 3 does not survive as 3.0; the float default of 1.0 replaces it. The two
    // keys checked next were absent from the existing file and are filled in from the defaults.
    EXPECT_EQ(volume, 1.0f);
    EXPECT_TRUE(merged->GetKeyValue(MovieModule::kStallLimitKey, limit, 1));
    EXPECT_EQ(limit, 5.0f);
    EXPECT_TRUE(merged->GetKeyValue(MovieModule::kScaleYKey, scaleY, 1));
    EXPECT_EQ(scaleY, 1.0f);
}

TEST_F(MovieModuleTest, EachMovieAgentGetsItsOwnPlayer) {
    ASSERT_NE(AddMovieScene(""), nullptr);
    EXPECT_EQ(MovieOf("crate"), nullptr);
    FakeMovie* screen = MovieOf("screen");
    FakeMovie* poster = MovieOf("poster");
    ASSERT_TRUE(screen && poster);
    EXPECT_NE(screen->mpHolder, poster->mpHolder);
    // Four agents are in the scene but only "screen" and "poster" inherit the module file, hence
    // two players, even though no stream is named.
    EXPECT_EQ(MovieModule::GetPlayerCount(), 2);
    EXPECT_EQ(screen->mpAgent, scenetest::Find("screen"));
}

TEST_F(MovieModuleTest, NoFactoryMakesNoPlayer) {
    // The set-up routine stays registered, so it still runs for both movie agents; only the
    // factory is empty.
    MovieModule::SetObjectFactory(MovieModule::ObjectFactory());
    ASSERT_NE(AddMovieScene(""), nullptr);
    EXPECT_EQ(MovieOf("screen"), nullptr);
    EXPECT_EQ(MovieModule::GetPlayerCount(), 0);
}

// As far as the render object's seam allows: the agent's player plays the
// stream named by its key, its state and time advance, and the frames go
// into its textures through render-thread callbacks.
TEST_F(MovieModuleTest, AMovieAgentPlaysTheStreamIntoItsTexture) {
    // Set before the scene is added, because the player is opened during that call and its first
    // clock reading should already come from gNowNs.
    os::SetClockOverride(&Now);
    ASSERT_NE(AddMovieScene(sPlaylist.c_str()), nullptr);
    FakeMovie* screen = MovieOf("screen");
    ASSERT_NE(screen, nullptr);
    HLSPlayer_MediaEngine& player = screen->mpHolder->mPlayer;
    ASSERT_TRUE(player.HasEngine());
    EXPECT_FALSE(MovieOf("poster")->mpHolder->mPlayer.HasEngine());  // no source

    gpu::NullDevice* log = gpu::NullDevice::From(device);
    // The result is dropped on purpose: this empties the log so that the search after the loop
    // sees only calls made during playback.
    log->TakeCallLog();
    float lastTime = -1.0f;
    int advances = 0;
    // The deadline uses the real clock, not the overridden one, so a stream that never plays ends
    // the loop after ten seconds and fails the checks below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && (screen->mFrame.mTransfers < 4 || advances < 3)) {
        SceneFrame();
        screen->Render();
        // Starting from -1 makes a first reading of 0 count as an advance, so three advances mean
        // that reading and two later steps. The small margin ignores rounding noise.
        if (player.GetCurrentTime() > lastTime + 1e-4f) {
            lastTime = player.GetCurrentTime();
            ++advances;
        }
        // Each pass moves the fake clock 33 ms, close to the 1/30 second SceneFrame uses, while
        // really sleeping only 2 ms. The sleep gives other threads time to work between frames.
        gNowNs += 33'000'000;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(player.GetState(), 4);
    EXPECT_GE(advances, 3);
    EXPECT_GE(screen->mFrame.mTransfers, 4);
    ASSERT_NE(screen->mFrame.mpTexture, nullptr);
    EXPECT_NE(log->TakeCallLog().find("UpdateSubresource Texture#"), std::string::npos);

    // The shell's pause holds every player; the last resume lets it go.
    MovieModule::PauseAll(true);
    EXPECT_EQ(player.GetState(), 5);
    // Pauses are counted: two calls with true need two with false. After the first resume one
    // pause is left and the state stays 5; the second brings it back to 4.
    MovieModule::PauseAll(true);
    MovieModule::PauseAll(false);
    EXPECT_EQ(player.GetState(), 5);
    MovieModule::PauseAll(false);
    EXPECT_EQ(player.GetState(), 4);
}

}  // namespace moviemodule_test
