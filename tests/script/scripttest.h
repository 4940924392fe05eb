// ScriptTest: a fixture with the engine pieces the script runtime stands on
// (allocators, the main thread, the location root with a folder location, a
// test-keyed legacy cipher, the playback controllers' script hooks), a fresh
// main state, an injected frame clock, and helpers that store scripts in
// their enciphered forms.
#pragma once

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptfileform.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/stream/blowfish.h"
#include "stream/resourcetest.h"
#include "stream/testcipher.h"

namespace scripttest {

// The injected frame clock.
inline uint32_t gFrameNumber = 1;
inline float gFrameTime = 0.0f;
inline uint32_t FrameNumber() { return gFrameNumber; }
inline float FrameTime() { return gFrameTime; }

// The stored form of a script: enciphered with the global (test) cipher.
inline std::vector<uint8_t> Encipher(const std::string& text, ScriptFileForm::Form form) {
    std::vector<uint8_t> bytes;
    if (form == ScriptFileForm::eForm_Source) bytes.assign(ScriptFileForm::kTagBytes, 0);
    bytes.insert(bytes.end(), text.begin(), text.end());
    Ptr<Blowfish> cipher = Blowfish::GetInstance();
    EXPECT_TRUE(cipher && ScriptFileForm::Encipher(bytes.data(), bytes.size(), form, *cipher));
    return bytes;
}

// The cipher file qvscript-build reads (through QUORVANE_LEGACY_CIPHER):
// the test key and round-key order.
inline std::string ToolCipherConfig() {
    const LegacyCipherConfig config = containertest::TestCipherConfig();
    std::string key;
    char hex[3];
    for (uint32_t i = 0; i < config.mKeyLength; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", config.mKey[i]);
        key += hex;
    }
    std::string order;
    for (uint8_t index : config.mRoundKeyOrder)
        order += std::to_string(index) + " ";
    return "key = " + key + "\nround-key-order = " + order + "\n";
}

// A compiled chunk of the source, with its standard tag.
inline std::string Compile(const std::string& source) {
    lua_State* L = luaL_newstate();
    std::string chunk;
    EXPECT_EQ(luaL_loadstring(L, source.c_str()), LUA_OK);
    lua_dump(
        L,
        [](lua_State*, const void* data, size_t size, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
            return 0;
        },
        &chunk);
    lua_close(L);
    return chunk;
}

}  // namespace scripttest

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<ScriptTest>/"), folder.Folder(),
                                                                     false);
        ResourceGetRootLocation()->AddChild(Symbol("scripttest"), 0, location.get());
        ASSERT_TRUE(Blowfish::Initialize(containertest::TestCipherConfig()));
        scripttest::gFrameNumber = 1;
        scripttest::gFrameTime = 0.0f;
        ScriptHooks::SetFrameNumberSource(&scripttest::FrameNumber);
        ScriptHooks::SetFrameTimeSource(&scripttest::FrameTime);
        // Before any script runs, so that resets sweep the controllers.
        PlaybackController::InstallScriptHooks();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        ScriptHooks::SetFrameNumberSource(nullptr);
        ScriptHooks::SetFrameTimeSource(nullptr);
        ScriptHooks::SetControllerSweep(nullptr);
        Blowfish::Shutdown();
        location.Clear();
        ResourceShutdownLocations();
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        ResourceDirectory::RefreshAll();
    }
    // Stores the source in the enciphered source form.
    void WriteScript(const std::string& name, const std::string& source) {
        WriteFile(name, scripttest::Encipher(source, ScriptFileForm::eForm_Source));
    }

    // Runs the text in the main state; the values it returns as text, or
    // its error message as the single entry "error: ...".
    std::vector<std::string> Run(const std::string& text) {
        const int top = lua_gettop(L);
        std::vector<std::string> out;
        if (luaL_loadstring(L, text.c_str()) != LUA_OK ||
            lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr) != LUA_OK) {
            out.push_back(std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i)
                out.push_back(ScriptManager::ToString(L, i).c_str());
        }
        lua_settop(L, top);
        return out;
    }
    std::string Run1(const std::string& text) {
        const std::vector<std::string> out = Run(text);
        return out.empty() ? std::string("(none)") : out[0];
    }

    // One frame of the script update: the frame number moves on first.
    void Frame(float seconds = 0.0f) {
        ++scripttest::gFrameNumber;
        scripttest::gFrameTime = seconds;
        ScriptManager::Update();
    }

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
    lua_State* L = nullptr;
};
