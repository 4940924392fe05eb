// The demo's lip-sync data: the module file module_lipsync.prop.json as the
// module's writer makes it, the merchant's phoneme table merchant.ptable.json
// (AA, MM and Default over the mouth shapes merchant_aa.anm, merchant_mm.anm
// and merchant_rest.anm, animations of their length that move nothing) and
// 3.anm, the lip-sync animation the legacy dialog's line 3 ("Fresh bread
// today.", spoken by GRETA, the merchant's actor) is named by, with a
// "Phoneme" track the speaker's properties take. The JSON sources are what
// the engine writes for the objects built here and the animations are the
// engine's binary files (QV_WRITE_DEMO_DATA=1 rewrites them); converted by
// qvmeta-convert, the table loads its mouth shapes from the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "scene/scenetest.h"
#include "support/demodata.h"

namespace demolipsync_test {
namespace {

const char* const kTable = "merchant.ptable";
const char* const kLine = "3.anm";

struct Mouth {
    const char* mpPhoneme;
    const char* mpFile;
};
const Mouth kMouths[] = {
    {"AA", "merchant_aa.anm"}, {"MM", "merchant_mm.anm"}, {"Default", "merchant_rest.anm"}};
constexpr float kMouthLength = 0.25f;

// The line's keys: AA from the start, MM half a second in, held.
struct LineKey {
    float mTime;
    PhonemeKey mKey;
};
const LineKey kLineKeys[] = {{0.0f, PhonemeKey(Symbol("AA"), 0.1f, 0.0f, 0.1f, 1.0f)},
                             {0.5f, PhonemeKey(Symbol("MM"), 0.1f, 0.2f, 0.1f, 0.8f)}};
constexpr float kLineLength = 1.5f;

std::unique_ptr<Animation> MakeMouth(const Mouth& mouth) {
    auto animation = std::make_unique<Animation>();
    animation->mName = Symbol(mouth.mpFile);
    animation->mLength = kMouthLength;
    return animation;
}

// A transient property track: played on the speaker, it sets the speaker's
// "Phoneme" key frame by frame.
std::unique_ptr<Animation> MakeLine() {
    auto line = std::make_unique<Animation>();
    line->mName = Symbol(kLine);
    line->mLength = kLineLength;
    auto* track = new KeyframedValue<PhonemeKey>;
    track->mName = LipSyncKeys::kPhoneme;
    track->SetType(5);
    track->mFlags |= eAnimValue_TransientProperty;
    for (const LineKey& k : kLineKeys)
        track->AddKey(k.mTime, k.mKey, eTangentStepped);
    AnimationValueInterfaceBase* value = track;
    line->AddValue(&value);
    return line;
}

void BuildTable(PhonemeTable& table) {
    table.mName = "merchant";
    for (const Mouth& mouth : kMouths)
        table.SetAnimation(Symbol(mouth.mpPhoneme), Handle<Animation>(ResourceAddress(Symbol(mouth.mpFile)),
                                                                      GetMetaClassDescription<Animation>()));
}

std::string Text(const containertest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace
}  // namespace demolipsync_test

namespace dls = demolipsync_test;

class DemoLipSync : public SceneTest {
protected:
    std::string Folder() const { return std::string(folder.Folder().c_str()); }
};

#ifdef QV_QVMETA_CONVERT

TEST_F(DemoLipSync, TheLipSyncSourcesAreWhatTheEngineWritesAndConvertBothWays) {
    MetaClassDescription* animationType = GetMetaClassDescription<Animation>();
    for (const dls::Mouth& mouth : dls::kMouths) {
        std::unique_ptr<Animation> animation = dls::MakeMouth(mouth);
        demodata::ExpectDemoFile(std::string("../animations/") + mouth.mpFile,
                                 dls::Text(scenetest::FileOfObject(animation.get(), animationType, false)));
    }
    std::unique_ptr<Animation> line = dls::MakeLine();
    demodata::ExpectDemoFile(std::string("../animations/") + dls::kLine,
                             dls::Text(scenetest::FileOfObject(line.get(), animationType, false)));

    LipSync::CreateModuleProps(location.get());
    Handle<PropertySet> module = scripttest::NamedSet(LipSyncKeys::kModuleFile);
    ASSERT_NE(module.GetObject(), nullptr);
    PhonemeTable table;
    dls::BuildTable(table);
    const struct {
        std::string mName;
        void* mpObject;
        MetaClassDescription* mpType;
    } sources[] = {{LipSyncKeys::kModuleFile, module.GetObject(), GetMetaClassDescription<PropertySet>()},
                   {dls::kTable, &table, GetMetaClassDescription<PhonemeTable>()}};
    for (const auto& source : sources)
        demodata::ExpectSourceOf(source.mName, source.mpObject, source.mpType, Folder() + source.mName,
                                 scenetest::FileOfObject(source.mpObject, source.mpType, false));
}

TEST_F(DemoLipSync, TheConvertedTableLoadsItsMouthShapesAndTheLineCarriesItsPhonemeKeys) {
    const std::string animations = std::string(QV_DEMO_FOLDER) + "/animations/";
    for (const dls::Mouth& mouth : dls::kMouths) {
        const std::string bytes = demodata::ReadText(animations + mouth.mpFile);
        ASSERT_FALSE(bytes.empty()) << mouth.mpFile;
        WriteFile(mouth.mpFile, containertest::Bytes(bytes.begin(), bytes.end()));
    }
    const std::string line = demodata::ReadText(animations + dls::kLine);
    ASSERT_FALSE(line.empty());
    WriteFile(dls::kLine, containertest::Bytes(line.begin(), line.end()));
    ASSERT_EQ(
        demodata::Convert(demodata::DemoFile(std::string(dls::kTable) + ".json"), Folder() + dls::kTable), 0);
    ResourceDirectory::RefreshAll();

    const Handle<PhonemeTable> handle(ResourceAddress(Symbol(dls::kTable)),
                                      GetMetaClassDescription<PhonemeTable>());
    PhonemeTable* table = handle.GetObject();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->mName.c_str()), "merchant");
    EXPECT_EQ(table->mAnimations.size(), size_t(PhonemeTable::kDefaultPhonemeCount))
        << "all twelve are stored";
    Set<Symbol> available;
    table->GetAvailablePhonemes(available);
    Set<Symbol> expected;
    for (const dls::Mouth& mouth : dls::kMouths) {
        expected.insert(Symbol(mouth.mpPhoneme));
        EXPECT_EQ(table->GetAnimationName(Symbol(mouth.mpPhoneme)), Symbol(mouth.mpFile));
        EXPECT_EQ(table->GetAnimationLength(Symbol(mouth.mpPhoneme)), dls::kMouthLength);
    }
    EXPECT_TRUE(available == expected);

    const Handle<Animation> spoken(ResourceAddress(Symbol(dls::kLine)), GetMetaClassDescription<Animation>());
    Animation* loaded = spoken.GetObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mLength, dls::kLineLength);
    AnimationValueInterfaceBase* value =
        loaded->FindValue(LipSyncKeys::kPhoneme, GetMetaClassDescription<PhonemeKey>());
    ASSERT_NE(value, nullptr) << "a \"Phoneme\" track";
    const auto* track = static_cast<KeyframedValue<PhonemeKey>*>(value);
    ASSERT_EQ(track->mSamples.GetSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(track->mSamples[i].mTime, dls::kLineKeys[i].mTime) << i;
        EXPECT_TRUE(track->mSamples[i].mValue == dls::kLineKeys[i].mKey) << i;
    }
}

#endif

#ifdef QV_QVTONE_BUILD

// qvtone-build's voice lines: beside a tone that names a lip-sync animation
// it writes the line's animation, the tone's length and a "Phoneme" track
// of stepped keys made from what the tone sounds like: a syllable (0.2 s
// unless the tone says) opens the mouth (AA, at the voice's full level)
// for its first half and closes it (MM) for its second, and the voice's
// end brings it to rest (Default). A tone without one writes no animation.
TEST_F(DemoLipSync, QvToneBuildMakesEachVoiceLinesPhonemeTrackFromItsTone) {
    const std::string description = Folder() + "voices.json";
    const std::string voices =
        R"({"rate": 8000, "tones": [
              {"file": "a.wav", "hz": 220, "seconds": 1.0, "level": 0.3, "lipsync": "a_mouth.anm"},
              {"file": "b.wav", "hz": 330, "seconds": 0.5, "level": 0.3, "lipsync": "b_mouth.anm",
               "syllable": 0.25},
              {"file": "c.wav", "hz": 330, "seconds": 0.5, "level": 0.3}]})";
    WriteFile("voices.json", containertest::Bytes(voices.begin(), voices.end()));
    const std::string command =
        std::string("'") + QV_QVTONE_BUILD + "' '" + description + "' '" + Folder() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ResourceDirectory::RefreshAll();
    const struct {
        const char* mFile;
        float mLength;
        float mSyllable;
    } kLines[] = {{"a_mouth.anm", 1.0f, 0.2f}, {"b_mouth.anm", 0.5f, 0.25f}};
    for (const auto& line : kLines) {
        SCOPED_TRACE(line.mFile);
        const Handle<Animation> handle(ResourceAddress(Symbol(line.mFile)), GetMetaClassDescription<Animation>());
        Animation* animation = handle.GetObject();
        ASSERT_NE(animation, nullptr);
        EXPECT_FLOAT_EQ(animation->mLength, line.mLength);
        AnimationValueInterfaceBase* value =
            animation->FindValue(LipSyncKeys::kPhoneme, GetMetaClassDescription<PhonemeKey>());
        ASSERT_NE(value, nullptr) << "a \"Phoneme\" track";
        EXPECT_TRUE(value->mFlags & eAnimValue_TransientProperty) << "set on the speaker frame by frame";
        const auto* track = static_cast<KeyframedValue<PhonemeKey>*>(value);
        const int32_t syllables = int32_t(line.mLength / line.mSyllable + 0.5f);
        ASSERT_EQ(track->mSamples.GetSize(), 2 * syllables + 1);
        for (int32_t i = 0; i < 2 * syllables; ++i) {
            SCOPED_TRACE(i);
            const auto& key = track->mSamples[i];
            EXPECT_NEAR(key.mTime, float(i) * line.mSyllable / 2.0f, 1e-4f);
            EXPECT_EQ(key.mTangentMode, eTangentStepped);
            EXPECT_EQ(key.mValue.mPhoneme, Symbol(i % 2 == 0 ? "AA" : "MM"));
            EXPECT_NEAR(key.mValue.mTargetContribution, i % 2 == 0 ? 1.0f : 0.8f, 0.02f)
                << "open at the voice's level, shut";
            EXPECT_NEAR(key.mValue.mFadeInTime + key.mValue.mHoldTime + key.mValue.mFadeOutTime,
                        line.mSyllable / 2.0f, 1e-4f)
                << "each lasts half a syllable";
        }
        EXPECT_NEAR(track->mSamples[2 * syllables].mTime, line.mLength, 1e-4f);
        EXPECT_EQ(track->mSamples[2 * syllables].mValue.mPhoneme, Symbol("Default")) << "at rest at the end";
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() + "c_mouth.anm"));
    for (const char* voice : {"a.wav", "b.wav", "c.wav"})
        EXPECT_TRUE(std::filesystem::exists(Folder() + voice)) << voice;
}

#endif
