// Descriptions of common engine types that other descriptions use as
// members: DateStamp, the counted-pointer placeholder Ptr<PtrBase>, the
// description-pointer key and the text alignment enumerations.
#pragma once

#include "gameengine/core/data/datestamp.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/handles/resourcemeta.h"

// Stands for the target of every counted-pointer member and container
// element; such values are never stored.
class PtrBase;

QV_META_TYPE_NAME(PtrBase, "class PtrBase");
QV_META_TYPE_NAME(DateStamp, "struct DateStamp");

QV_META_DECLARE_TYPE(Ptr<PtrBase>);
QV_META_DECLARE_TYPE(DateStamp);

// A description pointer as a map key: a name and a size, no type functions,
// members or operations. A stream holds no such key (mapimpl.h).
QV_META_TYPE_NAME(MetaClassDescription, "class MetaClassDescription");
QV_META_DECLARE_TYPE(const MetaClassDescription*);
QV_DECLARE_CONTAINER(Map<const MetaClassDescription*, int32_t>);

QV_ENUM_WRAPPER(EnumHTextAlignmentType);
QV_ENUM_WRAPPER(EnumVTextAlignmentType);
QV_ENUM_WRAPPER_META(EnumHTextAlignmentType, "struct EnumHTextAlignmentType");
QV_ENUM_WRAPPER_META(EnumVTextAlignmentType, "struct EnumVTextAlignmentType");
