// An indirect-lit ground in the booted demo: the ground's mesh agent names
// the lighting system of its scene's precomputed data (its "Enlighten Data"
// mesh key), its render object finds that system through the light
// services the running engine registers, and the GL device's picture holds
// the system's bounced light: with the light group's indirect-lighting
// intensity turned to 0 the ground reads darker where light bounces onto
// it, and what is not the ground reads alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demoboot.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/renderobjects/meshlighting.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace demobootground {

// A picture read back from the device: RGBA8 rows.
struct Picture {
    std::vector<uint8_t> mRgba;
    int32_t mWidth = 0, mHeight = 0;

    // The mean channel sum over the 9 x 9 pixels around a point given as
    // fractions of the width and height; -1 without a picture.
    double MeanAround(float u, float v) const {
        if (mRgba.empty()) return -1.0;
        const int32_t x = int32_t(u * float(mWidth)), y = int32_t(v * float(mHeight));
        double sum = 0.0;
        int32_t n = 0;
        for (int32_t dy = -4; dy <= 4; ++dy)
            for (int32_t dx = -4; dx <= 4; ++dx) {
                const int32_t px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= mWidth || py >= mHeight) continue;
                const size_t i = (size_t(py) * size_t(mWidth) + size_t(px)) * 4;
                sum += double(mRgba[i]) + mRgba[i + 1] + mRgba[i + 2];
                ++n;
            }
        return n ? sum / n : -1.0;
    }
};

// The scene, its ground and the light group whose indirect-lighting
// intensity scales the ground's bounced light.
struct Ground {
    const char* mScene;
    const char* mGround;
    const char* mLightGroup;
    // Whether the scene stands still for the pictures (none: from the start).
    bool (*mpStill)() = nullptr;
};

// What a run showed.
struct GroundRun {
    int mCode = -1;
    int32_t mFirst = -1;         // the frame the ground's mesh found its system
    int32_t mQuality = -1;       // the quality level then
    Symbol mKeyName;             // the system the ground's key names
    bool mbMeshHoldsIt = false;  // the render object took the key's name
    bool mbFound = false;        // the light services answered the scene's system of that name
    float mIntensity = -1.0f;    // the light group's indirect-lighting intensity before the switch
    Picture mLit, mUnlit;        // the picture before the switch, and after it
};

// The frames the bounced light is given to settle before the first picture,
// and those after the switch before the second: the solve runs once a frame.
// The harbour's pictures are taken before the headless story takes its first
// choice (half a second after it offers them, by frame 17) and its
// cut-scene covers the screen.
constexpr int32_t kSettleFrames = 5;
constexpr int32_t kSwitchFrames = 4;
// The most frames the first picture waits for the scene to stand still.
constexpr int32_t kStillFrames = 90;

// The user's preferences of the frame tests' runs: no loading screen over the picture.
inline bool NameNoLoadingScreen(const demoboot::DemoBoot& boot) {
    const std::filesystem::path prefs = std::filesystem::path(boot.Path("data")) / "Quorvane Games" /
                                        std::filesystem::path(QV_GAMEENGINE).parent_path().filename();
    std::filesystem::create_directories(prefs);
    const char* data = std::getenv("QV_TEST_DATA");
    const std::string convert = std::string("'") + QV_QVMETA_CONVERT + "' '" + (data ? data : "tests/data") +
                                "/demo/prefs_without_loading_screen.prop.json' '" +
                                (prefs / "prefs.prop").string() + "'";
    return std::system(convert.c_str()) == 0;
}

// A point of the 1024 x 768 picture, and its readings in both pictures.
struct Reading {
    const char* mWhat;
    int32_t mX, mY;
    double mLit = -1.0, mUnlit = -1.0;
};

inline std::string Describe(const std::vector<Reading>& readings) {
    std::string out;
    for (const Reading& r : readings)
        out += std::string(out.empty() ? "" : "; ") + r.mWhat + " (" + std::to_string(r.mX) + ", " +
               std::to_string(r.mY) + "): " + std::to_string(r.mLit) + " lit, " + std::to_string(r.mUnlit) +
               " without";
    return out;
}

// Boots `boot` on the fixed step without the loading screen; once the
// ground's mesh has found its system, waits `kSettleFrames` frames and reads
// the picture, turns the light group's indirect-lighting intensity to 0,
// waits `kSwitchFrames` and reads it again.
inline GroundRun RunGround(demoboot::DemoBoot& boot, const Ground& ground) {
    GroundRun run;
    boot.OnTheFixedStep();
    if (!NameNoLoadingScreen(boot)) {
        ADD_FAILURE() << "the preferences without a loading screen were not made";
        return run;
    }
    int32_t switchedAt = -1;
    run.mCode = boot.Run([&](int32_t frame) {
        Scene* scene = Scene::FindSceneBySymbol(Symbol(ground.mScene));
        Agent* agent = scene ? Agent::FindAgent(Symbol(ground.mGround)) : nullptr;
        RenderObject_Mesh* mesh = agent ? RenderObject_Mesh::FindForAgent(agent) : nullptr;
        if (run.mFirst < 0) {
            MeshLightServices* lights = RenderObject_Mesh::GetLightServices();
            RenderEnlightenScene* gi = scene ? RenderEnlighten::FindScene(scene) : nullptr;
            if (!mesh || !lights || !gi || gi->GetSystems().IsEmpty()) return frame >= 600;
            PropertySet* props = agent->mhAgentProps.GetObject();
            const MeshSceneEnlightenData* key =
                props ? props->GetKeyValue<MeshSceneEnlightenData>(kMeshKeyEnlightenData, true) : nullptr;
            run.mFirst = frame;
            run.mQuality = RenderConfig::GetQualityLevel();
            run.mKeyName = key ? key->mSystemName : Symbol();
            run.mbMeshHoldsIt = key && mesh->mEnlightenData.mSystemName == key->mSystemName;
            void* found = lights->FindIndirectLightingSystem(scene, mesh->mEnlightenData.mSystemName);
            run.mbFound = found && found == gi->FindSystem(run.mKeyName);
            return !run.mbFound;
        }
        if (switchedAt < 0) {
            if (frame < run.mFirst + kSettleFrames) return false;
            if (ground.mpStill && !ground.mpStill() && frame < run.mFirst + kStillFrames) return false;
            RenderEngine::ReadBackBuffer(&run.mLit.mRgba, &run.mLit.mWidth, &run.mLit.mHeight);
            Agent* group = Agent::FindAgent(Symbol(ground.mLightGroup));
            PropertySet* props = group ? group->mhAgentProps.GetObject() : nullptr;
            if (!props) return true;
            const Symbol key =
                EnvironmentKeys::kLightGroupKeys[EnvironmentKeys::eLightGroup_EnlightenIntensity];
            if (const float* intensity = props->GetKeyValue<float>(key, true)) run.mIntensity = *intensity;
            props->SetKeyValue(key, 0.0f);
            PropertySet::FlushPendingCallbacks();
            switchedAt = frame;
            return false;
        }
        if (frame < switchedAt + kSwitchFrames) return false;
        RenderEngine::ReadBackBuffer(&run.mUnlit.mRgba, &run.mUnlit.mWidth, &run.mUnlit.mHeight);
        return true;
    });
    return run;
}

// The readings of the run's pictures at the points.
inline void Read(const GroundRun& run, std::vector<Reading>& readings) {
    for (Reading& r : readings) {
        r.mLit = run.mLit.MeanAround(float(r.mX) / 1024.0f, float(r.mY) / 768.0f);
        r.mUnlit = run.mUnlit.MeanAround(float(r.mX) / 1024.0f, float(r.mY) / 768.0f);
    }
}

// What every ground run shows before its pictures are compared.
inline void ExpectFoundAndPictured(const GroundRun& run, const char* system) {
    EXPECT_EQ(run.mCode, 0);
    ASSERT_GE(run.mFirst, 0) << "the ground's mesh and its scene's indirect lighting were never set up";
    EXPECT_EQ(run.mKeyName, Symbol(system)) << "the ground's key names the system of its patches";
    EXPECT_TRUE(run.mbMeshHoldsIt) << "the ground's render object took the key";
    EXPECT_TRUE(run.mbFound) << "the light services found the scene's system of that name";
    EXPECT_EQ(run.mQuality, 0) << "High, a level that draws indirect lighting";
    EXPECT_FLOAT_EQ(run.mIntensity, 1.0f) << "the light group's intensity before the switch";
    ASSERT_EQ(run.mLit.mWidth, 1024) << "the points are placed for this size";
    ASSERT_EQ(run.mLit.mHeight, 768);
    ASSERT_EQ(run.mUnlit.mWidth, 1024);
    ASSERT_EQ(run.mUnlit.mHeight, 768);
}

}  // namespace demobootground
