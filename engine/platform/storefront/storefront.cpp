// Storefront layer: which client each adapter finds (the setting, or the
// openers tests install).
#include "platform/storefront/storefront.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/system.h"
#include "platform/storefront/localclient.h"

namespace storefront {

namespace {

constexpr const char* kSettingName = "QUORVANE_STOREFRONT";
constexpr const char* kKindNames[kClientKindCount] = {"callback", "listener", "event"};

std::atomic<CallbackOpener> gCallbackOpener{nullptr};
std::atomic<ListenerOpener> gListenerOpener{nullptr};
std::atomic<EventOpener> gEventOpener{nullptr};
std::atomic<bool> gReportedSetting{false};

}  // namespace

const char* ClientKindName(ClientKind kind) {
    const int32_t index = int32_t(kind);
    return index >= 0 && index < kClientKindCount ? kKindNames[index] : "";
}

bool IsLocalClientSet(ClientKind kind) {
    const char* setting = os::GetEnv(kSettingName);
    if (!setting) return false;
    bool named = false;
    std::string word;
    for (const char* p = setting;; ++p) {
        if (*p && *p != ',') {
            if (*p != ' ') word += *p;
            continue;
        }
        bool known = word.empty();
        for (int32_t i = 0; i < kClientKindCount; ++i) {
            if (word != kKindNames[i]) continue;
            known = true;
            named |= i == int32_t(kind);
        }
        if (!known && !gReportedSetting.exchange(true))
            std::fprintf(stderr, "storefront: %s names an unknown client kind \"%s\"\n", kSettingName,
                         word.c_str());
        word.clear();
        if (!*p) break;
    }
    return named;
}

CallbackClient* OpenCallbackClient() {
    if (CallbackOpener opener = gCallbackOpener.load()) return opener();
    return IsLocalClientSet(ClientKind::eCallback) ? CreateLocalCallbackClient() : nullptr;
}

ListenerClient* OpenListenerClient() {
    if (ListenerOpener opener = gListenerOpener.load()) return opener();
    return IsLocalClientSet(ClientKind::eListener) ? CreateLocalListenerClient() : nullptr;
}

EventClient* OpenEventClient() {
    if (EventOpener opener = gEventOpener.load()) return opener();
    return IsLocalClientSet(ClientKind::eEvent) ? CreateLocalEventClient() : nullptr;
}

RegisteredCallbacks::~RegisteredCallbacks() {
    for (CallbackBase* callback : mCallbacks) {
        callback->mCallbackFlags &= uint8_t(~CallbackBase::kFlagRegistered);
        callback->mpClient = nullptr;
    }
}

void RegisteredCallbacks::Register(CallbackClient* client, CallbackBase* callback, int32_t id) {
    if (!callback || (callback->mCallbackFlags & CallbackBase::kFlagRegistered)) return;
    callback->mCallbackFlags |= CallbackBase::kFlagRegistered;
    callback->mCallbackId = id;
    callback->mpClient = client;
    mCallbacks.push_back(callback);
}

void RegisteredCallbacks::Unregister(CallbackBase* callback) {
    for (size_t i = 0; i < mCallbacks.size(); ++i) {
        if (mCallbacks[i] != callback) continue;
        mCallbacks.erase(mCallbacks.begin() + std::ptrdiff_t(i));
        callback->mCallbackFlags &= uint8_t(~CallbackBase::kFlagRegistered);
        return;
    }
}

// A callback taken out by an earlier one of the same delivery is skipped.
void RegisteredCallbacks::Deliver(int32_t id, const void* record, int32_t size) {
    const std::vector<CallbackBase*> due = mCallbacks;
    for (CallbackBase* callback : due) {
        bool registered = false;
        for (CallbackBase* current : mCallbacks)
            registered |= current == callback;
        if (registered && callback->mCallbackId == id && callback->GetCallbackSizeBytes() == size)
            callback->Run(record);
    }
}

void SetCallbackOpener(CallbackOpener opener) { gCallbackOpener.store(opener); }
void SetListenerOpener(ListenerOpener opener) { gListenerOpener.store(opener); }
void SetEventOpener(EventOpener opener) { gEventOpener.store(opener); }

}  // namespace storefront
