// LanguageResLocal, one localized variant of a line, with the best-match
// choice by the LocalizeInfo word (meta/hosted/localizeinfo.h).
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/localizeinfo.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

struct LanguageResLocal {
    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;
};

namespace LocalData {

// The variant that scores best for info; of equal scores the earlier one, and
// any variant beats none. Null only for an empty array.
const LanguageResLocal* FindBest(const DCArray<LanguageResLocal>& variants, LocalizeInfo info);
// The first variant whose word equals info exactly, or null.
const LanguageResLocal* FindExact(const DCArray<LanguageResLocal>& variants, LocalizeInfo info);

}  // namespace LocalData

QV_META_TYPE_NAME(LanguageResLocal, "class LanguageResLocal");
QV_META_DECLARE_TYPE(LanguageResLocal);
