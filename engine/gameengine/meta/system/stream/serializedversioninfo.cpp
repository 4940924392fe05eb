// Class layout versions: the version CRC, the running layout of a class, the
// ".vers" file names and format, and the process-wide stored-layout cache.
#include "gameengine/meta/system/stream/serializedversioninfo.h"

#include <map>
#include <new>
#include <utility>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/sync.h"

namespace {

// A stored layout, loaded or failed; either result stays until exit.
struct CacheEntry {
    // Retrieve hands out pointers to this record, so an entry must stay in the map once it has
    // been returned.
    SerializedVersionInfo mInfo;
    // Set when no file is found, it cannot be attached, or its format is unknown; later requests
    // then get null without another search.
    bool mbFailed = false;
};

// The lock is held across the file read, so concurrent requests for one
// layout load it once.
os::CriticalSection& CacheLock() {
    static os::CriticalSection lock{4000};
    return lock;
}

// A map keeps its entries at fixed addresses while others are inserted, which the pointers
// Retrieve returns depend on after the lock is released.
std::map<std::pair<uint64_t, uint32_t>, CacheEntry>& Cache() {
    static std::map<std::pair<uint64_t, uint32_t>, CacheEntry> cache;
    return cache;
}

// Matches the plain new in GetVersionInfo, which registers this function as the deleter.
void DeleteVersionInfo(SerializedVersionInfo* info) { delete info; }

// Takes the CRC so far as its start, so separate pieces chain into one value.
uint32_t Crc(uint32_t crc, const void* bytes, uint32_t count) { return ComputeCRC32(crc, bytes, count); }

// The type Symbol of a name found in an old layout file: its own Symbol, or
// that of its upgraded spelling, when a class has it; 0 otherwise.
uint64_t ResolveTypeName(const String& name) {
    // The stored spelling is tried first, so a name that is still registered is never upgraded.
    const Symbol symbol(name);
    if (MetaClassDescription::FindByTypeSymbol(symbol)) return symbol.GetCRC();
    const Symbol upgraded(Meta::UpgradeLegacyTypeName(name));
    if (MetaClassDescription::FindByTypeSymbol(upgraded)) return upgraded.GetCRC();
    return 0;
}

// The fewest bytes one member entry of the format takes.
constexpr uint64_t kMemberEntryBytes[2] = {4 + 4 + 4 + 1 + 4, 4 + 8 + 4 + 1 + 4};

}  // namespace

// Digits come out lowest first and are then reversed: 46 gives 'a' (10), then '1', so "1a". The do
// loop makes zero "0", and the largest uint32 needs seven digits, which fit the buffer.
String ToBase36(uint32_t value) {
    char digits[8];
    int n = 0;
    do {
        const uint32_t d = value % 36;
        digits[n++] = char(d < 10 ? '0' + d : 'a' + (d - 10));
        value /= 36;
    } while (value);
    String out;
    while (n)
        out.push_back(digits[--n]);
    return out;
}

// ---------------------------------------------------------------------------
// Running layouts

int32_t MetaClassDescription::ComputeVersionCrc(void*, MetaClassDescription* d, MetaMemberDescription* member,
                                                void* userData) {
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    if (!d || !info) return eMetaOp_Fail;
    // Returns before touching the record, so a class that is not serialized keeps the values the
    // caller gave it.
    if (d->HasFlags(MetaFlag_NotSerialized) || (member && (member->mFlags & MetaFlag_NotSerialized)))
        return eMetaOp_Invalid;
    info->mTypeSymbolCrc = d->mTypeSymbol.GetCRC();
    info->mSize = d->mSize;
    info->mbBlocked = !d->HasFlags(MetaFlag_NotBlocked);
    // Whether the class is blocked opens the CRC as four equal bytes, so two classes with the same
    // members but different blocking get different versions.
    const uint8_t head = info->mbBlocked ? 0xFF : 0x00;
    const uint8_t headBytes[4] = {head, head, head, head};
    // Continues from the CRC already in the record, so it must be 0, as in a fresh record, for the
    // result to be repeatable.
    uint32_t crc = Crc(info->mVersionCrc, headBytes, 4);
    // The class's own list: base-class parts count as members, member types
    // are not descended into.
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        MetaClassDescription* type = m->mMemberType;
        // A skipped member enters neither the list nor the CRC, so adding or removing one leaves
        // the version unchanged.
        if ((m->mFlags & MetaFlag_NotSerialized) || !type || type->HasFlags(MetaFlag_NotSerialized)) continue;
        SerializedVersionInfo::MemberDesc desc;
        desc.mName = m->mName;
        desc.mTypeName = type->mTypeName;
        desc.mTypeSymbolCrc = type->mTypeSymbol.GetCRC();
        desc.mSize = type->mSize;
        // A member is blocked only if neither its type nor the member itself carries the
        // not-blocked flag.
        desc.mbBlocked = !type->HasFlags(MetaFlag_NotBlocked) && !(m->mFlags & MetaFlag_NotBlocked);
        // The shifts put the low byte first whatever the host's byte order: 0x0102 becomes 02 01
        // and six zeros.
        uint8_t symbolBytes[8];
        for (int i = 0; i < 8; ++i)
            symbolBytes[i] = uint8_t(desc.mTypeSymbolCrc >> (8 * i));
        const uint8_t blocked = desc.mbBlocked ? 1 : 0;
        // Name, type Symbol and blocking are hashed in list order, so reordering members changes
        // the version. Sizes and type names are recorded but not hashed, so a change of size alone
        // does not.
        crc = Crc(crc, desc.mName.data(), uint32_t(desc.mName.size()));
        crc = Crc(crc, symbolBytes, 8);
        crc = Crc(crc, &blocked, 1);
        // The cast moves the strings into the list, so this must stay the last use of desc.
        info->mMembers.push_back(static_cast<SerializedVersionInfo::MemberDesc&&>(desc));
    }
    info->mVersionCrc = crc;
    return eMetaOp_Succeed;
}

SerializedVersionInfo* MetaClassDescription::GetVersionInfo() {
    // Once a record is published, later calls return it here; acquire ordering keeps reads of its
    // fields from running ahead of the pointer load.
    if (SerializedVersionInfo* info = mVersionInfo.load(std::memory_order_acquire)) return info;
    auto* info = new (std::nothrow) SerializedVersionInfo;
    if (!info) {
        MetaLog("no memory for the layout of %s", mTypeName ? mTypeName : "");
        return nullptr;
    }
    // No object is passed, since a layout depends on the description alone; the record travels as
    // the user data.
    Meta::PerformOperation(nullptr, this, nullptr, MetaOperation_GetVersionCrc, info);
    // Release of the descriptions frees the records through this.
    Meta::SetVersionInfoDeleter(&DeleteVersionInfo);
    // No lock is held, so two threads may each build a record. One is published and returned to
    // both, and the other is deleted by the thread that made it.
    SerializedVersionInfo* published = PublishVersionInfo(info);
    if (published != info) delete info;
    return published;
}

// ---------------------------------------------------------------------------
// Stored layouts

String SerializedVersionInfo::GetFileName(uint64_t typeSymbol, uint32_t versionCrc, bool rawTypeName) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(typeSymbol);
    if (!d) {
        MetaLog("no class has the type symbol %s; no layout file name", Symbol::AsDebugString(typeSymbol));
        return String();
    }
    String name = rawTypeName ? String(d->mTypeName) : d->GetCleanTypeName();
    name.append("(");
    name.append(ToBase36(versionCrc));
    name.append(").vers");
    // Removes the prefix inside template arguments too: raw "class Foo<class Bar>" at CRC 46
    // becomes "Foo<Bar>(1a).vers" before it is made file-name safe.
    name.ReplaceAll(String("class "), String::EmptyString);
    name.MakeFileNameSafe();
    return name;
}

bool SerializedVersionInfo::ReadLayout(MetaStream& stream, SerializedVersionInfo* out) {
    int32_t marker = 0;
    if (!stream.serialize_int32(marker)) return true;
    // Stays 0 for an old file, so from here on it is read like format 0, with type names in place
    // of Symbols.
    uint32_t format = 0;
    String className;
    if (marker != -1) {
        // An old file: the marker is the length of a leading name, skipped.
        const uint64_t skip = marker > 0 ? uint64_t(marker) : 0;
        // The length comes from the file, so it is checked against what remains before the
        // position moves.
        if (skip > stream.GetRemaining()) return true;
        stream.SetPos(stream.GetPos() + skip);
        if (!stream.serialize_String(className)) return true;
    } else {
        if (!stream.serialize_uint32(format)) return true;
        // The number also indexes kMemberEntryBytes, which has entries for 0 and 1 only.
        if (format > 1) {
            MetaLog("layout file %s has the unknown format %u", out->mFileName.c_str(), format);
            return false;
        }
        if (format == 1) {
            if (!stream.serialize_uint64(out->mTypeSymbolCrc)) return true;
        } else if (!stream.serialize_String(className)) {
            return true;
        }
    }
    if (format == 0) {
        // An unknown class name keeps the Symbol that was asked for.
        if (const uint64_t symbol = ResolveTypeName(className)) out->mTypeSymbolCrc = symbol;
    }
    int32_t size = 0, count = 0;
    if (!stream.serialize_uint32(out->mVersionCrc) || !stream.serialize_int32(size)) return true;
    out->mSize = uint32_t(size);
    if (!stream.serialize_bool(out->mbBlocked) || !stream.serialize_int32(count)) return true;
    if (count <= 0) return true;
    // Bounds the count before memory is reserved for it. A format 1 entry takes at least 21 bytes,
    // so with 100 left a count of 10 is cut to 4.
    const uint64_t fits = stream.GetRemaining() / kMemberEntryBytes[format];
    if (uint64_t(count) > fits) {
        MetaLog("layout file %s lists %d members where %llu fit", out->mFileName.c_str(), int(count),
                static_cast<unsigned long long>(fits));
        count = int32_t(fits);
    }
    // All entries exist before any is read, so a file that ends early leaves the rest with empty
    // names and Symbol 0.
    out->mMembers.resize(size_t(count));
    for (MemberDesc& m : out->mMembers) {
        int32_t typeSize = 0;
        if (!stream.serialize_String(m.mName)) return true;
        if (format == 1) {
            if (!stream.serialize_uint64(m.mTypeSymbolCrc)) return true;
        } else {
            if (!stream.serialize_String(m.mTypeName)) return true;
            m.mTypeSymbolCrc = ResolveTypeName(m.mTypeName);
        }
        if (!stream.serialize_int32(typeSize)) return true;
        m.mSize = uint32_t(typeSize);
        if (!stream.serialize_bool(m.mbBlocked) || !stream.serialize_uint32(m.mReserved)) return true;
    }
    // The type names are optional.
    if (stream.GetRemaining() == 0) return true;
    // Names follow in member order; the first failed read ends the loop, and the layout still
    // counts as read.
    for (MemberDesc& m : out->mMembers)
        if (!stream.serialize_String(m.mTypeName)) break;
    return true;
}

bool SerializedVersionInfo::WriteLayout(MetaStream& stream, const SerializedVersionInfo& layout) {
    // The serialize calls take references they could write through, so the const layout's fields
    // are copied into locals, here and in the loops below.
    int32_t marker = -1, size = int32_t(layout.mSize), count = int32_t(layout.mMembers.size());
    uint32_t format = 1, crc = layout.mVersionCrc;
    uint64_t symbol = layout.mTypeSymbolCrc;
    bool blocked = layout.mbBlocked;
    // The order must match what ReadLayout expects after marker -1 and format 1. After the first
    // failure nothing more is written.
    bool ok = stream.serialize_int32(marker) && stream.serialize_uint32(format) &&
              stream.serialize_uint64(symbol) && stream.serialize_uint32(crc) &&
              stream.serialize_int32(size) && stream.serialize_bool(blocked) && stream.serialize_int32(count);
    for (const MemberDesc& m : layout.mMembers) {
        String name = m.mName;
        uint64_t typeSymbol = m.mTypeSymbolCrc;
        int32_t typeSize = int32_t(m.mSize);
        bool memberBlocked = m.mbBlocked;
        uint32_t reserved = m.mReserved;
        ok = ok && stream.serialize_String(name) && stream.serialize_uint64(typeSymbol) &&
             stream.serialize_int32(typeSize) && stream.serialize_bool(memberBlocked) &&
             stream.serialize_uint32(reserved);
    }
    // A second pass puts the names behind all the members, where ReadLayout can treat them as an
    // optional tail.
    for (const MemberDesc& m : layout.mMembers) {
        String typeName = m.mTypeName;
        ok = ok && stream.serialize_String(typeName);
    }
    return ok;
}

SerializedVersionInfo* SerializedVersionInfo::Retrieve(uint64_t typeSymbol, uint32_t versionCrc) {
    os::ScopedLock lock(CacheLock());
    // One lookup both finds an entry and creates a missing one; inserted tells whether this call
    // has to load it.
    auto [it, inserted] = Cache().try_emplace(std::make_pair(typeSymbol, versionCrc));
    CacheEntry& entry = it->second;
    if (!inserted) return entry.mbFailed ? nullptr : &entry.mInfo;
    // Preset because ReadLayout keeps these values when the file ends early or names an unknown
    // class.
    entry.mInfo.mTypeSymbolCrc = typeSymbol;
    entry.mInfo.mVersionCrc = versionCrc;

    String name = GetFileName(typeSymbol, versionCrc, false);
    // The first name a location holds is the one read.
    bool found = false;
    Ptr<DataStream> file;
    // A location may hold the name and still yield no stream. found is then true with file null,
    // so the raw name is not tried and the request fails below.
    if (!name.empty()) file = ResourceStreams::OpenByName(Symbol(name), &found);
    if (!found) {
        name = GetFileName(typeSymbol, versionCrc, true);
        if (!name.empty()) file = ResourceStreams::OpenByName(Symbol(name), &found);
    }
    if (!found) {
        MetaLog("no layout file for the class %s at version %s", Symbol::AsDebugString(typeSymbol),
                ToBase36(versionCrc).c_str());
        entry.mbFailed = true;
        return nullptr;
    }
    MetaStream stream;
    bool compress = false;
    // Set before reading, since ReadLayout names the file in its log messages.
    entry.mInfo.mFileName = name;
    if (!file || !stream.Attach(file, MetaStream::eMode_Read, &compress)) {
        MetaLog("layout file %s could not be read as an object stream", name.c_str());
        entry.mbFailed = true;
        return nullptr;
    }
    // Only an unknown format fails here; a layout cut short is cached and returned with what was
    // read.
    if (!ReadLayout(stream, &entry.mInfo)) entry.mbFailed = true;
    stream.Close();
    return entry.mbFailed ? nullptr : &entry.mInfo;
}

// ---------------------------------------------------------------------------
// Descriptions

void MetaType<MetaVersionInfo>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description links these records into its member list, which is walked
    // long after this call.
    static MetaMemberDescription sMembers[2];
    d->mTypeFunctions = &MetaTypeFunctionsOf<MetaVersionInfo>::kTable;
    d->AddMember(&sMembers[0], "mTypeSymbolCrc", offsetof(MetaVersionInfo, mTypeSymbolCrc), 0,
                 GetMetaClassDescription<uint64_t>());
    d->AddMember(&sMembers[1], "mVersionCrc", offsetof(MetaVersionInfo, mVersionCrc), 0,
                 GetMetaClassDescription<uint32_t>());
}

void MetaType<SerializedVersionInfo>::RegisterMetaClass(MetaClassDescription* d) {
    // Adds no members, so the fields are not described here; ReadLayout and WriteLayout handle
    // them one by one.
    d->mTypeFunctions = &MetaTypeFunctionsOf<SerializedVersionInfo>::kTable;
}
