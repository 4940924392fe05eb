// The dialog-graph text lookup and the language direction for the text
// render objects.
#include "gameengine/dialog/dlgtextsources.h"

#include "gameengine/dialog/dlg.h"
#include "gameengine/dialog/dlgclassinfo.h"
#include "gameengine/dialog/dlgcontext.h"
#include "gameengine/dialog/dlgexecutor.h"
#include "gameengine/dialog/dlgnodeexchange.h"
#include "gameengine/dialog/dlgvisibility.h"
#include "gameengine/dialog/languagedb.h"
#include "gameengine/dialog/languageres.h"
#include "gameengine/dialog/localization.h"
#include "gameengine/render/renderobjects/rendertext.h"
#include "gameengine/render/text/textlayout.h"

namespace DlgTextSources {

// Supplies the text render objects with a dialog graph's text and the writing direction. The
// lookup goes from node name to text node, from the node's language proxy to a language resource,
// and from that to the localized text; a stage that fails returns false before the output is
// written.
bool FindNodeText(const HandleBase& dlg, const String& node, String* out) {
    if (!out || node.empty() || dlg.IsEmpty()) return false;
    // Locked for the time of the search, so the graph is not unloaded under it.
    const HandleLock<Dlg> locked(dlg);
    if (!locked.GetObject()) return false;
    DlgExecutor* executor = DlgExecutor::Get();
    if (!executor) return false;
    const Ptr<DlgContext> context(new DlgContext(locked, 3));
    DlgNodeCriteria criteria;
    criteria.AddClassID(eNodeText);
    const DlgNodeAndDlg found = executor->FindNodeByCriteria(context, locked, criteria, Symbol(node), true);
    // The cast of a null node is null too, so the test below covers both an empty search and a
    // node of another class.
    const auto* text = dynamic_cast<const DlgNodeText*>(found.mpNode);
    if (!text) return false;
    // Filled by the lookup with the database that holds the line, whose localization info then
    // selects the text.
    LanguageDB* database = nullptr;
    const LanguageRes* res = LanguageDB::FindLanguageRes(text->mLangResProxy.mID, &database, true);
    if (!res || !database) return false;
    *out = res->GetText(database->GetLocalizeInfo(), false);
    return true;
}

bool IsRightToLeft() { return Localization::IsGameLanguageRightToLeft(); }

// The text object and the line builder keep separate sources, so the lookup is registered with
// both; the direction goes to the line builder alone.
void Register() {
    TextDialogSources sources;
    sources.mpDlgText = &FindNodeText;
    RenderObject_Text::SetDialogSources(sources);
    TextLayoutSources layout;
    layout.mpDlgText = &FindNodeText;
    layout.mpIsRightToLeft = &IsRightToLeft;
    TextLineBuilder::SetSources(layout);
}

}  // namespace DlgTextSources
