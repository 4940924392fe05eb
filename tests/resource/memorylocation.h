// A resource location held in memory whose replacements become visible
// only when committed, for tests that save and load through locations.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace memloc {

using Bytes = std::vector<uint8_t>;

// Declared early because the stream keeps a pointer to its location. The stream's WriteImpl and
// Commit use the location's members, so their bodies have to stay below the full class.
class MemoryLocation;

// A replacement that reaches its location only through Commit.
class CommitStream final : public DataStream {
public:
    // The owner is a plain pointer that does not keep the location alive, so the location must
    // outlive any stream still written or committed. The buffer starts empty even when the name
    // already has an entry: old bytes are not carried over.
    CommitStream(const ResourceAddress& address, MemoryLocation* owner, const String& name)
        : DataStream(address), mpOwner(owner), mName(name) {}
    // Reads back the pending bytes, not the location's entry. With 10 bytes held, a read of 5 at
    // offset 8 gives mDone 2. At or past the end it gives mDone 0 and still returns true.
    bool ReadImpl(DataStreamOp& op) override {
        op.mDone = 0;
        if (op.mOffset < mBytes.size()) {
            op.mDone = uint32_t(std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset));
            std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mDone);
        }
        return true;
    }
    bool WriteImpl(DataStreamOp& op) override;
    bool WriteBytes(DataStreamOp& op) {
        // Grows before copying, since resizing may move the storage, and never shrinks. Writing 3
        // bytes at offset 4 into an empty buffer leaves 7 bytes, the first four of them zero.
        if (mBytes.size() < op.mOffset + op.mSize) mBytes.resize(op.mOffset + op.mSize);
        std::memcpy(mBytes.data() + op.mOffset, op.mpBuffer, op.mSize);
        op.mDone = op.mSize;
        return true;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mKind = eDataStreamKind_Memory;
    }
    bool Commit() override;

private:
    MemoryLocation* mpOwner;
    String mName;
    Bytes mBytes;
};

// Resources held in memory; a name in mReadOnly refuses to be written.
class MemoryLocation : public ResourceConcreteLocation {
public:
    // A location named "x" gets the address "/memory-locations/x/", and its streams get child
    // addresses of that.
    explicit MemoryLocation(const char* name) : ResourceConcreteLocation(Symbol(name)) {
        mAddress = ResourceAddress(String("/memory-locations/") + name + "/");
    }

    // The filter is ignored, and the symbols are rebuilt from the CRC keys. The result is true
    // even when there are no entries.
    bool GetResourceSymbols(Set<Symbol>& set, const String*) override {
        for (const auto& [crc, entry] : mEntries)
            set.insert(Symbol(crc));
        return true;
    }
    const ResourceAddress& GetAddress() override { return mAddress; }
    bool HasResource(Symbol name) override { return mEntries.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(Symbol name) override {
        if (!HasResource(name)) return 0;
        // Only the presence of the key counts: an entry stored as false still yields 1.
        return mReadOnly.count(name.GetCRC()) ? 1 : 3;
    }
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool MakeResourceWritable(Symbol) override { return false; }
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol, ResourceInfo&) override { return false; }
    String GetResourceName(Symbol name) override {
        auto it = mEntries.find(name.GetCRC());
        return it == mEntries.end() ? String() : it->second.mName;
    }
    // Writing modes open a replacement, as CreateStream does.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t) override {
        auto it = mEntries.find(name.GetCRC());
        // Any mode other than plain reading counts as writing here, but only for a name already
        // held. A missing name falls through to the empty result below, so new names come from
        // CreateStream or Put.
        if (mode != kResourceStreamRead && it != mEntries.end())
            return CreateStream(it->second.mName, kResourceStreamWrite);
        if (mode != kResourceStreamRead || it == mEntries.end()) return Ptr<DataStream>();
        return MakeMemoryStream(it->second.mBytes);
    }
    bool DeleteResource(Symbol name) override { return mEntries.erase(name.GetCRC()) != 0; }
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override {
        // Counted before the refusal, so refused attempts are included, as are writing opens that
        // arrive through OpenStream.
        ++mWriteOpens;
        // Tests a bit, unlike the equality in OpenStream, so a mode that combines writing with
        // other bits is accepted.
        if (!(mode & kResourceStreamWrite) || mbRefuseStreams) return Ptr<DataStream>();
        return Ptr<DataStream>(new CommitStream(mAddress.MakeChild(Symbol(name)), this, name));
    }

    // Replaces the whole entry, both name and bytes, under the name's CRC.
    void Put(const String& name, const Bytes& bytes) { mEntries[Symbol(name).GetCRC()] = {name, bytes}; }
    // Points at the stored bytes themselves, so a later Put or Commit of the same name changes
    // what the caller sees, and DeleteResource leaves the pointer dangling. Null means that the
    // name is absent.
    const Bytes* Get(const char* name) const {
        auto it = mEntries.find(Symbol(name).GetCRC());
        return it == mEntries.end() ? nullptr : &it->second.mBytes;
    }

    struct Entry {
        String mName;
        Bytes mBytes;
    };
    std::map<uint64_t, Entry> mEntries;
    std::map<uint64_t, bool> mReadOnly;
    bool mbRefuseStreams = false;
    // Looked up at each write, so setting it also affects streams that are already open. It is
    // atomic, so it can be flipped while another thread writes.
    std::atomic<bool> mbFailWrites{false};  // replacements refuse every write
    bool mbFailCommit = false;              // replacements are never committed
    int32_t mWriteOpens = 0;

private:
    ResourceAddress mAddress;
};

inline bool CommitStream::WriteImpl(DataStreamOp& op) {
    if (mpOwner->mbFailWrites.load()) return false;
    return WriteBytes(op);
}

// A refused commit leaves both the old entry and the pending bytes as they were, so the same
// stream can commit later. Success stores a copy, so further writes stay invisible until the next
// Commit.
inline bool CommitStream::Commit() {
    if (mpOwner->mbFailCommit) return false;
    mpOwner->Put(mName, mBytes);
    return true;
}

}  // namespace memloc
