// The dialog-graph text lookups and the language direction for the text
// render objects and overlays, and the text modules' default files.
#include "gameengine/dialog/engine/dlgtextsources.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/legacy/dialogelements.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgclassinfo.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/scriptapi/lualanguage.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/overlay/k7overlayobject.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/text/textlayout.h"

namespace DlgTextSources {

namespace {

// The node's line in the current language database's localization.
bool TextOfNode(const DlgNodeText* text, String* out) {
    // Covers both a node that was not found and one that is no text node: the callers pass the
    // result of a dynamic_cast, which is null in either case.
    if (!text) return false;
    LanguageDB* database = nullptr;
    // The lookup also reports the database that holds the line, since the text is read with that
    // database's localization. `out` is written only once both are there, which is how the callers
    // keep it untouched on failure.
    const LanguageRes* res = LanguageDB::FindLanguageRes(text->mLangResProxy.GetLineID(), &database, true);
    if (!res || !database) return false;
    *out = res->GetText(database->GetLocalizeInfo(), false);
    return true;
}

}  // namespace

bool FindNodeText(const HandleBase& dlg, const String& node, String* out) {
    if (!out || node.empty() || dlg.IsEmpty()) return false;
    // Locked for the time of the search, so the graph is not unloaded under it.
    const HandleLock<Dlg> locked(dlg);
    if (!locked.GetObject()) return false;
    DlgExecutor* executor = DlgExecutor::Get();
    // The search is the executor's, so without one even a loaded dialog gives no text;
    // FindTextNodeText does not depend on it.
    if (!executor) return false;
    const Ptr<DlgContext> context(new DlgContext(locked, 3));
    DlgNodeCriteria criteria;
    // Limits the search to text nodes. If `node` names a node of another class, the result is a
    // text node further down, not the named one.
    criteria.AddClassID(eNodeText);
    const DlgNodeAndDlg found = executor->FindNodeByCriteria(context, locked, criteria, Symbol(node), true);
    // The found node is a plain pointer into the graph, so its text is copied to `out` while
    // `locked` still holds the dialog.
    return TextOfNode(dynamic_cast<const DlgNodeText*>(found.mpNode), out);
}

// Comments are stripped from the caller's copy, so the line in the database keeps them and a later
// change of the preference takes effect at the next call.
bool FindNodeDisplayText(const HandleBase& dlg, const String& node, String* out) {
    if (!FindNodeText(dlg, node, out)) return false;
    if (LuaLanguage::PreferencesStripDirectorsComments()) StripDirectorsComments(*out);
    return true;
}

// Unlike the node lookups, an unknown name is a success with empty text: only a null `out` or a
// resource that is empty or does not load gives false. An empty `name` is not turned away here
// either.
bool FindLegacyText(const HandleBase& resource, const String& name, String* out) {
    if (!out || resource.IsEmpty()) return false;
    const HandleLock<DialogResource> locked(resource);
    const DialogResource* dialogs = locked.GetObject();
    if (!dialogs) return false;
    // Cleared before the lookup, so a caller that reuses its string does not go on showing the
    // previous element's text when `name` is unknown.
    out->clear();
    if (DialogText* text = dialogs->FindTextByName(name)) {
        *out = text->GetLangResProxy().GetText(true);
        if (LuaLanguage::PreferencesStripDirectorsComments()) StripDirectorsComments(*out);
    }
    return true;
}

// Looks the node up directly in the graph, with no walk downstream: a name that belongs to a node
// of another class gives false here, where FindNodeText would search on below it.
bool FindTextNodeText(const HandleBase& dlg, Symbol node, String* out) {
    if (!out || node.IsEmpty() || dlg.IsEmpty()) return false;
    const HandleLock<Dlg> locked(dlg);
    const Dlg* graph = locked.GetObject();
    if (!graph) return false;
    return TextOfNode(dynamic_cast<const DlgNodeText*>(graph->FindNodeByName(node)), out);
}

void WriteTextModuleFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    RenderObject_Text::FillDefaultProps(defaults);
    // Added on top of render's own defaults as empty handles: the keys exist with their handle
    // types, but name no dialog.
    defaults.SetKeyValue(Symbol("Text Dialog File"), Handle<DialogResource>());
    defaults.SetKeyValue(Symbol("Text Dialog 2.0 File"), Handle<Dlg>());
    PropertySet::CreateOrMergePropFile(location, String(RenderObject_Text::kModuleFile), defaults);
}

void WriteText2ModuleFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    RenderObject_Text2::FillDefaultProps(defaults);
    defaults.SetKeyValue(Symbol("Text Dialog 2.0 File"), Handle<Dlg>());
    PropertySet::CreateOrMergePropFile(location, String(RenderObject_Text2::kModuleFile), defaults);
}

bool IsRightToLeft() { return Localization::IsGameLanguageRightToLeft(); }

void Register() {
    TextDialogSources sources;
    sources.mpLegacyText = &FindLegacyText;
    sources.mpDlgText = &FindNodeDisplayText;
    RenderObject_Text::SetDialogSources(sources);
    TextLayoutSources layout;
    // The layout gets the text with director's comments still in it, while the text render object
    // above gets the stripped one.
    layout.mpDlgText = &FindNodeText;
    layout.mpIsRightToLeft = &IsRightToLeft;
    TextLineBuilder::SetSources(layout);
    // Starts from the registered sources, so entries others have set stay; the two structs above
    // are built from scratch and replace what was there.
    OverlaySources overlay = K7OverlayObject::GetSources();
    overlay.mpGetDlgNodeText = &FindTextNodeText;
    K7OverlayObject::SetSources(overlay);
    DefaultModuleFiles::SetWriter("text", &WriteTextModuleFile);
    DefaultModuleFiles::SetWriter("text2", &WriteText2ModuleFile);
}

}  // namespace DlgTextSources
