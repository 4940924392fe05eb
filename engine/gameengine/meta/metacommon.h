// Descriptions of common engine types that other descriptions use as
// members: DateStamp, the counted-pointer placeholder Ptr<PtrBase> and the
// text alignment enumerations.
#pragma once

#include "gameengine/core/datestamp.h"
#include "gameengine/core/ptr.h"
#include "gameengine/meta/enumbase.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/resourcemeta.h"

// Stands for the target of every counted-pointer member and container
// element; such values are never stored.
class PtrBase;

QV_META_TYPE_NAME(PtrBase, "class PtrBase");
QV_META_TYPE_NAME(DateStamp, "struct DateStamp");

QV_META_DECLARE_TYPE(Ptr<PtrBase>);
QV_META_DECLARE_TYPE(DateStamp);

QV_ENUM_WRAPPER(EnumHTextAlignmentType);
QV_ENUM_WRAPPER(EnumVTextAlignmentType);
QV_ENUM_WRAPPER_META(EnumHTextAlignmentType, "struct EnumHTextAlignmentType");
QV_ENUM_WRAPPER_META(EnumVTextAlignmentType, "struct EnumVTextAlignmentType");
