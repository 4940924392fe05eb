// qvtone-build, the maker of the demo's voice tones: a description becomes
// one WAV file per tone that the audio layer decodes to the tone's rate,
// length and level; a description it cannot use is refused whole, with the
// reason on its error output, and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/audio/decoder.h"
#include "stream/resourcetest.h"
#include "support/childprocess.h"

#ifdef QV_QVTONE_BUILD
namespace qvtonebuild_test {
namespace {

using testsupport::Child;

// The tests drive the real tool as a child process: Build writes the description into the test's
// temporary folder, runs the tool on it with "out" as the target, and hands back its exit code and
// error text. GoogleTest makes a new fixture for each test, so the "out" folder that the first
// test creates cannot be seen by the refusal test, which relies on its absence.
class QvToneBuild : public ::testing::Test {
protected:
    testsupport::Outcome Build(const std::string& description) {
        // The same file name is used on every call, so a loop over descriptions replaces the
        // previous one.
        folder.Write("tones.json", description);
        Child run({QV_QVTONE_BUILD, folder.File("tones.json"), folder.File("out")}, {});
        // The wait has a limit of 30 seconds, so a slow tool is not waited for without end.
        return run.Wait(std::chrono::seconds(30));
    }
    restest::TempFolder folder;
};

TEST_F(QvToneBuild, EachToneBecomesAWavFileOfItsRateLengthAndLevel) {
    // Build only names "out" and does not create it, so a test that expects output makes the
    // folder first.
    std::filesystem::create_directories(folder.File("out"));
    const testsupport::Outcome outcome = Build(
        R"({"rate": 22050, "tones": [{"file": "a.wav", "hz": 441, "seconds": 0.5, "level": 0.5},
                                     {"file": "b.wav", "hz": 1000, "seconds": 2, "level": 1}]})");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The frame counts are rate times seconds: 22050 * 0.5 = 11025 and 22050 * 2 = 44100.
    const struct {
        const char* file;
        uint32_t frames;
        float level;
    } kTones[] = {{"a.wav", 11025, 0.5f}, {"b.wav", 44100, 1.0f}};
    for (const auto& tone : kTones) {
        SCOPED_TRACE(tone.file);
        const std::string bytes = folder.Read(std::string("out/") + tone.file);
        audio::detail::PcmData pcm;
        // The samples are read only after a successful decode, hence the ASSERT.
        ASSERT_EQ(audio::detail::DecodeWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pcm,
                                           nullptr),
                  audio::kOk);
        EXPECT_EQ(pcm.rate, 22050);
        EXPECT_EQ(pcm.channels, 1);
        EXPECT_EQ(pcm.frames, tone.frames);
        // The peak is taken over absolute values, so a negative crest counts too. Divided by
        // 32767, the top of the 16-bit range, it compares with the level: 0.5 needs a peak of
        // about 16384, give or take 328.
        int peak = 0;
        for (uint32_t i = 0; i < pcm.frames; ++i)
            peak = std::max(peak, std::abs(int(pcm.samples[i])));
        EXPECT_NEAR(peak / 32767.0f, tone.level, 0.01f);
        EXPECT_EQ(pcm.samples[0], 0) << "it fades in";
        // The last sample only has to be near silence: 200 is about 0.6 percent of full scale.
        EXPECT_LT(std::abs(int(pcm.samples[pcm.frames - 1])), 200) << "and out";
        // The decoder leaves the sample buffer to its caller. The checks above are EXPECTs, so a
        // failed one still reaches this release.
        audio::detail::PoolFree(pcm.samples);
    }
}

TEST_F(QvToneBuild, ADescriptionItCannotUseIsRefusedWithItsReason) {
    // Each description is meant to break one rule, so that the reason found is the one under test.
    // The rate of 100, for example, comes with 1 Hz, which is below half of it, and the two tones
    // sharing "m.anm" have different WAV names. Tones are counted from 1 in the messages, and a
    // repeated name is reported at its second use.
    const struct {
        const char* description;
        const char* reason;
    } kCases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"tones\": [", "not a JSON object"},
        {"{}", "\"tones\" must be a list of at least one tone"},
        {"{\"tones\": []}", "\"tones\" must be a list of at least one tone"},
        {"{\"rate\": 100, \"tones\": [{\"file\": \"a.wav\", \"hz\": 1, \"seconds\": 1, \"level\": 1}]}",
         "\"rate\" must be a whole number from 8000 to 192000"},
        {"{\"tones\": [{\"file\": \"../a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1}]}",
         "tone 1: \"../a.wav\" is not a plain file name ending in .wav"},
        {"{\"tones\": [{\"file\": \"a.ogg\", \"hz\": 440, \"seconds\": 1, \"level\": 1}]}",
         "is not a plain file name ending in .wav"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"seconds\": 1, \"level\": 1}]}", "tone 1: \"hz\" must be a number"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 30000, \"seconds\": 1, \"level\": 1}]}",
         "\"hz\" must be above 0 and below half the rate"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 0, \"level\": 1}]}",
         "\"seconds\" must be above 0 and at most 60"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1.5}]}",
         "\"level\" must be above 0 and at most 1"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1},"
         " {\"file\": \"a.wav\", \"hz\": 220, \"seconds\": 1, \"level\": 1}]}",
         "tone 2: \"a.wav\" is named twice"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1, \"lipsync\": \"a.wav\"}]}",
         "tone 1: \"lipsync\" must be a plain file name ending in .anm"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1, \"lipsync\": \"x/a.anm\"}]}",
         "tone 1: \"lipsync\" must be a plain file name ending in .anm"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1, \"syllable\": 0.01}]}",
         "tone 1: \"syllable\" must be from 0.05 to 1"},
        {"{\"tones\": [{\"file\": \"a.wav\", \"hz\": 440, \"seconds\": 1, \"level\": 1, \"lipsync\": \"m.anm\"},"
         " {\"file\": \"b.wav\", \"hz\": 220, \"seconds\": 1, \"level\": 1, \"lipsync\": \"m.anm\"}]}",
         "tone 2: \"m.anm\" is named twice"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        const testsupport::Outcome outcome = Build(c.description);
        // A refused description answers 1, which keeps it apart from the 2 that toolanswers_test
        // expects for a wrong command line.
        EXPECT_EQ(outcome.exitCode, 1);
        // The reason is searched for anywhere in the error output, so a case may leave out the
        // "tone 1: " prefix.
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        // No case creates "out", so its absence rules out both a folder and any file inside it.
        // The cases share one folder: if one case left "out" behind, the later ones would fail as
        // well.
        EXPECT_FALSE(std::filesystem::exists(folder.File("out"))) << "nothing is written";
    }
}

}  // namespace
}  // namespace qvtonebuild_test
#endif
