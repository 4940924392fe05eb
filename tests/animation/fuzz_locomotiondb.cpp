// Locomotion databases: libFuzzer target for the ".ldb" reader, the category
// lists over what was read and the clip choice over them. Built and run by
// scripts/fuzz.sh; the seed in tests/data/animation/fuzzldb is the fixture the
// locomotion test writes.
//
// Every listed entry must be an entry of the map with the list's category,
// and every clip chosen must be one of the listed ones.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gameengine/animation/blend/locomotiondb.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* DatabaseType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<LocomotionDB>();
    }();
    return type;
}

bool Listed(const LocomotionDB& db, const LocomotionDB::AnimationInfo* info) {
    if (!info || info->meCategory < 0 || info->meCategory >= LocomotionDB::Category_Number) return false;
    for (const LocomotionDB::AnimationInfo* listed : db.GetCategoryList(info->meCategory))
        if (listed == info) return true;
    return false;
}

void Check(const LocomotionDB& db, const uint8_t* data, size_t size) {
    size_t listed = 0;
    for (int32_t category = 0; category < LocomotionDB::Category_Number; ++category)
        for (const LocomotionDB::AnimationInfo* info : db.GetCategoryList(category)) {
            ++listed;
            // The map key and the entry's own name need not agree in a file.
            bool held = false;
            for (const auto& entry : db.maAnimInfoList)
                held = held || &entry.second == info;
            if (!held || info->meCategory != category) __builtin_trap();
        }
    if (listed > db.maAnimInfoList.size()) __builtin_trap();
    // Queries drawn from the input's first bytes.
    float query[2] = {1.0f, 0.0f};
    if (size >= sizeof query) std::memcpy(query, data, sizeof query);
    for (int32_t category = -2; category <= LocomotionDB::Category_Number + 1; ++category) {
        const LocomotionDB::AnimationInfo* chosen = db.FindAnimation(category, query[0], query[1]);
        if (chosen && !Listed(db, chosen)) __builtin_trap();
        const String prefix("walk");
        chosen = db.FindAnimation(category, query[1], query[0], &prefix);
        if (chosen && (!Listed(db, chosen) || !chosen->mzName.StartsWith(prefix))) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = DatabaseType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.ldb"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    LocomotionDB db;
    Meta::PerformOperation(&db, type, nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    // The lists follow whatever part of the entries was read.
    Check(db, data, size);
    LocomotionDB copy(db);
    Check(copy, data, size);
    return 0;
}
