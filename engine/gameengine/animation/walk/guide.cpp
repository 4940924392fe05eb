// Guides: the id counter, the conversion from a time and the role's own
// conversion of a stored float.
#include "gameengine/animation/walk/guide.h"

#include <atomic>
#include <cstring>

#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// Gives each guide built by default or from a time an id from one process-wide counter that starts
// at 0, and turns stored values of another type into a guide or its role. Relaxed ordering is
// enough because threads only need distinct numbers and publish no other data through the counter.
std::atomic<int32_t> gNextGuideID{0};

}  // namespace

Guide::Guide() : mUniqueID(NextID()) {}

Guide::Guide(float time) : m_Time(time), mUniqueID(NextID()) {}

int32_t Guide::NextID() { return gNextGuideID.fetch_add(1, std::memory_order_relaxed); }

int32_t Guide::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (request && request->mpSource && request->mpSourceType == GetMetaClassDescription<float>()) {
        // Only the time is written; the role, the bits and the id stay as they were.
        std::memcpy(&static_cast<Guide*>(object)->m_Time, request->mpSource, sizeof(float));
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

int32_t Guide::MetaOperation_ConvertRoleFrom(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (object && request && request->mpSource && request->mpSourceType == GetMetaClassDescription<float>()) {
        // The role receives the float's bit pattern, so a stored 1.0f becomes 0x3F800000, which is
        // 1065353216 and not 1.
        std::memcpy(object, request->mpSource, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    return Meta::PerformOperation(object, GetMetaClassDescription<int32_t>(), nullptr,
                                  ::MetaOperation_ConvertFrom, userData);
}
