// The text object's costs, each against its baseline in the same run:
// - BuildGeometry of a 2,000-character wrapped one-page text with the
//   fixed-metrics test font, against writing the same quads from glyph
//   records worked out beforehand in a plain loop (goal: within 4);
// - drawing unchanged texts (no rebuild) into a frame of the null device,
//   each of several objects once per frame as a game draws them, against
//   recording each text's draw calls as copies of its ready ones, the draws
//   it made in the frame before (goal: within 2), in the test font and, with
//   runtime_font:1, in a runtime font over DejaVu Sans resolved from its
//   handle as a game's texts find their fonts (its glyphs in the glyph cache).
// Each pair alternates within every iteration, so a shared machine's load
// falls on both alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/text/font.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertexttest.h"

namespace rendertextbench {

using benchclock::Timing;
using rendertexttest::TestFont;
using rendertexttest::VectorTarget;

std::string WrappedText() {
    std::string text;
    while (text.size() < 2000)
        text += "lorem ipsum dolor ";
    text.resize(2000);
    return text;
}

// ---- the geometry build against a plain quad loop ----

void BM_BuildGeometry_VsPrecomputedQuads(benchmark::State& state) {
    TestFont font;
    RenderTextLayout layout;
    layout.mpLayoutFont = &font;
    layout.mFlags = eTextFlag_Left | eTextFlag_Wrap;
    layout.mWrapWidth = 400.0f;
    layout.mMaxLines = 0;
    const String text(WrappedText().c_str());
    VectorTarget target;
    layout.BuildGeometry(nullptr, text, &target);
    // The baseline: each quad's glyph and pen position known, its four vertices written.
    struct Placed {
        float x, t;
        TextFont::GlyphInfo g;
    };
    std::vector<Placed> placed;
    for (size_t q = 0; q < target.mGlyphs.size() / 20; ++q) {
        const float* v = &target.mGlyphs[q * 20];
        const TextFont::GlyphInfo g = font.GetGlyph('x', 1.0f);
        placed.push_back({v[0] - g.mXOffset, v[1] + g.mYOffset, g});
    }
    std::vector<float> plain(placed.size() * 20);
    Timing build, loop;
    for (auto _ : state) {
        build.Measure([&] {
            layout.BuildGeometry(nullptr, text, &target);
            benchmark::DoNotOptimize(target.mGlyphs.data());
        });
        loop.Measure([&] {
            float* out = plain.data();
            for (const Placed& p : placed) {
                const float l = p.x + p.g.mXOffset, top = p.t - p.g.mYOffset, bottom = top - p.g.mHeight;
                const float quad[20] = {l,
                                        top,
                                        0,
                                        p.g.mLeft,
                                        p.g.mTop,
                                        l,
                                        bottom,
                                        0,
                                        p.g.mLeft,
                                        p.g.mBottom,
                                        l + p.g.mWidth,
                                        bottom,
                                        0,
                                        p.g.mRight,
                                        p.g.mBottom,
                                        l + p.g.mWidth,
                                        top,
                                        0,
                                        p.g.mRight,
                                        p.g.mTop};
                std::copy(quad, quad + 20, out);
                out += 20;
            }
            benchmark::DoNotOptimize(plain.data());
        });
    }
    const double n = double(state.iterations());
    state.counters["build_us"] = 1e6 * build.cpu / n;
    state.counters["loop_us"] = 1e6 * loop.cpu / n;
    state.counters["build_vs_loop"] = build.cpu / loop.cpu;
}
BENCHMARK(BM_BuildGeometry_VsPrecomputedQuads)->Unit(benchmark::kMicrosecond);

// ---- an unchanged text drawn against copies of its draws ----

class StubWindow final : public GameWindow {
public:
    int32_t GetNumPointers() override { return 0; }
    void GetPointerPosition(int32_t& x, int32_t& y, int32_t) override { x = y = 0; }
};

constexpr int kDrawsPerFrame = 200;

struct DrawScenario {
    std::vector<RenderObject_Text*> mTexts;
    // Each text's ready draws, as the frame before the timed ones recorded them.
    std::vector<std::vector<GFXDrawCall>> mTemplates;
    Camera* mpCamera = nullptr;
    Timing mText, mCopies;
    bool mbDrew = false;
    uint32_t mTimedFrames = 0;
};

// The draws a pass got since `before` (its newest first), in the order they were added.
std::vector<GFXDrawCall> DrawsSince(RenderPass* pass, const GFXDrawCall* before) {
    std::vector<GFXDrawCall> draws;
    for (GFXDrawCall* d = pass->mpDraws; d && d != before; d = d->mpNext)
        draws.push_back(*d);
    std::reverse(draws.begin(), draws.end());
    return draws;
}

void RecordFrame(RenderFrameViews* views, void* user) {
    auto* s = static_cast<DrawScenario*>(user);
    RenderSceneData* scene = views->AddEmptyScene();
    RenderViewParams params;
    params.mpCamera = s->mpCamera;
    params.mbExecute = 0;
    RenderView* view = scene ? views->AddView(scene, params) : nullptr;
    RenderPassParams pp;
    pp.mbBackBuffer = 1;
    pp.mPassId = 10;
    RenderPass* pass = view ? view->AddPass(pp, nullptr) : nullptr;
    if (pass && s->mTemplates.empty()) {
        // The frame outside the timing: every text builds, and its draws become its template.
        for (RenderObject_Text* text : s->mTexts) {
            const GFXDrawCall* before = pass->mpDraws;
            text->DrawInView(view);
            s->mTemplates.push_back(DrawsSince(pass, before));
            s->mbDrew = s->mbDrew || !s->mTemplates.back().empty();
        }
    } else if (pass) {
        const auto texts = [&] {
            for (RenderObject_Text* text : s->mTexts)
                text->DrawInView(view);
        };
        const auto copies = [&] {
            for (const std::vector<GFXDrawCall>& draws : s->mTemplates)
                for (const GFXDrawCall& d : draws)
                    pass->AddDrawCallCopy(d);
        };
        // The two take turns going first: the first runs while the render
        // thread still works through the frame before, which slows whichever
        // it is by about a tenth.
        if (s->mTimedFrames++ % 2 == 0) {
            s->mText.Measure(texts);
            s->mCopies.Measure(copies);
        } else {
            s->mCopies.Measure(copies);
            s->mText.Measure(texts);
        }
    }
    views->Finish();
}

PropertySet* gPrefs = nullptr;

void BM_DrawUnchangedText_VsDrawCopies(benchmark::State& state) {
    Memory::InitializeAllocators();
    Meta::RegisterEngineTypes();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    ResourceGetRootLocation()->Activate();
    Ptr<ResourceConcreteLocation> shaders = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<EngineShaders>/"),
        String((std::filesystem::path(QV_ENGINE_SHADER_PACKAGE).parent_path().string() + "/").c_str()),
        false);
    ResourceGetRootLocation()->AddChild(Symbol("EngineShaders"), 0, shaders.get());
    auto prefs = std::make_unique<PropertySet>();
    prefs->SetKeyValue(Symbol("Windowed"), true);
    prefs->SetKeyValue(Symbol("Window Size"), Vector2(64.0f, 48.0f));
    gPrefs = prefs.get();
    EnginePreferences::SetSource([] { return gPrefs; });
    RenderEngine::SetHeadlessDeviceCreator(&gpu::CreateNullDevice);
    RenderEngine::Install();
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    if (!RenderEngine::StartStandalone(nullptr)) {
        state.SkipWithError("the render layer did not start");
        return;
    }
    renderer->AcquireDevice();
    RenderUtility::Initialize();
    RenderThread::ReleaseDevice();

    StubWindow window;
    TestFont font;
    font.mPages[0] = RenderUtility::GetDefaultTexture(0);
    rendertexttest::gFont = &font;
    TextFonts::SetResolver(&rendertexttest::ResolveTestFont);
    HandleBase fontHandle;
    fontHandle.SetObjectAddress(ResourceAddress(Symbol("bench.font")), GetMetaClassDescription<PropertySet>());
    if (state.range(0) == 1) {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::vector<char> ttf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto* runtime = new Font;
        runtime->mIsRuntime = true;
        runtime->mBasePointSize = 24;
        runtime->mPreferredPointSizes.PushBack(24);
        runtime->mTtfData.Allocate(int32_t(ttf.size()), ttf.data());
        if (!runtime->PrepareRuntime()) {
            state.SkipWithError("DejaVu Sans did not open");
            return;
        }
        fontHandle = HandleBase();
        HandleObjectTable::CreateInfo(fontHandle, Symbol("bench_runtime.font"), runtime,
                                      GetMetaClassDescription<Font>(), false);
        TextFonts::SetResolver(&Font::ResolveTextFont);
    }
    auto camera = std::make_unique<Camera>();
    camera->SetProjectionMatrix(Matrix4());
    std::vector<std::unique_ptr<RenderObject_Text>> texts;
    DrawScenario scenario;
    for (int i = 0; i < kDrawsPerFrame; ++i) {
        auto text = std::make_unique<RenderObject_Text>(Ptr<Scene>());
        text->mhFont = fontHandle;
        text->mTextValue = String("An unchanged line of text");
        text->mOffset = Vector3(0, 0, 0.5f);
        text->mMaxLines = 0;
        text->mFlags = eTextFlag_Centered | eTextFlag_Shadow | eTextFlag_Background;
        text->mReferenceScreenSize = Vector2(800, 600);
        text->mbLayoutDirty = true;
        scenario.mTexts.push_back(text.get());
        texts.push_back(std::move(text));
    }
    scenario.mpCamera = camera.get();
    RenderEngine::SetFrameRecorder(&RecordFrame, &scenario);
    // One frame outside the timing builds every text's geometry.
    renderer->RenderSceneFrame();
    scenario.mText = scenario.mCopies = Timing();
    const auto replays = [&] {
        double sum = 0;
        for (RenderObject_Text* text : scenario.mTexts)
            sum += double(text->mReplays);
        return sum;
    };
    const double replaysBefore = replays();
    for (auto _ : state)
        renderer->RenderSceneFrame();
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    if (!scenario.mbDrew) state.SkipWithError("the text recorded no draw");
    const double n = double(state.iterations()) * kDrawsPerFrame;
    state.counters["draw_us"] = 1e6 * scenario.mText.cpu / n;
    state.counters["copies_us"] = 1e6 * scenario.mCopies.cpu / n;
    state.counters["draw_vs_copies"] = scenario.mText.cpu / scenario.mCopies.cpu;
    // The share of the timed frames' text draws that replayed kept draws.
    state.counters["replayed"] = (replays() - replaysBefore) / (double(state.iterations()) * kDrawsPerFrame);

    scenario.mTexts.clear();
    texts.clear();
    camera.reset();
    TextFonts::SetResolver(nullptr);
    rendertexttest::gFont = nullptr;
    renderer->AcquireDevice();
    RenderUtility::Shutdown();
    RenderThread::ReleaseDevice();
    RenderEngine::StopStandalone();
    RenderEngine::SetHeadlessDeviceCreator(nullptr);
    EnginePreferences::SetSource(nullptr);
    shaders = nullptr;
    ResourceShutdownLocations();
}
BENCHMARK(BM_DrawUnchangedText_VsDrawCopies)
    ->ArgName("runtime_font")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace rendertextbench
