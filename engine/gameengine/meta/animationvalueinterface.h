// AnimationValueInterfaceBase and AnimatedValueInterface<T>: the named,
// flagged base of every animated value, as far as descriptions and the
// stored form need it.
#pragma once

#include <cstdint>

#include "gameengine/core/symbol.h"
#include "gameengine/meta/metainstance.h"
#include "gameengine/meta/metaintrinsics.h"

// Flag bits of mFlags; the top byte is the value-type code.
enum AnimationValueFlags : uint32_t {
    eAnimValue_NeedsRefresh = 0x8000,
    eAnimValue_Additive = 0x10000,
};

class AnimationValueInterfaceBase {
public:
    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
    virtual ~AnimationValueInterfaceBase();

    // The description of the most-derived class, and the start of that object.
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject();

    void SetType(int32_t code) { mFlags = (mFlags & 0x00FFFFFFu) | (uint32_t(code) << 24); }
    int32_t GetType() const { return int32_t(mFlags >> 24); }

    Symbol mName;
    uint32_t mFlags = 0;
};

template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

QV_META_TYPE_NAME(AnimationValueInterfaceBase, "class AnimationValueInterfaceBase");
template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> : MetaTemplateTypeName<"class AnimatedValueInterface", T> {};

QV_META_DECLARE_TYPE(AnimationValueInterfaceBase);
template <class T>
struct MetaType<AnimatedValueInterface<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

template <class T>
MetaClassDescription* AnimatedValueInterface<T>::GetOwnDescription() const {
    return GetMetaClassDescription<AnimatedValueInterface<T>>();
}

template <class T>
void MetaType<AnimatedValueInterface<T>>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sBase;
    d->mTypeFunctions =
        &MetaCastingTypeFunctions<AnimatedValueInterface<T>, AnimationValueInterfaceBase>::kTable;
    d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                    GetMetaClassDescription<AnimationValueInterfaceBase>());
}

// Instantiated in animationvalueinterface.cpp (float) and by the layout tables.
QV_DECLARE_INSTANCE(AnimatedValueInterface<float>);
