// ToolProps: the placeholder for tool properties that resources carry; the
// properties themselves are skipped when read and never written.
#pragma once

#include "gameengine/meta/system/types/metaintrinsics.h"

struct ToolProps {
    bool mbHasProps = false;

    // Writes false; on read skips a stored PropertySet that follows a true,
    // and answers success even when that set does not read.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

QV_META_TYPE_NAME(ToolProps, "class ToolProps");
QV_META_DECLARE_TYPE(ToolProps);
