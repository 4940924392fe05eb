// The descriptions of the archive's records (from the layout table
// tools/metagen/tables/resource/archive.table) and the resource area's type
// catalogue.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/resource/archives/qvarchive2.h"

QV_META_TYPE_NAME(QVArchive2, "class QVArchive2");
template <>
struct MetaTypeName<QVArchive2::ResourceEntry> : MetaNestedTypeName<"struct", QVArchive2, "ResourceEntry"> {};
QV_META_DECLARE_TYPE(QVArchive2::ResourceEntry);
QV_DECLARE_CONTAINER(DCArray<QVArchive2::ResourceEntry>);

// The resource area's catalogue, for Meta::InstallTypeCatalogue.
MetaTypeCatalogue* MetaCatalogue_resource();
