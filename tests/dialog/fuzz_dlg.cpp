// Dialog graph readers: libFuzzer target for dialog resources ("dlog") in
// the binary and the JSON object stream, and the project dialog settings
// ("dss"). The first byte picks the reader (0 binary dlog, 1 JSON dlog, 2
// dss); the seeds in tests/data/dialog/fuzz are the files the seed test
// writes.
//
// Whatever was read must answer its lookups and walks without touching freed
// or foreign memory: every node found by id or name is one of the graph's.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "dialogfuzz.h"

namespace {

using dialogfuzz::Setup;

template <class T>
void Read(T& object, MetaStream& stream, const uint8_t* data, size_t size, bool binary) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.dlog"), const_cast<uint8_t*>(data), size);
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    if (Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed)
        Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    // A binary reader never runs past its bytes.
    if (binary && stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
}

void Visit(DlgNode* node, void* user) {
    if (!node) __builtin_trap();
    ++*static_cast<int32_t*>(user);
}

void CheckGraph(Dlg& dlg) {
    for (int32_t i = 0; i < dlg.GetNumNodes(); ++i) {
        DlgNode* node = dlg.GetNode(i);
        if (!node) __builtin_trap();
        DlgNode* byId = dlg.FindNodeByID(node->mDlgObjID);
        bool own = false;
        for (int32_t j = 0; j < dlg.GetNumNodes(); ++j)
            own = own || dlg.GetNode(j) == byId;
        if (!own) __builtin_trap();
        int32_t visited = 0;
        dlg.WalkFromNode(node->mDlgObjID, &Visit, &visited);
        (void)dlg.GetLastNodeOfChain(node->mDlgObjID);
        (void)dlg.FindChainFirstNode(node->mDlgObjID);
        (void)dlg.GetChainContextType(node->mDlgObjID);
        DlgObjIDList path;
        (void)dlg.FindPath(path, node->mDlgObjID);
    }
    for (int32_t i = 0; i < dlg.GetNumFolders(); ++i) {
        DlgFolder* folder = dlg.GetFolder(i);
        for (int32_t c = 0; folder && c < folder->GetNumChildren(); ++c)
            if (DlgChild* child = folder->GetChild(c)) (void)dlg.FindChainHeadChild(child->mDlgObjID);
    }
    std::vector<DlgNode*> nodes;
    dlg.CollectNodesOfClass(nodes, eNodeScript);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    if (size < 1) return 0;
    const uint8_t selector = data[0] % 3;
    ++data;
    --size;
    switch (selector) {
        case 0: {
            Dlg dlg;
            MetaStream stream;
            Read(dlg, stream, data, size, true);
            CheckGraph(dlg);
            break;
        }
        case 1: {
            Dlg dlg;
            MetaStream_JSON stream;
            Read(dlg, stream, data, size, false);
            CheckGraph(dlg);
            break;
        }
        default: {
            DlgSystemSettings settings;
            MetaStream stream;
            Read(settings, stream, data, size, true);
            for (int32_t kind : {1, 2}) {
                const DlgObjectPropsMap* map = DlgSystemSettings::GetPropsMap(&settings, kind);
                DCArray<Handle<PropertySet>> out;
                if (map) map->AppendNodeGroupProps(eNodeScript, out);
            }
            break;
        }
    }
    return 0;
}
