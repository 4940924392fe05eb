// System messages: the queue of pending system-message callbacks the frame
// flushes, and the bases concrete messages and collections build on.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/uid.h"

class PendingSystemMessages : public UID::Generator {
public:
    using Callback = void (*)();

    static PendingSystemMessages& Get();

    // The id taken from the generator; the callback runs at the next flush.
    // Specified with no engine user named.
    int32_t Add(Callback callback);
    // Specified with no engine user named.
    bool IsPending(int32_t id) const;
    // Runs every pending callback once in the order added, those added by a
    // running callback included, then empties the queue. Once per frame.
    void Flush();
    // Test double's entry: the engine never calls this; tests read the queue's length.
    int32_t GetPendingCount() const { return mPendingIds.GetSize(); }

private:
    std::map<int32_t, Callback> mCallbacks;
    DCArray<int32_t> mPendingIds;
};

class SystemMessageBase {
public:
    static constexpr int32_t kDefaultTextKey = 999999;

    SystemMessageBase() = default;
    // Specified with no engine user named.
    SystemMessageBase(int32_t id, int32_t value, float duration, bool flag)
        : mValue(value), mDuration(duration), mId(id), mbFlag(flag) {}
    virtual ~SystemMessageBase();
    SystemMessageBase(const SystemMessageBase&) = delete;
    SystemMessageBase& operator=(const SystemMessageBase&) = delete;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Another message takes this one's place.
    virtual void OnDismissed(int32_t id) = 0;
    virtual void Update() = 0;

    // The caller keeps the text alive; only the default text is owned.
    // Specified with no engine user named.
    void SetText(int32_t key, const char* text);
    // Specified with no engine user named.
    const char* GetText(int32_t key) const;
    // Specified with no engine user named.
    void SetDefaultText(const char* text);
    // Specified with no engine user named.
    const char* GetDefaultText() const { return GetText(kDefaultTextKey); }
    void ClearDefaultText();

    // The message's fields (the id is given by its collection).
    // Specified with no engine user named.
    int32_t GetId() const { return mId; }
    // Specified with no engine user named.
    void SetId(int32_t id) { mId = id; }
    // Specified with no engine user named.
    int32_t GetValue() const { return mValue; }
    // Specified with no engine user named.
    float GetDuration() const { return mDuration; }
    // Specified with no engine user named.
    bool GetFlag() const { return mbFlag; }

private:
    std::map<int32_t, const char*> mTexts;
    int32_t mValue = 1;
    float mDuration = 5.0f;
    int32_t mId = -1;
    bool mbFlag = true;
};

class SystemMessageCollectionBase {
public:
    SystemMessageCollectionBase() = default;
    virtual ~SystemMessageCollectionBase();
    SystemMessageCollectionBase(const SystemMessageCollectionBase&) = delete;
    SystemMessageCollectionBase& operator=(const SystemMessageCollectionBase&) = delete;

    virtual void Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual void Update() = 0;
    virtual SystemMessageBase* CreateMessage() = 0;
    virtual void LoadTexts() = 0;
    virtual void UnloadTexts() = 0;
    // Specified with no engine user named.
    virtual void ClearShown();

    // Specified with no engine user named.
    SystemMessageBase* GetOrCreateMessage(int32_t id);
    // Specified with no engine user named.
    SystemMessageBase* FindMessage(int32_t id) const;
    // At most one message is shown: showing another dismisses the current
    // one first; showing the shown one changes nothing.
    // Specified with no engine user named.
    void ShowMessage(int32_t id);
    // Specified with no engine user named.
    void HideMessage(int32_t id);
    // Specified with no engine user named.
    int32_t GetShownMessage() const { return mShown.GetSize() ? mShown[0] : -1; }
    // Specified with no engine user named.
    void ClearAllDefaultTexts();

private:
    std::map<int32_t, SystemMessageBase*> mMessages;
    DCArray<int32_t> mShown;
};

namespace SystemMessages {
// Specified with no engine user named.
bool HasGameWindow();
// Nothing sets the current collection: it stays null.
// Specified with no engine user named.
SystemMessageCollectionBase* GetCurrentCollection();
// Specified with no engine user named.
bool HasCurrentCollection();
}  // namespace SystemMessages
