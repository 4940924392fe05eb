// Chores: libFuzzer target for the ".chore" reader (the chore's members, its
// tracks with embedded payloads of every layout, its agents, the fix-up), the
// written form of what was read and the release of the embedded objects with
// the chore. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzzchore are the files the chore test's builder makes.
//
// Whatever the bytes, the counts equal the arrays read, every agent names
// tracks of the chore only, and every embedded chore track is a track.
#include <cstddef>
#include <cstdint>

#include "gameengine/animation/chore.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* ChoreType() {
    static MetaClassDescription* type = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<Chore>();
    }();
    return type;
}

void Check(const Chore& chore) {
    if (chore.mNumResources != chore.GetNumResources() || chore.mNumAgents != chore.GetNumAgents())
        __builtin_trap();
    for (int32_t i = 0; i < chore.GetNumResources(); ++i)
        if (!chore.GetResource(i) || chore.GetResource(i)->GetChore() != &chore) __builtin_trap();
    for (int32_t i = 0; i < chore.GetNumAgents(); ++i) {
        const ChoreAgent* agent = chore.GetAgent(i);
        if (!agent || agent->GetChore() != &chore) __builtin_trap();
        for (int32_t k = 0; k < agent->GetNumResources(); ++k)
            if (!chore.IsValidResourceIndex(agent->GetResourceIndex(k))) __builtin_trap();
    }
    for (const Ptr<ChoreResource>& embedded : chore.GetEmbeddedChoreResources()) {
        bool found = false;
        for (int32_t i = 0; i < chore.GetNumResources() && !found; ++i)
            found = chore.GetResource(i) == embedded.get();
        if (!found) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = ChoreType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.chore"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Chore chore;
    const int32_t result = Meta::PerformOperation(&chore, type, nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    Check(chore);
    if (result == eMetaOp_Succeed) {
        // What was read writes out again.
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("fuzz-out.chore"), nullptr);
        MetaStream writer;
        bool noCompress = false;
        if (out && writer.Attach(out, MetaStream::eMode_Write, &noCompress)) {
            Meta::PerformOperation(&chore, type, nullptr, MetaOperation_Serialize, &writer);
            writer.Close();
        }
        Check(chore);
    }
    chore.Clear();
    return 0;
}
