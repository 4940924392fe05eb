// Meta::SerializeInt32 and Meta::SerializeContainer.
#include "gameengine/meta/system/stream/metavalueserialize.h"

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace Meta {

// Both functions hand PerformOperation an object, its class description and the stream as user
// data, and return its answer unchanged; the int32 takes its description from the static type,
// while a container reports its own object and description.
int32_t SerializeInt32(MetaStream* stream, int32_t* value) {
    return PerformOperation(value, GetMetaClassDescription<int32_t>(), nullptr, MetaOperation_Serialize,
                            stream);
}

int32_t SerializeContainer(MetaStream* stream, ContainerInterface& container) {
    return PerformOperation(container.GetContainerObject(), container.GetContainerClassDescription(), nullptr,
                            MetaOperation_Serialize, stream);
}

}  // namespace Meta
