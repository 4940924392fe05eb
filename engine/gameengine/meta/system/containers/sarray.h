// SArray: an array of exactly N elements held inline, reached only as a
// member of other records (no ContainerInterface).
#pragma once

#include <cstdint>

#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/description/metatype.h"

// The bodies of the operations and the description are in sarrayimpl.h;
// common instances are compiled in sarray.cpp (listed at the end of this
// file), others with QV_INSTANTIATE in the .cpp that needs them.
template <class T, int N>
class SArray {
    static_assert(N > 0);

public:
    static constexpr int32_t kCount = N;

    T& operator[](int32_t index) { return mData[index]; }
    const T& operator[](int32_t index) const { return mData[index]; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }

    // An array object "SArray" of N anonymous elements (the elements back to
    // back in the binary stream); stops after the first element that does
    // not answer 1 and answers the last result.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    T mData[N] = {};
};

template <class T, int N>
struct MetaTypeName<SArray<T, N>> : MetaTemplateTypeName<"class SArray", T, MetaValueArg<N>> {};

template <class T, int N>
struct MetaType<SArray<T, N>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in sarray.cpp.
QV_DECLARE_INSTANCE(SArray<int32_t, 3>);
QV_DECLARE_INSTANCE(SArray<int32_t, 4>);
QV_DECLARE_INSTANCE(SArray<float, 3>);
QV_DECLARE_INSTANCE(SArray<float, 9>);
QV_DECLARE_INSTANCE(SArray<uint32_t, 3>);
QV_DECLARE_INSTANCE(SArray<uint8_t, 32>);
