// Map instances of the common key and value types, compiled once here.
#include "gameengine/meta/system/containers/mapimpl.h"

// Compiles the twelve Map instances declared at the end of map.h, all with the default std::less
// ordering. Keep both lists in step: a pair added to one belongs in the other too.
QV_INSTANTIATE_CONTAINER(Map<int32_t, int32_t>);
QV_INSTANTIATE_CONTAINER(Map<int32_t, String>);
QV_INSTANTIATE_CONTAINER(Map<int32_t, Symbol>);
QV_INSTANTIATE_CONTAINER(Map<String, bool>);
QV_INSTANTIATE_CONTAINER(Map<String, float>);
QV_INSTANTIATE_CONTAINER(Map<String, int32_t>);
QV_INSTANTIATE_CONTAINER(Map<String, String>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, bool>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, float>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, int32_t>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, String>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, Symbol>);
