// Test support for the scene pipeline: a frame's views recorded on a heap
// without a device (the configuration and targets set up), the antialias
// type and quality level chosen for a test, and the recorded tree written
// as lines of text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "rendertargetstest.h"

namespace scenepipelinetest {

// The antialias type and quality level for a test; the defaults come back after.
class ScopedRenderSettings {
public:
    ScopedRenderSettings(int32_t antialias, int32_t quality) {
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(antialias);
        RenderConfig::SetQualityLevel(quality);
    }
    ~ScopedRenderSettings() {
        Tunables::gAntialiasType.RestoreDefault();
        RenderConfig::SetQualityLevel(0);
    }
    ScopedRenderSettings(const ScopedRenderSettings&) = delete;
    ScopedRenderSettings& operator=(const ScopedRenderSettings&) = delete;
};

// A frame's views on a heap, without a frame or device.
class RecordedFrame {
public:
    RecordedFrame() : mViews(&mHeap, 7, nullptr, nullptr) { mpScene = mViews.AddEmptyScene(); }
    ~RecordedFrame() { mViews.Release(); }
    RecordedFrame(const RecordedFrame&) = delete;
    RecordedFrame& operator=(const RecordedFrame&) = delete;

    RenderView* AddView(const char* name) {
        RenderView* v = mViews.AddView(mpScene, RenderViewParams());
        if (v) v->SetName("%s", name);
        return v;
    }

    rendertargetstest::ConfiguredTargets mTargets;
    rendertargetstest::ScopedBackBuffer mBackBuffer{64, 48};
    LinearHeap mHeap{0x40000};
    RenderFrameViews mViews;
    RenderTargetRegistry mRegistry{&mHeap};
    RenderSceneData* mpScene = nullptr;
};

// Another frame's views beside a RecordedFrame (which keeps the configuration).
class NextFrame {
public:
    explicit NextFrame(uint32_t frameNumber) : mViews(&mHeap, frameNumber, nullptr, nullptr) {}
    ~NextFrame() { mViews.Release(); }
    NextFrame(const NextFrame&) = delete;
    NextFrame& operator=(const NextFrame&) = delete;

    LinearHeap mHeap{0x40000};
    RenderFrameViews mViews;
};

// The ids a pass or view holds in its use list, in order.
inline std::vector<int32_t> UseIds(const RenderTargetUseList& list) {
    std::vector<int32_t> out;
    for (const RenderFrame::Record* r = list.mUses.mpHead; r; r = r->mpNext)
        out.push_back(list.GetId(r));
    return out;
}

// One line per child of the view, sub-views indented: a pass as its name, a
// sub-view entry as "[name]" followed by its children.
inline void Describe(const RenderView* view, std::vector<std::string>& out, const std::string& indent = "") {
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            const RenderView* sub = static_cast<const RenderSubViewEntry*>(child)->mpView;
            out.push_back(indent + "[" + (sub ? sub->mpName : "?") + "]");
            if (sub) Describe(sub, out, indent + "  ");
        } else {
            out.push_back(indent + static_cast<const RenderPass*>(child)->mpName);
        }
    }
}

inline std::vector<std::string> Describe(const RenderView* view) {
    std::vector<std::string> out;
    if (view) Describe(view, out);
    return out;
}

}  // namespace scenepipelinetest
