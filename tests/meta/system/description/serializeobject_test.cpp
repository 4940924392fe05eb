// The whole-object stream call and the size query: the finish step runs
// only after a serialize step that answered 1, every other answer comes back
// as it was; a type without a size operation is 0 bytes.
#include <gtest/gtest.h>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldenstream.h"

namespace serializeobject_test {

// What the serialize step answers, and how often the finish step ran.
int32_t gSerializeAnswer = eMetaOp_Succeed;
int32_t gFinishes = 0;

struct Staged {
    int32_t mValue = 0;
};
struct Sized {
    uint32_t mBytes = 0;
};

int32_t StagedSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return gSerializeAnswer;
}
int32_t StagedFinish(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++gFinishes;
    return eMetaOp_Succeed;
}
int32_t SizedSize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<uint32_t*>(userData) = static_cast<Sized*>(object)->mBytes;
    return eMetaOp_Succeed;
}

}  // namespace serializeobject_test

QV_META_TYPE_NAME(serializeobject_test::Staged, "struct SerializeObjectStaged");
QV_META_TYPE_NAME(serializeobject_test::Sized, "struct SerializeObjectSized");

template <>
struct MetaType<serializeobject_test::Staged> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sOperations[] = {
            {MetaOperation_Serialize, &serializeobject_test::StagedSerialize},
            {MetaOperation_SerializeFinish, &serializeobject_test::StagedFinish},
        };
        d->InstallOperations(sOperations);
    }
};
template <>
struct MetaType<serializeobject_test::Sized> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sSize{MetaOperation_GetSize, &serializeobject_test::SizedSize};
        d->InstallOperation(&sSize);
    }
};

using namespace serializeobject_test;

TEST(SerializeObject, TheFinishStepFollowsOnlyASucceededSerialize) {
    Meta::RegisterEngineTypes();
    const struct {
        int32_t mSerialize;
        int32_t mResult;
        int32_t mFinishes;
    } kCases[] = {
        {eMetaOp_Succeed, eMetaOp_Succeed, 1},
        {eMetaOp_Fail, eMetaOp_Fail, 0},
        {eMetaOp_Invalid, eMetaOp_Invalid, 0},
        {eMetaOp_OutOfMemory, eMetaOp_OutOfMemory, 0},
    };
    for (const auto& c : kCases) {
        gSerializeAnswer = c.mSerialize;
        gFinishes = 0;
        Staged object;
        golden::Writer writer;
        EXPECT_EQ(Meta::SerializeObject(&writer.Stream(), &object, GetMetaClassDescription<Staged>()),
                  c.mResult);
        EXPECT_EQ(gFinishes, c.mFinishes) << c.mSerialize;
    }
    // A type with no operations of its own goes through the defaults.
    int32_t value = 7;
    golden::Writer writer;
    EXPECT_EQ(Meta::SerializeObject(&writer.Stream(), &value, GetMetaClassDescription<int32_t>()),
              eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::U32(7));
}

TEST(SerializeObject, TheSizeComesFromTheSizeOperationOrIsZero) {
    Sized sized{4096};
    EXPECT_EQ(Meta::GetObjectSize(&sized, GetMetaClassDescription<Sized>()), 4096);
    Staged staged;
    EXPECT_EQ(Meta::GetObjectSize(&staged, GetMetaClassDescription<Staged>()), 0);
}
