// K7Texture's description and meta operations, and the d3dtx reader and
// writer: the members, the stream header, the region headers from the
// smallest mip up, the auxiliary block, then the region bytes in the
// asynchronous section. A loaded texture keeps a stream over those bytes and
// streams them in later.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/stream/datastream.h"

namespace {

// Read multiplies this by the claimed region count before allocating anything, so 100 regions need
// at least 2400 bytes left in a binary stream. A field added to RegionStreamHeader changes this
// number too.
constexpr uint32_t kRegionHeaderBytes = 24;  // six int32
// The least one auxiliary record can take, with an empty buffer. ReadAuxiliaryData uses it as a
// lower bound, so a count that passes may still run out while the records are read.
constexpr uint32_t kMinAuxiliaryBytes = 12;  // a Symbol and a buffer size

// Runs the Serialize operation of the record's own type. The stream decides the direction, so
// Write and the readers share this helper and the record layout lives in the type's description
// alone.
int32_t SerializeRecord(MetaStream* stream, void* record, MetaClassDescription* description) {
    return Meta::PerformOperation(record, description, nullptr, MetaOperation_Serialize, stream);
}

// A full chain halves the larger side down to 1.
uint32_t LongestChain(uint32_t width, uint32_t height) {
    // 1024 x 512 gives 11 mips (1024, 512, ... 1), and 5 x 5 gives 3 (5, 2, 1) because the shift
    // rounds down. Sides of 0 still give 1.
    uint32_t side = std::max(width, height), mips = 1;
    while (side > 1) {
        side >>= 1;
        ++mips;
    }
    return mips;
}

// The checks that compare counts with stored bytes run only when this holds, since the fixed
// record sizes above describe the binary form.
bool IsBinary(MetaStream* stream) { return stream->GetStreamType() == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Writing

int32_t K7Texture::Write(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m) {
    // Regions may still be waiting in the texture's own stream, and the loop below reads surfaces,
    // not that stream. They are therefore brought in before the mip count is tested.
    StreamAllNow();
    // Set before the members are serialized, so that the stored version names the layout written
    // here and not the one the texture was loaded from.
    mVersion = kWriteVersion;
    // Refuses before the first byte goes out, so the stream is untouched. The result is
    // eMetaOp_Invalid here, while failures further down give eMetaOp_Fail.
    if (mNumMipLevelsAllocated < mNumMipLevels) {
        RenderLog("texture \"%s\" holds %u of its %u mips; not written", mName.c_str(),
                  mNumMipLevelsAllocated, mNumMipLevels);
        return eMetaOp_Invalid;
    }
    int32_t result = Meta::DefaultSerialize(this, d, m, stream);
    if (result != eMetaOp_Succeed) return result;

    MetaClassDescription* headerType = GetMetaClassDescription<StreamHeader>();
    MetaClassDescription* regionType = GetMetaClassDescription<RegionStreamHeader>();
    const uint32_t faces = GetNumFaces();
    const int32_t mips = int32_t(mNumMipLevels);
    // Placeholders first: the real headers are known once the regions are written.
    const uint64_t headerPos = stream->GetPos();
    StreamHeader header;
    // One region for each face of each mip: a cube with 10 mips has 60. The count is fixed from
    // here on, so the placeholders reserve the right number of records.
    std::vector<RegionStreamHeader> regions(size_t(faces) * size_t(mips));
    if (SerializeRecord(stream, &header, headerType) != eMetaOp_Succeed) return eMetaOp_Fail;
    for (RegionStreamHeader& r : regions)
        if (SerializeRecord(stream, &r, regionType) != eMetaOp_Succeed) return eMetaOp_Fail;
    // Set after the placeholder header went out, so the stored count becomes right only when the
    // header is rewritten at the end.
    header.mAuxDataCount = mAuxiliaryData.GetCount();
    if (header.mAuxDataCount > 0) {
        MetaClassDescription* auxType = GetMetaClassDescription<AuxiliaryData>();
        // The block stores its length ahead of the records, and ReadAuxiliaryData tests the record
        // count against that length.
        stream->BeginBlock();
        for (AuxiliaryNode* n = mAuxiliaryData.GetHead(); n; n = LinkedList<AuxiliaryNode>::Next(n))
            if (SerializeRecord(stream, &n->mData, auxType) != eMetaOp_Succeed) {
                // The block is closed on the failure path too, which keeps BeginBlock and EndBlock
                // paired.
                stream->EndBlock();
                return eMetaOp_Fail;
            }
        stream->EndBlock();
    }

    if (!stream->BeginAsyncSection()) {
        RenderLog("texture \"%s\": the stream has no section for its regions; not written", mName.c_str());
        return eMetaOp_Fail;
    }
    // Padding source for row ends. Rounding a row up to 4 bytes adds at most 3, so four zeros are
    // enough.
    static const uint8_t kZeros[4] = {};
    gpu::Texture* readBack = nullptr;
    // Kept apart from the pointer so that the copy is attempted once per Write: if creation yields
    // null, later surfaces do not try again.
    bool readBackMade = false;
    int64_t total = 0;
    bool ok = true;
    size_t index = 0;
    // Runs from the last, smallest mip down to mip 0, with all faces of a mip together. The
    // headers are filled in the same order, so entry i describes the i-th run of bytes in the
    // section.
    for (int32_t mip = mips - 1; ok && mip >= 0; --mip) {
        for (uint32_t face = 0; ok && face < faces; ++face) {
            LockParams p;
            p.mMipIndex = mip;
            p.mFaceIndex = int32_t(face);
            p.mbRead = true;
            LockContext ctx;
            const uint8_t* data = static_cast<const uint8_t*>(LockSurface(&ctx, p));
            bool fromCopy = false;
            if (!data) {
                // The device texture cannot be mapped: its surfaces come back through a staging copy.
                if (!readBackMade) {
                    readBack = CreateReadBackCopy();
                    readBackMade = true;
                }
                // DescribeSurface fills in the block counts and bits per block that the size
                // calculation below needs, then MapReadBack supplies the pointer. Both have to
                // succeed before the data is used.
                if (DescribeSurface(&ctx, p) && MapReadBack(readBack, &ctx)) {
                    data = static_cast<const uint8_t*>(ctx.mpData);
                    fromCopy = true;
                }
            }
            // Neither the direct lock nor the staging copy gave a pointer. The break leaves the
            // face loop and the cleared ok ends the mip loop, so the clean-up after both loops
            // still runs.
            if (!data) {
                RenderLog("texture \"%s\": mip %d face %u cannot be read; not written", mName.c_str(), mip,
                          face);
                ok = false;
                break;
            }
            // Bytes of one row of blocks, rounded up to a whole byte: 64 blocks of 64 bits give
            // 512. The product is formed in 64 bits before it is narrowed.
            const uint32_t rowBytes = uint32_t((int64_t(ctx.mWidthInBlocks) * ctx.mBitsPerBlock + 7) / 8);
            // Stored rows start on multiples of 4 bytes: 5 bytes become 8, and 8 stay 8.
            const uint32_t pitch = (rowBytes + 3) & ~3u;
            const uint32_t rows = uint32_t(ctx.mHeightInBlocks), depth = uint32_t(ctx.mDepth);
            // The index moves on only for a surface that could be mapped. On success it has
            // covered every entry, because a failure ends the loops.
            RegionStreamHeader& r = regions[index++];
            r.mFaceIndex = int32_t(face);
            r.mMipIndex = mip;
            r.mMipCount = 1;
            r.mPitch = int32_t(pitch);
            r.mSlicePitch = int32_t(pitch * rows);
            const int64_t size = int64_t(depth) * r.mSlicePitch;
            // Sizes and the total are stored as int32. The running total is tested before it is
            // added to, so the cast into mTotalDataSize after the loops cannot overflow.
            if (size > INT32_MAX || total + size > INT32_MAX) {
                RenderLog("texture \"%s\" has more than 2 GiB of regions; not written", mName.c_str());
                ok = false;
            } else {
                r.mDataSize = int32_t(size);
                total += size;
                // When the mapped memory already has the stored pitches, the whole surface goes
                // out in one write, including whatever bytes lie in its row padding. Otherwise
                // rows are copied one at a time and padded with zeros.
                if (ctx.mRowPitch == pitch && ctx.mSlicePitch == uint32_t(r.mSlicePitch)) {
                    ok = stream->WriteData(data, uint32_t(size)) == uint32_t(size);
                } else {
                    // A pitch of 0 in the lock context is taken as tightly packed: rows follow
                    // each other at rowBytes, and slices at rowPitch times the row count.
                    const size_t rowPitch = ctx.mRowPitch ? ctx.mRowPitch : rowBytes;
                    const size_t slicePitch = ctx.mSlicePitch ? ctx.mSlicePitch : rowPitch * rows;
                    // Source steps use the mapped pitches while the output advances by the stored
                    // pitch. With rowBytes 5 and pitch 8, each row writes 5 bytes and 3 zeros. A
                    // short write clears ok and stops both loops.
                    for (uint32_t z = 0; ok && z < depth; ++z)
                        for (uint32_t y = 0; ok && y < rows; ++y)
                            ok = stream->WriteData(data + z * slicePitch + y * rowPitch, rowBytes) ==
                                     rowBytes &&
                                 stream->WriteData(kZeros, pitch - rowBytes) == pitch - rowBytes;
                }
            }
            // The surface is given back the way it was obtained. This also runs after a failed
            // write or an oversized region, so neither leaves a surface mapped.
            if (fromCopy)
                UnmapReadBack(readBack, &ctx);
            else
                UnlockSurface(&ctx);
        }
    }
    if (readBack) readBack->Release();
    // Closed before the result is tested, so a failed write does not leave the stream inside the
    // section.
    stream->EndAsyncSection();
    if (!ok) return eMetaOp_Fail;

    header.mRegionCount = int32_t(regions.size());
    header.mTotalDataSize = int32_t(total);
    // Taken once the section is closed, so this position and headerPos were both measured outside
    // it.
    const uint64_t endPos = stream->GetPos();
    stream->SetPos(headerPos);
    result = SerializeRecord(stream, &header, headerType);
    // The first failure is kept in result and the remaining headers are skipped.
    for (RegionStreamHeader& r : regions)
        if (result == eMetaOp_Succeed) result = SerializeRecord(stream, &r, regionType);
    // Moves back to the end even if the rewrite failed; otherwise the next object written would
    // overwrite what follows the headers.
    stream->SetPos(endPos);
    return result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---------------------------------------------------------------------------
// Reading

bool K7Texture::ReadRegionHeaders(MetaStream* stream, const StreamHeader& header) {
    MetaClassDescription* regionType = GetMetaClassDescription<RegionStreamHeader>();
    const bool invalid = IsInvalid();
    const uint64_t faces = invalid ? 0 : uint64_t(GetNumFaces());
    int64_t sum = 0;
    for (int32_t i = 0; i < header.mRegionCount; ++i) {
        RegionStreamHeader& r = mRegionHeaders[i];
        if (SerializeRecord(stream, &r, regionType) != eMetaOp_Succeed) {
            RenderLog("texture \"%s\": region header %d is cut short; not loaded", mName.c_str(), i);
            return false;
        }
        // A stored count of 0 is read as a single mip, so the range test below can require at
        // least 1.
        if (r.mMipCount == 0) r.mMipCount = 1;
        // Without a slice pitch the whole region counts as one slice. For a surface of depth 1 the
        // value does not affect the extent, since it is multiplied by depth minus 1.
        if (r.mSlicePitch == 0) r.mSlicePitch = r.mDataSize;
        if (invalid) continue;  // read past: an invalid texture streams nothing
        // The face is tested for negative values before it is widened to unsigned, and the mip sum
        // is formed in 64 bits so that a huge mMipCount cannot wrap. With 10 mips, mip 8 may span
        // at most 2.
        if (r.mFaceIndex < 0 || uint64_t(r.mFaceIndex) >= faces || r.mMipIndex < 0 ||
            uint32_t(r.mMipIndex) >= mNumMipLevels || r.mMipCount < 1 ||
            int64_t(r.mMipIndex) + r.mMipCount > int64_t(mNumMipLevels)) {
            RenderLog(
                "texture \"%s\": region %d names face %d mip %d (%d mips) outside %llu faces of %u mips; "
                "not loaded",
                mName.c_str(), i, r.mFaceIndex, r.mMipIndex, r.mMipCount, (unsigned long long)faces,
                mNumMipLevels);
            return false;
        }
        // Must precede the extent calculation, where a negative pitch would shrink the result and
        // let a region through that is too small.
        if (r.mDataSize < 0 || r.mPitch < 0 || r.mSlicePitch < 0) {
            RenderLog("texture \"%s\": region %d has a negative size or pitch; not loaded", mName.c_str(), i);
            return false;
        }
        // The bytes placement takes: every row at mPitch, every slice at mSlicePitch.
        LockParams p;
        p.mMipIndex = r.mMipIndex;
        p.mFaceIndex = r.mFaceIndex;
        LockContext shape;
        DescribeSurface(&shape, p);
        const int64_t rowBytes = (int64_t(shape.mWidthInBlocks) * shape.mBitsPerBlock + 7) / 8;
        // The last row counts only its own bytes, so trailing padding may be absent. One slice of
        // 4 rows, 5 bytes each at pitch 8, needs 3 * 8 + 5 = 29 bytes, although Write stores 32.
        const int64_t extent = int64_t(shape.mDepth - 1) * r.mSlicePitch +
                               int64_t(shape.mHeightInBlocks - 1) * r.mPitch +
                               std::min<int64_t>(rowBytes, r.mPitch);
        if (extent > r.mDataSize) {
            RenderLog("texture \"%s\": region %d places %lld bytes from %d; not loaded", mName.c_str(), i,
                      (long long)extent, r.mDataSize);
            return false;
        }
        sum += r.mDataSize;
    }
    // The regions may use less than the stored total but not more, because Read takes only
    // mTotalDataSize bytes for them. The sum is 64-bit, so many large regions cannot wrap it.
    if (sum > header.mTotalDataSize) {
        RenderLog("texture \"%s\": the regions hold %lld bytes, the header %d; not loaded", mName.c_str(),
                  (long long)sum, header.mTotalDataSize);
        return false;
    }
    return true;
}

// Appends the records to the list in stored order. On failure, the nodes already appended stay
// there and the caller frees them with FreeAuxiliaryData.
bool K7Texture::ReadAuxiliaryData(MetaStream* stream, int32_t count) {
    if (IsBinary(stream)) {
        // The block's stored length (its own 4 bytes included) bounds the records.
        const uint64_t at = stream->GetPos();
        uint32_t length = 0;
        if (!stream->serialize_uint32(length)) return false;
        // The length was only peeked at. BeginBlock below expects to start at the same position,
        // so the stream goes back.
        stream->SetPos(at);
        // The test for less than 4 also keeps the subtraction from wrapping. A length of 40 leaves
        // 36 bytes, enough for at most 3 records of 12, so a count of 4 is refused before any node
        // is allocated.
        if (length < 4 || uint64_t(count) * kMinAuxiliaryBytes > length - 4) {
            RenderLog("texture \"%s\": %d auxiliary records do not fit a block of %u bytes; not loaded",
                      mName.c_str(), count, length);
            return false;
        }
    }
    MetaClassDescription* auxType = GetMetaClassDescription<AuxiliaryData>();
    stream->BeginBlock();
    for (int32_t i = 0; i < count; ++i) {
        auto* node = new AuxiliaryNode;
        if (SerializeRecord(stream, &node->mData, auxType) != eMetaOp_Succeed) {
            // This node is not in the list yet, so the caller's clean-up would not reach it.
            delete node;
            stream->EndBlock();
            RenderLog("texture \"%s\": auxiliary record %d cannot be read; not loaded", mName.c_str(), i);
            return false;
        }
        mAuxiliaryData.AddTail(node);
    }
    stream->EndBlock();
    return true;
}

// Each count is tested before it is used to allocate or to read. The order matters: members first,
// since the face and mip limits come from them, then the headers, the auxiliary block and the
// region bytes.
int32_t K7Texture::Read(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m) {
    // What an earlier read left goes first.
    DropRegionStream();
    mRegionHeaders.Clear();
    FreeAuxiliaryData();
    mNextRegionToPlace.store(0, std::memory_order_relaxed);
    mNextRegionToRead = 0;
    int32_t result = Meta::DefaultSerialize(this, d, m, stream);
    if (result != eMetaOp_Succeed) return result;
    StreamHeader header;
    result = SerializeRecord(stream, &header, GetMetaClassDescription<StreamHeader>());
    if (result != eMetaOp_Succeed) return result;
    mStreamDeadline = stream->GetReadDeadline();
    // The category depends on mType, which has its stored value only once the members have been
    // read.
    SetManagerCategory(GetMemoryUsageOfType(mType));

    // Common exit for a rejected texture. It drops headers, records and stream, so nothing can be
    // streamed from a half-read object; the members already read keep their values.
    const auto refuse = [this]() {
        mRegionHeaders.Clear();
        FreeAuxiliaryData();
        DropRegionStream();
        return int32_t(eMetaOp_Fail);
    };
    const bool invalid = IsInvalid();
    // A 256 x 64 texture can have at most 9 mips. This comes before the surface count below, which
    // multiplies by mNumMipLevels.
    if (!invalid && mNumMipLevels > LongestChain(mWidth, mHeight)) {
        RenderLog("texture \"%s\": %u mips for %u x %u; not loaded", mName.c_str(), mNumMipLevels, mWidth,
                  mHeight);
        return refuse();
    }
    // Negative counts have to go before the casts to uint64_t further down, which would turn them
    // into huge values.
    if (header.mRegionCount < 0 || header.mAuxDataCount < 0 || header.mTotalDataSize < 0) {
        RenderLog(
            "texture \"%s\": a negative count in the stream header (%d regions, %d records, %d bytes); not "
            "loaded",
            mName.c_str(), header.mRegionCount, header.mAuxDataCount, header.mTotalDataSize);
        return refuse();
    }
    // At most one region per surface: 6 faces with 10 mips allow 60. An invalid texture has no
    // such limit here, which leaves the stream-size test below as its bound in binary streams.
    const uint64_t surfaces = invalid ? 0 : uint64_t(GetNumFaces()) * mNumMipLevels;
    if (!invalid && uint64_t(header.mRegionCount) > surfaces) {
        RenderLog("texture \"%s\": %d regions for %llu surfaces; not loaded", mName.c_str(),
                  header.mRegionCount, (unsigned long long)surfaces);
        return refuse();
    }
    if (IsBinary(stream) && uint64_t(header.mRegionCount) * kRegionHeaderBytes > stream->GetRemaining()) {
        RenderLog("texture \"%s\": %d region headers do not fit the stream; not loaded", mName.c_str(),
                  header.mRegionCount);
        return refuse();
    }
    // New entries are 0, 0, 1, 0, 0, 0 until read.
    const int32_t grow = header.mRegionCount - mRegionHeaders.GetCapacity();
    if (grow > 0 && !mRegionHeaders.Resize(grow)) {
        RenderLog("texture \"%s\": no memory for %d region headers", mName.c_str(), header.mRegionCount);
        // Called for its clean-up only; its eMetaOp_Fail is dropped so that the caller sees the
        // lack of memory instead.
        refuse();
        return eMetaOp_OutOfMemory;
    }
    for (int32_t i = 0; i < header.mRegionCount; ++i)
        mRegionHeaders.AddDefault();
    if (!ReadRegionHeaders(stream, header)) return refuse();
    if (header.mAuxDataCount > 0 && !ReadAuxiliaryData(stream, header.mAuxDataCount)) return refuse();

    // The result is kept rather than tested at once, since a texture with no region bytes loads
    // even when the stream has no such section.
    const bool entered = stream->BeginAsyncSection();
    mBytesStreamed = mBytesRead = 0;
    mStreamReadEnd = 0;
    if (header.mTotalDataSize > 0) {
        Ptr<DataStream> regions;
        // A binary stream must still hold the full total at this point, measured inside the
        // section. If it doesn't, or the section was not entered, regions stays null and the
        // branch below refuses the texture.
        if (entered && (!IsBinary(stream) || uint64_t(header.mTotalDataSize) <= stream->GetRemaining()))
            stream->ReadDataStream(regions, uint64_t(header.mTotalDataSize));
        if (!regions) {
            if (entered) stream->EndAsyncSection();
            RenderLog("texture \"%s\": %d bytes of regions are not in the stream; not loaded", mName.c_str(),
                      header.mTotalDataSize);
            return refuse();
        }
        // An invalid texture still has its bytes taken from the stream, but no region stream is
        // kept for it.
        if (!invalid && header.mRegionCount > 0) {
            mpRegionStream = regions;
            // Set after the pointer, with release order, so that a thread which sees the flag
            // through an acquire load also sees mpRegionStream.
            mbHasRegionStream.store(true, std::memory_order_release);
        }
    }
    if (entered) stream->EndAsyncSection();
    // The headers were read just to get past them. An invalid texture still reports success, with
    // no regions to stream.
    if (invalid) mRegionHeaders.Clear();
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Meta operations

int32_t K7Texture::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    auto* texture = static_cast<K7Texture*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!texture || !stream) return eMetaOp_Fail;
    return stream->IsRead() ? texture->Read(stream, d, m) : texture->Write(stream, d, m);
}

// Runs after the default finish step and queues the texture for streaming if surfaces are still
// missing. Its result is always that of the default step; queuing does not change it.
int32_t K7Texture::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    auto* texture = static_cast<K7Texture*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // Nothing is queued when writing, for version 0, without region bytes or headers, or once as
    // many surfaces are loaded as can be streamed.
    if (!texture || !stream || !stream->IsRead() || texture->mVersion == 0 || !texture->HasRegionData() ||
        texture->mRegionHeaders.IsEmpty() ||
        int64_t(texture->LoadedSurfaces()) >= int64_t(texture->GetStreamableSurfaceCount()))
        return result;
    texture->SetMemoryCategory(MemoryCategoryScope::GetCurrent());
    // Priority grows with the chain length: a full chain for 1024 x 1024 asks with 11, one for 64
    // x 64 with 7.
    const float priority = float(texture->mNumMipLevels);
    // The current frame is fetched on the main thread only, and even there it may be null. Both
    // cases end in the direct push below.
    RenderFrame* frame =
        Thread::GetCurrentRole() == eThreadRole_Main ? RenderThread::GetCurrentFrame() : nullptr;
    // Loads without a frame being built (other threads, tools) go to the stream queue directly.
    if (frame)
        frame->RequestTextureStream(texture, 0, priority);
    else
        TextureStreamQueue::Push(texture, priority);
    return result;
}

// Registers embedded resources first and ties the texture to its handle info only if that
// succeeded. A null info is no error: the earlier result is returned.
int32_t K7Texture::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    auto* texture = static_cast<K7Texture*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (result != eMetaOp_Succeed || !texture || !info) return result;
    texture->mhHandle.SetObjectInfo(info);
    texture->SetMemoryCategory(info->GetLoadCategory());
    // Records the fixed kTypeSize, not the texture's current memory; MetaOperation_GetSize reports
    // mMemory.mSize instead.
    info->SetSizeBytes(kTypeSize);
    return result;
}

// Waits for nothing later: the streaming is asked for in this call. Success is returned whenever
// there is a texture, whatever StreamAllNow managed to load.
int32_t K7Texture::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                        MetaMemberDescription*, void*) {
    auto* texture = static_cast<K7Texture*>(object);
    if (!texture) return eMetaOp_Fail;
    texture->StreamAllNow();
    return eMetaOp_Succeed;
}

int32_t K7Texture::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* texture = static_cast<K7Texture*>(object);
    auto* name = static_cast<const String*>(userData);
    if (!texture || !name) return eMetaOp_Fail;
    texture->SetName(*name);
    return eMetaOp_Succeed;
}

// Writes -1 for any object without looking at it, and still succeeds when there is nowhere to
// write the length.
int32_t K7Texture::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    if (auto* length = static_cast<float*>(userData)) *length = -1.0f;
    return eMetaOp_Succeed;
}

// Hands the texture to the render resource code instead of deleting it here.
int32_t K7Texture::MetaOperation_Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    K7RenderResource::Destroy(static_cast<K7Texture*>(object));
    return eMetaOp_Succeed;
}

// A null texture reports 0 bytes, and a null userData is skipped; both count as success.
int32_t K7Texture::MetaOperation_GetSize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    auto* texture = static_cast<K7Texture*>(object);
    if (auto* size = static_cast<uint32_t*>(userData)) *size = texture ? texture->mMemory.mSize : 0;
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The description

namespace {

// One enum name with its number. The tables below are plain constants that AddValues turns into
// descriptions.
struct ValueName {
    const char* mName;
    int32_t mValue;
};

// Names are tied to explicit numbers because the numbering has gaps: eSurface_R8 is the thirteenth
// entry but has value 14. An entry's position therefore says nothing about its value.
constexpr ValueName kFormatNames[] = {
    {"eSurface_Unknown", -1},    {"eSurface_ARGB8", 0},
    {"eSurface_ARGB16", 1},      {"eSurface_RGB565", 2},
    {"eSurface_ARGB1555", 3},    {"eSurface_ARGB4", 4},
    {"eSurface_ARGB2101010", 5}, {"eSurface_R16", 6},
    {"eSurface_RG16", 7},        {"eSurface_RGBA16", 8},
    {"eSurface_RG8", 9},         {"eSurface_RGBA8", 10},
    {"eSurface_R8", 14},         {"eSurface_A8", 16},
    {"eSurface_L8", 17},         {"eSurface_AL8", 18},
    {"eSurface_L16", 19},        {"eSurface_R16F", 32},
    {"eSurface_RG16F", 33},      {"eSurface_RGBA16F", 34},
    {"eSurface_R32F", 35},       {"eSurface_RG32F", 36},
    {"eSurface_RGBA32F", 37},    {"eSurface_DepthPCF16", 48},
    {"eSurface_DepthPCF24", 49}, {"eSurface_Depth16", 50},
    {"eSurface_Depth24", 51},    {"eSurface_DepthStencil32", 52},
    {"eSurface_Depth32F", 53},   {"eSurface_Depth32F_Stencil8", 54},
    {"eSurface_DXT1", 64},       {"eSurface_DXT3", 65},
    {"eSurface_DXT5", 66},       {"eSurface_DXT5A", 67},
    {"eSurface_DXN", 68},        {"eSurface_CTX1", 69},
    {"eSurface_BC6", 70},        {"eSurface_BC7", 71},
    {"eSurface_PVRTC2", 80},     {"eSurface_PVRTC4", 81},
    {"eSurface_PVRTC2a", 82},    {"eSurface_PVRTC4a", 83},
    {"eSurface_ATC_RGB", 96},    {"eSurface_ATC_RGB1A", 97},
    {"eSurface_ATC_RGBA", 98},   {"eSurface_ETC1_RGB", 112},
    {"eSurface_ETC2_RGB", 113},  {"eSurface_ETC2_RGB1A", 114},
    {"eSurface_ETC2_RGBA", 115}, {"eSurface_ETC2_R", 116},
    {"eSurface_ETC2_RG", 117},   {"eSurface_ATSC_RGBA_4x4", 128},
};

constexpr ValueName kLayoutNames[] = {
    {"eTextureLayout_Unknown", -1}, {"eTextureLayout_2D", 0},      {"eTextureLayout_Cube", 1},
    {"eTextureLayout_3D", 2},       {"eTextureLayout_2DArray", 3}, {"eTextureLayout_CubeArray", 4},
};

constexpr ValueName kGammaNames[] = {
    {"eSurfaceGamma_Unknown", -1}, {"eSurfaceGamma_Linear", 0}, {"eSurfaceGamma_sRGB", 1}};

// The values are steps, not sample counts: 8x is 3 and 16x is 4.
constexpr ValueName kMultisampleNames[] = {
    {"eSurfaceMultisample_None", 0}, {"eSurfaceMultisample_2x", 1},  {"eSurfaceMultisample_4x", 2},
    {"eSurfaceMultisample_8x", 3},   {"eSurfaceMultisample_16x", 4},
};

constexpr ValueName kUsageNames[] = {
    {"eResourceUsage_Static", 0}, {"eResourceUsage_Dynamic", 1}, {"eResourceUsage_System", 2}};

// Unknown is 0 here, not -1 as in the format, layout and gamma tables. The numbers 4, 5, 20 and 21
// have no name.
constexpr ValueName kTypeNames[] = {
    {"eTxUnknown", 0},
    {"eTxLightmap_V0", 1},
    {"eTxBumpmap", 2},
    {"eTxNormalMap", 3},
    {"eTxSubsurfaceScatteringMap_V0", 6},
    {"eTxSubsurfaceScatteringMap", 7},
    {"eTxDetailMap", 8},
    {"eTxStaticShadowMap", 9},
    {"eTxLightmapHDR", 10},
    {"eTxSDFDetailMap", 11},
    {"eTxEnvMap", 12},
    {"eTxSpecularColor", 13},
    {"eTxToonLookup", 14},
    {"eTxStandard", 15},
    {"eTxOutlineDiscontinuity", 16},
    {"eTxLightmapHDRScaled", 17},
    {"eTxEmissiveMap", 18},
    {"eTxParticleProperties", 19},
    {"eTxNormalGlossMap", 22},
    {"eTxLookup", 23},
    {"eTxAmbientOcclusion", 24},
    {"eTxPrefilteredEnvCubeMapHDR", 25},
    {"eTxBrushLookupMap", 26},
    {"eTxVector2Map", 27},
    {"eTxNormalDxDyMap", 28},
    {"eTxPackedSDFDetailMap", 29},
    {"eTxSingleChannelSDFDetailMap", 30},
    {"eTxLightmapDirection", 31},
    {"eTxLightmapStaticShadows", 32},
    {"eTxLightStaticShadowMapAtlas", 33},
    {"eTxLightStaticShadowMap", 34},
    {"eTxPrefilteredEnvCubeMapHDRScaled", 35},
    {"eTxLightStaticShadowVolume", 36},
    {"eTxLightmapAtlas", 37},
    {"eTxNormalXYMap", 38},
    {"eTxLightmapFlatAtlas", 39},
    {"eTxLookupXY", 40},
    {"eTxObjectNormalMap", 41},
};

constexpr ValueName kAlphaNames[] = {
    {"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2}};

constexpr ValueName kColorNames[] = {
    {"eTxColorUnknown", -1},  {"eTxColorFull", 0},           {"eTxColorBlack", 1},
    {"eTxColorGrayscale", 2}, {"eTxColorGrayscaleAlpha", 3},
};

// Both arrays share N, so storage of a different length than its name table does not compile. The
// entries are passed on by address, which is why the caller hands in function statics.
template <size_t N>
void AddValues(MetaMemberDescription* member, MetaEnumDescription (&storage)[N],
               const ValueName (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        member->AddValue(&storage[i], names[i].mName, names[i].mValue);
}

// Created through the description and deleted through the virtual
// destructor; a description-made copy is not offered.
constexpr MetaTypeFunctions kTextureFunctions{
    &MetaTypeFunctionsOf<K7Texture>::New,       &MetaTypeFunctionsOf<K7Texture>::Delete,
    &MetaTypeFunctionsOf<K7Texture>::Construct, nullptr,
    &MetaTypeFunctionsOf<K7Texture>::Destroy,   nullptr,
};

}  // namespace

// Fills in the class description that Read and Write later receive as d. The operation table
// connects the MetaOperation functions above to it, and the member list is what the default
// serializer works from.
void MetaType<K7Texture>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_SetObjectName, &K7Texture::MetaOperation_SetObjectName},
        {MetaOperation_GetLength, &K7Texture::MetaOperation_GetLength},
        {MetaOperation_AddToPlaybackController, &Meta::ReturnSuccess},
        {MetaOperation_AddToCache, &K7Texture::MetaOperation_AddToCache},
        {MetaOperation_LoadDependentResources, &K7Texture::MetaOperation_LoadDependentResources},
        {MetaOperation_Serialize, &K7Texture::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &K7Texture::MetaOperation_SerializeFinish},
        {MetaOperation_Destroy, &K7Texture::MetaOperation_Destroy},
        {MetaOperation_GetSize, &K7Texture::MetaOperation_GetSize},
    };
    // The AddMember calls below use exactly 32 slots, so a new member needs a larger array as
    // well.
    static MetaMemberDescription sMembers[32];
    // Sized from the name tables, so a new enum name needs no change here.
    static MetaEnumDescription sFormats[std::size(kFormatNames)], sLayouts[std::size(kLayoutNames)],
        sGammas[std::size(kGammaNames)], sMultisamples[std::size(kMultisampleNames)],
        sUsages[std::size(kUsageNames)], sTypes[std::size(kTypeNames)], sAlphas[std::size(kAlphaNames)],
        sColors[std::size(kColorNames)];
    d->AddFlags(MetaFlag_Bit200000);
    d->mExtension = "d3dtx";
    d->mTypeFunctions = &kTextureFunctions;
    d->InstallOperations(sOperations);

    // Offsets measured on an empty texture (it holds nothing of the device).
    const K7Texture instance;
    const K7Texture* probe = &instance;
    // Byte distance of a member from the start of the texture. Measuring on a real object avoids
    // taking offsets through a null pointer.
    const auto at = [probe](const void* part) {
        return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(probe));
    };
    MetaClassDescription* i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* u32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* f32 = GetMetaClassDescription<float>();
    MetaClassDescription* str = GetMetaClassDescription<String>();
    MetaClassDescription* v2 = GetMetaClassDescription<Vector2>();
    // Each AddMember call takes the next free slot, so no index has to be kept in step when
    // members are inserted or moved.
    MetaMemberDescription* s = sMembers;
    // Write sets this before serializing, and the finish operation queues no streaming for a
    // texture whose version is 0.
    d->AddMember(s++, "mVersion", at(&probe->mVersion), MetaFlag_Bit20, i32);
    d->AddMember(s++, "mSamplerState", at(&probe->mSamplerState), 0,
                 GetMetaClassDescription<K7SamplerStateBlock>());
    d->AddMember(s++, "mPlatform", at(&probe->mPlatform), 0, GetMetaClassDescription<EnumPlatformType>());
    d->AddMember(s++, "mName", at(&probe->mName), 0, str);
    d->AddMember(s++, "mImportName", at(&probe->mImportName), 0, str);
    d->AddMember(s++, "mImportScale", at(&probe->mImportScale), 0, f32);
    d->AddMember(s++, "mToolProps", at(&probe->mToolProps), MetaFlag_Bit20,
                 GetMetaClassDescription<ToolProps>());
    d->AddMember(s++, "mNumMipLevels", at(&probe->mNumMipLevels), 0, u32);
    d->AddMember(s++, "mWidth", at(&probe->mWidth), 0, u32);
    d->AddMember(s++, "mHeight", at(&probe->mHeight), 0, u32);
    d->AddMember(s++, "mDepth", at(&probe->mDepth), 0, u32);
    d->AddMember(s++, "mArraySize", at(&probe->mArraySize), 0, u32);
    // AddMember returns the new member description, and AddValues attaches the enum names to it.
    // The field itself is described as a plain int32.
    AddValues(d->AddMember(s++, "mSurfaceFormat", at(&probe->mSurfaceFormat), MetaFlag_EnumInt, i32),
              sFormats, kFormatNames);
    AddValues(d->AddMember(s++, "mTextureLayout", at(&probe->mTextureLayout), MetaFlag_EnumInt, i32),
              sLayouts, kLayoutNames);
    AddValues(d->AddMember(s++, "mSurfaceGamma", at(&probe->mSurfaceGamma), MetaFlag_EnumInt, i32), sGammas,
              kGammaNames);
    AddValues(
        d->AddMember(s++, "mSurfaceMultisample", at(&probe->mSurfaceMultisample), MetaFlag_EnumInt, i32),
        sMultisamples, kMultisampleNames);
    AddValues(d->AddMember(s++, "mResourceUsage", at(&probe->mResourceUsage), MetaFlag_EnumInt, i32), sUsages,
              kUsageNames);
    AddValues(d->AddMember(s++, "mType", at(&probe->mType), MetaFlag_EnumInt, i32), sTypes, kTypeNames);
    d->AddMember(s++, "mSwizzle", at(&probe->mSwizzle), 0, GetMetaClassDescription<RenderSwizzleParams>());
    d->AddMember(s++, "mSpecularGlossExponent", at(&probe->mSpecularGlossExponent), 0, f32);
    d->AddMember(s++, "mHDRLightmapScale", at(&probe->mHDRLightmapScale), 0, f32);
    d->AddMember(s++, "mToonGradientCutoff", at(&probe->mToonGradientCutoff), 0, f32);
    AddValues(d->AddMember(s++, "mAlphaMode", at(&probe->mAlphaMode), MetaFlag_EnumInt, i32), sAlphas,
              kAlphaNames);
    AddValues(d->AddMember(s++, "mColorMode", at(&probe->mColorMode), MetaFlag_EnumInt, i32), sColors,
              kColorNames);
    d->AddMember(s++, "mUVOffset", at(&probe->mUVOffset), 0, v2);
    d->AddMember(s++, "mUVScale", at(&probe->mUVScale), 0, v2);
    // The streaming counts are run-time state.
    d->AddMember(s++, "mNumMipLevelsAllocated", at(&probe->mNumMipLevelsAllocated), MetaFlag_NotSerialized,
                 u32);
    d->AddMember(s++, "mNumSurfacesRequested", at(&probe->mNumSurfacesRequested), MetaFlag_NotSerialized,
                 u32);
    d->AddMember(s++, "mNumSurfacesRequired", at(&probe->mNumSurfacesRequired), MetaFlag_NotSerialized, u32);
    d->AddMember(s++, "mNumSurfacesLoaded", at(&probe->mNumSurfacesLoaded), MetaFlag_NotSerialized, u32);
    d->AddMember(s++, "mArrayFrameNames", at(&probe->mArrayFrameNames), 0,
                 GetMetaClassDescription<DCArray<Symbol>>());
    d->AddMember(s++, "mToonRegions", at(&probe->mToonRegions), MetaFlag_Bit20,
                 GetMetaClassDescription<DCArray<K7ToonGradientRegion>>());

    // Done last, so the render device and the script hooks receive a description that already has
    // its operations and members.
    RenderDevice::SetTextureDescription(d);
    // Scripts take texture arguments as Handle<K7Texture> (ScriptManager::GetTextureHandleFromStack).
    ScriptHooks::RegisterType(ScriptHooks::eType_K7Texture, d);
}
