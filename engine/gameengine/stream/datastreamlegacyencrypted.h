// DataStreamLegacyEncrypted: a read-only view that deciphers legacy
// enciphered content of another stream block by block.
#pragma once

#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/datastream.h"

// Byte 0 of the view is byte `start` of the inner stream. The data is cut
// into blocks of the variant's size: a full block at an index that is a
// multiple of the first period is enciphered, one at an index off the
// multiples of the second period is complemented, any other is plain, and a
// short last block is always plain. The view keeps the last block it read,
// so one thread at a time reads it.
class DataStreamLegacyEncrypted final : public DataStream {
public:
    // Null, with a log line, for a null inner stream, a missing or unkeyed
    // cipher (null takes the global one) or a variant that is not configured.
    static Ptr<DataStream> Create(const Ptr<DataStream>& inner, const Ptr<Blowfish>& cipher, uint64_t start,
                                  int variant);
    ~DataStreamLegacyEncrypted() override;

    // Straight to ReadImpl: the transfer is the inner stream's reads, each
    // of which runs as its own I/O job, so an outer job would only hold an
    // I/O slot that those reads wait for.
    bool Read(DataStreamOp& op) override;
    bool ReadImpl(DataStreamOp& op) override;
    // Legacy content is never written: false.
    bool WriteImpl(DataStreamOp& op) override;
    // The inner stream's info, its size less the start, reserved field 0.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;

    // Test double's entry: the engine never calls this; tests read the stream's start.
    uint64_t GetStart() const { return mStart; }

    QV_POOLED_ALLOCATION();

private:
    static constexpr uint64_t kNoBlock = ~uint64_t(0);

    DataStreamLegacyEncrypted(const Ptr<DataStream>& inner, const Ptr<Blowfish>& cipher, uint64_t start,
                              const LegacyStreamVariant& variant, uint8_t* block)
        : DataStream(inner->GetResourceAddress()),
          mpInner(inner),
          mpCipher(cipher),
          mStart(start),
          mVariant(variant),
          mpBlock(block) {}

    // Reads block `index` from the inner stream and undoes its transform;
    // false when the inner read failed (nothing is held then).
    bool LoadBlock(uint64_t index, const DataStreamOp& op);

    Ptr<DataStream> mpInner;
    Ptr<Blowfish> mpCipher;
    uint64_t mStart;
    LegacyStreamVariant mVariant;
    uint64_t mHeldBlock = kNoBlock;
    uint32_t mHeldBytes = 0;
    uint8_t* mpBlock;
};
