// Shared pieces of the compressed track tests: a value's stored form read
// through the serialize context of an animation file, with a key buffer of
// the test's size, and the registration of the animation area's types.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/bitwriter.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/memorymetastream.h"

MetaTypeCatalogue* MetaCatalogue_animation();

namespace compressedtest {

using bitwriter::BitWriter;
using bitwriter::ByteWriter;

inline void RegisterTypes() {
    Meta::InstallTypeCatalogue(MetaCatalogue_animation());
    Meta::RegisterEngineTypes();
}

// A value's stored bytes as an animation file hands them over: the stream,
// and a key buffer of `keyBytes` bytes that outlives the read.
class StoredForm {
public:
    explicit StoredForm(const std::vector<uint8_t>& bytes, int32_t keyBytes = 4096)
        : mStream(MemoryMetaStream::Bytes(bytes.begin(), bytes.end())),
          mKeys(std::make_unique<uint8_t[]>(size_t(keyBytes > 0 ? keyBytes : 1))) {
        mContext = AnimationValueSerializeContext{&mStream, mKeys.get(), keyBytes, 0};
    }
    int32_t Read(AnimationValueInterfaceBase& value) {
        mContext.AlignUsed();
        return value.Serialize(&mContext, 0);
    }
    uint64_t Left() { return mStream.GetRemaining(); }
    AnimationValueSerializeContext& Context() { return mContext; }

private:
    MemoryMetaStream mStream;
    std::unique_ptr<uint8_t[]> mKeys;
    AnimationValueSerializeContext mContext;
};

// What a value writes of itself, as the animation writer hands it over.
inline std::vector<uint8_t> Written(AnimationValueInterfaceBase& value, int32_t* keyBytes = nullptr) {
    MemoryMetaStream stream;
    AnimationValueSerializeContext context{&stream, nullptr, 0, 0};
    EXPECT_EQ(value.Serialize(&context, 0), 1);
    if (keyBytes) *keyBytes = context.mUsed;
    const MemoryMetaStream::Bytes bytes = stream.GetBytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace compressedtest
