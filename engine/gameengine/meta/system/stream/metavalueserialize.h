// Serializing a value through its description from code that holds the
// value itself: an int32 and a container (by the description it reports).
#pragma once

#include <cstdint>

class ContainerInterface;
class MetaStream;

namespace Meta {

// The int32 through its description's serialize operation, or the default
// serializer when it has none; the operation's answer.
int32_t SerializeInt32(MetaStream* stream, int32_t* value);
// The container through the serialize operation of the description it
// reports for itself (the default serializer when it has none).
int32_t SerializeContainer(MetaStream* stream, ContainerInterface& container);

}  // namespace Meta
