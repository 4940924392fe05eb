// WalkPath: a named route of path segments. Chores store named walk paths
// (Map<Symbol, WalkPath>). The segments and their kinds come with walk boxes
// and path finding, which install the reader of the stored segments here.
// Until then a path is its name: it is stored as its members and a segment
// count of 0, and a stored path that has segments cannot be read (logged,
// result 0), so a chore holding real walk paths fails to load rather than
// loading without them.
#pragma once

#include <cstdint>

#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metaintrinsics.h"

class MetaStream;

class WalkPath {
public:
    String mName;

    // Reads `count` stored segments (each its type Symbol, then the
    // segment) into the path; a meta result. Null removes it.
    using SegmentReader = int32_t (*)(WalkPath& path, MetaStream& stream, int32_t count);
    static void SetSegmentReader(SegmentReader reader);

    // The members, then an int32 segment count and the segments.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

QV_META_TYPE_NAME(WalkPath, "class WalkPath");
QV_META_DECLARE_TYPE(WalkPath);
QV_DECLARE_CONTAINER(Map<Symbol, WalkPath>);
