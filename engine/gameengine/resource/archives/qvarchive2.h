// QVArchive2: the reader of resource archives (qvarch2 files inside a
// compressed container): entries found by name symbol, entry streams, and
// names read from 64 KiB name pages.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

class JobWorker;
class QVArchive2;
class QVArchive2Tables;

void PtrModifyRefCount(QVArchive2* archive, int delta);
void PtrModifyRefCount(QVArchive2Tables* tables, int delta);

// The stored layout (little-endian, at offset 0 of the container's bytes):
// tag, option (versions 0 and 1), name table size, entry count, the entry
// records (28 bytes each), the name table, the data. Offsets in the entries
// count from the start of the data.
namespace QVArchiveFormat {

constexpr uint32_t kTagVersion0 = 0x51564132;  // "2AVQ" on disk: QVA2
constexpr uint32_t kTagVersion1 = 0x51564133;  // QVA3
constexpr uint32_t kTagVersion2 = 0x51564134;  // QVA4, which has no option field
constexpr uint32_t kMaxOption = 15;
constexpr uint32_t kMaxNameTableSize = 0x10000000;
constexpr uint32_t kMaxEntryCount = 0xFFFFF;
constexpr uint32_t kEntryBytes = 28;
constexpr uint32_t kPageSize = 0x10000;
// A name and its NUL must fit one page.
constexpr uint32_t kMaxNameLength = kPageSize - 1;

inline uint32_t TagOfVersion(int32_t version) {
    return version == 0 ? kTagVersion0 : version == 1 ? kTagVersion1 : kTagVersion2;
}
inline uint32_t HeaderBytes(int32_t version) { return version == 2 ? 12 : 16; }

}  // namespace QVArchiveFormat

// Every lookup opens the archive first when it is closed (from the stream
// given to Create, or from the location that holds the file). Opening checks
// the tables whole: entries inside the data, names inside the name table and
// NUL-terminated within their pages, counts within the format's limits; an
// archive that fails stays closed (logged once until it opens) and finds
// nothing. Lookups may run on any number of threads at once: they share the
// open tables by counted pointer, so Deactivate never frees what one uses.
class QVArchive2 {
public:
    struct ResourceEntry {
        uint64_t mNameSymbol;
        uint64_t mOffset;
        uint32_t mSize;
        uint16_t mNamePage;
        uint16_t mPageOffset;
    };

    // `parent` is the address to report as the archive's parent; the empty
    // address stands for the location that holds the file. When no location
    // holds the file the archive opens at once from `file`.
    static Ptr<QVArchive2> Create(const Ptr<DataStream>& file, const ResourceAddress& parent);
    ~QVArchive2();
    QVArchive2(const QVArchive2&) = delete;
    QVArchive2& operator=(const QVArchive2&) = delete;

    // True when the archive is open afterwards.
    bool Activate();
    // Closes the archive when the location holding its file still exists
    // (it can then open again on the next lookup).
    void Deactivate();
    bool IsOpen();

    // A copy of the entry, so that it outlives a Deactivate.
    bool FindEntry(Symbol name, ResourceEntry* entry);
    bool HasResource(Symbol name);
    bool GetResourceInfo(Symbol name, uint64_t* size, uint64_t* offset);
    // Null when absent; an empty DataStreamNull for an entry of size 0.
    Ptr<DataStream> OpenResource(Symbol name);
    // Empty when absent or when its page cannot be read.
    String GetResourceName(Symbol name, JobWorker* worker = nullptr);
    // Patterns match whole names without letter case; null matches all.
    bool GetResourceSymbols(Set<Symbol>& set, const String* pattern);
    bool GetResourceNames(Set<String>& set, const String* pattern);
    // Specified with no engine user named.
    uint64_t GetCompressedSize(Symbol name);
    // The entry count and version of the open archive (0 and -1 when closed).
    uint32_t GetEntryCount();
    // Test double's entry: tests read the version the archive opened as.
    int32_t GetVersion();

    // Specified with no engine user named.
    bool IsCompressed();
    // Specified with no engine user named.
    bool IsEncrypted();
    // Specified with no engine user named.
    uint32_t GetCompressionType();
    void SetCacheMode(int32_t mode);
    void ClearCacheMode();
    bool IsCaching();
    void MakeCachingSynchronous();

    // Test double's entry: tests read the address of the archive's file.
    const ResourceAddress& GetFileAddress() const { return mFileAddress; }
    const ResourceAddress& GetAddress() const { return mAddress; }
    const ResourceAddress& GetParentAddress() const { return mParentAddress; }

    void AdjustRefCount(int delta);

private:
    QVArchive2(const ResourceAddress& fileAddress, const ResourceAddress& parent);

    // The open tables, opening the archive first when it is closed; null
    // when it cannot be opened.
    Ptr<QVArchive2Tables> Acquire();
    // The tables if open, without opening.
    Ptr<QVArchive2Tables> Peek();
    // The file through the location that holds it; null when none does.
    Ptr<DataStream> OpenFile();
    bool Open(const Ptr<DataStream>& file);
    bool Enumerate(const Ptr<QVArchive2Tables>& tables, const String* pattern, Set<Symbol>* symbols,
                   Set<String>* names);

    std::atomic<int32_t> mRefCount{0};
    ResourceAddress mFileAddress;
    ResourceAddress mAddress;
    ResourceAddress mParentAddress;
    String mLabel;  // the file's name in messages
    // Guards opening, closing and mpTables. Location locks are never taken
    // under it: the file is found and opened before it is entered.
    os::CriticalSection mLock{4000};
    Ptr<QVArchive2Tables> mpTables;
    bool mbFailureLogged = false;
};

inline void PtrModifyRefCount(QVArchive2* archive, int delta) { archive->AdjustRefCount(delta); }
