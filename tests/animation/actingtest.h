// ActingTest: SceneTest with what the acting data's tests need: the game
// preferences on demand, objects written and read back through the binary
// object stream (with the stream's flags after the read), style guides and
// override maps stored as files of the test folder, a stored count patched
// in written bytes, and the next draw of the engine's random generator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "scene/scenetest.h"
#include "support/memorymetastream.h"
#include "support/ownstepwork.h"

namespace actingtest {

using Bytes = MemoryMetaStream::Bytes;

// The stored file of the object, uncompressed.
inline Bytes Written(void* object, MetaClassDescription* type) {
    return scenetest::FileOfObject(object, type, false);
}

// Reads the file into the object (serialize, then the finishing pass when
// asked); the result of the serialize and the stream's flags.
inline int32_t Read(void* object, MetaClassDescription* type, const Bytes& bytes, uint32_t* flags = nullptr,
                    bool finish = true) {
    MetaStream stream;
    if (!AttachReader(stream, bytes)) return -1;
    const int32_t result = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
    if (finish && result == eMetaOp_Succeed)
        Meta::PerformOperation(object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    if (flags) *flags = stream.GetFlags();
    stream.Close();
    return result;
}

// The default section the object writes: the data alone, as it sits in a file.
inline Bytes SectionOf(void* object, MetaClassDescription* type) {
    MemoryMetaStream stream;
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    return stream.GetBytes();
}

// The file with the int32 that ends `fromEnd` bytes before the end of the
// object's data set to `value`; empty when the data is not in the file.
inline Bytes WithCount(const Bytes& file, const Bytes& section, size_t fromEnd, int32_t value) {
    const auto at = std::search(file.begin(), file.end(), section.begin(), section.end());
    if (at == file.end() || fromEnd < 4 || fromEnd > section.size()) return {};
    Bytes patched = file;
    const size_t offset = size_t(at - file.begin()) + section.size() - fromEnd;
    for (int i = 0; i < 4; ++i)
        patched[offset + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
    return patched;
}

// The shared generator's next NextUInt answers `value`.
inline void SetNextDraw(uint32_t value) {
    Random& generator = Random::SharedGenerator();
    generator.x = 0;
    generator.w = value ^ (value >> 19);
}

// The owner's parent is `parent`, and its override set, when it has one,
// inherits from it.
inline bool LinkedTo(ActingOverridablePropOwner& owner, const Handle<PropertySet>& parent) {
    PropertySet* set = owner.GetOverrides();
    return owner.GetOverrideParent() == parent && (!set || set->IsMyParent(parent, false));
}

inline Handle<StyleGuide> GuideHandle(const char* name) {
    return Handle<StyleGuide>(ResourceAddress(Symbol(name)), GetMetaClassDescription<StyleGuide>());
}

}  // namespace actingtest

class ActingTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ActingPreferences::ResetDefaults();
        Random::SharedGenerator() = Random();
    }
    void TearDown() override {
        if (mbPreferences) {
            ActingPreferences::UnbindAutoActingPreferences();
            ownstepwork::Run(ePhase_Shutdown, "31");
        }
        ActingPreferences::ResetDefaults();
        Random::SharedGenerator() = Random();
        SceneTest::TearDown();
    }

    // The game preferences, made now.
    PropertySet* LoadPreferences() {
        if (!mbPreferences) ownstepwork::Run(ePhase_Initialize, "21");
        mbPreferences = true;
        return GameEngine::GetPreferencesObject();
    }

    void StoreObject(const char* name, void* object, MetaClassDescription* type) {
        WriteFile(name, actingtest::Written(object, type));
    }
    void StoreGuide(const char* name, StyleGuide& guide) {
        StoreObject(name, &guide, GetMetaClassDescription<StyleGuide>());
    }

    bool mbPreferences = false;
};
