// Engine preferences: the installed source and its neutral answer.
#include "gameengine/resource/base/enginepreferences.h"

namespace EnginePreferences {

namespace {
Source gSource = nullptr;
}  // namespace

void SetSource(Source source) { gSource = source; }
PropertySet* Get() { return gSource ? gSource() : nullptr; }

}  // namespace EnginePreferences
