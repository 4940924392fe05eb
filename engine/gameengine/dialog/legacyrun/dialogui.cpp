// The older dialog UI: the nine script callback lists, the timed-text queue
// and the choice module's default set.
#include "gameengine/dialog/legacyrun/dialogui.h"

#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/legacyrun/timedtext.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/scriptmanager.h"

// Passes dialog events to script functions and owns the queue of timed texts. Callers register
// functions by name in a callback list, and Call later hands that list the run id. Timed texts
// enter through AddElement and leave once Update finds them done, or all together through
// ClearElements. The dialog test callback is held apart from the lists as a script reference,
// where 0 means none.
DialogUI::~DialogUI() {
    if (mDlgTestCallbackRef != 0 && ScriptManager::GetState()) ScriptManager::Unref(mDlgTestCallbackRef);
    mDlgTestCallbackRef = 0;
    ClearElements();
    CallbackList* lists[] = {&mExchangeEndCallbacks, &mExchangeBeginCallbacks, &mItemEndCallbacks,
                             &mItemBeginCallbacks,   &mBranchEndCallbacks,     &mBranchBeginCallbacks,
                             &mDlgEndCallbacks,      &mDlgBeginCallbacks,      &mNewChoiceCallbacks};
    for (CallbackList* list : lists)
        list->Clear();
}

DialogUI& DialogUI::Get() {
    static DialogUI ui;
    return ui;
}

void DialogUI::SetCallback(CallbackList& list, const String& functionName) {
    list.Clear();
    AddCallback(list, functionName);
}

void DialogUI::AddCallback(CallbackList& list, const String& functionName) {
    LUAFunction::AddToList(list, functionName);
}

// The list receives the address of the by-value parameter, so the pointer holds only until this
// call returns.
void DialogUI::Call(CallbackList& list, int32_t runID) { list.Call(&runID, GetMetaClassDescription<int32_t>()); }

void DialogUI::SetDlgTestCallback(const String& functionName) {
    // The old reference is given back first, as overwriting it would leave it held in the script
    // state.
    if (mDlgTestCallbackRef != 0) ScriptManager::Unref(mDlgTestCallbackRef);
    mDlgTestCallbackRef = ScriptManager::GetGlobalFunctionRef(functionName);
}

// The queue keeps ownership; the returned pointer survives growth of the vector but dangles once
// the element is dropped.
TimedText* DialogUI::AddElement(int32_t runID, DialogExchange* exchange) {
    mElements.push_back(std::make_unique<TimedText>(runID, exchange));
    return mElements.back().get();
}

// With several texts for one run, the earliest added wins; null when there is none.
TimedText* DialogUI::FindElementForDialog(int32_t runID) const {
    for (const auto& element : mElements)
        if (element->GetDialogID() == runID) return element.get();
    return nullptr;
}

void DialogUI::Update() {
    // The index stays put after an erase: with element 1 of 3 done, the old element 2 moves to 1
    // and is tested next.
    for (size_t i = 0; i < mElements.size();) {
        if (mElements[i]->IsDone())
            mElements.erase(mElements.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

void DialogUI::ClearElements() {
    while (!mElements.empty()) {
        // Each text leaves the queue before its destructor runs, so a lookup made from there
        // cannot find it.
        std::unique_ptr<TimedText> first = std::move(mElements.front());
        mElements.erase(mElements.begin());
        first.reset();
    }
}

void DialogUI::CreateChoiceModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    set.AddParent(Handle<PropertySet>(Symbol("module_selectable.prop")));
    set.AddParent(Handle<PropertySet>(Symbol("module_text.prop")));
    set.SetKeyValue(Symbol("Game Selectable"), true);
    set.SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol("Comic Sans MS_12.font")));
    set.SetKeyValue(Symbol("Text String"), String("Dialog Choice"));
    PropertySet::CreateOrMergePropFile(location, String(kChoiceModuleFile), set);
}
