// Test support for the overlays: the handle table and object cache of the
// handle tests, resources put into the cache by name, overlay data with a
// background, sprites and texts, and a drawer that records each draw in
// place of the render utility's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/overlay/k7overlayobject.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/overlay/overlayinstance.h"
#include "gameengine/render/overlay/overlaysystem.h"
#include "gameengine/render/text/font.h"
#include "resource/handletest.h"

namespace overlaytest {

// One draw the overlay made.
struct Draw {
    std::string mKind;  // "quad", "billboard", "text"
    RenderUtilityDrawParams mParams;
    Vector2 mPosition;
    Vector2 mSize;
    float mRotation = 0.0f;
    std::string mText;
    uint32_t mGlyphs = 0;
};

inline std::vector<Draw>& Draws() {
    static std::vector<Draw> draws;
    return draws;
}

inline const OverlayDrawer& RecordingDrawer() {
    static const OverlayDrawer drawer = [] {
        OverlayDrawer d;
        d.mpFullScreenQuad = [](RenderPass*, const RenderUtilityDrawParams& p) {
            Draw draw;
            draw.mKind = "quad";
            draw.mParams = p;
            Draws().push_back(draw);
            return true;
        };
        d.mpBillboard = [](RenderPass*, const RenderUtilityDrawParams& p, const Vector2& position,
                           const Vector2& size, float rotation) {
            Draw draw;
            draw.mKind = "billboard";
            draw.mParams = p;
            draw.mPosition = position;
            draw.mSize = size;
            draw.mRotation = rotation;
            Draws().push_back(draw);
            return true;
        };
        d.mpText = [](RenderPass*, const RenderUtilityDrawParams& p, const Vector2& position,
                      const OverlayText& text) {
            Draw draw;
            draw.mKind = "text";
            draw.mParams = p;
            draw.mPosition = position;
            draw.mText.assign(text.mpText, text.mLength);
            draw.mGlyphs = text.mGlyphCount;
            Draws().push_back(draw);
            return true;
        };
        return d;
    }();
    return drawer;
}

// The handle table and object cache, the recording drawer, no sources.
class OverlayTest : public handletest::HandleTest {
protected:
    void SetUp() override {
        HandleTest::SetUp();
        Draws().clear();
        K7OverlayObject::SetSources(OverlaySources());
        pass.mpDrawer = &RecordingDrawer();
        pass.mWidth = 800;
        pass.mHeight = 600;
    }
    void TearDown() override {
        K7OverlayObject::SetSources(OverlaySources());
        OverlaySystem::SetDrawer(nullptr);
        HandleTest::TearDown();
    }

    // The object put into the cache under the name, held by the cache.
    template <class T>
    Handle<T> Cached(const char* name, T* object) {
        HandleBase h;
        ObjCacheMgr::AddCachedObject(h, ResourceAddress(name), object, GetMetaClassDescription<T>());
        return Handle<T>(h);
    }
    // A handle of a name nothing holds.
    template <class T>
    Handle<T> Missing(const char* name) {
        return Handle<T>(ResourceAddress(name), GetMetaClassDescription<T>());
    }

    // An overlay without objects, of the given timing.
    Handle<K7OverlayData> Overlay(const char* name, float minDisplay = 0.0f, float fade = 0.5f,
                                  bool background = false) {
        auto* data = new K7OverlayData();
        data->mParams.mMinDisplayTime = minDisplay;
        data->mParams.mFadeTime = fade;
        if (background)
            data->mParams.mhBackgroundTexture =
                Cached((std::string(name) + ".background.d3dtx").c_str(), new K7Texture());
        return Cached(name, data);
    }

    OverlayPass pass;
};

}  // namespace overlaytest
