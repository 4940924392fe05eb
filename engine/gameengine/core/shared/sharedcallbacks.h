// Trivial functions that many callback tables point to, and the small list
// holder of the legacy dialog code.
#pragma once

#include <cstdint>

// Specified with no engine user named.
int ReturnZero();
// Specified with no engine user named.
bool ReturnOne();
// Specified with no engine user named.
void* ReturnArgument(void* argument);
// The construct step of descriptions whose objects only their owner makes
// (the lights', the abstract bases'): it marks them, and readers that make
// values of a type their input names refuse such a type.
void DoNothing(void* argument);
// Specified with no engine user named.
void EmptyCallback2(void* first, void* second);
// Specified with no engine user named.
void EmptyCallback0();
// Zero a plain record of that many bytes and return it.
// Specified with no engine user named.
void* ZeroInit56(void* record);
// Specified with no engine user named.
void* ZeroInit48(void* record);

// Owner data plus a heap-allocated {count, items} list header.
class SmallListHolder {
public:
    struct Header {
        int64_t mCount;
        void* mItems;  // a heap block, freed with the holder
    };

    // The legacy dialog code it is kept for makes none in this engine.
    // Specified with no engine user named.
    explicit SmallListHolder(void* ownerData);
    ~SmallListHolder();
    SmallListHolder(const SmallListHolder&) = delete;
    SmallListHolder& operator=(const SmallListHolder&) = delete;

    // Test double's entry: the engine never calls this; tests read the holder's parts through it.
    void* GetOwnerData() const { return mOwnerData; }
    // Test double's entry: the engine never calls this; tests read the holder's parts through it.
    Header* GetHeader() const { return mHeader; }

private:
    void* mOwnerData;
    Header* mHeader;
};
