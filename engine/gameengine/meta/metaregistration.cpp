// Start-up registration of the types this area describes.
#include "gameengine/meta/metaregistration.h"

#include "gameengine/meta/containerinterface.h"
#include "gameengine/meta/dependencyloader.h"
#include "gameengine/meta/enumcatalogue.h"
#include "gameengine/meta/flags.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/metacommon.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/set.h"
#include "gameengine/meta/skeleton.h"
#include "gameengine/meta/trange.h"

namespace {

// Brings the type system up at start-up in two phases: first descriptions are requested for the
// built-in, value and common engine types, then the operation installers run over them. The
// Describe functions drop the pointers they get back, as the calls are made for their effect of
// creating and registering each description. RegisterEngineTypes is the single entry point and
// fixes the order.
void DescribeBuiltinIntegers() {
    GetMetaClassDescription<MetaBuiltin<char>>();
    GetMetaClassDescription<MetaBuiltin<unsigned char>>();
    GetMetaClassDescription<MetaBuiltin<short>>();
    GetMetaClassDescription<MetaBuiltin<unsigned short>>();
    GetMetaClassDescription<MetaBuiltin<int>>();
    GetMetaClassDescription<MetaBuiltin<unsigned int>>();
    GetMetaClassDescription<MetaBuiltin<MetaLong32>>();
    GetMetaClassDescription<MetaBuiltin<MetaULong32>>();
    GetMetaClassDescription<MetaBuiltin<long long>>();
    GetMetaClassDescription<MetaBuiltin<unsigned long long>>();
}

// The fixed-width integers are requested here in their own right, next to the MetaBuiltin forms of
// the language's integer types. A new basic value type belongs in this list, so that it is
// described before the installers run.
void DescribeValueTypes() {
    GetMetaClassDescription<int8_t>();
    GetMetaClassDescription<uint8_t>();
    GetMetaClassDescription<int16_t>();
    GetMetaClassDescription<uint16_t>();
    GetMetaClassDescription<int32_t>();
    GetMetaClassDescription<uint32_t>();
    GetMetaClassDescription<int64_t>();
    GetMetaClassDescription<uint64_t>();
    GetMetaClassDescription<float>();
    GetMetaClassDescription<double>();
    GetMetaClassDescription<bool>();
    GetMetaClassDescription<String>();
    GetMetaClassDescription<DebugString>();
    GetMetaClassDescription<Symbol>();
    GetMetaClassDescription<Vector2>();
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Vector4>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Transform>();
    GetMetaClassDescription<Color>();
    GetMetaClassDescription<ColorHDR>();
    GetMetaClassDescription<ContainerInterface>();
}

// The common types, so that files naming them by type Symbol or extension
// find them before any getter ran.
void DescribeCommonTypes() {
    GetMetaClassDescription<Flags>();
    GetMetaClassDescription<TRange<float>>();
    GetMetaClassDescription<SArray<TRange<float>, 3>>();
    GetMetaClassDescription<DateStamp>();
    GetMetaClassDescription<Ptr<PtrBase>>();
    GetMetaClassDescription<EnumBase>();
    GetMetaClassDescription<EnumHTextAlignmentType>();
    GetMetaClassDescription<EnumVTextAlignmentType>();
    GetMetaClassDescription<EnumK7LightEnvBakeOnStatic>();
    GetMetaClassDescription<HandleBase>();
    GetMetaClassDescription<AnimationValueInterfaceBase>();
    GetMetaClassDescription<AnimatedValueInterface<float>>();
    GetMetaClassDescription<KeyframedValueInterface>();
    // Only the float form is requested here. Its registration in turn asks for its bases, its
    // float limits and its sample array, so those are described along with it.
    GetMetaClassDescription<KeyframedValue<float>>();
    GetMetaClassDescription<DCArray<Symbol>>();
    GetMetaClassDescription<Map<Symbol, float>>();
    GetMetaClassDescription<Set<String>>();
    GetMetaClassDescription<Set<Symbol>>();
    GetMetaClassDescription<Set<uint64_t>>();
    GetMetaClassDescription<BoneContraints>();
    GetMetaClassDescription<Node>();
    GetMetaClassDescription<SklNodeData>();
    GetMetaClassDescription<DCArray<SklNodeData>>();
    GetMetaClassDescription<Skeleton>();
    GetMetaClassDescription<Handle<Skeleton>>();
    GetMetaClassDescription<HandleLock<Skeleton>>();
    // Templates are described one instance at a time, so this line covers the argument 1 and no
    // other.
    GetMetaClassDescription<DependencyLoader<1>>();
}

}  // namespace

namespace Meta {

// Descriptions come first because a type can install operations of its own while it is being
// described, as KeyframedValue<T> does with its serialise operation. InstallEntries keeps the
// function already present for an id, so such a type-specific operation wins over a general one
// installed later.
void RegisterEngineTypes() {
    DescribeBuiltinIntegers();
    DescribeValueTypes();
    DescribeCommonTypes();
    // For the same reason the order of the installers matters: where two of them supply the same
    // id for one type through InstallEntries, the earlier call decides. Keep the sequence when
    // adding an installer, and place a new one after those whose functions must take precedence.
    InstallPrimitiveSerializers();
    InstallToStringOps();
    InstallFromStringOps();
    InstallScalarMarkers();
    InstallObjectCrcOps();
    InstallCreateAnimMixerOps();
    InstallEquivalenceOps();
    InstallLerpOps();
    InstallConvertFromOps();
    InstallComparisonOps();
    InstallArithmeticOps();
    InstallCreateComputedValueOps();
}

}  // namespace Meta
