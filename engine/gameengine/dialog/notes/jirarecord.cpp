// The bug-tracker records of a dialog: counted records, and a manager that
// stores their names in the stream's debug section only.
#include "gameengine/dialog/notes/jirarecord.h"

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/metastream.h"

// Keeps named bug-tracker records alive by reference count and moves their names through a
// stream's debug section. The manager's map holds counted pointers, so copied managers share
// records, and the last holder to let go deletes the record here: fetch_add returns the old count,
// so 1 with a delta of -1 gives 0. Serialization uses one routine for both directions, and reading
// recreates records from names alone.
void PtrModifyRefCount(JiraRecord* record, int32_t delta) {
    if (record->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete record;
}

namespace {

ResourceAddress WithoutParent(const ResourceAddress& address) {
    return ResourceAddress(address.GetKind(), address.GetNameSymbol(), nullptr);
}

}  // namespace

JiraRecordManager::JiraRecordManager(const JiraRecordManager& other)
    : mAddress(WithoutParent(other.mAddress)), mRecords(other.mRecords) {}

JiraRecordManager& JiraRecordManager::operator=(const JiraRecordManager& other) {
    // Without this check, assigning a manager to itself would strip the parent from its own
    // address.
    if (this == &other) return *this;
    mRecords = other.mRecords;
    mAddress = WithoutParent(other.mAddress);
    return *this;
}

JiraRecordManager::~JiraRecordManager() = default;

MetaClassDescription* JiraRecordManager::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<JiraRecordManager>();
}

int32_t JiraRecordManager::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    auto* self = static_cast<JiraRecordManager*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // No debug section is a normal case, not a failure, and nothing has been opened that would
    // need closing.
    if (!stream->BeginDebugSection()) return eMetaOp_Succeed;
    bool ok = true;
    if (stream->IsRead()) {
        int32_t count = 0;
        ok = stream->serialize_int32(count);
        // Each name stores at least its length.
        if (ok && (count < 0 || !Meta::StoredCountFits(stream, count, ::GetMetaClassDescription<String>(),
                                                       "the bug-tracker records"))) {
            EngineLog("Dialog", "the bug-tracker records store %d names, more than the stream holds", count);
            ok = false;
        }
        for (int32_t i = 0; ok && i < count; ++i) {
            String name;
            if (!stream->serialize_String(name)) {
                ok = false;
                // Leaves the loop instead of returning, so that the section is still closed below.
                break;
            }
            // A name met twice replaces the earlier record, whose count then drops.
            self->mRecords[name] = Ptr<JiraRecord>(new JiraRecord());
        }
    } else {
        int32_t count = 0;
        ok = Meta::SerializeCount(stream, self->mRecords.size(), &count, "the bug-tracker records");
        for (auto& [name, record] : self->mRecords) {
            // serialize_String also serves reading and so needs a string it may change, which a
            // map key is not.
            String stored = name;
            ok = stream->serialize_String(stored) && ok;
        }
    }
    // Reached on success and failure alike, because each section that was opened has to be ended.
    stream->EndDebugSection();
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}
