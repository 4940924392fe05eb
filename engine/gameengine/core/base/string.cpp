// Engine string and the string pool.
#include "gameengine/core/base/string.h"

#include <atomic>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/base/tlsf.h"
#include "platform/os/sync.h"
#include "platform/os/system.h"

// ---------------------------------------------------------------------------
// String pool

namespace {

// Serves the memory behind string text and implements the string operations on top of it. A
// request tries the thread's kept blocks, then a shared TLSF region created on first use, then the
// engine heap; on release the block's address tells which of them it came from. Short text stays
// in the object's own buffer, and longer text lives in a block of mCap + 1 bytes, the size that
// must be passed back when it is freed. Inserting, replacing and growing appends meet in
// ReplaceImpl and ReplaceFill, while formatting goes through a thread scratch buffer where one is
// available.
std::atomic<char*> sRegion{nullptr};
// Created and used under sPoolLock only, since the allocator behind it does no locking of its own.
tlsf_t sTlsf = nullptr;
// Constant initialisation makes the lock usable by strings built in static constructors of other
// files, before any dynamic initialisation runs.
constinit os::CriticalSection sPoolLock{4000};

// The acquire load pairs with the release store in Alloc. Before the region exists the answer is
// false, which sends the block to the heap's delete. A null p is also outside the region.
inline bool InRegion(const void* p) {
    const char* r = sRegion.load(std::memory_order_acquire);
    return r && p >= r && p < r + StringAllocator::kRegionBytes;
}

// The thread's kept blocks, by the size they can serve in steps of 16 bytes
// up to 256; at most a few of each and 2 KiB in all, so that threads hold
// little of the pool. Only blocks of the region are kept.
constexpr size_t kKeptStep = 16;
// Class 0 stays empty because Keep refuses it, so the usable classes are 1 to 16.
constexpr size_t kKeptClasses = 17;  // class c serves requests of up to 16c bytes
constexpr uint32_t kKeptPerClass = 4;
// The budget binds before the per-class limit does: four 256-byte and four 240-byte blocks make
// 1984 bytes, and a further block of 80 bytes would no longer fit.
constexpr size_t kKeptBudget = 2048;

// Plain data without a destructor, so it can still be read and written while other thread-local
// objects are being destroyed. mBytes counts class sizes (16c), not the sizes the blocks were
// asked for, and TakeKept and Keep must change it by the same amount.
struct KeptBlocks {
    void* mBlocks[kKeptClasses][kKeptPerClass];
    uint32_t mCount[kKeptClasses];
    size_t mBytes;
    bool mbFlushRegistered;
    bool mbThreadEnding;
};

// Zero-initialised at compile time, so access needs no first-use check; the cleanup therefore
// lives in a separate object, tKeptFlush.
constinit thread_local KeptBlocks tKept{};

// Takes only blocks of the region: one from the engine heap would corrupt the TLSF structures. The
// region exists whenever such a block does, so sTlsf is not tested.
void ReturnToPool(void* block) {
    sPoolLock.Enter();
    tlsf_free(sTlsf, block);
    sPoolLock.Leave();
}

// Gives the thread's kept blocks back when it ends; later frees go straight
// to the pool.
struct KeptBlocksFlush {
    ~KeptBlocksFlush() {
        KeptBlocks& kept = tKept;
        // Stays set for the rest of the thread's life. A string freed by a later thread-local
        // destructor would otherwise be kept with nobody left to hand it back.
        kept.mbThreadEnding = true;
        for (size_t c = 0; c < kKeptClasses; ++c)
            while (kept.mCount[c])
                ReturnToPool(kept.mBlocks[c][--kept.mCount[c]]);
        kept.mBytes = 0;
    }
};

// Has a destructor and so is set up on first use in a thread; Keep triggers that just before it
// stores the thread's first block.
thread_local KeptBlocksFlush tKeptFlush;

// Rounds the request up to a class, while Keep rounds the block size down, so a kept block is at
// least as large as the request. A request of 33 bytes looks in class 3, whose blocks hold 48
// bytes or more. No lock is needed, as the lists belong to the thread.
inline void* TakeKept(size_t bytes) {
    const size_t c = (bytes + kKeptStep - 1) / kKeptStep;
    if (c >= kKeptClasses) return nullptr;
    KeptBlocks& kept = tKept;
    if (!kept.mCount[c]) return nullptr;
    kept.mBytes -= c * kKeptStep;
    return kept.mBlocks[c][--kept.mCount[c]];
}

// A block of the region asked for with `bytes` can serve requests of up to
// that size rounded down to the step.
inline bool Keep(void* block, size_t bytes) {
    // A block asked for with 71 bytes goes to class 4 and serves requests of up to 64. Rounding up
    // to class 5 would let an 80-byte request overrun it.
    const size_t c = bytes / kKeptStep;
    if (c == 0 || c >= kKeptClasses) return false;
    KeptBlocks& kept = tKept;
    // A refusal leaves ownership with the caller, which must return the block to the pool.
    if (kept.mCount[c] == kKeptPerClass || kept.mBytes + c * kKeptStep > kKeptBudget || kept.mbThreadEnding)
        return false;
    if (!kept.mbFlushRegistered) {
        // The first use of the flusher registers its destructor for this thread.
        static_cast<void>(&tKeptFlush);
        kept.mbFlushRegistered = true;
    }
    kept.mBlocks[c][kept.mCount[c]++] = block;
    kept.mBytes += c * kKeptStep;
    return true;
}

}  // namespace

// Returns null only when the pool and the engine heap both fail. Blocks from either source are
// released through Free, which tells them apart by address.
void* StringAllocator::Alloc(size_t bytes) {
    if (void* kept = TakeKept(bytes)) return kept;
    void* p = nullptr;
    sPoolLock.Enter();
    // Relaxed is enough here because the lock already orders this read with the store below. If
    // the heap cannot supply the region, the pointer stays null and the next call that gets this
    // far tries again.
    if (!sRegion.load(std::memory_order_relaxed)) {
        auto* region = static_cast<char*>(Memory::AllocFromHeap(eHeap_GP2, kRegionBytes, 32));
        if (region) {
            sTlsf = tlsf_create_with_pool(region, kRegionBytes);
            // Published after sTlsf is set, so a thread that sees the region through InRegion also
            // finds the allocator ready.
            sRegion.store(region, std::memory_order_release);
        }
    }
    if (sTlsf) p = tlsf_malloc(sTlsf, bytes);
    sPoolLock.Leave();
    if (p) return p;
    return operator new[](bytes, int(eHeap_GP2Preferred));
}

void StringAllocator::Free(void* block) {
    if (!block) return;
    // The region never moves once created, so the range test needs no lock.
    if (InRegion(block)) {
        ReturnToPool(block);
        return;
    }
    operator delete[](block);
}

// The size must be the one given to Alloc. A larger figure would file the block in a class it
// cannot serve, and a later string would write past its end.
void StringAllocator::Free(void* block, size_t bytes) {
    if (!block) return;
    if (InRegion(block)) {
        if (!Keep(block, bytes)) ReturnToPool(block);
        return;
    }
    operator delete[](block);
}

bool StringAllocator::IsPoolBlock(const void* block) { return InRegion(block); }

// ---------------------------------------------------------------------------
// String

namespace {

[[noreturn]] void ThrowTooLong() { throw std::length_error("string too long"); }
[[noreturn]] void ThrowBadPos() { throw std::out_of_range("invalid string position"); }

// Capacity growth: the requested length with its four low bits set, at least
// one and a half times the old capacity.
inline size_t GrowCapacity(size_t requested, size_t oldCap) {
    // With an old capacity of 31, a request for 32 gives 47 against a geometric 46, so 47 wins.
    // With 47, a request for 48 gives 63 against 70, so 70 wins, which shows that capacities need
    // not end in four set bits.
    const size_t masked = requested | 15;
    if (masked > String::kMaxSize) return String::kMaxSize;
    // Tests the sum by subtraction, so that oldCap + oldCap / 2 cannot pass the limit.
    if (oldCap > String::kMaxSize - oldCap / 2) return String::kMaxSize;
    const size_t geometric = oldCap + oldCap / 2;
    return masked < geometric ? geometric : masked;
}

// Adds the byte for the terminator, which mCap does not count. Callers need no null test, because
// running out of memory ends the process here; TryReserve bypasses this function for that reason.
inline char* AllocText(size_t capacity) {
    auto* p = static_cast<char*>(StringAllocator::Alloc(capacity + 1));
    if (!p) {
        os::FatalExit("Out of memory", "The string pool and the engine heap could not supply string text.");
    }
    return p;
}

// Compares addresses as integers, since ordering pointers into unrelated objects is not defined.
// The end is inclusive, so a source starting at the terminator counts as overlapping too.
inline bool Overlaps(const char* s, const char* buf, size_t len) {
    auto a = reinterpret_cast<uintptr_t>(s);
    auto b = reinterpret_cast<uintptr_t>(buf);
    return a >= b && a <= b + len;
}

// Writes digits backwards from end, adds no terminator and returns the first character. 255 in
// radix 16 writes 'f', then 'f' in front of it. The loop runs at least once, so zero gives "0".
// The caller's buffer must hold the longest result.
char* FormatUnsigned(char* end, unsigned long long v, unsigned radix) {
    char* p = end;
    do {
        unsigned d = unsigned(v % radix);
        *--p = char(d < 10 ? '0' + d : 'a' + d - 10);
        v /= radix;
    } while (v);
    return p;
}

char* FormatSigned(char* end, long long v) {
    // Negating in unsigned arithmetic keeps the smallest value correct: its magnitude,
    // 9223372036854775808, does not fit a signed long long.
    unsigned long long mag = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    char* p = FormatUnsigned(end, mag, 10);
    if (v < 0) *--p = '-';
    return p;
}

}  // namespace

// Constant initialised, so static constructors elsewhere can already copy it.
constinit const String String::EmptyString;

// Overwrites the fields without releasing anything, so it suits only an object that holds no
// allocated text yet. The length check comes before any field changes.
void String::InitLong(const char* s, size_t n) {
    if (n > kMaxSize) ThrowTooLong();
    const size_t cap = GrowCapacity(n, kInlineCapacity);
    char* p = AllocText(cap);
    std::memcpy(p, s, n);
    p[n] = '\0';
    mPtr = p;
    mSize = n;
    mCap = cap;
}

// Like InitLong, for construction only. A fill of up to kInlineCapacity characters stays in the
// object, and mCap then carries exactly that value.
void String::InitFill(size_t n, char c) {
    if (n <= kInlineCapacity) {
        std::memset(mBuf, c, n);
        mBuf[n] = '\0';
        mSize = n;
        mCap = kInlineCapacity;
        return;
    }
    if (n > kMaxSize) ThrowTooLong();
    const size_t cap = GrowCapacity(n, kInlineCapacity);
    char* p = AllocText(cap);
    std::memset(p, c, n);
    p[n] = '\0';
    mPtr = p;
    mSize = n;
    mCap = cap;
}

// A null, empty or reversed range gives an empty string, so the subtraction cannot turn negative
// and become a huge size.
String::String(const char* first, const char* last) {
    if (!first || last <= first)
        InitFrom("", 0);
    else
        InitFrom(first, size_t(last - first));
}
String::String(size_t count, char c) { InitFill(count, c); }
// A pos equal to the length gives an empty string, one beyond it throws, and n is cut to what
// remains.
String::String(const String& other, size_t pos, size_t n) {
    other.CheckPos(pos);
    size_t avail = other.size() - pos;
    InitFrom(other.data() + pos, n < avail ? n : avail);
}
String::String(String&& other) noexcept : mSize(other.mSize), mCap(other.mCap) {
    if (other.IsInline()) {
        std::memcpy(mBuf, other.mBuf, sizeof(mBuf));
    } else {
        mPtr = other.mPtr;
    }
    // Without this reset both objects would own the same block and free it twice.
    other.SetInlineEmpty();
}
String::String(std::string_view sv) { InitFrom(sv.data() ? sv.data() : "", sv.size()); }

String::String(int value) : String(static_cast<long>(value)) {}
String::String(long value) {
    char buf[24];
    char* end = buf + sizeof(buf);
    char* p = FormatSigned(end, value);
    InitFrom(p, size_t(end - p));
}
String::String(unsigned int value) : String(static_cast<unsigned long long>(value)) {}
String::String(unsigned long value) : String(static_cast<unsigned long long>(value)) {}
String::String(unsigned long long value) {
    // The longest value has 20 digits, so 24 bytes suffice.
    char buf[24];
    char* end = buf + sizeof(buf);
    char* p = FormatUnsigned(end, value, 10);
    InitFrom(p, size_t(end - p));
}
// A radix outside 2 to 36 yields an empty string rather than an error.
String::String(unsigned long long value, int radix) {
    if (radix < 2 || radix > 36) {
        InitFrom("", 0);
        return;
    }
    // Radix 2 needs up to 64 digits.
    char buf[72];
    char* end = buf + sizeof(buf);
    char* p = FormatUnsigned(end, value, unsigned(radix));
    InitFrom(p, size_t(end - p));
}
String::String(float value) {
    // The largest float prints 39 digits before the point; with sign, point and six decimals that
    // makes 47 characters. snprintf returns the full length even when it cuts, so the buffer must
    // never be too small for n to be used as the size.
    char buf[64];
    int n = std::snprintf(buf, sizeof(buf), "%f", double(value));
    InitFrom(buf, n > 0 ? size_t(n) : 0);
}
String::String(double value) {
    // The largest double has 309 digits before the point, 317 characters in all with sign and
    // decimals.
    char buf[400];
    int n = std::snprintf(buf, sizeof(buf), "%f", value);
    InitFrom(buf, n > 0 ? size_t(n) : 0);
}

// Leaves a valid empty string, so the object can be refilled or destroyed afterwards.
void String::ReleaseText() noexcept {
    if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
    SetInlineEmpty();
}

String& String::operator=(const String& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
}

String& String::operator=(String&& other) noexcept {
    // Releasing first on a self-move would destroy the text about to be taken.
    if (this == &other) return *this;
    ReleaseText();
    mSize = other.mSize;
    mCap = other.mCap;
    if (other.IsInline())
        std::memcpy(mBuf, other.mBuf, sizeof(mBuf));
    else
        mPtr = other.mPtr;
    other.SetInlineEmpty();
    return *this;
}

String& String::operator=(const char* s) { return assign(s); }

String& String::operator=(char c) { return assign(1, c); }

size_t String::CheckPos(size_t pos) const {
    // The position just past the last character is valid here, as insertion and empty tails need
    // it; at() is stricter.
    if (pos > mSize) ThrowBadPos();
    return pos;
}

char& String::at(size_t i) {
    if (i >= mSize) ThrowBadPos();
    return Ptr()[i];
}

const char& String::at(size_t i) const {
    if (i >= mSize) ThrowBadPos();
    return Ptr()[i];
}

// Makes room for newSize characters and carries over the first `keep`, but neither writes a
// terminator nor changes mSize; the caller must do both. Text that already fits keeps its buffer.
char* String::GrowTo(size_t newSize, size_t keep) {
    if (newSize > kMaxSize) ThrowTooLong();
    if (newSize <= mCap) return Ptr();
    const size_t cap = GrowCapacity(newSize, mCap);
    char* p = AllocText(cap);
    if (keep) std::memcpy(p, Ptr(), keep);
    // Must run before mPtr and mCap change, as both describe the old block.
    if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
    mPtr = p;
    mCap = cap;
    return p;
}

// Keeps the capacity, so refilling the string costs no allocation.
void String::clear() noexcept {
    mSize = 0;
    Ptr()[0] = '\0';
}

void String::reserve(size_t n) {
    if (n <= mCap) return;
    char* p = GrowTo(n, mSize);
    p[mSize] = '\0';
}

// The variant that reports failure: a length over the limit or exhausted memory returns false and
// leaves the string untouched, where reserve throws or ends the process.
bool String::TryReserve(size_t n) noexcept {
    if (n <= mCap) return true;
    if (n > kMaxSize) return false;
    const size_t cap = GrowCapacity(n, mCap);
    auto* p = static_cast<char*>(StringAllocator::Alloc(cap + 1));
    if (!p) return false;
    std::memcpy(p, Ptr(), mSize + 1);
    if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
    mPtr = p;
    mCap = cap;
    return true;
}

void String::resize(size_t n, char c) {
    if (n <= mSize) {
        mSize = n;
        Ptr()[n] = '\0';
        return;
    }
    append(n - mSize, c);
}

void String::shrink_to_fit() {
    if (IsInline()) return;
    if (mSize <= kInlineCapacity) {
        // The pointer and size are saved first, because switching to the inline buffer gives up
        // the fields they come from.
        char* old = mPtr;
        const size_t oldBytes = mCap + 1;
        const size_t n = mSize;
        std::memcpy(mBuf, old, n);
        mBuf[n] = '\0';
        mCap = kInlineCapacity;
        StringAllocator::Free(old, oldBytes);
        return;
    }
    // With 40 characters the target is 47: a capacity of 70 is reallocated, one of 47 stays.
    const size_t cap = mSize | 15;
    if (cap >= mCap) return;
    char* p = AllocText(cap);
    std::memcpy(p, mPtr, mSize + 1);
    StringAllocator::Free(mPtr, mCap + 1);
    mPtr = p;
    mCap = cap;
}

void String::push_back(char c) {
    // mSize < mCap leaves room for the character and the terminator, as the buffer holds mCap + 1
    // bytes.
    char* p = mSize < mCap ? Ptr() : GrowTo(mSize + 1, mSize);
    p[mSize++] = c;
    p[mSize] = '\0';
}

void String::pop_back() noexcept {
    if (mSize) Ptr()[--mSize] = '\0';
}

void String::swap(String& other) noexcept {
    if (this == &other) return;
    // Swapping raw bytes works because the object stores no pointer to its own inline buffer;
    // Ptr() works out the address at each use.
    char tmp[sizeof(String)];
    std::memcpy(tmp, static_cast<void*>(this), sizeof(String));
    std::memcpy(static_cast<void*>(this), static_cast<void*>(&other), sizeof(String));
    std::memcpy(static_cast<void*>(&other), tmp, sizeof(String));
}

String& String::assign(const char* s, size_t n) {
    if (!s) n = 0;
    if (n <= mCap) {
        char* p = Ptr();
        // memmove, because s may point into this string, as when it is assigned a part of itself.
        // A null s has been turned into length 0 and clears the text.
        if (n) std::memmove(p, s, n);
        p[n] = '\0';
        mSize = n;
        return *this;
    }
    if (n > kMaxSize) ThrowTooLong();
    // The new text cannot overlap the old buffer here: it is longer than it.
    const size_t cap = GrowCapacity(n, mCap);
    char* p = AllocText(cap);
    std::memcpy(p, s, n);
    p[n] = '\0';
    if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
    mPtr = p;
    mCap = cap;
    mSize = n;
    return *this;
}

String& String::assign(const String& s, size_t pos, size_t n) {
    s.CheckPos(pos);
    const size_t avail = s.size() - pos;
    return assign(s.data() + pos, n < avail ? n : avail);
}

String& String::assign(size_t count, char c) {
    // Keeps 0 characters when growing, since the fill overwrites all of them.
    char* p = count <= mCap ? Ptr() : GrowTo(count, 0);
    std::memset(p, c, count);
    p[count] = '\0';
    mSize = count;
    return *this;
}

String& String::append(const char* s, size_t n) {
    if (!s || !n) return *this;
    // Written as a subtraction so that mSize + n cannot wrap around.
    if (n > kMaxSize - mSize) ThrowTooLong();
    const size_t newSize = mSize + n;
    if (newSize <= mCap) {
        char* p = Ptr();
        std::memmove(p + mSize, s, n);
        p[newSize] = '\0';
        mSize = newSize;
        return *this;
    }
    return ReplaceImpl(mSize, 0, s, n);
}

String& String::append(const String& s, size_t pos, size_t n) {
    s.CheckPos(pos);
    const size_t avail = s.size() - pos;
    return append(s.data() + pos, n < avail ? n : avail);
}

String& String::append(size_t count, char c) { return ReplaceFill(mSize, 0, count, c); }

String& String::insert(size_t pos, const char* s, size_t n) {
    return ReplaceImpl(pos, 0, s ? s : "", s ? n : 0);
}

String& String::insert(size_t pos, size_t count, char c) { return ReplaceFill(pos, 0, count, c); }

String& String::erase(size_t pos, size_t n) {
    CheckPos(pos);
    const size_t avail = mSize - pos;
    if (n > avail) n = avail;
    char* p = Ptr();
    // The extra byte carries the terminator along. Erasing 2 at position 1 of "abcdef" moves the 4
    // bytes "def" plus terminator, leaving "adef".
    std::memmove(p + pos, p + pos + n, avail - n + 1);
    mSize -= n;
    return *this;
}

String::iterator String::erase(const_iterator it) {
    const size_t pos = size_t(it - Ptr());
    erase(pos, 1);
    // Erasing never reallocates, so the position still addresses the same buffer and now names the
    // character after the removed one.
    return Ptr() + pos;
}

String::iterator String::erase(const_iterator first, const_iterator last) {
    const size_t pos = size_t(first - Ptr());
    erase(pos, size_t(last - first));
    return Ptr() + pos;
}

String& String::replace(size_t pos, size_t n, const char* s, size_t n2) {
    return ReplaceImpl(pos, n, s ? s : "", s ? n2 : 0);
}

String& String::replace(size_t pos, size_t n, size_t count, char c) { return ReplaceFill(pos, n, count, c); }

// Replaces `count` characters at pos with n characters of s; insertion is the case count = 0.
// Replacing 3 characters at 1 of "hello" with "a" gives newSize 3 and tail 1: two bytes move from
// offset 4 to 2, then 'a' lands at 1, making "hao".
String& String::ReplaceImpl(size_t pos, size_t count, const char* s, size_t n) {
    CheckPos(pos);
    const size_t avail = mSize - pos;
    if (count > avail) count = avail;
    if (n > kMaxSize - (mSize - count)) ThrowTooLong();
    const size_t newSize = mSize - count + n;
    char* p = Ptr();
    if (n && Overlaps(s, p, mSize)) {
        // The new text lives in this string: take a copy before moving bytes.
        String tmp(s, n);
        // The copy has storage of its own, so the second pass finds no overlap and goes on.
        return ReplaceImpl(pos, count, tmp.data(), n);
    }
    const size_t tail = avail - count;
    if (newSize <= mCap) {
        // The tail moves before the new text is written, which could otherwise overwrite it; its
        // old and new places can overlap, hence memmove.
        std::memmove(p + pos + n, p + pos + count, tail + 1);
        if (n) std::memcpy(p + pos, s, n);
        mSize = newSize;
        return *this;
    }
    const size_t cap = GrowCapacity(newSize, mCap);
    char* np = AllocText(cap);
    std::memcpy(np, p, pos);
    if (n) std::memcpy(np + pos, s, n);
    std::memcpy(np + pos + n, p + pos + count, tail + 1);
    // Freed only after the head and tail have been copied out of it.
    if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
    mPtr = np;
    mCap = cap;
    mSize = newSize;
    return *this;
}

// The counterpart of ReplaceImpl for a repeated character. As c is passed by value there is no
// source to overlap, and both branches only open the gap that the memset below fills.
String& String::ReplaceFill(size_t pos, size_t count, size_t n, char c) {
    CheckPos(pos);
    const size_t avail = mSize - pos;
    if (count > avail) count = avail;
    if (n > kMaxSize - (mSize - count)) ThrowTooLong();
    const size_t newSize = mSize - count + n;
    const size_t tail = avail - count;
    char* p = Ptr();
    if (newSize <= mCap) {
        std::memmove(p + pos + n, p + pos + count, tail + 1);
    } else {
        const size_t cap = GrowCapacity(newSize, mCap);
        char* np = AllocText(cap);
        std::memcpy(np, p, pos);
        std::memcpy(np + pos + n, p + pos + count, tail + 1);
        if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
        mPtr = np;
        mCap = cap;
        // Points the shared fill below at the new buffer.
        p = np;
    }
    std::memset(p + pos, c, n);
    mSize = newSize;
    return *this;
}

String String::substr(size_t pos, size_t n) const { return String(*this, pos, n); }

// Returns the number of characters copied and writes no terminator to dest.
size_t String::copy(char* dest, size_t n, size_t pos) const {
    CheckPos(pos);
    const size_t avail = mSize - pos;
    if (n > avail) n = avail;
    std::memcpy(dest, Ptr() + pos, n);
    return n;
}

int String::compare(size_t pos, size_t n, const String& s) const {
    CheckPos(pos);
    // substr cuts n to the remaining text, so an oversized n compares up to the end.
    return view().substr(pos, n).compare(s.view());
}

int String::compare(size_t pos, size_t n, const char* s) const {
    CheckPos(pos);
    return view().substr(pos, n).compare(s ? s : "");
}

// ---------------------------------------------------------------------------
// Engine operations

String String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    String r = FormatV(format, args);
    va_end(args);
    return r;
}

namespace {

// Formatting for a thread whose scratch buffer cannot serve (none, lent out
// to an outer user, or full): a stack buffer for the usual short text, the
// result's own storage for longer text.
String FormatWithoutScratch(const char* format, va_list args) {
    char small[256];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof(small), format, args);
    String result;
    if (n >= 0 && size_t(n) < sizeof(small)) {
        result.assign(small, size_t(n));
    } else if (n > 0) {
        // 300 characters do not fit the 256 bytes: the string is resized to 300 and formatted
        // again with 301, the last byte landing on the string's own terminator. A negative n
        // leaves the result empty.
        result.resize(size_t(n));
        std::vsnprintf(result.data(), size_t(n) + 1, format, again);
    }
    va_end(again);
    return result;
}

}  // namespace

String String::FormatV(const char* format, va_list args) {
    if (!format) return EmptyString;
    const uint64_t freeBytes = ThreadScratch::GetFreeBytes();
    char* buf = freeBytes ? static_cast<char*>(ThreadScratch::Acquire()) : nullptr;
    if (!buf) return FormatWithoutScratch(format, args);
    String result;
    // vsnprintf reports its length as an int, so the room is held to the largest int.
    const size_t room = freeBytes > 0x7FFFFFFF ? 0x7FFFFFFF : size_t(freeBytes);
    const int n = std::vsnprintf(buf, room, format, args);
    // Output longer than the free scratch space is cut to what fit.
    if (n >= 0) result.assign(buf, size_t(n) < room ? size_t(n) : room - 1);
    // Comes after the assign, which copies the text out of the scratch buffer.
    ThreadScratch::Release(buf);
    return result;
}

bool String::IsEqualNoCase(const char* s, size_t n) const noexcept {
    if (n != mSize) return false;
    const char* p = Ptr();
    for (size_t i = 0; i < n; ++i)
        if (ToLowerAscii(p[i]) != ToLowerAscii(s[i])) return false;
    return true;
}

// Lowers copies of both strings, so it may allocate, unlike IsEqualNoCase.
bool String::IsEqualLowered(const String& other) const {
    String a(*this), b(other);
    a.LowerCaseInPlace();
    b.LowerCaseInPlace();
    return a == b;
}

bool String::StartsWith(const char* s, size_t n) const noexcept {
    return n <= mSize && (n == 0 || std::memcmp(Ptr(), s, n) == 0);
}

bool String::EndsWith(const char* s, size_t n) const noexcept {
    // An empty string ends with nothing, not even an empty suffix, whereas StartsWith and
    // EndsWithNoCase accept an empty argument there.
    if (mSize == 0) return false;
    return n <= mSize && (n == 0 || std::memcmp(Ptr() + mSize - n, s, n) == 0);
}

static bool EqualNoCase(const char* a, const char* b, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
    return true;
}

bool String::StartsWithNoCase(const char* s, size_t n) const noexcept {
    return n <= mSize && EqualNoCase(Ptr(), s, n);
}

bool String::EndsWithNoCase(const char* s, size_t n) const noexcept {
    return n <= mSize && EqualNoCase(Ptr() + mSize - n, s, n);
}

bool String::ContainsNoCase(const char* s, size_t n) const noexcept {
    // Tested before n, so an empty string does not contain even the empty text.
    if (mSize == 0) return false;
    if (n == 0) return true;
    if (n > mSize) return false;
    const char* p = Ptr();
    // For 5 characters and n = 2 the starts tried are 0 to 3. The n > mSize test above has already
    // ruled out longer patterns.
    for (size_t i = 0; i + n <= mSize; ++i)
        if (EqualNoCase(p + i, s, n)) return true;
    return false;
}

bool String::ContainsNoCaseLowered(const String& s) const {
    String a(*this), b(s);
    a.LowerCaseInPlace();
    b.LowerCaseInPlace();
    return a.find(b) != npos;
}

void String::LowerCaseInPlace() noexcept {
    char* p = Ptr();
    for (size_t i = 0; i < mSize; ++i)
        p[i] = ToLowerAscii(p[i]);
}

void String::UpperCaseInPlace() noexcept {
    char* p = Ptr();
    for (size_t i = 0; i < mSize; ++i)
        p[i] = ToUpperAscii(p[i]);
}

void String::Trim() {
    static const char kSpace[] = " \t\r\n";
    const size_t last = find_last_not_of(kSpace);
    if (last == npos) {
        clear();
        return;
    }
    // Cutting the end first leaves fewer bytes to shift at the front. For "  ab \n" last is 3, so
    // erase(4) leaves "  ab" and the next step removes 2 characters. A non-space character is
    // known to exist, so the search below finds one.
    erase(last + 1);
    erase(0, find_first_not_of(kSpace));
}

void String::TrimTrailingNewlines() {
    size_t n = mSize;
    const char* p = Ptr();
    // Spaces stop the loop: "ab \r\n" becomes "ab " with its blank intact.
    while (n && (p[n - 1] == '\n' || p[n - 1] == '\r'))
        --n;
    erase(n);
}

// ---------------------------------------------------------------------------
// Concatenation

String operator+(const String& a, const String& b) {
    String r;
    // Reserving the full length first means at most one allocation for the result.
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return r;
}
String operator+(const String& a, const char* b) {
    // A null operand counts as empty text.
    const size_t n = b ? std::strlen(b) : 0;
    String r;
    r.reserve(a.size() + n);
    r.append(a).append(b, n);
    return r;
}
String operator+(const char* a, const String& b) {
    const size_t n = a ? std::strlen(a) : 0;
    String r;
    r.reserve(n + b.size());
    r.append(a, n).append(b);
    return r;
}
String operator+(const String& a, char b) {
    String r;
    r.reserve(a.size() + 1);
    r.append(a).push_back(b);
    return r;
}
String operator+(char a, const String& b) {
    String r;
    r.reserve(b.size() + 1);
    r.push_back(a);
    r.append(b);
    return r;
}
// Extends the temporary's own buffer instead of building a third string. append returns an lvalue
// reference, so without std::move the result would be a copy.
String operator+(String&& a, const String& b) { return std::move(a.append(b)); }
String operator+(String&& a, const char* b) { return std::move(a.append(b)); }
String operator+(String&& a, char b) {
    a.push_back(b);
    return std::move(a);
}

std::ostream& operator<<(std::ostream& os, const String& s) {
    // Writes by length, so embedded null characters go out as well.
    return os.write(s.data(), std::streamsize(s.size()));
}

void PrintTo(const String& s, std::ostream* os) { *os << '"' << s << '"'; }
