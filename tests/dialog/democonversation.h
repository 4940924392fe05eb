// What the demo conversation (demo/scenes/demo_conversation.dlog.json) needs
// beside its graph: the spoken line of its second choice, half a second
// long, in a language database the line lookups find.
#pragma once

#include <cstdint>

#include "gameengine/dialog/language/languagedb.h"

namespace democonversation {

inline const uint32_t kSpokenLine = LanguageDB::MakeResourceID(1, 1, 1);

// Fills the database with the line and makes it the one lookups try first;
// the database must outlive the lookups.
inline void AddSpokenLine(LanguageDB& lines) {
    lines.miUniqueID = 1;
    lines.mProjectID = 1;
    LanguageRes& line = lines.mLanguageResources[kSpokenLine];
    line.mID = kSpokenLine;
    line.mResName = Symbol("talk_1.lang");
    line.mLengthOverride = 0.5f;
    LanguageResLocal spoken;
    spoken.mPrefix = String("GUIDE");
    spoken.mText = String("Welcome to the market");
    spoken.mLocalInfo = LocalizeInfo(1);
    line.mLocalData.PushBack(spoken);
    lines.AddToMRUList();
}

}  // namespace democonversation
