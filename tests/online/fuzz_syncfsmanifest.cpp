// SyncFs manifests over any bytes: a read is valid with plain names and real
// digests only, or invalid and empty.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/syncfs/syncfsmanifest.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

// Writes the input into a memory stream, reads it as a manifest and traps when the result
// contradicts itself. The rig sets up the engine once per process, on the first input, and all
// later inputs reuse it.
struct SyncFsFuzzRig {
    SyncFsFuzzRig() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SyncFsFuzzRig rig;
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol("fuzz.json"), nullptr);
    if (!stream) return 0;
    // Empty input skips the write, so the reader meets an empty stream.
    if (size) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mSize = uint32_t(size);
        op.mOffset = 0;
        if (!stream->Write(op)) return 0;
    }
    SyncFs::Manifest manifest;
    const bool valid = manifest.Read(stream);
    if (valid != manifest.mbValid) __builtin_trap();
    // A failed read must not leave files or a partial total behind.
    if (!valid && (!manifest.mFiles.empty() || manifest.mTotal != 0)) __builtin_trap();
    uint64_t total = 0;
    for (const SyncFs::FileInfo* file : manifest.mFiles) {
        if (!SyncFs::Manifest::IsPlainName(file->mName) || !SyncFs::Manifest::IsMD5(file->mMD5))
            __builtin_trap();
        // Every listed digest must be found by lookup, though files sharing a digest may yield
        // either entry.
        if (manifest.FindByMD5(file->mMD5) == nullptr) __builtin_trap();
        total += file->mSize;
    }
    // The stored total must match the listed sizes: files of 3 and 5 bytes require 8.
    if (total != manifest.mTotal) __builtin_trap();
    // A copy must compare equal to its source.
    SyncFs::Manifest copy(manifest);
    if (copy.Differs(manifest)) __builtin_trap();
    return 0;
}
