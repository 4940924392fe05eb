// Runtime fonts: libFuzzer target over damaged font data. The first byte
// chooses the mode: even, the rest is a ".font" stream file read as a game
// archive's font would be; odd, the rest is the TrueType data itself, taken as
// mTtfData of a runtime font with two preferred sizes. Seeds in
// tests/data/render/fuzzfont are a saved runtime font over a small subset of
// DejaVu Sans, the subset alone, and a small prebuilt font.
//
// A font that loads answers the metrics and the placed glyphs of a few code
// points (ASCII, U+00E9, U+4E00, one no font maps) at two scales, and its
// line height and base; none of it may read outside the data, crash or hang.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/glyphcache.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* FontType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        return GetMetaClassDescription<Font>();
    }();
    return type;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void Ask(Font& font) {
    static const uint32_t kCodePoints[] = {' ', 'A', 'g', 'j', '0', '~', 0xE9, 0x4E00, 0xE123, 0x10FFFF};
    for (float scale : {1.0f, 2.5f}) {
        for (uint32_t c : kCodePoints) {
            const Font::GlyphInfo* measured = font.GetGlyph(c, scale);
            Check(measured != nullptr);
            const Font::GlyphInfo* placed = font.GetGlyphForFrame(nullptr, c, scale);
            Check(placed != nullptr);
            if (placed->mChannel != 0 && font.mIsRuntime) {
                Check(placed->mGlyph.left >= 0.0f && placed->mGlyph.right <= 1.0f);
                Check(placed->mGlyph.top >= 0.0f && placed->mGlyph.bottom <= 1.0f);
            }
            font.AsTextFont()->GetGlyph(c, scale);
        }
        font.GetLineHeight(scale);
        font.GetBase(scale);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = FontType();
    if (size < 1) return 0;
    if (data[0] & 1) {
        Font font;
        font.mName = "fuzz.font";
        font.mbUnicode = true;
        font.mIsRuntime = true;
        font.mBasePointSize = 24;
        font.mPreferredPointSizes.PushBack(16);
        font.mPreferredPointSizes.PushBack(48);
        font.mTtfData.Allocate(int32_t(size - 1), size > 1 ? data + 1 : nullptr);
        if (font.PrepareRuntime()) Ask(font);
    } else {
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
            Symbol("fuzz.font"), const_cast<uint8_t*>(data + 1), size - 1);
        MetaStream stream;
        bool compress = false;
        if (source && stream.Attach(source, MetaStream::eMode_Read, &compress)) {
            Font font;
            if (Meta::PerformOperation(&font, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed)
                Ask(font);
        }
    }
    GlyphCache::Shutdown();
    return 0;
}
