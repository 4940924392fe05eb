// Start-up registration of the types this area describes.
#include "gameengine/meta/metaregistration.h"

#include "gameengine/meta/containerinterface.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/metaresource.h"

namespace {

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

}  // namespace

namespace Meta {

void RegisterEngineTypes() {
    DescribeBuiltinIntegers();
    DescribeValueTypes();
    InstallPrimitiveSerializers();
    InstallToStringOps();
    InstallFromStringOps();
    InstallOp14Markers();
    InstallObjectCrcOps();
    InstallCreateAnimMixerOps();
    InstallEquivalenceOps();
    InstallLerpOps();
    InstallConvertFromOps();
    InstallComparisonOps();
    InstallArithmeticOps();
    InstallCreateComputedValueOps();
    InstallResourceDefaults();
}

}  // namespace Meta
