// DescribedObject: an object made and deleted by its description alone, as
// stored data and scripts make one, with its container part and its meta
// operations; the shape of a container's description; and the whole stored
// file of an object, written and read by the engine's binary stream (with
// its version records).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "support/goldennames.h"
#include "support/memorymetastream.h"

namespace testsupport {

class DescribedObject {
public:
    explicit DescribedObject(MetaClassDescription* d) : mpType(d), mpObject(d ? d->New() : nullptr) {}
    ~DescribedObject() {
        if (mpObject) mpType->Delete(mpObject);
    }
    DescribedObject(const DescribedObject&) = delete;
    DescribedObject& operator=(const DescribedObject&) = delete;

    void* Get() const { return mpObject; }
    // The container part, through the Baseclass_ContainerInterface member.
    ContainerInterface* Container() const {
        const MetaMemberDescription* base = mpType->GetMemberDescription("Baseclass_ContainerInterface");
        return reinterpret_cast<ContainerInterface*>(static_cast<char*>(mpObject) + base->mOffset);
    }
    int32_t Perform(int32_t id, void* userData) const {
        return Meta::PerformOperation(mpObject, mpType, nullptr, id, userData);
    }

private:
    MetaClassDescription* mpType;
    void* mpObject;
};

// What a container's description holds: its clean name, its class flags
// (the registered bit aside), its members with their flags and its
// operations in install order.
struct ContainerShape {
    const char* mName;
    uint32_t mFlags;
    std::vector<std::string> mMembers;
    std::vector<uint32_t> mMemberFlags;
    std::vector<int32_t> mOperations;
};

// The shapes the container templates give: an array's three members and
// seven operations; a list's, a map's and a set's (or deque's) one member
// and their four, four and three operations.
inline ContainerShape ArrayShape(const char* name) {
    return {name,
            MetaFlag_Container,
            {"Baseclass_ContainerInterface", "mSize", "mCapacity"},
            {0x10, 0, 0},
            {74, 75, 15, 9, 10, 23, 54}};
}
inline ContainerShape ListShape(const char* name) {
    return {name, MetaFlag_Container, {"Baseclass_ContainerInterface"}, {0x10}, {74, 75, 9, 15}};
}
inline ContainerShape MapShape(const char* name) {
    return {name, MetaFlag_Container, {"Baseclass_ContainerInterface"}, {0x10}, {74, 75, 15, 9}};
}
inline ContainerShape SetShape(const char* name, uint32_t flags = MetaFlag_Container) {
    return {name, flags, {"Baseclass_ContainerInterface"}, {0x10}, {74, 75, 9}};
}

// The description has the shape, is found by its name, has a container's
// type functions (no cast) and makes an empty container that answers it.
inline void ExpectContainerShape(MetaClassDescription* d, const ContainerShape& shape) {
    SCOPED_TRACE(shape.mName);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCleanTypeName(), shape.mName);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(shape.mName)), d);
    EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, shape.mFlags);
    EXPECT_EQ(d->mExtension, nullptr);
    EXPECT_EQ(golden::MemberNames(d), shape.mMembers);
    EXPECT_EQ(golden::MemberFlags(d), shape.mMemberFlags);
    EXPECT_EQ(golden::OperationIds(d), shape.mOperations);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CastToConcreteObject, nullptr);
    DescribedObject made(d);
    ASSERT_NE(made.Get(), nullptr);
    EXPECT_EQ(made.Container()->GetContainerClassDescription(), d);
    EXPECT_EQ(made.Container()->GetNumElements(), 0);
}

// The file holds the object's stored form, then `trailer` when one is given
// (to show where a read of the object leaves the stream).
inline MemoryMetaStream::Bytes StoredFileOf(void* object, MetaClassDescription* d,
                                            const int32_t* trailer = nullptr) {
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(file, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(object, d, nullptr, MetaOperation_Serialize, &stream), eMetaOp_Succeed);
    if (trailer) {
        int32_t value = *trailer;
        stream.serialize_int32(value);
    }
    stream.Close();
    return ReadAll(file);
}

inline int32_t ReadStoredFile(const MemoryMetaStream::Bytes& file, void* object, MetaClassDescription* d) {
    MetaStream stream;
    if (!AttachReader(stream, file)) return eMetaOp_Fail;
    return Meta::PerformOperation(object, d, nullptr, MetaOperation_Serialize, &stream);
}

}  // namespace testsupport
