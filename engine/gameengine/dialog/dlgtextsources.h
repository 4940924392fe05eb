// What the text render objects ask of the dialog area through the seams
// render keeps for it: the text of a dialog graph's text node and the
// current language's writing direction. DialogEngine::Install registers them.
#pragma once

#include "gameengine/core/handle.h"
#include "gameengine/core/string.h"

namespace DlgTextSources {

// The text of the first text node at or downstream of the node named `node`
// of the dialog (locked while it is searched), in the current language
// database's localization; false, `out` untouched, when the dialog does not
// load, the node or a text node below it is not found, or its line is in no
// database.
bool FindNodeText(const HandleBase& dlg, const String& node, String* out);
// Whether the current game language is written right to left.
bool IsRightToLeft();
// Fills the render seams.
void Register();

}  // namespace DlgTextSources
