// The demo game's session events at a local event-log service, and two runs
// of the same inputs seen side by side. The headless run's preferences name
// a fake service on loopback as the online services' address; when the story
// ends the game uploads its log "demo_session" to the "eventlog" service,
// whose page of events this test reads back: the session's start, the choice
// taken and the end, each with its fields, in that order. Without an address
// the run says so once and sends nothing. Two runs with the same inputs and
// a fixed frame step give the same events (their session ids aside) and the
// same frames, byte for byte, at the reference points.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "demogame.h"
#include "demoheadless.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/online/services/networkapi.h"
#include "scene/scenetest.h"
#include "support/childprocess.h"
#include "support/fakehttpserver.h"
#include "support/memorymetastream.h"

namespace demogameevents_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

constexpr const char* kServiceTarget = "/1/eventlog/";
constexpr const char* kDocument = "elog_demo_session";

// One value as text: a Symbol by its hash, a number as written.
std::string ValueText(const EventLoggerEvent::Value& value) {
    char text[48];
    switch (value.mType) {
        case EventLoggerEvent::eEventValue_Symbol:
            std::snprintf(text, sizeof text, "symbol %016llx", (unsigned long long)value.GetSymbol().GetCRC());
            break;
        case EventLoggerEvent::eEventValue_Integer:
            std::snprintf(text, sizeof text, "integer %lld", (long long)value.GetInteger());
            break;
        default:
            std::snprintf(text, sizeof text, "number %.9g", value.GetDouble());
            break;
    }
    return text;
}

std::string Text(const char* text) { return ValueText(EventLoggerEvent::Value::MakeSymbol(Symbol(text), 0)); }
std::string Number(double number) { return ValueText(EventLoggerEvent::Value::MakeDouble(number, 0)); }

// An event: its keys' hashes with their values, in the order stored.
using Event = std::vector<std::pair<uint64_t, std::string>>;

// The events of the service's requests, in the order received, each
// request's page in its own order; a request whose body is not the log's
// document or whose page does not read fails the test.
std::vector<Event> EventsReceived(const std::vector<fakehttp::Request>& requests) {
    std::vector<Event> events;
    for (const fakehttp::Request& request : requests) {
        const std::string head = std::string("{\"") + kDocument + "\":";
        if (request.mBody.rfind(head, 0) != 0 || request.mBody.back() != '}') {
            ADD_FAILURE() << "not the log's document: " << request.mBody.substr(0, 80);
            continue;
        }
        const std::string page = request.mBody.substr(head.size(), request.mBody.size() - head.size() - 1);
        MetaStream_JSON reader;
        EventStoragePage back;
        if (!reader.Attach(MakeMemoryStream(MemoryMetaStream::Bytes(page.begin(), page.end())),
                           MetaStream::eMode_Read, nullptr) ||
            back.Serialize(&reader) != 1) {
            ADD_FAILURE() << "the page does not read: " << page.substr(0, 80);
            continue;
        }
        for (const EventLoggerEvent* e = back.GetFirstEvent(); e; e = e->mpNext) {
            Event event;
            for (const EventLoggerEvent::KeyEntry* k = e->mpFirstKey; k; k = k->mpNext)
                for (const EventLoggerEvent::Value* v = k->mpFirstValue; v; v = v->mpNext)
                    event.emplace_back(k->mKey.GetCRC(), ValueText(*v));
            events.push_back(std::move(event));
        }
    }
    return events;
}

// An event's fields by key hash (the stored order aside).
std::map<uint64_t, std::string> Fields(const Event& event) { return {event.begin(), event.end()}; }

std::map<uint64_t, std::string> Expected(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::map<uint64_t, std::string> out;
    for (const auto& [key, value] : fields)
        out[Symbol(key).GetCRC()] = value;
    return out;
}

// The fake "eventlog" service: it answers each upload with the manifest
// the services send, the log's document stored.
class EventLogService {
public:
    EventLogService() {
        server.Route(kServiceTarget,
                     fakehttp::Reply::Text(200,
                                           std::string("{\"K9manifest\":{\"doclist\":[{\"doc\":\"") + kDocument +
                                               "\",\"status\":\"success\"}]}}",
                                           {{"X-QVG-itemKey", "K9"}}));
    }
    // The services' address as the preferences name it: the origin alone.
    std::string Address() const {
        const std::string url = server.Url("/");
        return url.substr(0, url.size() - 1);
    }
    std::vector<fakehttp::Request> Uploads() const {
        std::vector<fakehttp::Request> out;
        for (const fakehttp::Request& r : server.Requests())
            if (r.mTarget == kServiceTarget) out.push_back(r);
        return out;
    }
    fakehttp::FakeHttpServer server;
};

// The user's preferences, as the engine writes them, where the engine looks
// for them: the services' address when one is given, and no loading screen
// when asked (its fades follow the render thread's clock).
void WritePreferences(demoheadless::HeadlessRun& run, const std::string& address, bool loadingScreen) {
    PropertySet prefs;
    if (!address.empty()) prefs.SetKeyValue<String>(Symbol(NetworkAPI::kPrefServicesURL), String(address.c_str()));
    if (!loadingScreen) prefs.SetKeyValue(demogame::kLoadingScreenKey, Handle<K7OverlayData>());
    const containertest::Bytes bytes = scenetest::FileOfObject(&prefs, GetMetaClassDescription<PropertySet>(), false);
    std::ofstream(run.PreferencesFile(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class DemoGameEvents : public SceneTest {};

}  // namespace

TEST_F(DemoGameEvents, TheServiceReceivesTheSessionsStartChoiceAndEndInOrder) {
    EventLogService service;
    demoheadless::HeadlessRun run;
    WritePreferences(run, service.Address(), true);
    Child game(demoheadless::Command(), run.Environment());
    ASSERT_TRUE(game.Started());
    const Outcome& outcome = game.Wait();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    demoheadless::ExpectInOrder(outcome, {"demo: events: logging to " + service.Address() + "\n",
                                          "demo: chose 1: ask\n", "demo: summary: frames ",
                                          "demo: events: uploaded demo_session\n", "cycle 1: exit code 0"});
    EXPECT_EQ(outcome.err.find("script error"), std::string::npos) << outcome.err;

    const std::vector<fakehttp::Request> uploads = service.Uploads();
    ASSERT_EQ(uploads.size(), 1u) << "one upload, when the session ends";
    EXPECT_EQ(uploads[0].mMethod, "POST");
    // The service's address is a plain loopback origin: no service header
    // (the token among them) goes to it.
    EXPECT_FALSE(uploads[0].HasHeader("X-QVG-token"));
    const std::vector<Event> events = EventsReceived(uploads);
    ASSERT_EQ(events.size(), 3u);
    const std::map<uint64_t, std::string> expected[] = {
        Expected({{"Demo Event", Text("start")},
                  {"scene", Text("demo_game")},
                  {"dialog", Text("demo_game.dlog")},
                  {"loaded", Text("false")}}),
        Expected({{"Demo Event", Text("choice")}, {"index", Number(1)}, {"choice", Text("ask")}}),
        Expected({{"Demo Event", Text("end")}, {"path", Text("ask > where")}, {"lines", Number(4)}}),
    };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Fields(events[i]), expected[i]) << "event " << i;
}

TEST_F(DemoGameEvents, WithoutAServiceAddressTheRunSaysSoOnceAndSendsNothing) {
    EventLogService service;
    demoheadless::HeadlessRun run;
    Child game(demoheadless::Command(), run.Environment());
    ASSERT_TRUE(game.Started());
    const Outcome& outcome = game.Wait();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string line =
        "demo: events: no event-log service set (\"Network Services URL\"): the events stay in memory\n";
    demoheadless::ExpectInOrder(outcome, {line, "demo: summary: frames ", "cycle 1: exit code 0"});
    EXPECT_EQ(outcome.out.find(line), outcome.out.rfind(line)) << "said once";
    EXPECT_EQ(outcome.out.find("demo: events: uploaded"), std::string::npos) << outcome.out;
    EXPECT_EQ(service.server.RequestCount(), 0u);
}

// ---- two runs of the same inputs --------------------------------------------

namespace {

struct Image {
    int mWidth = 0, mHeight = 0;
    std::vector<uint8_t> mRgb;
};

Image ReadImage(const std::string& path) {
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &image.mWidth, &image.mHeight, &channels, 3);
    if (!pixels) return Image();
    image.mRgb.assign(pixels, pixels + size_t(image.mWidth) * size_t(image.mHeight) * 3);
    stbi_image_free(pixels);
    return image;
}

std::string FrameName(int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "shots/frame_%04d.png", frame);
    return name;
}

// The frames compared: the first three (the frame before the scene is
// there, the scene's first frame, Hero and the choices), the choices
// offered, then after the cut-scene (frames 16 to 107: its pictures follow
// the movie player's own clock) the first lines' subtitles, the harbour's
// lines with Hero's walk (from frame 198), to the story's last line.
const std::vector<int32_t> kReferenceFrames = {1, 2, 3, 10, 120, 150, 180, 195, 220, 260};
// After the story's end, the characters standing together.
const std::vector<int32_t> kAfterTheEnd = {290, 300};
constexpr int32_t kFrames = 320;
// The frames drawn before each one compared (the others are skipped: only
// the pictures compared, and the temporal blend's history just before
// them, cost the rasterizer's time).
constexpr const char* kDrawnBefore = "2";

struct RunRecord {
    Outcome mOutcome;
    std::vector<Event> mEvents;
    std::map<int32_t, Image> mFrames;
};

RunRecord RunOnce(const std::vector<int32_t>& shots) {
    EventLogService service;
    demoheadless::HeadlessRun folders;
    WritePreferences(folders, service.Address(), false);
    // The run stays after the story until the frame count ends it.
    std::vector<std::string> env = folders.Environment();
    env.push_back("QUORVANE_DEMO_STAY=1");
    std::string frames;
    for (int32_t frame : shots)
        frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    Child game(demoheadless::DrawnCommand({"--frames", std::to_string(kFrames), "--screenshot",
                                           folders.File("shots"), "--screenshot-frames", frames,
                                           "--draw-shots-only", kDrawnBefore}),
               env);
    RunRecord run;
    run.mOutcome = game.Wait();
    run.mEvents = EventsReceived(service.Uploads());
    for (int32_t frame : shots)
        run.mFrames[frame] = ReadImage(folders.File(FrameName(frame)));
    return run;
}

// The two runs of the same inputs the tests below compare, made once for
// both: every frame either test compares is taken in each.
struct TwoRuns {
    RunRecord first, second;
};
const TwoRuns& TheTwoRuns() {
    static const TwoRuns* const runs = [] {
        std::vector<int32_t> shots = kReferenceFrames;
        shots.insert(shots.end(), kAfterTheEnd.begin(), kAfterTheEnd.end());
        auto* made = new TwoRuns();
        made->first = RunOnce(shots);
        made->second = RunOnce(shots);
        return made;
    }();
    return *runs;
}

// The pixels that differ between two images of one size, or why they cannot be compared.
std::string Differences(const Image& a, const Image& b) {
    if (a.mRgb.empty() || b.mRgb.empty()) return "a frame is missing";
    if (a.mWidth != b.mWidth || a.mHeight != b.mHeight) return "the sizes differ";
    int32_t count = 0;
    size_t first = 0;
    for (size_t i = 0; i < a.mRgb.size(); i += 3)
        if (a.mRgb[i] != b.mRgb[i] || a.mRgb[i + 1] != b.mRgb[i + 1] || a.mRgb[i + 2] != b.mRgb[i + 2])
            if (count++ == 0) first = i / 3;
    if (count == 0) return "";
    return std::to_string(count) + " pixels, the first at (" + std::to_string(first % size_t(a.mWidth)) + ", " +
           std::to_string(first / size_t(a.mWidth)) + ")";
}

}  // namespace

TEST_F(DemoGameEvents, TwoRunsOfTheSameInputsGiveTheSameEventsAndFrames) {
    const RunRecord& first = TheTwoRuns().first;
    const RunRecord& second = TheTwoRuns().second;
    for (const RunRecord* run : {&first, &second}) {
        ASSERT_EQ(run->mOutcome.exitCode, 0) << run->mOutcome.err;
        demoheadless::ExpectInOrder(run->mOutcome, {"demo: chose 1: ask\n", "demo: dialog demo game ended\n",
                                                    "demo: events: uploaded demo_session\n"});
    }
    // The session's events, each key and value in its place; the pages'
    // session ids (the boot time) are not compared.
    ASSERT_EQ(first.mEvents.size(), 3u);
    EXPECT_EQ(first.mEvents, second.mEvents);
    for (int32_t frame : kReferenceFrames)
        EXPECT_EQ(Differences(first.mFrames.at(frame), second.mFrames.at(frame)), "") << "frame " << frame;
}

// After the story's end the two characters stand so close that their coats
// cross: along that line both lay the same depth, and the one drawn later
// wins. The opaque draws were ordered by the addresses of their programs and
// vertex states, which differ from run to run, so one run in several drew
// them the other way round, and frames 290 and 300 differed by one level in
// a few pixels along the edge of Hero's coat. They are now ordered by names.
TEST_F(DemoGameEvents, TwoRunsOfTheSameInputsStayTheSameAfterTheStorysEnd) {
    const RunRecord& first = TheTwoRuns().first;
    const RunRecord& second = TheTwoRuns().second;
    for (const RunRecord* run : {&first, &second}) ASSERT_EQ(run->mOutcome.exitCode, 0) << run->mOutcome.err;
    for (int32_t frame : kAfterTheEnd)
        EXPECT_EQ(Differences(first.mFrames.at(frame), second.mFrames.at(frame)), "") << "frame " << frame;
}

}  // namespace demogameevents_test
