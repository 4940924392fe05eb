// GPU layer: replaying a call recording on a device.
#include "platform/gpu/callrecording.h"

#include "platform/gpu/log.h"

namespace gpu {

CallReplayer::CallReplayer(Device* device, Context* context) : device_(device), context_(context) {
    // The context shares the device's count, so these two calls add two references to it, and the
    // destructor gives both back.
    device_->AddRef();
    context_->AddRef();
}

CallReplayer::~CallReplayer() {
    // Unbinds first, as the context holds no references to the objects released below.
    context_->ClearState();
    for (auto& [id, object] : objects_)
        object->Release();
    objects_.clear();
    context_->Release();
    device_->Release();
}

void CallReplayer::Run(const CallRecording& recording, size_t begin, size_t end) {
    // Only `end` is clamped: with 10 calls, [8, 20) issues 8 and 9, and [12, 20) issues none.
    if (end > recording.calls.size()) end = recording.calls.size();
    for (size_t i = begin; i < end; ++i)
        recording.calls[i](*this);
}

Object* CallReplayer::Find(uint32_t id) const {
    auto it = objects_.find(id);
    // No reference is added, so the pointer is borrowed from the map.
    return it == objects_.end() ? nullptr : it->second;
}

void CallReplayer::Adopt(uint32_t id, Object* object) {
    // When the id is taken, try_emplace leaves the old object in place, so it can still be
    // released below.
    auto [it, fresh] = objects_.try_emplace(id, object);
    if (!fresh) {
        if (it->second != object)
            it->second->Release();
        else
            object->Release();  // the same object again (a cached state): one reference is enough
        it->second = object;
    }
}

void CallReplayer::Drop(uint32_t id) {
    auto it = objects_.find(id);
    if (it == objects_.end()) return;
    it->second->Release();
    objects_.erase(it);
}

void CallReplayer::Fail(const char* call) {
    // Later failures only raise the count.
    if (failures_++ == 0) {
        firstFailure_ = call;
        Log(LogLevel::Warning, "replay: %s failed", call);
    }
}

}  // namespace gpu
