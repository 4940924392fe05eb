// Map instances of the common key and value types, compiled once here.
#include "gameengine/meta/mapimpl.h"

QV_INSTANTIATE_MAP(int32_t, int32_t);
QV_INSTANTIATE_MAP(int32_t, String);
QV_INSTANTIATE_MAP(int32_t, Symbol);
QV_INSTANTIATE_MAP(String, bool);
QV_INSTANTIATE_MAP(String, float);
QV_INSTANTIATE_MAP(String, int32_t);
QV_INSTANTIATE_MAP(String, String);
QV_INSTANTIATE_MAP(Symbol, bool);
QV_INSTANTIATE_MAP(Symbol, float);
QV_INSTANTIATE_MAP(Symbol, int32_t);
QV_INSTANTIATE_MAP(Symbol, String);
QV_INSTANTIATE_MAP(Symbol, Symbol);
