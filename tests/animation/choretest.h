// Shared pieces of the chore tests and the chore fuzz seeds: the types and
// handle table a chore needs, and a small builder of .chore files: the
// members of the chore, its tracks and agents go through the MetaStream as
// the engine stores them; what a test wants to differ from that (a payload
// of an older layout, a count that does not fit) is written by hand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/logcapture.h"
#include "support/memorymetastream.h"

namespace choretest {

using Bytes = MemoryMetaStream::Bytes;

// The descriptions (every area's catalogue) and a handle table.
inline void SetUpTypes() {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    AnimationMixers::Install();
    Thread::InitMainThread();
    if (!HandleObjectTable::IsInitialized()) HandleObjectTable::Initialize();
    if (!HandleObjectInfo::GetEmptyInfo()) HandleObjectInfo::CreateEmptyInfo();
}

// A keyframed float control value with keys at the times.
inline KeyframedValue<float>* FloatValue(const char* name, std::initializer_list<float> times,
                                         uint32_t flags = eAnimValue_RuntimeProperty) {
    auto* value = new KeyframedValue<float>;
    value->mName = Symbol(name);
    value->mFlags = flags;
    for (float t : times) {
        KeyframedValue<float>::Sample s;
        s.mTime = t;
        s.mValue = t * 0.5f;
        value->mSamples.PushBack(s);
    }
    return value;
}

inline void AddValue(Animation& animation, AnimationValueInterfaceBase* value) { animation.AddValue(&value); }

// Writes or reads an object through its description's serialize operation.
template <class T>
int32_t Serialize(T& object, MetaStream& stream) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                  &stream);
}

// A stream file whose default section is what `write` puts there.
inline Bytes StreamFile(const std::function<void(MetaStream&)>& write) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    write(stream);
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

// The file of a chore as the engine stores it.
inline Bytes FileOf(Chore& chore) {
    return StreamFile([&](MetaStream& s) { EXPECT_EQ(Serialize(chore, s), eMetaOp_Succeed); });
}

// A file of the chore's members (the counts as they are set) followed by
// what `records` writes in place of the tracks and agents.
inline Bytes BuildFile(Chore& members, const std::function<void(MetaStream&)>& records) {
    return StreamFile([&](MetaStream& s) {
        EXPECT_EQ(Meta::DefaultSerialize(&members, GetMetaClassDescription<Chore>(), nullptr, &s),
                  eMetaOp_Succeed);
        records(s);
    });
}

// A track's members exactly as they are (its own version, no payload).
inline void WriteTrackMembers(MetaStream& s, ChoreResource& track) {
    EXPECT_EQ(Meta::DefaultSerialize(&track, GetMetaClassDescription<ChoreResource>(), nullptr, &s),
              eMetaOp_Succeed);
}

inline void WriteAgent(MetaStream& s, ChoreAgent& agent) { EXPECT_EQ(Serialize(agent, s), eMetaOp_Succeed); }

// Reads the file into the chore; the result and the stream flags.
inline int32_t Read(const Bytes& bytes, Chore& chore, uint32_t* streamFlags = nullptr) {
    MetaStream stream;
    if (!AttachReader(stream, bytes)) return -1;
    const int32_t result = Serialize(chore, stream);
    if (streamFlags) *streamFlags = stream.GetFlags();
    stream.Close();
    return result;
}

inline uint32_t Crc(Chore& chore) {
    uint32_t crc = 0;
    Meta::PerformOperation(&chore, GetMetaClassDescription<Chore>(), nullptr, MetaOperation_ObjectCrc, &crc);
    return crc;
}

// The handle of a new cache entry owning `object`, named `name`.
template <class T>
HandleBase CacheObject(T* object, const char* name) {
    HandleBase handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, object, GetMetaClassDescription<T>(), true, &symbol);
    return handle;
}

// The engine log's lines while it lives.
using LogCapture = testsupport::LogCapture;

}  // namespace choretest
