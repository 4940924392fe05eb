// Particle sprites: libFuzzer target over damaged "sprite" files. The input
// is one stream file read through the sprite's description; whatever reads
// has its animations looked up and its overlay form taken, then is written
// again. Nothing may read outside the data or crash. Seeds in
// tests/data/render/fuzzsprite are written by the particle resources test.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* SpriteType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        return GetMetaClassDescription<ParticleSprite>();
    }();
    return type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = SpriteType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.sprite"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    ParticleSprite sprite;
    if (Meta::PerformOperation(&sprite, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed) return 0;
    int64_t found = int64_t(sprite.FindAnimation(Symbol("burn"))) + sprite.GetFrameCount();
    for (const ParticleSprite::Animation& a : sprite.mAnimations)
        found += a.mFrameCount;
    MetaStream writer;
    bool none = false;
    if (writer.BeginWrite(nullptr, &none)) Meta::PerformOperation(&sprite, type, nullptr, MetaOperation_Serialize, &writer);
    return found == -7 ? 0 : 0;
}
