// The ten material containers: growth, defaults set without a value, what
// copies and removals do to nested-material handles and compiled data, the
// element and container descriptions, and their stored form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "render/materialtest.h"

namespace materialcontainers_test {

using namespace materialtest;

// Converts the array to its ContainerInterface base, so a test can call the index-based operations
// that take a null key, value and description. The result refers to the caller's array and is
// valid only while that array lives.
template <class T>
ContainerInterface& Interface(DCArray<T>& array) {
    return array;
}

// Checks the growth steps for one element type by adding through the interface: 0 to 4, 4 to 8,
// then 10 to 20. The last step is the telling one, since going from 4 to 8 fits both doubling and
// adding a fixed four, while from 10 a fixed four would give 14.
template <class T>
void ExpectGrowth() {
    // The same lines run for ten element types, so a failure message needs the type's name to tell
    // which one broke.
    SCOPED_TRACE(std::string(GetMetaClassDescription<T>()->GetCleanTypeName().view()));
    DCArray<T> array;
    ContainerInterface& c = Interface(array);
    EXPECT_EQ(array.GetCapacity(), 0);
    c.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(array.GetCapacity(), 4);
    for (int i = 1; i < 4; ++i) c.AddElement(i, nullptr, nullptr, nullptr);
    EXPECT_EQ(array.GetCapacity(), 4);
    // The fifth element is the first that doesn't fit in a capacity of 4.
    c.AddElement(4, nullptr, nullptr, nullptr);
    EXPECT_EQ(array.GetCapacity(), 8);
    EXPECT_EQ(c.GetNumElements(), 5);
    // From a capacity of 10 to 20.
    DCArray<T> ten;
    // Resize reserves room without adding elements, which is why the size ends at 11 and not 21
    // after the eleven adds below. A failed assert here leaves only this helper, so the remaining
    // types are still tested.
    ASSERT_TRUE(ten.Resize(10));
    for (int i = 0; i < 10; ++i) Interface(ten).AddElement(i, nullptr, nullptr, nullptr);
    EXPECT_EQ(ten.GetCapacity(), 10);
    Interface(ten).AddElement(10, nullptr, nullptr, nullptr);
    EXPECT_EQ(ten.GetCapacity(), 20);
    EXPECT_EQ(ten.GetSize(), 11);
    EXPECT_EQ(c.GetValueClassDescription(), GetMetaClassDescription<T>());
    EXPECT_EQ(c.GetContainerClassDescription(), GetMetaClassDescription<DCArray<T>>());
}

class MaterialContainersTest : public MaterialTest {};

}  // namespace materialcontainers_test

using namespace materialcontainers_test;

TEST_F(MaterialContainersTest, AddingToAFullContainerGrowsIt) {
    ExpectGrowth<K7MaterialCompiledData>();
    ExpectGrowth<K7MaterialNestedMaterial>();
    ExpectGrowth<K7MaterialParameter>();
    ExpectGrowth<K7MaterialTexture>();
    ExpectGrowth<K7MaterialTransform2D>();
    ExpectGrowth<K7MaterialPreShader>();
    ExpectGrowth<K7MaterialStaticParameter>();
    ExpectGrowth<K7MaterialTextureParam>();
    ExpectGrowth<K7MaterialPassData>();
    ExpectGrowth<K7MaterialRuntimeProperty>();
}

// Each element is first filled with values that differ from its defaults, so a SetElement that did
// nothing would fail the checks. The defaults are a mix of 0 and -1 that depends on the field, so
// zeroing the memory would not pass either.
TEST_F(MaterialContainersTest, SettingWithoutAValueResetsToTheDefault) {
    DCArray<K7MaterialParameter> parameters;
    parameters.PushBack({Symbol("p"), 3, 2, 1, 4, 5, 6});
    Interface(parameters).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(parameters[0].mName.IsEmpty());
    EXPECT_EQ(parameters[0].mPropertyType, -1);
    EXPECT_EQ(parameters[0].mValueType, -1);
    EXPECT_EQ(parameters[0].mFlags, 0u);
    EXPECT_EQ(parameters[0].mScalarOffset, -1);
    EXPECT_EQ(parameters[0].mPreShaderScalarOffset, -1);
    EXPECT_EQ(parameters[0].mNestedMaterialIndex, -1);

    DCArray<K7MaterialTexture> textures;
    K7MaterialTexture t;
    t.mName = Symbol("t");
    t.mLayout = 3;
    // Zero counts as a set value here, because this field's default is -1. The same holds for
    // mNestedMaterialIndex below.
    t.mPropertyType = 0;
    t.mTextureTypes.Set(2);
    t.mFirstParamIndex = 4;
    t.mParamCount = 2;
    t.mTextureIndex = 1;
    t.mNestedMaterialIndex = 0;
    textures.PushBack(t);
    Interface(textures).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(textures[0].mName.IsEmpty());
    EXPECT_EQ(textures[0].mLayout, 0);
    EXPECT_EQ(textures[0].mPropertyType, -1);
    EXPECT_EQ(textures[0].mTextureTypes[0], 0u);
    EXPECT_EQ(textures[0].mFirstParamIndex, 0u);
    EXPECT_EQ(textures[0].mParamCount, 0u);
    EXPECT_EQ(textures[0].mTextureIndex, -1);
    EXPECT_EQ(textures[0].mNestedMaterialIndex, -1);

    DCArray<K7MaterialTransform2D> transforms;
    transforms.PushBack({Symbol("x"), 2, 1, 2, 3, 4, 5});
    Interface(transforms).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(transforms[0].mScalarOffset0, -1);
    EXPECT_EQ(transforms[0].mPreShaderScalarOffset1, -1);
    EXPECT_EQ(transforms[0].mNestedMaterialIndex, -1);
    EXPECT_EQ(transforms[0].mFlags, 0u);

    DCArray<K7MaterialPreShader> preShaders;
    preShaders.PushBack({1, 2, 3, 4});
    Interface(preShaders).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(preShaders[0].mValueType, -1);
    EXPECT_EQ(preShaders[0].mPreShaderOffset, -1);
    EXPECT_EQ(preShaders[0].mScalarParameterOffset, -1);

    DCArray<K7MaterialTextureParam> params;
    params.PushBack({1, 2, 3, 4});
    Interface(params).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(params[0].mParamType, -1);
    EXPECT_EQ(params[0].mValueType, -1);
    EXPECT_EQ(params[0].mScalarOffset, -1);

    DCArray<K7MaterialPassData> passes;
    passes.PushBack({4, 2, 99});
    Interface(passes).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(passes[0].mPassType, 0);
    EXPECT_EQ(passes[0].mBlendMode, 0);
    EXPECT_EQ(passes[0].mMaterialCrc, 0u);

    DCArray<K7MaterialStaticParameter> statics;
    statics.PushBack({Symbol("s"), 2});
    Interface(statics).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(statics[0].mNestedMaterialIndex, -1);

    DCArray<K7MaterialRuntimeProperty> runtime;
    runtime.PushBack({Symbol("a"), Symbol("b")});
    Interface(runtime).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(runtime[0].mName.IsEmpty());
    EXPECT_TRUE(runtime[0].mRuntimeName.IsEmpty());

    // A compiled data becomes a freshly made one.
    DCArray<K7MaterialCompiledData> compiled;
    // The pointer refers to the element inside the array, so it is used only while nothing else is
    // added that could move the storage.
    K7MaterialCompiledData* c = compiled.AddDefault();
    c->mMaterialQuality = 1;
    c->mParameters.AddDefault();
    c->mParameterIndexForProperty[0] = 0;
    const uint8_t code[] = {1};
    c->mPreShaderBuffer.Allocate(1, code);
    // The reset has to reach what the element owns as well: the parameter list and the buffer must
    // end up empty, the lookup entry must go from 0 back to -1, and the quality must return to 3.
    Interface(compiled).SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(compiled[0].mMaterialQuality, 3);
    EXPECT_EQ(compiled[0].mParameters.GetSize(), 0);
    EXPECT_EQ(compiled[0].mParameterIndexForProperty[0], -1);
    EXPECT_EQ(compiled[0].mPreShaderBuffer.GetSize(), 0);

    // With a value, the element takes it.
    K7MaterialPassData pass{6, 1, 7};
    // The value is passed as an untyped pointer, so its class description goes with it. The key is
    // null and index 0 picks the element.
    Interface(passes).SetElement(0, nullptr, &pass, GetMetaClassDescription<K7MaterialPassData>());
    EXPECT_EQ(passes[0].mPassType, 6);
    EXPECT_EQ(passes[0].mMaterialCrc, 7u);
}

TEST_F(MaterialContainersTest, NestedMaterialCopiesAddAReferencePerHandle) {
    Handle<PropertySet> first(Symbol("nested_first.prop"));
    Handle<PropertySet> second(Symbol("nested_second.prop"));
    HandleObjectInfo* a = first.GetObjectInfo();
    HandleObjectInfo* b = second.GetObjectInfo();
    // The counts are compared with a starting value because the local handles already hold
    // references of their own.
    const int32_t aBefore = a->GetRefCount(), bBefore = b->GetRefCount();
    // Held by pointer so that the array can be destroyed partway through the test, while both
    // local handles are still there to read the counts from.
    auto nested = std::make_unique<DCArray<K7MaterialNestedMaterial>>();
    nested->AddDefault()->mhMaterial = first;
    nested->AddDefault()->mhMaterial = second;
    nested->AddDefault()->mhMaterial = first;
    EXPECT_EQ(a->GetRefCount(), aBefore + 2);
    EXPECT_EQ(b->GetRefCount(), bBefore + 1);
    {
        // The first handle appears twice in the array, so each copy of the array adds two
        // references to it and one to the second. With the original, this copy and the assigned
        // one alive, that makes 3 * 2 = 6 above the start.
        DCArray<K7MaterialNestedMaterial> copy(*nested);
        EXPECT_EQ(a->GetRefCount(), aBefore + 4);
        EXPECT_EQ(b->GetRefCount(), bBefore + 2);
        DCArray<K7MaterialNestedMaterial> assigned;
        assigned = copy;
        EXPECT_EQ(a->GetRefCount(), aBefore + 6);
    }
    EXPECT_EQ(a->GetRefCount(), aBefore + 2);
    // Through the description's copy-construct.
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7MaterialNestedMaterial>>();
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    // New returns an object that is already constructed. Destroy ends it but keeps the memory, so
    // that CopyConstruct builds into raw storage and not over a live array. Delete later ends the
    // copy and frees the memory.
    d->Destroy(made);
    d->CopyConstruct(made, nested.get());
    EXPECT_EQ(a->GetRefCount(), aBefore + 4);
    d->Delete(made);
    EXPECT_EQ(a->GetRefCount(), aBefore + 2);
    // Removing and clearing let go of them.
    Interface(*nested).RemoveElement(0);
    EXPECT_EQ(a->GetRefCount(), aBefore + 1);
    // Removal keeps the order: first, second, first becomes second, first, so index 0 now holds
    // the second handle.
    EXPECT_EQ(nested->GetSize(), 2);
    EXPECT_EQ((*nested)[0].mhMaterial.GetObjectInfo(), b);
    nested.reset();
    EXPECT_EQ(a->GetRefCount(), aBefore);
    EXPECT_EQ(b->GetRefCount(), bBefore);
}

// The reference count of a handle nested two levels down shows whether a compiled data was really
// destroyed, which the container's size alone can't show.
TEST_F(MaterialContainersTest, RemovingTheOnlyCompiledDataLeavesNone) {
    DCArray<K7MaterialCompiledData> compiled;
    Handle<PropertySet> nested(Symbol("held_by_compiled.prop"));
    const int32_t before = nested.GetObjectInfo()->GetRefCount();
    compiled.AddDefault()->mNestedMaterials.AddDefault()->mhMaterial = nested;
    EXPECT_EQ(nested.GetObjectInfo()->GetRefCount(), before + 1);
    // With a single element nothing moves down over the removed one, so the count returns to its
    // start only if the removed element itself is destroyed.
    Interface(compiled).RemoveElement(0);
    EXPECT_EQ(compiled.GetSize(), 0);
    EXPECT_EQ(nested.GetObjectInfo()->GetRefCount(), before);
    // Clearing destroys every compiled data.
    compiled.AddDefault()->mNestedMaterials.AddDefault()->mhMaterial = nested;
    compiled.AddDefault()->mNestedMaterials.AddDefault()->mhMaterial = nested;
    Interface(compiled).ClearElements();
    EXPECT_EQ(compiled.GetSize(), 0);
    EXPECT_EQ(nested.GetObjectInfo()->GetRefCount(), before);
}

TEST_F(MaterialContainersTest, ACompiledDataCopyIsDeep) {
    K7MaterialCompiledData source;
    source.mParameters.PushBack({Symbol("p"), 2, 0, 0, 4, -1, -1});
    const uint8_t code[] = {2, 0, 0, 0, 64, 1};
    source.mPreShaderBuffer.Allocate(sizeof(code), code);
    // Runs after the parameter is added, since the table is built from the list. Entry 2 then
    // holds 0, the index of the only parameter, and the copy must carry that entry along.
    source.RebuildLookupTables();
    DCArray<K7MaterialCompiledData> array;
    array.PushBack(source);
    DCArray<K7MaterialCompiledData> copy(array);
    ASSERT_EQ(copy.GetSize(), 1);
    // A deep copy needs both halves of the proof: different addresses here, and the same size and
    // contents in the checks that follow.
    EXPECT_NE(copy[0].mPreShaderBuffer.GetData(), array[0].mPreShaderBuffer.GetData());
    EXPECT_EQ(copy[0].mPreShaderBuffer.GetSize(), 6);
    EXPECT_EQ(copy[0].mPreShaderBuffer.GetData()[4], 64);
    EXPECT_EQ(copy[0].mParameterIndexForProperty[2], 0);
    EXPECT_NE(copy[0].mParameters.GetData(), array[0].mParameters.GetData());
    // Allocating elements makes constructed defaults visible.
    DCArray<K7MaterialCompiledData> allocated;
    // Unlike Resize, this changes the size too, so the three elements must already be constructed.
    // A quality of 3 shows the default was set.
    ASSERT_TRUE(Interface(allocated).AllocateElements(3));
    EXPECT_EQ(allocated.GetSize(), 3);
    for (const K7MaterialCompiledData& c : allocated) EXPECT_EQ(c.mMaterialQuality, 3);
}

TEST_F(MaterialContainersTest, TheContainersReadBackWhatTheyWrite) {
    K7MaterialData data;
    for (int i = 0; i < 5; ++i) {
        K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
        // Gives 0, 1, 2, 0, 1 and never the default of 3, so a quality that was not read back
        // would be noticed.
        c->mMaterialQuality = i % 3;
        // Element i gets i + 1 passes, and i * 100 + k is different for every pass. The last pass
        // of element 4 has 404, so a pass that landed in the wrong place would show.
        for (int k = 0; k <= i; ++k) c->mPasses.PushBack({k, i % 4, uint64_t(i * 100 + k)});
    }
    PropertySet set;
    set.SetKeyValue(kMaterialPropMaterialData, data);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WritePropertySetBytes(set, &bytes));
    std::unique_ptr<PropertySet> read(ReadPropertySetBytes(bytes));
    ASSERT_NE(read, nullptr);
    // The data is used through this pointer until the end of the test, so the property set that
    // was read must stay alive as long.
    K7MaterialData* back = GetMaterialData(read.get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->mCompiledData2.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(back->mCompiledData2[i].mPasses.GetSize(), i + 1);
        EXPECT_EQ(back->mCompiledData2[i].mPasses[i].mMaterialCrc, uint64_t(i * 100 + i));
        EXPECT_EQ(back->mCompiledData2[i].mMaterialQuality, i % 3);
    }
    // Equivalence compares element by element.
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7MaterialPassData>>();
    EquivalenceRequest request;
    request.mpOther = &GetMaterialData(&set)->mCompiledData2[4].mPasses;
    // The operation's result says only that the comparison ran. Whether the arrays match is in
    // mbEqual, and the unequal case below succeeds as well.
    ASSERT_EQ(Meta::PerformOperation(&back->mCompiledData2[4].mPasses, d, nullptr, MetaOperation_Equivalence, &request),
              eMetaOp_Succeed);
    EXPECT_TRUE(request.mbEqual);
    // Element 3 has four passes against five. The request is reused with mbEqual still true, so
    // the operation must write false itself.
    request.mpOther = &back->mCompiledData2[3].mPasses;
    ASSERT_EQ(Meta::PerformOperation(&back->mCompiledData2[4].mPasses, d, nullptr, MetaOperation_Equivalence, &request),
              eMetaOp_Succeed);
    EXPECT_FALSE(request.mbEqual);
}
