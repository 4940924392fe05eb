// The stored shapes of the engine's small records, resource types, handles
// and the texture, archive and vertex-sample records: class flags,
// extension, each member's name, type and flags in list order, and the
// operations in install order. Files load by these, so each row is the
// layout as files hold it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldennames.h"

namespace recordshapes_test {

class RecordShapes : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};



const MetaClassDescription* Find(const char* type) {
    const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry(type);
    return entry ? entry->mGetter() : MetaClassDescription::FindByTypeSymbol(Symbol(type));
}

struct ShapeRow {
    const char* mType;  // the clean name files know the type by
    const char* mShape;
};

TEST_F(RecordShapes, RecordsAndResourcesHoldTheirStoredShapes) {
    const ShapeRow rows[] = {
        {"ParticleSprite::Animation", "0x0 - | mName Symbol 0x0 | mStartFrame int32 0x0 | mFrameCount int32 0x0 | ops"},
        {"K7OverlayObjectData_Sprite",
         "0x0 - | mName Symbol 0x0 | mParams K7OverlaySpriteParams 0x0 | ops"},
        {"K7ToonGradientRegion", "0x0 - | mColor Color 0x0 | mSize float 0x0 | mGradientSize float 0x0 | ops"},
        {"ProjectDatabaseIDPair", "0x0 - | mProjectID uint32 0x0 | mDBID int32 0x0 | ops"},
        {"QVArchive2::ResourceEntry",
         "0x0 - | mNameCRC uint64 0x0 | mOffset uint64 0x0 | mSize uint32 0x0 | mNamePageIndex uint16 0x0"
         " | mNamePageOffset uint16 0x0 | ops"},
        {"K7Texture::StreamHeader",
         "0x0 - | mRegionCount int32 0x0 | mAuxDataCount int32 0x0 | mTotalDataSize int32 0x0 | ops"},
        {"BinaryBuffer", "0x0 - | mDataSize int32 0x0 | ops 74"},
        {"WalkPath", "0x0 - | mName String 0x0 | ops 74"},
        {"LocalizeInfo", "0x0 - | mFlags Flags 0x0 | ops 6"},
        {"Flags", "0x2 - | mFlags int32 0x0 | ops 6,4"},
        {"ToolProps", "0x400002 - | mbHasProps bool 0x0 | ops 74,59"},
        {"DependencyLoader<1>", "0x100000 - | ops 74,59"},
        {"ResourceAddress", "0x0 - | ops"},
        // Of their own neither installs an operation: the member-text search
        // adds its operation 45 to both, the primitive operations the String's.
        {"EnumBase", "0x21 - | ops 45"},
        {"SoundData", "0x2000000 wav | ops 25,11,72,3,30,13,69"},
        {"Map<String,int,less<String> >", "0x100 - | Baseclass_ContainerInterface ContainerInterface 0x10 | ops 74,75,15,9"},
        {"DArray<int>", "0x0 - | mSize int32 0x0 | mCapacity int32 0x0 | ops 74,75,15"},
        // The texture's region headers and auxiliary data and the vertex-sample
        // array.
        {"K7Texture::RegionStreamHeader",
         "0x0 - | mFaceIndex int32 0x0 | mMipIndex int32 0x0 | mMipCount int32 0x0 | mDataSize int32 0x0"
         " | mPitch int32 0x0 | mSlicePitch int32 0x0 | ops"},
        {"K7Texture::AuxiliaryData", "0x0 - | mType Symbol 0x0 | mData BinaryBuffer 0x0 | ops"},
        {"K7VertexSampleDataBase", "0x0 - | mNumVerts int32 0x0 | mVertSize int32 0x0 | ops 74"},
    };
    for (const ShapeRow& row : rows) {
        const MetaClassDescription* d = Find(row.mType);
        EXPECT_NE(d, nullptr) << row.mType;
        if (d) {
            EXPECT_EQ(golden::Shape(d, false), row.mShape) << row.mType;
        }
    }
    const MetaClassDescription* string = Find("String");
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->GetFlags() & ~MetaFlag_Registered, 0x4u);
    EXPECT_EQ(string->mFirstMember, nullptr);
}

// Every handle of the catalogue has one member, its HandleBase base, the
// handle flags, and the handle operations in the handle order.
TEST_F(RecordShapes, HandlesHaveTheirBaseAloneAndTheHandleOperations) {
    for (const char* type : {"Handle<Animation>", "Handle<Chore>", "Handle<Dlg>", "Handle<Font>",
                             "Handle<SoundData>", "Handle<K7OverlayData>"}) {
        const MetaClassDescription* d = Find(type);
        ASSERT_NE(d, nullptr) << type;
        const std::string shape = golden::Shape(d, false);
        const std::string head = "0x20004 - | Baseclass_HandleBase HandleBase 0x10 | ops 74,15,9,6,13,24,48,10,54";
        EXPECT_EQ(shape.substr(0, head.size()), head) << type << ": " << shape;
    }
}

// The vertex-sample array is neither made, copied nor freed through its
// description: Delete and Destroy leave a counted array and its samples be.
TEST_F(RecordShapes, TheVertexSampleArrayLivesByItsCountAlone) {
    const MetaTypeFunctions* f = GetMetaClassDescription<K7VertexSampleDataBase>()->mTypeFunctions;
    EXPECT_EQ(f->New, nullptr);
    EXPECT_EQ(f->Construct, nullptr);
    EXPECT_EQ(f->CopyConstruct, nullptr);
    K7VertexBufferSample<K7PositionSampleData, K7HeapAllocator> sample;
    K7VertexSampleDataBase* array = sample.EnsureData();
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(array->Resize(3));
    array->GetSample(2)[1] = 4.0f;
    const int32_t count = array->mRefCount.load();
    f->Destroy(array);
    f->Delete(array);
    EXPECT_EQ(array->mRefCount.load(), count);
    EXPECT_EQ(array->mNumVerts, 3);
    EXPECT_EQ(array->GetSample(2)[1], 4.0f);
}

}  // namespace recordshapes_test
