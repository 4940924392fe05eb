// Chores: libFuzzer target for the ".chore" reader (the chore's members, its
// tracks with embedded payloads of every layout, its agents, the fix-up), the
// written form of what was read and the release of the embedded objects with
// the chore, and the chore played once on no scene (every agent track bound
// without an agent, sub-chores nested) for a few frames, after which no
// instance or controller is left. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzzchore are the files the chore test's builder makes.
//
// Whatever the bytes, the counts equal the arrays read, every agent names
// tracks of the chore only, and every embedded chore track is a track.
#include <cstddef>
#include <cstdint>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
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
        AnimationMixers::Install();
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

// The chore as a cache object of its own, played under a controller that is
// then killed; the sweep leaves nothing.
void Play(Chore& chore, MetaClassDescription* type) {
    HandleBase handle;
    const Symbol name("fuzz-played.chore");
    HandleObjectTable::AddCacheObject(handle, &chore, type, false, &name);
    chore.SetSelfHandleInfo(handle);
    {
        Ptr<PlaybackController> controller(new PlaybackController());
        if (chore.CreateInstance(nullptr, 0, nullptr, controller.get(), true, true)) {
            controller->Play();
            for (int frame = 0; frame < 3; ++frame) {
                PlaybackController::UpdateAll(0.25f, 0.25f);
                ChoreInst::UpdateAllSyncValues();
            }
        }
        controller->Kill();
    }
    PlaybackController::DeleteUnreferenced();
    if (ChoreInst::GetCount() != 0 || PlaybackController::GetLiveCount() != 0) __builtin_trap();
    chore.SetSelfHandleInfo(HandleBase());
    // The record is not the object's owner: it leaves the table with its
    // last handle.
    handle.Clear();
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
        Play(chore, type);
    }
    chore.Clear();
    return 0;
}
