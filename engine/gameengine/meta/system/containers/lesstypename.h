// The stored name of the default comparator of Map and Set, std::less:
// "struct std::less<class Symbol>".
#pragma once

#include <set>  // std::less, which the standard declares beside its ordered containers

#include "gameengine/meta/base/metatypename.h"

template <class T>
struct MetaTypeName<std::less<T>> : MetaTemplateTypeName<"struct std::less", T> {};
