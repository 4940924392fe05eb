// The counted-pointer forms of the render and mesh code besides the GPU
// resources (whose hook is K7GFXResource::ModifyRefCount, vertex states
// included): an object carrying its own plain 32-bit count, and a shared
// block record whose first word is an atomic count and which owns two
// buffers. Ptr<T> takes the new reference before it lets go of the old one,
// so assigning a pointer to itself leaves the count as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// An object with its own plain count, touched by one thread at a time: at 0
// it deletes itself through its virtual destructor. Heap objects only.
class PlainCountedObject {
public:
    PlainCountedObject() = default;
    PlainCountedObject(const PlainCountedObject&) = delete;
    PlainCountedObject& operator=(const PlainCountedObject&) = delete;

    // Test double's entry: the engine never asks; tests read the count.
    int32_t GetRefCount() const { return mRefCount; }
    // count += delta; the object is deleted when that leaves 0.
    // Specified with no engine user named: the plain-count pointer form.
    void ModifyRefCount(int32_t delta);

protected:
    virtual ~PlainCountedObject() = default;

private:
    int32_t mRefCount = 0;
};

// Specified with no engine user named.
inline void PtrModifyRefCount(PlainCountedObject* object, int delta) { object->ModifyRefCount(delta); }

// A block shared between copies (a mesh's skinning data and the like): the
// count comes first; the record owns its two buffers. When the last
// reference goes both buffers are freed and the record deleted.
struct SharedBlockRecord {
    std::atomic<int32_t> mRefCount{0};
    uint8_t* mpFirst = nullptr;
    uint8_t* mpSecond = nullptr;
    size_t mFirstBytes = 0;
    size_t mSecondBytes = 0;

    // A record with zeroed buffers of the sizes (null for a size of 0) and
    // no reference yet.
    // Specified with no engine user named: the shared block record (tests make one).
    static SharedBlockRecord* Create(size_t firstBytes, size_t secondBytes);
    // Records alive, for the checks of the frame code.
    // Test double's entry: the engine never asks; tests count the records alive.
    static int32_t GetLiveCount();

    SharedBlockRecord(const SharedBlockRecord&) = delete;
    SharedBlockRecord& operator=(const SharedBlockRecord&) = delete;

private:
    SharedBlockRecord() = default;
    ~SharedBlockRecord();
    // Specified with no engine user named.
    friend void PtrModifyRefCount(SharedBlockRecord* record, int delta);
};

// Atomic +1 / -1; the drop to 0 frees the buffers and the record.
void PtrModifyRefCount(SharedBlockRecord* record, int delta);
