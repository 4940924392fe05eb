// Animation files as the tests build and read them: the members written by
// the stream with a value block written by hand (its stored length moved to
// make it lie), and a file read back into an animation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "gameengine/animation/values/animation.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "support/memorymetastream.h"

namespace animationfiletest {

using Bytes = MemoryMetaStream::Bytes;

// The file of `members` (its members only) and a value block that `block`
// writes; `lengthDelta` falsifies the block's stored length.
inline Bytes BuildFile(Animation& members, const std::function<void(MetaStream&)>& block,
                       int32_t lengthDelta = 0) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::DefaultSerialize(&members, GetMetaClassDescription<Animation>(), nullptr, &stream),
              eMetaOp_Succeed);
    const uint64_t start = stream.GetPos();
    stream.BeginBlock();
    block(stream);
    stream.EndBlock();
    if (lengthDelta) {
        const uint64_t end = stream.GetPos();
        uint32_t length = uint32_t(int64_t(end - start) + lengthDelta);
        stream.SetPos(start);
        stream.serialize_uint32(length);
        stream.SetPos(end);
    }
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

// Reads the file into `animation`; answers the result (-1 when the file does
// not attach) and, when asked, the stream flags.
inline int32_t ReadFile(const Bytes& bytes, Animation& animation, uint32_t* streamFlags = nullptr) {
    MetaStream stream;
    if (!AttachReader(stream, bytes)) return -1;
    const int32_t result = Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                                  MetaOperation_Serialize, &stream);
    if (streamFlags) *streamFlags = stream.GetFlags();
    stream.Close();
    return result;
}

}  // namespace animationfiletest
