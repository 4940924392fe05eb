// StyleGuideRef: the acting record through which a legacy dialog element
// names a style guide and one of its palette classes, stored in an
// element's optional style-guide list and cached by exchanges per speaker.
// The style guide class belongs to acting, not built yet: a stand-in under
// its stored name and extension, so the handle type and the files holding
// it are the acting class's own; until acting replaces it such handles load
// nothing.
#pragma once

#include <cstdint>

#include "gameengine/core/handle.h"
#include "gameengine/core/string.h"
#include "gameengine/meta/darray.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/resourcemeta.h"

namespace StandIns {
class StyleGuide {};
}  // namespace StandIns

QV_META_TYPE_NAME(StandIns::StyleGuide, "class StyleGuide");
QV_META_DECLARE_TYPE(StandIns::StyleGuide);
QV_DECLARE_HANDLES(StandIns::StyleGuide);

class StyleGuideRef {
public:
    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef&) = default;
    StyleGuideRef& operator=(const StyleGuideRef&) = default;

    // The default pass; then an older palette-class index (not -1) becomes
    // the class's unique id where the guide resolves it, the index becomes
    // -1 and the stream is marked converted, in both directions.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Handle<StandIns::StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;
    DArray<bool> mPalettesUsed;
};

QV_META_TYPE_NAME(StyleGuideRef, "class StyleGuideRef");
QV_META_DECLARE_TYPE(StyleGuideRef);
QV_DECLARE_HANDLES(StyleGuideRef);
QV_DECLARE_CONTAINER(DCArray<StyleGuideRef>);
QV_DECLARE_CONTAINER(Map<String, StyleGuideRef>);
