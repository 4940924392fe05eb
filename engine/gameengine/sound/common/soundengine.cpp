// What the sound system takes from the rest of the engine: the one file that
// includes the resource and thread headers.
#include "gameengine/sound/common/soundengine.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "platform/audio/audio.h"

// Adapts engine services to the sound code: log, resource streams, clock values, heap and threads.
// A file is found by name, opened through its location's Symbol, read at explicit offsets and
// closed by deleting its wrapper. Frame, time and language are separate relaxed atomics, so a
// reader may see a new frame beside an old time. The memory figure and thread creation ask an
// installed replacement first. SoundLog cuts its text to the buffer and passes it on as an
// argument, so percent signs in the finished line aren't read as a format.
void SoundLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    EngineLog("sound", "%s", line);
}

namespace SoundSystemInternal {

namespace {

std::atomic<int32_t> gEngineFrame{0};
std::atomic<float> gEngineTime{0.0f};
std::atomic<int32_t> gUserLanguage{0};
std::atomic<MemoryFigure> gMemoryFigure{nullptr};
std::atomic<ThreadCreator> gThreadCreator{nullptr};
// Only the address serves, as a unique marker; the value is never read or written here.
char gVoiceTag;

}  // namespace

// Holds a counted reference, so the stream stays referenced until CloseSoundFile deletes the
// wrapper.
struct SoundFileStream {
    Ptr<DataStream> stream;
};

bool FindLocationHolding(Symbol fileName, Symbol* locationName) {
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(fileName);
    if (!location) return false;
    *locationName = location->GetName();
    return true;
}

bool ResourceResolvesTo(Symbol name, Symbol locationName) {
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(name);
    // A name that resolves to no location gives false, the same answer as a name that now resolves
    // elsewhere.
    return location && location->GetName() == locationName;
}

SoundFileStream* OpenSoundFile(Symbol locationName, Symbol fileName, uint64_t* size) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
    if (!location) return nullptr;
    Ptr<DataStream> stream = location->OpenStream(fileName, kResourceStreamRead, 0);
    if (!stream) return nullptr;
    // With nothrow a failed allocation gives null instead of an exception, and the local Ptr lets
    // go of the stream. None of the null returns writes *size.
    auto* file = new (std::nothrow) SoundFileStream{stream};
    if (!file) return nullptr;
    DataStreamInfo info;
    stream->GetInfo(info, kDataStreamInfo_Size);
    *size = info.mSize;
    return file;
}

bool ReadSoundFile(SoundFileStream* file, uint64_t offset, uint32_t size, void* destination, uint32_t* done) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(destination);
    op.mSize = size;
    op.mOffset = offset;
    // A refused read reports 0 bytes through done, whatever count the stream left in op.
    const bool ok = file->stream->Read(op);
    *done = ok ? op.mDone : 0;
    return ok;
}

void CloseSoundFile(SoundFileStream* file) { delete file; }

void EnsureContainerCache() { DataStreamContainerCache::Initialize(); }

int32_t GetEngineFrame() { return gEngineFrame.load(std::memory_order_relaxed); }
void SetEngineFrame(int32_t frame) { gEngineFrame.store(frame, std::memory_order_relaxed); }
float GetEngineTime() { return gEngineTime.load(std::memory_order_relaxed); }
void SetEngineTime(float seconds) { gEngineTime.store(seconds, std::memory_order_relaxed); }

int32_t GetUserLanguageIndex() { return gUserLanguage.load(std::memory_order_relaxed); }
void SetUserLanguageIndex(int32_t index) { gUserLanguage.store(index, std::memory_order_relaxed); }

void* GetVoiceTag() { return &gVoiceTag; }

void SetMemoryInUseOverride(MemoryFigure figure) { gMemoryFigure.store(figure); }

int64_t QueryMemoryInUse() {
    // The pointer is loaded once, so a reset to null from another thread can't fall between the
    // test and the call.
    if (MemoryFigure figure = gMemoryFigure.load()) return figure();
    int current = 0;
    audio::MemoryGetStats(&current, nullptr, false);
    return current;
}

void SetThreadCreator(ThreadCreator creator) { gThreadCreator.store(creator); }

Thread* CreateEngineThread(const ThreadParams& params) {
    if (ThreadCreator creator = gThreadCreator.load()) return creator(params);
    return Thread::Create(params);
}

namespace {
std::atomic<int64_t> gPoolHeld{0};
}  // namespace

void* AllocatePoolMemory(uint64_t bytes) {
    void* block = Memory::AllocFromHeap(eHeap_GP2, size_t(bytes), 32);
    // Counts the size the allocator reports, which may exceed the bytes asked for. FreePoolMemory
    // subtracts the same figure, so the total comes back to 0 once the blocks are freed.
    if (block) gPoolHeld.fetch_add(int64_t(Memory::GetAllocSize(block)), std::memory_order_relaxed);
    return block;
}

void FreePoolMemory(void* block) {
    // The size must be read before the free, while the block is still valid. A null block leaves
    // the total alone.
    if (block) gPoolHeld.fetch_sub(int64_t(Memory::GetAllocSize(block)), std::memory_order_relaxed);
    Memory::Free(block);
}

int64_t GetPoolMemoryHeld() { return gPoolHeld.load(std::memory_order_relaxed); }

bool AttachThreadContext(void** context) {
    // A thread that already had a context gets false and a null pointer. ReleaseThreadContext
    // ignores null, so it frees only a context attached here.
    const bool attached = Thread::AttachContext();
    *context = attached ? Thread::GetCurrentContext() : nullptr;
    return attached;
}

void ReleaseThreadContext(void* context) {
    if (context) Thread::FreeContext(static_cast<ThreadContext*>(context));
}

}  // namespace SoundSystemInternal
