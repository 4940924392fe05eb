// What the text render objects and overlays ask of the dialog area through
// the seams render keeps for it: the text of an older dialog resource's text
// element, the text of a dialog graph's text node and the current language's
// writing direction; and the text modules' default
// files with the dialog handle keys render cannot describe. DialogEngine::
// Install registers them.
#pragma once

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class ResourceConcreteLocation;

namespace DlgTextSources {

// The text of the first text node at or downstream of the node named `node`
// of the dialog (locked while it is searched), in the current language
// database's localization; false, `out` untouched, when the dialog does not
// load, the node or a text node below it is not found, or its line is in no
// database.
bool FindNodeText(const HandleBase& dlg, const String& node, String* out);
// The same text as the text render object shows it: director's comments
// removed while the preference says so.
bool FindNodeDisplayText(const HandleBase& dlg, const String& node, String* out);
// The older dialog resource's source of the text render object: true when the
// resource loads (locked for the lookup), and then `out` is the text of its
// text element named `name` (its line refreshed from the current language
// database, director's comments removed while the preference says so), or
// empty when there is no such element; false, `out` untouched, otherwise.
bool FindLegacyText(const HandleBase& resource, const String& name, String* out);
// The text of the dialog's node named `node` itself, when it is a text node
// (the dialog locked while it is searched); false, `out` untouched,
// otherwise. The overlays' dialog texts.
bool FindTextNodeText(const HandleBase& dlg, Symbol node, String* out);
// Whether the current game language is written right to left.
bool IsRightToLeft();
// The text modules' default files: render's keys with the dialog handle
// keys ("Text Dialog File" and "Text Dialog 2.0 File" in
// "module_text.prop", "Text Dialog 2.0 File" in "module_text2.prop"),
// merged into the file at the location.
void WriteTextModuleFile(ResourceConcreteLocation* location);
void WriteText2ModuleFile(ResourceConcreteLocation* location);
// Fills the render seams and the two writers' slots.
void Register();

}  // namespace DlgTextSources
