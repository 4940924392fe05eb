// DialogUI: where the older dialog runtime meets the game's scripts and
// screen. Nine script callback lists, each called with the run id, tell the
// scripts when runs, branches, items and exchanges begin and end and when a
// branch offers choices; the queue of timed texts shows exchanges without a
// chore and drops each once it is done; and the default set of agents that
// show a choice, "module_dialog_choice.prop". One object with static
// storage, updated every frame as a Periodic. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/render/text/font.h"

class DialogExchange;
class ResourceConcreteLocation;
class TimedText;

class DialogUI : public Periodic {
public:
    static constexpr const char* kChoiceModuleFile = "module_dialog_choice.prop";

    DialogUI() = default;
    ~DialogUI() override;

    static DialogUI& Get();

    // Replaces the list's callbacks with the named script function.
    static void SetCallback(CallbackList& list, const String& functionName);
    // Adds the named script function after the list's callbacks.
    static void AddCallback(CallbackList& list, const String& functionName);
    // Calls the list with the run id.
    static void Call(CallbackList& list, int32_t runID);

    void SetDlgTestCallback(const String& functionName);
    // The script state is gone: its references with it.
    void ReleaseDlgTestCallback() { mDlgTestCallbackRef = 0; }

    TimedText* AddElement(int32_t runID, DialogExchange* exchange);
    TimedText* FindElementForDialog(int32_t runID) const;
    void Update() override;
    void ClearElements();
    int32_t GetNumElements() const { return int32_t(mElements.size()); }
    TimedText* GetElement(int32_t index) const { return mElements[size_t(index)].get(); }

    static void CreateChoiceModuleProps(ResourceConcreteLocation* location);

    CallbackList mNewChoiceCallbacks;
    CallbackList mDlgBeginCallbacks;
    CallbackList mDlgEndCallbacks;
    CallbackList mBranchBeginCallbacks;
    CallbackList mBranchEndCallbacks;
    CallbackList mItemBeginCallbacks;
    CallbackList mItemEndCallbacks;
    CallbackList mExchangeBeginCallbacks;
    CallbackList mExchangeEndCallbacks;
    int32_t mDlgTestCallbackRef = 0;
    std::vector<std::unique_ptr<TimedText>> mElements;
};

