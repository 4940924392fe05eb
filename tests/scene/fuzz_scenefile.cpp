// Scene files: libFuzzer target for the scene reader (the member pass, the
// referenced scenes, the agent-list block with each description's scene
// property set) and its finishing pass, which drops runtime-created
// descriptions. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/scene/fuzz are made by the scene seed test.
//
// An input is one stream file read as a scene. A scene read whole is written
// again, and what was written must read back to the same descriptions.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* SceneType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<Scene>();
    }();
    return type;
}

int32_t Read(Scene& scene, MetaStream& stream) {
    const int32_t read =
        Meta::PerformOperation(&scene, SceneType(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    if (read != eMetaOp_Succeed) return read;
    return Meta::PerformOperation(&scene, SceneType(), nullptr, MetaOperation_SerializeFinish, &stream);
}

// Every description is in the list once and the map finds a description of
// each name.
void Check(const Scene& scene) {
    int32_t count = 0;
    for (Scene::AgentInfo* info = scene.GetAgentInfoList().GetHead(); info;
         info = Scene::AgentInfoList::Next(info)) {
        ++count;
        if (info->mAgentNameSymbol != Symbol(info->mAgentName.c_str())) __builtin_trap();
        if (!scene.FindAgentInfo(info->mAgentNameSymbol)) __builtin_trap();
        if (info->IsRuntimeCreated()) __builtin_trap();
    }
    if (count != scene.GetAgentInfoList().GetCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = SceneType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.scene"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Scene scene;
    const int32_t read = Read(scene, stream);
    stream.Close();
    PropertySet::FlushPendingCallbacks();
    if (read != eMetaOp_Succeed) return 0;
    Check(scene);

    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&scene, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        return 0;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    MetaStream again;
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    Scene back;
    if (Read(back, again) != eMetaOp_Succeed) __builtin_trap();
    Check(back);
    if (back.GetAgentInfoList().GetCount() != scene.GetAgentInfoList().GetCount()) __builtin_trap();
    if (back.GetName() != scene.GetName() || back.mbHidden != scene.mbHidden) __builtin_trap();
    if (back.GetReferencedScenes().GetSize() != scene.GetReferencedScenes().GetSize()) __builtin_trap();
    PropertySet::FlushPendingCallbacks();
    return 0;
}
