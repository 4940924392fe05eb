// StyleGuideRef: a style guide and one of its palette classes (optionally one
// of the class's groups) by unique id, as legacy dialog speakers, chores and
// scripts name a character's mood; it follows the project's override map.
#pragma once

#include <cstdint>

#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/hosted/uid.h"

class StyleGuideRef {
public:
    StyleGuideRef() = default;
    // Copies carry the group id too, so a copy keeps the chosen group.
    StyleGuideRef(const StyleGuideRef&) = default;
    StyleGuideRef& operator=(const StyleGuideRef&) = default;

    // The guide, and its default class when it loads (none when it has none).
    // Specified with no engine user named.
    void SetStyleGuide(const Handle<StyleGuide>& guide);
    // An id the loaded guide has no class for becomes the null id.
    // Specified with no engine user named.
    void SetPaletteClassUID(int32_t id);
    // An id the referenced class has no group for becomes the null id.
    // Specified with no engine user named.
    void SetPaletteClassGroupUID(int32_t id);
    // The loaded guide's class of the id; null when either is missing.
    // Specified with no engine user named.
    ActingPaletteClass* GetPaletteClass() const;
    // Specified with no engine user named.
    bool HasPaletteClass() const { return GetPaletteClass() != nullptr; }
    // Once: moves to the override map's guide for this one and to its class
    // of the same name (its default for the default), when it has such a class.
    // Specified with no engine user named.
    void ApplyOverride();
    // The guide the override map puts in place of this one; empty for none.
    // Specified with no engine user named.
    Handle<StyleGuide> GetOverrideGuide() const { return GetStyleGuideOverride(mhStyleGuide); }

    // The default pass; then an older palette-class index (not -1) becomes
    // the id of the guide's class there (the default's when out of range),
    // the index becomes -1 and the stream is marked converted, in both
    // directions.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = UID::kInvalidID;
    int32_t mPaletteClassGroupUID = UID::kInvalidID;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;
    DArray<bool> mPalettesUsed;
};

QV_META_TYPE_NAME(StyleGuideRef, "class StyleGuideRef");
QV_META_DECLARE_TYPE(StyleGuideRef);
QV_DECLARE_HANDLES(StyleGuideRef);
QV_DECLARE_CONTAINER(DCArray<StyleGuideRef>);
QV_DECLARE_CONTAINER(Map<String, StyleGuideRef>);
