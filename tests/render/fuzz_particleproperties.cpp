// Particle properties: libFuzzer target over damaged "particle" files. The
// input is one stream file read through the resource's serializer (members,
// embedded chores, sample tables, embedded textures); whatever reads is sampled at a few
// positions, written again and released. Nothing may read outside the data,
// allocate without bound or crash. Seeds in tests/data/render/fuzzparticle
// are written by the particle resources test.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* PropertiesType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        // Embedded chores become cache objects (released with the resource).
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<ParticleProperties>();
    }();
    return type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = PropertiesType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.particle"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    ParticleProperties properties;
    const bool read = Meta::PerformOperation(&properties, type, nullptr, MetaOperation_Serialize, &stream) ==
                      eMetaOp_Succeed;
    float sum = 0.0f;
    for (const ParticleProperties::Animation& a : properties.mAnimations)
        if (a.mpSamples)
            for (float p : {-1.0f, 0.0f, 0.5f, float(a.mpSamples->GetCount()), 1e9f})
                sum += a.mpSamples->Sample(p).mValues[0];
    for (int32_t slot = -1; slot <= ParticleProperties::kTextureSlots; ++slot)
        sum += properties.GetTexture(slot) ? 1.0f : 0.0f;
    if (read) {
        MetaStream writer;
        bool none = false;
        if (writer.BeginWrite(nullptr, &none))
            Meta::PerformOperation(&properties, type, nullptr, MetaOperation_Serialize, &writer);
    }
    return sum == -1.0f ? 1 : 0;
}
