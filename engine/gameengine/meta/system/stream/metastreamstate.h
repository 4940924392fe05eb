// MetaStream's sections and per-nesting-level states; private to the stream.
#pragma once

#include <vector>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"

// Where section pages come from: the async heap as the engine runs, the
// engine heap in tools and tests that have none.
QVAllocator* MetaStreamSectionAllocator();

struct MetaStream::Section {
    static constexpr uint32_t kBufferBytes = 512;

    // Reading: the source stream (or a decompressing reader); writing: a
    // memory stream made on first use.
    Ptr<DataStream> mpStream;
    uint64_t mOffset = 0;      // of the section's first byte in mpStream
    uint64_t mSize = 0;        // logical size
    uint64_t mPosition = 0;    // next byte to fetch, from the section start
    uint64_t mStoredSize = 0;  // bytes in the file (the container's when compressed)
    // Open blocks: their ends when reading, their starts when writing.
    std::vector<uint64_t> mBlocks;
    bool mbCompressed = false;
    // Reading: the buffered bytes [mBufferPos, mBufferFill) end at mPosition.
    // Writing: mPending bytes wait in the buffer to be written at mPosition.
    uint32_t mBufferPos = 0;
    uint32_t mBufferFill = 0;
    uint32_t mPending = 0;
    uint8_t mBuffer[kBufferBytes];

    uint64_t Logical() const { return mPosition + mPending - (mBufferFill - mBufferPos); }
    // Writes the pending bytes; false (logged) when the stream took fewer.
    bool Flush();
    // Pending bytes written and buffered ones given up: the position is the logical one.
    void DropBuffer() {
        Flush();
        mPosition = Logical();
        mBufferPos = mBufferFill = 0;
    }
    void Clear() {
        mpStream.Clear();
        mOffset = mSize = mPosition = mStoredSize = 0;
        mBlocks.clear();
        mbCompressed = false;
        mBufferPos = mBufferFill = mPending = 0;
    }
};

struct MetaStream::StreamState {
    Section mSections[eSection_Count];
    std::vector<MetaVersionInfo> mVersions;
    bool mbCompress = false;
    int32_t mDebugDepth = 0;
    SectionType mCurrent = eSection_Header;
    ResourceAddress mAddress;
    // A nested reader: where it began in its parent's section, and the
    // parent's version and flags, given back when it ends.
    uint64_t mNestedStart = 0;
    int32_t mParentVersion = 0;
    uint32_t mParentFlags = 0;
};
