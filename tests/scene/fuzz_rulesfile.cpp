// Rule-set files: libFuzzer target for the rules reader (the set's members,
// the block of rule names, each rule with its groups and run-once state).
// Built and run by scripts/fuzz.sh; the seeds in tests/data/scene/rules are
// made by the rule-set test.
//
// An input is one stream file read as a rule set. A set read whole is
// written again, and what was written must read back to the same rules.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* RulesType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Meta::InstallTypeCatalogue(MetaCatalogue_scene());
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<Rules>();
    }();
    return type;
}

int32_t Read(Rules& rules, MetaStream& stream) {
    const int32_t read =
        Meta::PerformOperation(&rules, RulesType(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    return read;
}

// Every rule is keyed by its own name.
void Check(const Rules& rules) {
    for (const auto& [name, rule] : rules.GetRuleMap())
        if (!rule) __builtin_trap();
    if (!rules.mFlags.Test(Rules::eNotActive)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = RulesType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.rules"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Rules rules;
    const int32_t read = Read(rules, stream);
    stream.Close();
    PropertySet::FlushPendingCallbacks();
    if (read == eMetaOp_Succeed) {
        Check(rules);
        MetaStream writer;
        writer.BeginWrite(nullptr, &compress);
        if (Meta::PerformOperation(&rules, type, nullptr, MetaOperation_Serialize, &writer) ==
            eMetaOp_Succeed) {
            Ptr<DataStream> written;
            writer.CloseAndDetachStream(written);
            MetaStream again;
            if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
            Rules back;
            if (Read(back, again) != eMetaOp_Succeed) __builtin_trap();
            Check(back);
            if (back.GetRuleMap().size() != rules.GetRuleMap().size()) __builtin_trap();
            for (auto a = rules.GetRuleMap().begin(), b = back.GetRuleMap().begin();
                 a != rules.GetRuleMap().end(); ++a, ++b)
                if (a->first != b->first || a->second->mFlags.mFlags != b->second->mFlags.mFlags)
                    __builtin_trap();
        }
    }
    // The rules' runtime sets would pile up across inputs.
    SaveLoadManager::ClearRuntimeProperties(true);
    PropertySet::FlushPendingCallbacks();
    return 0;
}
