// HandleLocation: the place that stores a named resource, as handle records
// see it: counted, with an address. The resource area's concrete locations
// are the places; records hold them without knowing the location tree.
#pragma once

#include <atomic>
#include <cstdint>

class ResourceAddress;

// The count never deletes: places live until the location tree is torn down.
class HandleLocation {
public:
    HandleLocation() = default;
    HandleLocation(const HandleLocation&) = delete;
    HandleLocation& operator=(const HandleLocation&) = delete;

    // The place's own address, held for its whole life.
    virtual const ResourceAddress& GetAddress() = 0;
    // True while what the place holds is being rebuilt after a change.
    virtual bool NeedsRefresh() = 0;

    void ModifyRefCount(int delta) { mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    // Test double's entry: the engine never calls this; tests read the reference count.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

protected:
    ~HandleLocation() = default;

private:
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(HandleLocation* location, int delta) { location->ModifyRefCount(delta); }
