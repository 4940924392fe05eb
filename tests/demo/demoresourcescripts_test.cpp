// The resource script functions end to end: a headless run of the built demo
// boots a script whose thread memory-caches the demo archive and waits for
// the caching, loads the hero's mesh ahead of need and waits for it, creates
// and saves a property set in the user location, and preloads the market
// scene, whose package (written here) lists the merchant's four loops as its
// visible entries; the callback comes once they have loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demoheadless.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "scene/scenetest.h"
#include "support/childprocess.h"

namespace demoresourcescripts_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

const char* const kLoops[] = {"merchant_idle.anm", "merchant_face.anm", "merchant_eyes.anm",
                              "merchant_talk.anm"};

constexpr char kBootScript[] = R"(-- The resource functions of one script thread, in the order of a game's.
local function Say(...)
    io.write("resources: ", table.concat({...}), "\n")
    io.stdout:flush()
end
local loops = {"merchant_idle.anm", "merchant_face.anm", "merchant_eyes.anm", "merchant_talk.anm"}
local function LoopsLoaded()
    local loaded = 0
    for _, name in ipairs(loops) do
        if ResourceIsLoaded(name) then
            loaded = loaded + 1
        end
    end
    return tostring(loaded)
end
local calls = 0
function ResourcesMarketPreloaded()
    calls = calls + 1
    Say("market preloaded ", tostring(calls), ", loops loaded ", LoopsLoaded())
    ThreadStart(function()
        -- A second call would come within these frames.
        for i = 1, 5 do
            WaitForNextFrame()
        end
        EngineQuit()
    end)
end
ThreadStart(function()
    ResourceArchiveSetCacheMode("demo.qvarch2", "mem")
    ResourceArchiveWaitForCaching("demo.qvarch2")
    Say("archive cached, active ", tostring(ResourceArchiveIsActive("demo.qvarch2")))
    Say("hero loaded before ", tostring(ResourceIsLoaded("hero.d3dmesh")))
    LoadAsyncAndWait("hero.d3dmesh")
    Say("hero loaded ", tostring(ResourceIsLoaded("hero.d3dmesh")))
    local file = "logical:<User>/resources_check.prop"
    Say("created ", tostring(Create(file)))
    Say("saved ", tostring(Save(file)))
    Say("loops loaded before ", LoopsLoaded())
    ScenePreload("demo_market", 0, 1, false, "ResourcesMarketPreloaded")
end)
)";

class DemoResourceScripts : public SceneTest {
protected:
    // The built demo data with the boot script and the market's package added.
    std::string MakeGameFolder() {
        const std::string game = headless.File("game");
        std::filesystem::copy(QV_DEMO_DATA, game, std::filesystem::copy_options::recursive);
        headless.Write("demo_resources.lua.txt", kBootScript);
        const std::string build = std::string("QUORVANE_LEGACY_CIPHER='" QV_DEMO_FOLDER
                                              "/demo-cipher.conf' '" QV_QVSCRIPT_BUILD "' '") +
                                  headless.File("demo_resources.lua.txt") + "' '" + game +
                                  "/demo_resources.lua'";
        EXPECT_EQ(std::system(build.c_str()), 0) << build;

        PreloadPackage::RuntimeDataScene package;
        const uint64_t animation = GetMetaClassDescription<Animation>()->GetCleanTypeSymbol().GetCRC();
        for (const char* loop : kLoops) {
            PreloadPackage::ResourceKey key;
            key.mResourceName = Symbol(loop);
            key.mMetaClassDescriptionCrc = animation;
            key.mVisible = true;
            package.mResources.PushBack(key);
        }
        const containertest::Bytes bytes =
            scenetest::FileOfObject(&package, GetMetaClassDescription<PreloadPackage::RuntimeDataScene>());
        headless.Write("game/demo_market.scene.preloadpackagerts", std::string(bytes.begin(), bytes.end()));
        return game;
    }
    // The one file of that name the run left in its user folders; empty when none.
    std::string FindInUserData(const std::string& name) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(headless.File("data")))
            if (entry.path().filename() == name) return entry.path().string();
        return std::string();
    }

    demoheadless::HeadlessRun headless;
};

TEST_F(DemoResourceScripts, AScriptThreadCachesLoadsSavesAndPreloadsTheMarket) {
    const std::string game = MakeGameFolder();
    // On the fixed step: the script's waits are the frames', not the wall clock's.
    Child run(demoheadless::DrawnCommand(),
              testsupport::HeadlessDemoEnvironment(headless.Path(), game, "demo_resources.lua"));
    ASSERT_TRUE(run.Started());
    const Outcome& outcome = run.Wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<std::string> lines = {
        "resources: archive cached, active true\n",
        "resources: hero loaded before false\n",
        "resources: hero loaded true\n",
        "resources: created true\n",
        "resources: saved true\n",
        "resources: loops loaded before 0\n",
        "resources: market preloaded 1, loops loaded 4\n",
    };
    demoheadless::ExpectInOrder(outcome, lines);
    EXPECT_EQ(outcome.out.find("market preloaded 2"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err.find("script error"), std::string::npos) << outcome.err;

    // What was saved is the created set, empty (read back from this test's
    // own folder).
    const std::string saved = FindInUserData("resources_check.prop");
    ASSERT_FALSE(saved.empty()) << "no resources_check.prop in the user folders";
    std::ifstream file(saved, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    WriteFile("resources_check.prop", bytes);
    Handle<PropertySet> set(ResourceAddress(Symbol("resources_check.prop")),
                            GetMetaClassDescription<PropertySet>());
    ASSERT_NE(set.GetObject(), nullptr);
    EXPECT_EQ(set->GetNumKeys(false), 0);
}

}  // namespace
}  // namespace demoresourcescripts_test
