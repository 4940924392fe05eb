// System messages: the pending-callback queue, message texts and the
// collection's one-shown-at-a-time rule.
#include "gameengine/app/prompts/systemmessages.h"

#include <cstring>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/memory.h"

// Queues callbacks until the frame flushes them, and gives messages and their collections their
// shared behaviour. Add puts an id in an ordered list and the callback in a map under that id;
// Flush walks the list, then empties both. A message keeps texts by key and owns only the default
// one. A collection makes messages on demand, deletes them in its destructor and tracks the shown
// id in mShown.
PendingSystemMessages& PendingSystemMessages::Get() {
    static PendingSystemMessages instance;
    return instance;
}

int32_t PendingSystemMessages::Add(Callback callback) {
    const int32_t id = GetNextUniqueID(true);
    mPendingIds.PushBack(id);
    mCallbacks[id] = callback;
    return id;
}

// An id still counts as pending while Flush runs, even after its callback has returned, because
// the map is emptied at the end.
bool PendingSystemMessages::IsPending(int32_t id) const { return mCallbacks.count(id) != 0; }

void PendingSystemMessages::Flush() {
    // The count is read again each pass: a callback may add more.
    for (int32_t i = 0; i < mPendingIds.GetSize(); ++i) {
        auto it = mCallbacks.find(mPendingIds[i]);
        if (it != mCallbacks.end() && it->second) it->second();
    }
    mPendingIds.Clear();
    mCallbacks.clear();
}

SystemMessageBase::~SystemMessageBase() { ClearDefaultText(); }

void SystemMessageBase::SetText(int32_t key, const char* text) {
    // The default text must be a copy from Memory::Alloc, since ClearDefaultText frees whatever is
    // stored under this key.
    if (key == kDefaultTextKey) {
        SetDefaultText(text);
        return;
    }
    mTexts[key] = text;
}

const char* SystemMessageBase::GetText(int32_t key) const {
    auto it = mTexts.find(key);
    return it == mTexts.end() ? nullptr : it->second;
}

void SystemMessageBase::SetDefaultText(const char* text) {
    ClearDefaultText();
    if (!text) return;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Memory::Alloc(n, 1));
    if (!copy) return;
    std::memcpy(copy, text, n);
    mTexts[kDefaultTextKey] = copy;
}

void SystemMessageBase::ClearDefaultText() {
    auto it = mTexts.find(kDefaultTextKey);
    if (it == mTexts.end()) return;
    Memory::Free(const_cast<char*>(it->second));
    mTexts.erase(it);
}

SystemMessageCollectionBase::~SystemMessageCollectionBase() {
    for (auto& entry : mMessages)
        delete entry.second;
    mMessages.clear();
}

void SystemMessageCollectionBase::ClearShown() { mShown.Clear(); }

SystemMessageBase* SystemMessageCollectionBase::GetOrCreateMessage(int32_t id) {
    if (SystemMessageBase* found = FindMessage(id)) return found;
    SystemMessageBase* message = CreateMessage();
    // A failed creation is not stored, so the next call for this id tries again.
    if (!message) return nullptr;
    message->SetId(id);
    mMessages[id] = message;
    return message;
}

SystemMessageBase* SystemMessageCollectionBase::FindMessage(int32_t id) const {
    auto it = mMessages.find(id);
    return it == mMessages.end() ? nullptr : it->second;
}

void SystemMessageCollectionBase::ShowMessage(int32_t id) {
    for (int32_t i = 0; i < mShown.GetSize(); ++i)
        if (mShown[i] == id) return;
    while (mShown.GetSize() > 0) {
        const int32_t current = mShown[0];
        // Called while the id is still in mShown, so GetShownMessage returns the old message
        // during the callback. An id without a message is just removed.
        if (SystemMessageBase* message = FindMessage(current)) message->OnDismissed(current);
        mShown.RemoveElement(0);
    }
    mShown.PushBack(id);
}

void SystemMessageCollectionBase::HideMessage(int32_t id) {
    // Runs backwards so that a removal does not shift entries still to be checked.
    for (int32_t i = mShown.GetSize() - 1; i >= 0; --i)
        if (mShown[i] == id) mShown.RemoveElement(i);
}

void SystemMessageCollectionBase::ClearAllDefaultTexts() {
    for (auto& entry : mMessages)
        entry.second->ClearDefaultText();
}

namespace SystemMessages {

namespace {
SystemMessageCollectionBase* const gpCurrentCollection = nullptr;
}

bool HasGameWindow() { return GameEngine::GetGameWindow() != nullptr; }
SystemMessageCollectionBase* GetCurrentCollection() { return gpCurrentCollection; }
bool HasCurrentCollection() { return gpCurrentCollection != nullptr; }

}  // namespace SystemMessages
