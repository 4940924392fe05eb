// Overlays: libFuzzer target over damaged overlay resources. The input is an
// ".overlay" stream file read as a game archive's overlay would be; what
// reads is put into the handle table and built into an instance, whose
// objects find the handle table's font "fuzz.font" and texture
// "fuzz.d3dtx" and the sprite "fuzz.sprite" (a 4 x 2 grid with two
// animations, one of them without frames) by name. The instance then
// acquires, is shown, bumped and drawn through a drawer that only counts,
// hidden and released; none of it may read outside the data, crash or hang.
// Seeds in tests/data/render/fuzzoverlay are written by the overlay data test.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/overlay/k7overlayobject.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/overlay/overlayinstance.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/text/font.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

int64_t gDraws = 0;

bool GetSprite(const HandleBase& sprite, OverlaySpriteData* out) {
    if (sprite.GetObjectName() != Symbol("fuzz.sprite")) return false;
    out->mTextureX = 4;
    out->mTextureY = 2;
    out->mAnimations = {{Symbol("burn"), 5, 3}, {Symbol("empty"), 0, 0}};
    return true;
}

const OverlayDrawer& CountingDrawer() {
    static const OverlayDrawer drawer = [] {
        OverlayDrawer d;
        d.mpFullScreenQuad = [](RenderPass*, const RenderUtilityDrawParams&) { return ++gDraws > 0; };
        d.mpBillboard = [](RenderPass*, const RenderUtilityDrawParams&, const Vector2&, const Vector2&,
                           float) { return ++gDraws > 0; };
        d.mpText = [](RenderPass*, const RenderUtilityDrawParams&, const Vector2&, const OverlayText& text) {
            for (uint32_t i = 0; i < text.mLength; ++i)
                gDraws += text.mpText[i] != 0;
            return text.mGlyphCount <= text.mLength;
        };
        return d;
    }();
    return drawer;
}

// The handle table's font and texture, for the process's life.
HandleBase gFont, gTexture;
Font* gFontObject = nullptr;
K7Texture* gTextureObject = nullptr;

MetaClassDescription* OverlayType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        auto* font = gFontObject = new Font();
        font->mName = "fuzz.font";
        font->mHeight = 12.0f;
        for (uint32_t c : {'0', '1', '5', '%', 'a'}) {
            Font::GlyphInfo& g = font->mGlyphInfo[c];
            g.mWidth = g.mHeight = 8.0f;
            g.mXAdvance = 10.0f;
        }
        HandleObjectTable::AddObject(gFont, ResourceAddress("fuzz.font"), font,
                                     GetMetaClassDescription<Font>());
        gTextureObject = new K7Texture();
        HandleObjectTable::AddObject(gTexture, ResourceAddress("fuzz.d3dtx"), gTextureObject,
                                     GetMetaClassDescription<K7Texture>());
        OverlaySources sources;
        sources.mpGetSprite = &GetSprite;
        K7OverlayObject::SetSources(sources);
        return GetMetaClassDescription<K7OverlayData>();
    }();
    return type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = OverlayType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.overlay"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    auto* overlay = new K7OverlayData();
    if (Meta::PerformOperation(overlay, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed) {
        delete overlay;
        return 0;
    }
    HandleBase record;
    HandleObjectTable::AddObject(record, ResourceAddress("fuzz.overlay"), overlay, type);
    {
        std::unique_ptr<OverlayInstance> instance(OverlayBuilder::Build(Handle<K7OverlayData>(record)));
        if (instance) {
            instance->AcquireResources();
            OverlayPass pass;
            pass.mpDrawer = &CountingDrawer();
            pass.mWidth = 640;
            pass.mHeight = 360;
            OverlayInstance::DrawParams params;
            instance->SetShowing(true);
            instance->Bump(0.25f);
            for (float dt : {0.0f, 0.016f, 0.5f, 3.0f, 1e9f}) {
                params.mFrameTime = dt;
                instance->Draw(pass, params);
            }
            instance->SetShowing(false);
            params.mFrameTime = 0.1f;
            instance->Draw(pass, params);
            instance->ReleaseResources();
        }
    }
    if (HandleObjectInfo* info = record.GetObjectInfo()) info->Unload();
    record.Clear();
    return 0;
}
