// Audio layer: the bank builder's refusals, and what the reader makes of what it builds.
#include <gtest/gtest.h>

#include "audiotestutil.h"
#include "platform/audio/bankbuilder.h"
#include "platform/audio/bankformat.h"

namespace {

// Tests the bank builder from both ends. The parameterised suite hands BuildFromJson one faulty
// description per case and looks for a fragment of the expected message in the error text. The
// other test fills a Description in memory, builds it to bytes and parses those bytes with
// ParseBank, so a value has to survive writing and reading to pass. BadCase ties a description to
// its fragment.
struct BadCase {
    const char* json;
    const char* reason;  // a part of the error text
};

// GoogleTest finds this overload by argument-dependent lookup and shows the expected reason as the
// parameter of a failing case.
void PrintTo(const BadCase& c, std::ostream* os) { *os << '"' << c.reason << '"'; }

class AudioBankBuilderRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(AudioBankBuilderRefuses, WithAClearError) {
    std::vector<uint8_t> bank;
    std::string error;
    EXPECT_FALSE(audio::bank::BuildFromJson(GetParam().json, audiotest::DataPath(""), &bank, &error));
    // Matches a fragment, so the wording around it may change; the whole message is printed when
    // the fragment is absent.
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// The README.md case needs that file to exist in the test data folder: a missing one would give
// "cannot read", as nothing.wav does.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, AudioBankBuilderRefuses,
    ::testing::Values(
        BadCase{"[1, 2]", "not a JSON object"}, BadCase{"{\"name\": ", "not a JSON object"},
        BadCase{"{}", "needs a \"name\""},
        BadCase{R"({"name": "b", "audio": [{"name": "x", "file": "nothing.wav"}]})", "cannot read"},
        BadCase{R"({"name": "b", "audio": [{"name": "x", "file": "README.md"}]})", "neither a WAV"},
        BadCase{R"({"name": "b", "events": [{"path": "sound:/x"}]})", "begins with neither"},
        BadCase{R"({"name": "b", "events": [{"path": "event:/x", "instruments": [{"sound": "none"}]}]})",
                "no audio named"},
        BadCase{R"({"name": "b", "events": [{"path": "event:/x", "loop": {"start": 5, "end": 5}}]})",
                "loop region is empty"},
        BadCase{
            R"({"name": "b", "events": [{"path": "event:/x", "loop": {"start": 0, "end": 9, "parameter": "P"}}]})",
            "not one of its parameters"},
        BadCase{R"({"name": "b", "events": [{"path": "event:/x", "3d": 1}]})", "true or false"},
        BadCase{R"({"name": "b", "events": [{"path": "event:/x", "id": "nope"}]})", "not a GUID"},
        BadCase{R"({"name": "b", "buses": [{"path": "/Music"}]})", "does not begin with"},
        BadCase{R"({"name": "b", "tables": {"k": "none"}})", "no audio named"},
        BadCase{R"({"name": 5})", "must be a string"}));

TEST(AudioBankBuilder, BuildsWhatTheReaderReadsBack) {
    audio::bank::Description d;
    d.name = "Plain";
    d.audio.push_back({"blip", audiotest::MakeWav(audiotest::Constant(0.5f, 4800))});
    audio::bank::Event e;
    e.path = "event:/Blip";
    e.id = "{01234567-89ab-cdef-0123-456789abcdef}";
    // Starts at 100 ms and plays blip at -6 dB; both numbers are checked after parsing.
    e.instruments.push_back({100, "blip", "", -6, 0});
    audio::bank::Property p;
    p.name = "Kind";
    p.type = audio::bank::Property::kString;
    p.text = "blip";
    e.properties.push_back(p);
    d.events.push_back(e);
    d.tables.push_back({"key", "blip"});
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(audio::bank::Build(d, &bytes, &error)) << error;

    audio::detail::BankData bank;
    char reason[128];
    // Asserted, because the lines below index into what the parse filled in.
    ASSERT_EQ(audio::detail::ParseBank(bytes.data(), bytes.size(), &bank, reason, sizeof reason), audio::kOk)
        << reason;
    ASSERT_EQ(bank.events.size(), 1u);
    const audio::detail::BankEvent& ev = bank.events[0];
    // Events hold indices into the bank's string list, not text.
    EXPECT_STREQ(bank.strings[ev.path].text, "event:/Blip");
    EXPECT_EQ(ev.id.data1, 0x01234567u);
    EXPECT_EQ(ev.id.data4[7], 0xEF);
    EXPECT_EQ(ev.lengthMs, 200u);  // starts at 100 ms, lasts 100 ms
    ASSERT_EQ(ev.instrumentCount, 1u);
    EXPECT_FLOAT_EQ(bank.instruments[ev.firstInstrument].volumeDb, -6);
    ASSERT_EQ(ev.propertyCount, 1u);
    // Two lookups: a string property's value is itself an index into the strings.
    EXPECT_STREQ(bank.strings[bank.properties[ev.firstProperty].value].text, "blip");
    ASSERT_EQ(bank.table.size(), 1u);
    ASSERT_EQ(bank.sounds.size(), 1u);
    // A sound's offset counts from the start of the container.
    EXPECT_EQ(audio::detail::SniffKind(bank.container + bank.sounds[0].offset, bank.sounds[0].size),
              audio::detail::FileKind::kWav);
}

}  // namespace
