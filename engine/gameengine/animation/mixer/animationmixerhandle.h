// The handle mixers of the resource types: operation 7 (CreateAnimMixer) of
// each Handle<T>, which makes an AnimationMixer<Handle<T>>, and the tables
// through which each area hands its resource types' mixers to the mixer
// maker. An area includes this header, lists its types with
// HandleMixerRowOf<T>() in a static table and installs it once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/meta/system/description/metaoperations.h"

// Operation 7 of Handle<T> (H): with the request's flag 0 a new
// AnimationMixer<H> (null when the pool has no memory), else null; always a
// success, the caller tests the pointer.
template <class H>
int32_t CreateAnimMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<CreateAnimMixerRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    request->mpMixer = request->mFlag != 0 ? nullptr : AnimationMixer<H>::New();
    return eMetaOp_Succeed;
}

// One resource type's handle mixer: its handle's description, the mixer's
// maker and the operation record installed on the handle's description.
struct HandleMixerRow {
    MetaClassDescription* (*mpHandleType)();
    AnimationMixerBase* (*mpNew)();
    MetaOperationDescription mOperation;
};

template <class T>
constexpr HandleMixerRow HandleMixerRowOf() {
    return {&GetMetaClassDescription<Handle<T>>, &AnimationMixer<Handle<T>>::New,
            MetaOperationDescription(MetaOperation_CreateAnimMixer, &CreateAnimMixer<Handle<T>>)};
}

namespace HandleMixers {

// The most tables the areas install.
inline constexpr int32_t kMaxTables = 8;

// Installs each row's operation on its handle type (a type that has an
// operation 7 already keeps it) and lets the mixer maker answer the type
// with the row's mixer. The rows stay the caller's (static storage); a
// table installed again changes nothing.
void Install(HandleMixerRow* rows, size_t count);
template <size_t N>
void Install(HandleMixerRow (&rows)[N]) {
    Install(rows, N);
}
// The animation area's own table, HandleMixers::InstallAnimationTypes, is
// the area's (engine/animationmixers.h).

// The row of a handle type's description; null when no installed table has it.
const HandleMixerRow* Find(const MetaClassDescription* handleType);
// Every installed row, in installation order.
// Test double's entry: the engine never calls this; tests read the installed rows.
int32_t GetRowCount();
// Test double's entry: the engine never calls this; tests read the installed rows.
const HandleMixerRow* GetRow(int32_t index);

}  // namespace HandleMixers
