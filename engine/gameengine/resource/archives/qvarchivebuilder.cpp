// QVArchiveBuilder: writes resource archives (versions 0, 1 and 2) inside a
// compressed container, from named streams or from the files of a folder.
#include "gameengine/resource/archives/qvarchivebuilder.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/archives/qvarchive2.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreamfile.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/file.h"

using namespace QVArchiveFormat;

namespace {

// Archives up to this size are staged in memory, larger ones in a
// temporary file, before they go into the container.
constexpr uint64_t kMaxMemoryStaging = 0x4000000;

// A row of the plan that Plan fills and WriteArchive turns into a stored record. mpSource points
// into the caller's source array, so that array must stay in place until the data has been copied.
// mPage and mPageOffset stay 0 in version 0, and mNameOffset stays 0 in the other versions.
struct PlannedEntry {
    const QVArchiveSource* mpSource;
    uint64_t mSymbol;
    uint64_t mSize;
    uint64_t mOffset = 0;
    uint32_t mNameOffset = 0;  // version 0: of the record in the name table
    uint16_t mPage = 0;
    uint16_t mPageOffset = 0;
};

// The three Put helpers append the value's bytes as they lie in memory, which gives the
// little-endian layout of the format on a little-endian host.
void Put16(std::vector<uint8_t>& out, uint16_t v) { out.insert(out.end(), (uint8_t*)&v, (uint8_t*)&v + 2); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), (uint8_t*)&v, (uint8_t*)&v + 4); }
void Put64(std::vector<uint8_t>& out, uint64_t v) { out.insert(out.end(), (uint8_t*)&v, (uint8_t*)&v + 8); }

// A write that moves fewer bytes than asked counts as a failure and is not retried. An empty
// vector writes nothing and succeeds.
bool WriteBytes(const Ptr<DataStream>& out, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // One write moves at most 4 GiB - 1; the tables stay far below.
    uint64_t done = 0;
    while (done < bytes.size()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data() + done);
        // Pieces are capped at 1 GiB so that the size fits the 32-bit field: 0x50000000 bytes
        // would go out as 0x40000000 and then 0x10000000.
        op.mSize = uint32_t(std::min<uint64_t>(bytes.size() - done, 0x40000000));
        op.mOffset = offset + done;
        if (!out->Write(op) || op.mDone != op.mSize) return false;
        done += op.mSize;
    }
    return true;
}

// The entries planned in archive order with their names placed; false
// (logged) when a name or a size cannot be stored.
bool Plan(const QVArchiveSource* sources, int32_t count, const QVArchiveBuildOptions& options,
          std::vector<PlannedEntry>* planned, uint32_t* nameTableSize) {
    if (count < 0 || uint32_t(count) > kMaxEntryCount) {
        ResourceLog("QVArchiveBuilder: %d entries cannot be stored (at most %u)", count, kMaxEntryCount);
        return false;
    }
    planned->clear();
    planned->reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const QVArchiveSource& s = sources[i];
        // The first test that fails supplies the reason. The missing stream has to be caught here,
        // because GetSize is called on it right after.
        const char* why = nullptr;
        if (s.mName.empty())
            why = "it is empty";
        else if (s.mName.size() > kMaxNameLength)
            why = "it is longer than 0xFFFF bytes";
        else if (std::memchr(s.mName.data(), 0, s.mName.size()))
            why = "it holds a NUL";
        else if (!s.mpStream)
            why = "it has no stream";
        if (why) {
            ResourceLog("QVArchiveBuilder: the entry \"%.64s\" cannot be stored: %s", s.mName.c_str(), why);
            return false;
        }
        const uint64_t size = s.mpStream->GetSize();
        if (size > 0xFFFFFFFFull) {
            ResourceLog("QVArchiveBuilder: \"%.64s\" holds %llu bytes; an entry holds at most 4 GiB - 1",
                        s.mName.c_str(), (unsigned long long)size);
            return false;
        }
        // The size has just been checked to fit 32 bits, so the later casts of mSize to uint32_t
        // lose nothing. Offsets and name places keep their defaults until the last loop, since
        // they depend on the final order.
        planned->push_back(PlannedEntry{&s, Symbol(s.mName).GetCRC(), size});
    }
    // Sorting a copy puts equal symbols side by side, so comparing neighbours finds every clash.
    // It is done even when the caller's order is kept, because entries are looked up by symbol and
    // two with the same one could not be told apart.
    std::vector<PlannedEntry> bySymbol = *planned;
    std::sort(bySymbol.begin(), bySymbol.end(),
              [](const PlannedEntry& a, const PlannedEntry& b) { return a.mSymbol < b.mSymbol; });
    for (size_t i = 1; i < bySymbol.size(); ++i)
        if (bySymbol[i].mSymbol == bySymbol[i - 1].mSymbol) {
            ResourceLog("QVArchiveBuilder: \"%.64s\" and \"%.64s\" have the same name symbol",
                        bySymbol[i - 1].mpSource->mName.c_str(), bySymbol[i].mpSource->mName.c_str());
            return false;
        }
    // Only version 0 can keep the caller's order, and only when mbUnsorted is set; versions 1 and
    // 2 are stored in ascending symbol order whatever the option says.
    if (options.mVersion != 0 || !options.mbUnsorted) *planned = bySymbol;

    uint64_t names = 0, data = 0;
    uint32_t page = 0, at = 0;
    for (PlannedEntry& e : *planned) {
        const uint32_t length = uint32_t(e.mpSource->mName.size());
        if (options.mVersion == 0) {
            // A version 0 name is a 4-byte length followed by its characters: "ab" and "cde" get
            // offsets 0 and 6, for a table of 13 bytes. The clamp only matters for totals that the
            // size check after the loop refuses anyway.
            e.mNameOffset = uint32_t(std::min<uint64_t>(names, 0xFFFFFFFFull));
            names += 4 + length;
        } else {
            // A name never straddles two pages. With at = 65530, a name of 5 bytes plus its NUL
            // ends exactly at 65536 and stays, while one of 6 bytes opens the next page at offset
            // 0 and leaves the rest of this one as zeros.
            if (at + length + 1 > kPageSize) {
                ++page;
                at = 0;
            }
            // Stops before the page number would be cut to 16 bits; page keeps its value, so the
            // check after the loop reports the failure.
            if (page > 0xFFFF) break;
            e.mPage = uint16_t(page);
            e.mPageOffset = uint16_t(at);
            at += length + 1;
            // The last page is counted only up to its last used byte: page 1 with at = 7 gives a
            // table of 65543 bytes.
            names = uint64_t(page) * kPageSize + at;
        }
        // Data is packed without padding, in archive order. Sizes 10, 0 and 5 get offsets 0, 10
        // and 10, so an empty entry shares its offset with the one after it.
        e.mOffset = data;
        data += e.mSize;
    }
    if (names > kMaxNameTableSize || page > 0xFFFF) {
        ResourceLog("QVArchiveBuilder: the names of %d entries do not fit a name table of 0x10000000 bytes",
                    count);
        return false;
    }
    *nameTableSize = uint32_t(names);
    return true;
}

struct FolderFile {
    String mName;  // its entry name: the file name alone
    String mPath;
};

// Every regular file below `folder` (ending in '/'), at any depth; false
// (logged) at the first entry that cannot be packed. Links to files are
// read through; a link to a folder is refused (it can loop or reach out of
// the tree), and so is anything else that is not a regular file.
bool CollectFiles(const String& folder, std::vector<FolderFile>* files) {
    // The callback captures nothing and reaches this state through its user pointer. It only
    // gathers names; the descent into subfolders waits until the listing is over. mpWhy doubles as
    // the flag that something was refused, so the first refusal is the one reported.
    struct Listing {
        std::vector<String> mFiles, mFolders;
        String mRefused;
        const char* mpWhy = nullptr;
    } listing;
    const bool listed = os::ListFolder(
        folder.c_str(),
        [](const os::FolderEntry& entry, void* user) {
            Listing& l = *static_cast<Listing*>(user);
            if (entry.isFile)
                l.mFiles.push_back(String(entry.name));
            else if (entry.isDirectory && !entry.isLink)
                l.mFolders.push_back(String(entry.name));
            else if (!l.mpWhy) {
                l.mRefused = entry.name;
                // A directory that gets this far must be a link, since plain directories were
                // taken by the branch above.
                l.mpWhy = entry.isDirectory ? "links to folders are not followed"
                          : entry.isLink    ? "it is a link that leads to no regular file"
                                            : "it is not a regular file";
            }
        },
        &listing);
    if (!listed) {
        ResourceLog("QVArchiveBuilder: the folder \"%s\" cannot be listed", folder.c_str());
        return false;
    }
    if (listing.mpWhy) {
        ResourceLog("QVArchiveBuilder: \"%s%s\" cannot be packed: %s", folder.c_str(),
                    listing.mRefused.c_str(), listing.mpWhy);
        return false;
    }
    for (const String& name : listing.mFiles)
        files->push_back(FolderFile{name, folder + name});
    // The added "/" keeps the rule that `folder` ends in a slash. On failure `files` may already
    // hold part of the tree, and the caller has to drop it.
    for (const String& name : listing.mFolders)
        if (!CollectFiles(folder + name + "/", files)) return false;
    return true;
}

}  // namespace

namespace QVArchiveBuilder {

// Builds the tables in memory, writes them at offset 0 of `out`, then copies each source behind
// them. A failure while writing or copying leaves `out` partly written.
bool WriteArchive(const Ptr<DataStream>& out, const QVArchiveSource* sources, int32_t count,
                  const QVArchiveBuildOptions& options) {
    if (!out) {
        ResourceLog("QVArchiveBuilder: no stream to write the archive to");
        return false;
    }
    if (options.mVersion < 0 || options.mVersion > 2) {
        ResourceLog("QVArchiveBuilder: there is no archive version %d (0, 1 or 2)", options.mVersion);
        return false;
    }
    std::vector<PlannedEntry> planned;
    uint32_t nameTableSize = 0;
    if (!Plan(sources, count, options, &planned, &nameTableSize)) return false;

    std::vector<uint8_t> tables;
    Put32(tables, TagOfVersion(options.mVersion));
    // This field makes the header 16 bytes in versions 0 and 1 and 12 in version 2, in step with
    // HeaderBytes.
    if (options.mVersion < 2) Put32(tables, options.mOption);
    Put32(tables, nameTableSize);
    Put32(tables, uint32_t(planned.size()));
    for (const PlannedEntry& e : planned) {
        Put64(tables, e.mSymbol);
        Put64(tables, e.mOffset);
        // Both layouts come to kEntryBytes: 8 + 8 + 4 + 4 + 4 in version 0, and 8 + 8 + 4 + 4 + 2
        // + 2 in the others. The size and the zero field sit at different places in the two.
        if (options.mVersion == 0) {
            Put32(tables, e.mNameOffset);
            Put32(tables, uint32_t(e.mSize));
            Put32(tables, 0);
        } else {
            Put32(tables, uint32_t(e.mSize));
            Put32(tables, 0);
            Put16(tables, e.mPage);
            Put16(tables, e.mPageOffset);
        }
    }
    const size_t namesStart = tables.size();
    // The table is grown to its full size before any pointer into it is taken, as growing can move
    // the buffer. In version 2 with 3 entries it starts at 12 + 3 * 28 = 96.
    tables.resize(namesStart + nameTableSize, 0);
    for (const PlannedEntry& e : planned) {
        const String& name = e.mpSource->mName;
        uint8_t* at;
        if (options.mVersion == 0) {
            at = tables.data() + namesStart + e.mNameOffset;
            const uint32_t length = uint32_t(name.size());
            std::memcpy(at, &length, 4);
            at += 4;
        } else {
            // Page 2 with page offset 5 lies 2 * 65536 + 5 = 131077 bytes into the name table.
            at = tables.data() + namesStart + size_t(e.mPage) * kPageSize + e.mPageOffset;
        }
        std::memcpy(at, name.data(), name.size());  // the page's zero fill ends it
    }
    if (!WriteBytes(out, 0, tables)) {
        ResourceLog("QVArchiveBuilder: the tables of %zu entries could not be written", planned.size());
        return false;
    }
    // Entry offsets count from here: with 1000 bytes of tables, an entry at offset 10 is copied to
    // byte 1010 of `out`.
    const uint64_t dataStart = tables.size();
    for (const PlannedEntry& e : planned) {
        if (e.mSize == 0) continue;
        // The size was measured in Plan and is already in the written table, so a source that now
        // yields fewer bytes must fail the build.
        if (e.mpSource->mpStream->Copy(out, dataStart + e.mOffset, 0, e.mSize) != e.mSize) {
            ResourceLog("QVArchiveBuilder: \"%.64s\" could not be copied whole", e.mpSource->mName.c_str());
            return false;
        }
    }
    return true;
}

// Writes the plain archive to a staging stream first and then hands that to the container as its
// source. Every failure before the container step returns 0, with nothing sent to `destination`.
uint64_t Create(const Ptr<DataStream>& destination, const QVArchiveSource* sources, int32_t count,
                const QVArchiveBuildOptions& options, JobWorker* worker) {
    if (!destination) {
        ResourceLog("QVArchiveBuilder: no stream to write the archive to");
        return 0;
    }
    // The 32 bytes per entry cover the 28-byte record and a 4-byte name length. Page padding is
    // left out, as the sum only chooses where to stage. Entries without a stream are skipped here
    // and refused later by Plan.
    uint64_t estimate = 0;
    for (int32_t i = 0; i < count; ++i)
        if (sources[i].mpStream) estimate += sources[i].mpStream->GetSize() + sources[i].mName.size() + 32;
    const ResourceAddress staged("memory:qvarchive-staging");
    Ptr<DataStream> staging = estimate <= kMaxMemoryStaging
                                  ? DataStreamFactory::CreateMemoryStream(staged, nullptr)
                                  : DataStreamFile_Linux::CreateTemporary(staged);
    if (!staging) {
        ResourceLog("QVArchiveBuilder: no staging stream for an archive of about %llu bytes",
                    (unsigned long long)estimate);
        return 0;
    }
    if (!WriteArchive(staging, sources, count, options)) return 0;
    DataStreamContainerParams params;
    params.mpDestination = destination;
    params.mpSource = staging;
    params.mWindow = options.mWindow;
    params.mbCompress = options.mbCompress;
    params.mCompressionType = options.mCompressionType;
    return DataStreamContainer::Create(params, worker);
}

// An entry is named by its file name alone, so the folder tree is flattened. A folder without
// files gives an archive with no entries.
uint64_t CreateFromFolder(const Ptr<DataStream>& destination, const String& folder,
                          const QVArchiveBuildOptions& options, JobWorker* worker) {
    String path = folder;
    path.ReplaceBackslashes();
    if (path.empty() || path.back() != '/') path += '/';
    std::vector<FolderFile> files;
    if (!CollectFiles(path, &files)) return 0;
    // Makes the result independent of the order in which the system lists files; this is also the
    // stored order for an unsorted version 0 archive. The path breaks ties, so a clash of equal
    // names is reported the same way each time.
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        return a.mName < b.mName || (a.mName == b.mName && a.mPath < b.mPath);
    });
    // Entry names are flat and compare by symbol: two files of one name in
    // different folders cannot both be stored.
    std::unordered_map<uint64_t, const FolderFile*> byName;
    for (const FolderFile& f : files) {
        // emplace keeps the first file under a symbol, so on a clash `it` leads to the earlier
        // one: "a/icon.png" and "b/icon.png" are both named in the message. The stored pointers
        // hold because `files` no longer changes after the sort.
        auto [it, added] = byName.emplace(Symbol(f.mName).GetCRC(), &f);
        if (!added) {
            ResourceLog(
                "QVArchiveBuilder: \"%s\" and \"%s\" would both be the entry \"%s\" (entry names have "
                "no folders and ignore case)",
                it->second->mPath.c_str(), f.mPath.c_str(), it->second->mName.c_str());
            return 0;
        }
    }
    std::vector<QVArchiveSource> sources;
    sources.reserve(files.size());
    for (const FolderFile& f : files) {
        // Every file is opened before the build starts, so one that cannot be opened stops it
        // before `destination` is touched. The streams stay held by `sources` until Create
        // returns.
        Ptr<DataStream> stream =
            DataStreamFile_Linux::Open(f.mPath, kFileStreamRead, eFileStream_OpenExisting);
        if (!stream) {
            ResourceLog("QVArchiveBuilder: \"%s\" cannot be opened", f.mPath.c_str());
            return 0;
        }
        sources.push_back(QVArchiveSource{f.mName, stream});
    }
    return Create(destination, sources.data(), int32_t(sources.size()), options, worker);
}

}  // namespace QVArchiveBuilder
