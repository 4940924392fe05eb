// The default member serializer: Meta::DefaultSerialize and
// Meta::DefaultSerializeFinish over a class's member descriptions, the
// per-class serialize accelerator, and the reading of older layouts.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/description/metaclassdescription.h"

class MetaStream;
struct SerializedVersionInfo;

// One serialized member of a class and the functions that serialize and
// finish it; a class's accelerator is an array of these ended by an entry
// whose member is null.
struct MetaSerializeAccelerator {
    MetaOperation mpSerialize = nullptr;
    MetaOperation mpSerializeFinish = nullptr;
    MetaMemberDescription* mpMember = nullptr;
};

namespace Meta {

// The default of MetaOperation_Serialize (user data: the MetaStream). Writes
// the class's version record and each serialized member in order, inside a
// block unless the member or its type is flagged not blocked. A reader whose
// stream recorded another layout of the class reads the stored members by
// name through the class's ".vers" layout: removed members are skipped,
// changed types are read into a temporary and converted, members the stored
// layout lacks keep their values. 2 for a class or member flagged not
// serialized; 0 when the stream has no record of the class or no layout
// file serves its CRC.
int32_t DefaultSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);
// Reads an object of `description` stored with `layout` (an older layout of
// the class): the walk DefaultSerialize takes when the stream recorded
// another CRC, for callers that hold the layout themselves. 1 when every
// stored member that still exists was read, else 0.
int32_t ReadStoredLayout(void* object, MetaClassDescription* description, MetaStream* stream,
                         const SerializedVersionInfo& layout);
// The default of MetaOperation_SerializeFinish: each member's finish
// operation in order; the first result other than 1, else 1.
int32_t DefaultSerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

}  // namespace Meta
