// Class layout versions: MetaVersionInfo (a class's type Symbol and layout
// CRC, as object streams record them), SerializedVersionInfo (a serialized
// layout), the version CRC, the ".vers" file names and the stored-layout cache.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/description/metatype.h"

class MetaStream;

// One entry of an object stream's version table.
struct MetaVersionInfo {
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
};

// The serialized layout of a class: the running one (owned by the class's
// description) or one written by an older build, read from its ".vers" file.
struct SerializedVersionInfo {
    struct MemberDesc {
        String mName;  // compared exactly
        String mTypeName;
        uint64_t mTypeSymbolCrc = 0;  // 0 when unknown
        bool mbBlocked = false;       // written inside a size-prefixed block
        uint32_t mSize = 0;           // of the member's type
        uint32_t mReserved = 0;
    };

    String mFileName;  // the ".vers" file; empty for the running layout
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
    uint32_t mSize = 0;
    bool mbBlocked = false;
    std::vector<MemberDesc> mMembers;

    // The stored layout for (type Symbol, CRC): from the cache, else from its
    // ".vers" file through the resource system. Null when no location holds
    // the file or it cannot be read, now and for every later request.
    static SerializedVersionInfo* Retrieve(uint64_t typeSymbol, uint32_t versionCrc);
    // "<type name>(<CRC in base 36>).vers", made file-name safe; the clean
    // type name, or the raw registered name with `rawTypeName`. Empty (logged)
    // when no class has the Symbol.
    static String GetFileName(uint64_t typeSymbol, uint32_t versionCrc, bool rawTypeName);
    // Reads a ".vers" file's default section into `out` (which the caller
    // presets with the type Symbol and CRC asked for). False only for an
    // unknown format number; a short file leaves the fields it lacks empty.
    static bool ReadLayout(MetaStream& stream, SerializedVersionInfo* out);
    // Writes a layout in the current ".vers" format (marker -1, format 1,
    // type names after the members), for tools; the engine itself writes none.
    // Specified with no engine user named.
    static bool WriteLayout(MetaStream& stream, const SerializedVersionInfo& layout);
};

// The unsigned value in base 36, digits 0-9 then a-z, no padding.
String ToBase36(uint32_t value);

QV_META_TYPE_NAME(MetaVersionInfo, "struct MetaVersionInfo");
QV_META_TYPE_NAME(SerializedVersionInfo, "class SerializedVersionInfo");

template <>
struct MetaType<MetaVersionInfo> {
    // Specified with no engine user named.
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SerializedVersionInfo> {
    // Specified with no engine user named.
    static void RegisterMetaClass(MetaClassDescription* description);
};
