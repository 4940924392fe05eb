// Helpers of the asynchronous load manager and preload tests: a note type
// whose reads fail, run out of memory, need other notes or wait at a gate,
// a memory location holding stored notes, and a fixture with the handle
// table, a scheduler, the main-thread queues and the manager.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "resource/memorylocation.h"
#include "stream/resourcetest.h"
#include "support/unloadeverything.h"

namespace asyncloadtest {

// What a note's read does besides reading its members.
enum NoteKind : int32_t {
    eNote_Plain = 0,
    eNote_Fail = 1,         // the serializer fails
    eNote_OutOfMemory = 2,  // the serializer answers 3
    eNote_Needs = 3,        // queues mOther while it is read
    eNote_AsksNow = 4,      // asks for mOther's object while it is read
    eNote_Gated = 5,        // waits at the gate while it is read
    eNote_FailWrite = 6,    // the serializer fails when it writes
};

struct Note {
    int32_t mKind = eNote_Plain;
    String mOther;
    HandleBase mhOther;  // not stored
    Note() { sLive.fetch_add(1); }
    Note(const Note& other) : mKind(other.mKind), mOther(other.mOther), mhOther(other.mhOther) {
        sLive.fetch_add(1);
    }
    ~Note() { sLive.fetch_sub(1); }
    static inline std::atomic<int32_t> sLive{0};
};

inline jobtest::Gate* gpGate = nullptr;

inline int32_t NoteSerialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                             void* userData) {
    auto* note = static_cast<Note*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result == eMetaOp_Succeed && stream->IsWrite() && note->mKind == eNote_FailWrite) return eMetaOp_Fail;
    if (result != eMetaOp_Succeed || !stream->IsRead()) return result;
    switch (note->mKind) {
        case eNote_Fail:
            return eMetaOp_Fail;
        case eNote_OutOfMemory:
            return eMetaOp_OutOfMemory;
        case eNote_Needs:
            note->mhOther.SetObjectAddress(ResourceAddress(Symbol(note->mOther)), d);
            note->mhOther.GetObjectInfo()->LoadOrQueue(stream);
            break;
        case eNote_AsksNow:
            note->mhOther.SetObjectAddress(ResourceAddress(Symbol(note->mOther)), d);
            note->mhOther.GetObject();
            break;
        case eNote_Gated:
            if (gpGate) gpGate->Pass();
            break;
        default:
            break;
    }
    return eMetaOp_Succeed;
}

}  // namespace asyncloadtest

// A name of its own: the engine's dialog notes are "class Note", whose clean
// name (and type Symbol) "struct Note" would share once both are described.
QV_META_TYPE_NAME(asyncloadtest::Note, "struct AsyncLoadNote");

template <>
struct MetaType<asyncloadtest::Note> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sKind, sOther;
        static MetaOperationDescription sOperations[] = {
            {MetaOperation_Serialize, &asyncloadtest::NoteSerialize}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<asyncloadtest::Note>::kTable;
        d->InstallOperations(sOperations);
        d->AddMember(&sKind, "mKind", offsetof(asyncloadtest::Note, mKind), 0,
                     GetMetaClassDescription<int32_t>());
        d->AddMember(&sOther, "mOther", offsetof(asyncloadtest::Note, mOther), 0,
                     GetMetaClassDescription<String>());
    }
};

namespace asyncloadtest {

inline MetaClassDescription* NoteType() { return GetMetaClassDescription<Note>(); }

// The stored form of an object of a described type.
template <class T>
memloc::Bytes Stored(T object) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

using testsupport::UnloadEverything;

class AsyncLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::RegisterEngineTypes();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        MTQueuedActionQueue::InitializeQueues();
        ASSERT_TRUE(scheduler.ok);
        memory = new memloc::MemoryLocation("<Notes>/");
        ResourceGetRootLocation()->AddChild(Symbol("notes"), 5, memory);
        gGameTime = 0.0f;
        gpGate = nullptr;
        Note::sLive = 0;
        ASSERT_TRUE(AsyncLoadManager::Create());
    }
    void TearDown() override {
        if (gpGate) gpGate->Open();
        AsyncLoadManager::Destroy();
        AsyncLoadManager::SetServices(nullptr);
        MTQueuedActionQueue::ClearQueues();
        UnloadEverything();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        ResourceShutdownLocations();
        gGameTime = 0.0f;
    }

    void PutNote(const char* name, int32_t kind = eNote_Plain, const char* other = "") {
        Note note;
        note.mKind = kind;
        note.mOther = other;
        memory->Put(name, Stored(note));
    }
    Handle<Note> NoteHandle(const char* name) {
        return Handle<Note>(ResourceAddress(Symbol(name)), NoteType());
    }
    static AsyncLoadInfo* RecordOf(const HandleBase& handle) {
        return static_cast<AsyncLoadInfo*>(handle.GetObjectInfo()->mpAsyncRequest.load());
    }
    static AsyncLoadRequest In(float seconds, int32_t priority = -1) {
        AsyncLoadRequest request;
        request.mStartOffset = seconds;
        request.mPriority = priority;
        return request;
    }
    // Updates until no complete load waits (each call finishes one at least).
    static void FinishAll() {
        while (AsyncLoadManager::GetCompletedCount() > 0)
            AsyncLoadManager::Update();
    }
    // Until every queued read completed (the completed count reached n).
    static bool CompletedReach(int32_t n) {
        return jobtest::WaitUntil([n] { return AsyncLoadManager::GetCompletedCount() >= n; });
    }

    jobtest::ScopedScheduler scheduler{1, 2};
    memloc::MemoryLocation* memory = nullptr;
    // What gated notes wait at (gpGate points here while a test uses it);
    // TearDown opens it, so it outlives the test body.
    jobtest::Gate gate;
};

}  // namespace asyncloadtest
