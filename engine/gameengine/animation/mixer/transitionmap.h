// TransitionMap ("tmap"): per resource group of a skeleton, a remapping
// curve of a controller's contribution with the group's priority; and
// ResourceGroupInfo, the colour and priority of an animation group in
// "anim_group_properties.prop".
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"

class TransitionRemapper {
public:
    // The curve at x (value plus additive part), held in [0, 1].
    float Remap(float x) const;

    KeyframedValue<float> mRemapKeys;
};

class TransitionMap {
public:
    struct TransitionMapInfo {
        int32_t mPriority = 0;  // not stored: the group's priority
        TransitionRemapper mRemapper;
    };

    // Gives every group the priority its ResourceGroupInfo has in
    // "anim_group_properties.prop" (0 for a group without one); nothing
    // changes when that set cannot be loaded.
    void ApplyGroupPriorities();

    Map<Symbol, TransitionMapInfo> mTransitionRemappers;
};

class ResourceGroupInfo {
public:
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mPriority = 0;
};

// The curve a new remapper holds: named "transition map" with value type 2,
// range 0 to 1, a knot at (0, 0) and a smooth key at (1, 1). Replaces what
// the curve held.
void MakeDefaultTransitionCurve(KeyframedValue<float>& curve);

// The type functions of the remapper and of a map's entry: made through
// their description they hold the default curve; an entry a stream read
// inserts is made by the map and starts empty, so a stored curve loads as
// it was stored.
template <class T>
struct TransitionCurveTypeFunctions {
    static KeyframedValue<float>& CurveOf(TransitionRemapper& remapper) { return remapper.mRemapKeys; }
    static KeyframedValue<float>& CurveOf(TransitionMap::TransitionMapInfo& info) {
        return info.mRemapper.mRemapKeys;
    }

    static void Construct(void* address) { MakeDefaultTransitionCurve(CurveOf(*::new (address) T())); }
    static void* New() {
        void* block = Memory::Alloc(sizeof(T), 16);
        if (block) Construct(block);
        return block;
    }

    static constexpr MetaTypeFunctions kTable{&New,
                                              &MetaTypeFunctionsOf<T>::Delete,
                                              &Construct,
                                              &MetaTypeFunctionsOf<T>::CopyConstruct,
                                              &MetaTypeFunctionsOf<T>::Destroy,
                                              nullptr};
};

QV_META_TYPE_NAME(TransitionRemapper, "class TransitionRemapper");
QV_META_TYPE_NAME(TransitionMap, "class TransitionMap");
template <>
struct MetaTypeName<TransitionMap::TransitionMapInfo>
    : MetaNestedTypeName<"struct", TransitionMap, "TransitionMapInfo"> {};
QV_META_TYPE_NAME(ResourceGroupInfo, "class ResourceGroupInfo");

QV_META_DECLARE_TYPE(TransitionRemapper);
QV_META_DECLARE_TYPE(TransitionMap);
QV_META_DECLARE_TYPE(TransitionMap::TransitionMapInfo);
QV_META_DECLARE_TYPE(ResourceGroupInfo);

QV_DECLARE_CONTAINER(Map<Symbol, TransitionMap::TransitionMapInfo>);
QV_DECLARE_HANDLES(TransitionMap);
QV_DECLARE_HANDLES(ResourceGroupInfo);
