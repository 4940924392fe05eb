// The bug-tracker records a dialog carries by name: JiraRecord and its
// manager, which stores only the records' names, in a stream's debug
// section, and reads them back as empty records.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/handles/resourcemeta.h"

// One record; its contents belong to the tool that fills them, so the
// engine keeps only the count of its holders.
class JiraRecord {
public:
    JiraRecord() = default;
    JiraRecord(const JiraRecord&) {}
    JiraRecord& operator=(const JiraRecord&) = delete;

    std::atomic<int32_t> mRefCount{0};
};

void PtrModifyRefCount(JiraRecord* record, int32_t delta);

class JiraRecordManager {
public:
    JiraRecordManager() = default;
    // A copy shares the records (they are counted) and keeps no parent of
    // the source's address.
    JiraRecordManager(const JiraRecordManager& other);
    // Specified with no engine user named.
    JiraRecordManager& operator=(const JiraRecordManager& other);
    virtual ~JiraRecordManager();
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }

    // Only in the debug section: the count and each name; a read makes an
    // empty record per name (a repeated name keeps one). Without a debug
    // section nothing is stored or read.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    ResourceAddress mAddress;
    Map<String, Ptr<JiraRecord>> mRecords;
};

QV_META_TYPE_NAME(JiraRecord, "class JiraRecord");
QV_META_TYPE_NAME(JiraRecordManager, "class JiraRecordManager");
QV_META_DECLARE_TYPE(JiraRecord);
QV_META_DECLARE_TYPE(JiraRecordManager);
QV_DECLARE_CONTAINER(Map<String, Ptr<JiraRecord>>);
