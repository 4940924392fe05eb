// LegacyRuntimeTest: LegacyDlgTest with the older dialog runtime installed
// (its hooks and script functions), the dialog UI's nine lists recording
// into one event list ("dlg begin 3", "choices 3", ...), builders of dialog
// resources with distinct element UIDs, and frames of the runtime: the
// manager's step, the playback controllers and the periodic objects.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/math/random.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/dialog/legacyrun/timedtext.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/base/scripthooks.h"
#include "legacydlgtest.h"

namespace DialogScript {
void BindScriptFunctions();
}

namespace legacyruntimetest {

// Global because the recorders are plain functions with no state of their own, and inline so that
// the test files including this header share one list. SetUp and TearDown both empty it.
inline std::vector<std::string> gEvents;

inline void Record(const char* what, int32_t id) { gEvents.push_back(std::string(what) + " " + std::to_string(id)); }

// A callback receives only the run's id, so each list needs a function of its own with its text
// fixed in it. OnDlgBegin(3) records "dlg begin 3", and tests compare that whole string.
#define QV_RECORDER(Name, Text) \
    inline void Name(int32_t id) { Record(Text, id); }
QV_RECORDER(OnNewChoice, "choices")
QV_RECORDER(OnDlgBegin, "dlg begin")
QV_RECORDER(OnDlgEnd, "dlg end")
QV_RECORDER(OnBranchBegin, "branch begin")
QV_RECORDER(OnBranchEnd, "branch end")
QV_RECORDER(OnItemBegin, "item begin")
QV_RECORDER(OnItemEnd, "item end")
QV_RECORDER(OnExchangeBegin, "exchange begin")
QV_RECORDER(OnExchangeEnd, "exchange end")
QV_RECORDER(OnCompletion, "completed")
#undef QV_RECORDER

inline std::vector<std::string> Take() {
    std::vector<std::string> events;
    // The swap leaves gEvents empty, so a second Take returns only what was recorded since the
    // first. Tests use this to drop the events of their preparation.
    events.swap(gEvents);
    return events;
}

}  // namespace legacyruntimetest

// A test calls NewResource first, since the builders and Run work on its resource and handle, then
// adds elements, starts a run and steps frames. A derived fixture that overrides SetUp must call
// this one before its own work.
class LegacyRuntimeTest : public LegacyDlgTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        DialogScript::BindScriptFunctions();
        LegacyDlgTest::SetUp();
        LegacyDialogRuntime::Install();
        legacyruntimetest::gEvents.clear();
        // A fresh generator replaces the state earlier tests left, so random picks don't depend on
        // which tests ran before.
        Random::SharedGenerator() = Random();
        DialogUI& ui = DialogUI::Get();
        using namespace legacyruntimetest;
        Listen(ui.mNewChoiceCallbacks, &OnNewChoice);
        Listen(ui.mDlgBeginCallbacks, &OnDlgBegin);
        Listen(ui.mDlgEndCallbacks, &OnDlgEnd);
        Listen(ui.mBranchBeginCallbacks, &OnBranchBegin);
        Listen(ui.mBranchEndCallbacks, &OnBranchEnd);
        Listen(ui.mItemBeginCallbacks, &OnItemBegin);
        Listen(ui.mItemEndCallbacks, &OnItemEnd);
        Listen(ui.mExchangeBeginCallbacks, &OnExchangeBegin);
        Listen(ui.mExchangeEndCallbacks, &OnExchangeEnd);
    }
    // The manager, the UI and the hooks outlive a test, so whatever SetUp or a test changes in
    // them is put back here, or the next test would inherit it.
    void TearDown() override {
        DialogManager& manager = DialogManager::Get();
        // Comes before the callback lists are cleared; an event reported during the reset still
        // lands in gEvents, which is emptied further down.
        manager.Reset();
        manager.mBehaviorFlags = 0;
        manager.mNextID = 1;
        manager.mStateCheckNames.clear();
        manager.SetExchangeRepeatedCallback(String());
        DialogUI& ui = DialogUI::Get();
        ui.ClearElements();
        // The same nine lists SetUp listens to; one added there belongs here too.
        for (CallbackList* list : {&ui.mNewChoiceCallbacks, &ui.mDlgBeginCallbacks, &ui.mDlgEndCallbacks,
                                   &ui.mBranchBeginCallbacks, &ui.mBranchEndCallbacks, &ui.mItemBeginCallbacks,
                                   &ui.mItemEndCallbacks, &ui.mExchangeBeginCallbacks, &ui.mExchangeEndCallbacks})
            list->Clear();
        *TimedText::UseCreateChoresFlag() = false;
        DialogServices::SetHooks(DialogHooks());
        Subtitle::SetHooks(SubtitleHooks());
        DialogManager::SetHooks(LegacyDialogRuntimeHooks());
        ScriptHooks::SetLegacyDialogLookup(nullptr);
        legacyruntimetest::gEvents.clear();
        LegacyDlgTest::TearDown();
    }

    static std::string Str(const String& text) { return text.c_str(); }

    static void Listen(CallbackList& list, void (*function)(int32_t)) {
        // Emptied first, so listening again doesn't record an event twice.
        list.Clear();
        list.Add(MakeFunctionDelegate(function));
    }

    // One engine frame of the runtime.
    void RunFrame(float seconds = 1.0f / 30.0f) {
        // The manager steps first, so controllers it starts exist by the time playback advances.
        // Only the controllers are given the seconds: RunFrames(6, 1.0f) plays out a 5 s chore in
        // six manager steps.
        DialogManager::Get().Update();
        PlaybackController::UpdateAll(seconds, seconds);
        Periodic::UpdateAll();
    }
    void RunFrames(int32_t count, float seconds = 1.0f / 30.0f) {
        for (int32_t i = 0; i < count; ++i)
            RunFrame(seconds);
    }

    // A resource the cache holds under the name, with elements that take
    // UIDs from one counter.
    DialogResource* NewResource(const char* name = "talk.dlg") {
        // Cached comes first so that the handle made from the name finds the object. A second call
        // redirects the builders and Run to the new resource, while nextUID runs on and keeps UIDs
        // distinct across both.
        resource = Cached(name);
        handle = Handle<DialogResource>(String(name));
        return resource;
    }
    DialogDialog* AddDialog(const char* name) {
        DialogDialog* dialog = resource->AddDialog();
        dialog->mName = String(name);
        // In a new fixture the first dialog gets 1000 and its start branch 1001.
        dialog->mUID = nextUID++;
        dialog->GetStartBranch()->mUID = nextUID++;
        return dialog;
    }
    DialogBranch* AddBranch(DialogDialog* dialog, const char* name) {
        DialogBranch* branch = dialog->AddBranch();
        branch->mName = String(name);
        branch->mUID = nextUID++;
        return branch;
    }
    // An item of the branch's list with `exchanges` exchanges of one line each
    // (language ids from `firstLine` on, 0 for none).
    DialogItem* AddItem(DialogBranch* branch, const char* name, int32_t exchanges = 1, int32_t firstLine = 0,
                        int32_t list = DialogBranch::eList_Items) {
        return Fill(branch->AddToList(list), name, exchanges, firstLine);
    }
    DialogItem* AddSoloItem(const char* name, int32_t exchanges = 1, int32_t firstLine = 0) {
        return Fill(resource->AddSoloItem(), name, exchanges, firstLine);
    }
    DialogItem* Fill(DialogItem* item, const char* name, int32_t exchanges, int32_t firstLine) {
        item->mName = String(name);
        item->mUID = nextUID++;
        for (int32_t i = 0; i < exchanges; ++i) {
            DialogExchange* exchange = item->AddExchange();
            exchange->mUID = nextUID++;
            if (firstLine) {
                DialogLine* line = exchange->AddLine();
                line->mUID = nextUID++;
                // Only the id is set; a test that needs the proxy refreshed must do that itself.
                line->mLangResProxy.mLangID = firstLine + i;
            }
        }
        return item;
    }
    // An exchange no run may play: its rule asks for a logic key nobody sets.
    static void Hide(DialogBase* element) {
        element->GetOrCreateRule()->mConditions.GetItem(String(""), true)->SetKeyValue(Symbol("never set"), true);
    }
    // A chore of that length in the cache under its name.
    static Handle<Chore> CachedChore(const char* name, float length, uint32_t flags = 0) {
        auto* chore = new Chore();
        chore->mName = String(name);
        chore->SetLength(length);
        // Cleared before the caller's flags are set, so passing eBackgroundLoop still gives a
        // looping chore.
        chore->mFlags.Clear(Chore::eBackgroundLoop);
        chore->mFlags.Set(flags);
        Handle<Chore> out;
        ObjCacheMgr::AddCachedObject(out, ResourceAddress(String(name)), chore, GetMetaClassDescription<Chore>());
        // Needs the handle AddCachedObject has just filled.
        chore->SetSelfHandleInfo(out);
        return out;
    }

    // The name may be a dialog's or a solo item's. The id returned is what Find takes and what the
    // recorded events end with.
    int32_t Run(const char* name, const char* branch = "") {
        return DialogManager::Get().Run(handle, String(name), String(branch));
    }
    // Null once the run is over, so look it up again after stepping frames.
    DialogInstance* Find(int32_t id) { return DialogManager::Get().FindInstance(id); }

    // The script value of a global, as text.
    std::string Global(const char* name) {
        lua_getglobal(L, name);
        const std::string text = ScriptManager::ToString(L, -1).c_str();
        // Takes off the value lua_getglobal pushed, leaving the stack as it was.
        lua_pop(L, 1);
        return text;
    }

    // Null until NewResource.
    DialogResource* resource = nullptr;
    Handle<DialogResource> handle;
    uint32_t nextUID = 1000;
};
