// Material sets: libFuzzer target for the material property-set reader. An
// input is one stored set (an MSV6 ".prop"); it is read as a load reads it
// (the serializer, then the finish pass that runs meta operation 79 on every
// value), and when the set holds material data the hook runs again and the
// data is used as the engine uses it: its compiled data chosen for every
// quality and variant, passes and lookup tables looked at, pre-shader
// programs listed, runtime names asked for, the runtime property set made,
// and the data copied. A set read whole is written again and must read back
// with the same compiled data. Seeds in tests/data/render/fuzzmaterial are
// made by the material seed test with the material builder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/materials/k7materialbuilder.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialpreshadercode.h"
#include "gameengine/render/materials/k7materialtables.h"

namespace {

void Start() {
    static const bool started = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        InitializeMaterialTables();
        return true;
    }();
    (void)started;
}

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void Use(PropertySet* set, K7MaterialData* data) {
    PropertyValueLoadedRequest request{nullptr, set};
    Meta::PerformOperation(data, GetMetaClassDescription<K7MaterialData>(), nullptr, MetaOperation_PropertyValueLoaded,
                           &request);
    Require(data->mpPropertySet == set);
    Require(data->mBlendMode != -1);
    for (K7MaterialCompiledData& c : data->mCompiledData2) {
        for (int32_t entry : c.mParameterIndexForProperty) Require(entry >= -1 && entry < c.mParameters.GetSize());
        Require(c.mTextureIndexForProperty[0] >= -1 && c.mTextureIndexForProperty[0] < c.mTextures.GetSize());
        for (const K7MaterialPassData& pass : c.mPasses) {
            Require(c.FindPass(pass.mPassType) != nullptr);
            MaterialPassTable::Get(pass.mPassType);
            GetBlendModeInfo(pass.mBlendMode);
        }
        for (const K7MaterialParameter& p : c.mParameters) {
            GetValueTypeInfo(p.mValueType);
            GetPropertyInfo(p.mPropertyType);
            data->GetRuntimeName(p.mName, true);
        }
        for (const K7MaterialPreShader& p : c.mPreShaders) {
            std::vector<std::string> lines;
            std::string error;
            if (p.mPreShaderOffset >= 0)
                DisassemblePreShader(c.mPreShaderBuffer.GetData(), size_t(c.mPreShaderBuffer.GetSize()),
                                     size_t(p.mPreShaderOffset), &lines, &error);
        }
        for (K7MaterialNestedMaterial& n : c.mNestedMaterials) GetMaterialDataFromPropertySet(n.mhMaterial);
    }
    for (int32_t quality = 0; quality <= 3; ++quality)
        for (int32_t variant = 0; variant <= 1; ++variant)
            if (K7MaterialCompiledData* c = data->SelectCompiledData(quality, variant))
                Require(c->mMaterialQuality == quality && c->GetVariant() == variant);
    GetLightModelInfo(data->mLightModel);
    GetDomainInfo(data->mDomain);
    if (!data->mRuntimeFlags.Test(eMaterialDataRuntime_PropertiesCreated)) data->EnsureRuntimeProperties();
    const K7MaterialData copy(*data);
    Require(copy.mCompiledData2.GetSize() == data->mCompiledData2.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    const std::vector<uint8_t> bytes(data, data + size);
    std::unique_ptr<PropertySet> set(ReadPropertySetBytes(bytes));
    if (!set) return 0;
    int32_t compiled = -1;
    if (K7MaterialData* material = FindMaterialData(set.get(), kMaterialPropMaterialData, true)) {
        Use(set.get(), material);
        if (GetMaterialData(set.get()) == material) compiled = material->mCompiledData2.GetSize();
    }
    std::vector<uint8_t> again;
    if (compiled >= 0 && WritePropertySetBytes(*set, &again)) {
        std::unique_ptr<PropertySet> back(ReadPropertySetBytes(again));
        Require(back != nullptr);
        K7MaterialData* material = GetMaterialData(back.get());
        Require(material != nullptr && material->mCompiledData2.GetSize() == compiled && material->mVersion == 3);
    }
    set.reset();
    PropertySet::FlushPendingCallbacks();
    return 0;
}
