// Engine preferences: where the areas below the application shell reach the
// engine's preference set ("prefs.prop"); the shell installs its source.
#pragma once

class PropertySet;

namespace EnginePreferences {

// Main thread. Until a source is installed there are no preferences: the
// resource sets keep their two keys nowhere and the preference scripts do
// not run.
using Source = PropertySet* (*)();
void SetSource(Source source);
PropertySet* Get();

}  // namespace EnginePreferences
