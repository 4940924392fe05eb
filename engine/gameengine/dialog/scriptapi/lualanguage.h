// The language script functions: the per-language databases and their
// records (the Language functions), the language registry's lines and the
// game language (the Lang functions), and the localization registry's
// language list (the Localization functions). Bound by the dialog area's
// install before the script state is made.
#pragma once

namespace LuaLanguage {

void BindScriptFunctions();
// The director's-comment rule of the game preferences: cleaned unless the
// preferences hold "Strip director's comments" as a bool that is false.
bool PreferencesStripDirectorsComments();

}  // namespace LuaLanguage

namespace LuaLocalization {

void BindScriptFunctions();

}  // namespace LuaLocalization
