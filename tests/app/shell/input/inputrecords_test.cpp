// The queued input event's description (its code and type stored as plain
// numbers, its mapper filter, its agent never stored) and the tonemapping
// enumeration's names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"

namespace inputrecords_test {

// Registers the engine's types and then works through their descriptions: a test looks a class up
// by its C++ type and uses what it finds there to stream, construct, copy or name values. The
// filter's assignment test is the exception and handles DArray directly. Streamed events go from a
// golden::Writer into a golden::Reader, so that one description serves both directions.
class InputRecords : public ::testing::Test {
protected:
    // gtest runs this before each test on a fresh fixture, so within one process both calls are
    // repeated and have to tolerate it.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(InputRecords, ARawEventStoresItsFieldsAndFilterButNotItsAgent) {
    MetaClassDescription* d = GetMetaClassDescription<InputMapper::RawEvent>();
    // The names come in stored order, and mAgent is not among them. The stored names also differ
    // from the C++ ones: mKey is mInputCode, mType is mEventType and mController is
    // mControllerIndex.
    EXPECT_EQ(golden::MemberNames(d),
              (std::vector<std::string>{"mKey", "mType", "mX", "mY", "mController", "mIMAPFilter"}));
    // The flags follow the member order above, so 0x40 sits on mKey and mType and on no other
    // member.
    EXPECT_EQ(golden::MemberFlags(d), (std::vector<uint32_t>{0x40, 0x40, 0, 0, 0, 0}));
    EXPECT_EQ(d->GetMemberDescription("mKey")->mValues, nullptr);  // no names attached
    MetaClassDescription* filter = d->GetMemberDescription("mIMAPFilter")->mMemberType;
    // The spelling matters down to the spaces and the __ptr64, because the name is compared as
    // text.
    EXPECT_EQ(filter->GetCleanTypeName(), "DArray<InputMapper * __ptr64>");
    EXPECT_FALSE(filter->HasFlags(MetaFlag_Container));

    // The values differ from each other and from zero, so a skipped or swapped field shows up. The
    // fractions 0.25 and 0.75 are exact in binary, which allows plain equality after the round
    // trip.
    InputMapper::RawEvent event;
    event.mInputCode = 0x51;
    event.mEventType = 1;
    event.mX = 0.25f;
    event.mY = 0.75f;
    event.mControllerIndex = 2;
    golden::Writer writer;
    ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), &event, d), eMetaOp_Succeed);
    InputMapper::RawEvent read;
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, d), eMetaOp_Succeed);
    // Nothing may be left over: the read has to consume exactly the bytes the write produced.
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(read.mInputCode, 0x51);
    EXPECT_EQ(read.mEventType, 1);
    EXPECT_EQ(read.mX, 0.25f);
    EXPECT_EQ(read.mY, 0.75f);
    EXPECT_EQ(read.mControllerIndex, 2);
    EXPECT_EQ(read.mIMAPFilter.GetSize(), 0);
    // The code and type lead the bytes as plain 32-bit numbers.
    const golden::Bytes bytes = writer.Written();
    // The size is asserted first because begin() + 8 on a shorter vector would be undefined.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(golden::Bytes(bytes.begin(), bytes.begin() + 8),
              golden::Join({golden::U32(0x51), golden::U32(1)}));
}

TEST_F(InputRecords, ANewRawEventIsAllZero) {
    MetaClassDescription* d = GetMetaClassDescription<InputMapper::RawEvent>();
    // Construct builds the object in memory the caller provides, so the buffer needs the event's
    // alignment as well as its size.
    alignas(InputMapper::RawEvent) unsigned char place[sizeof(InputMapper::RawEvent)];
    // The memory is made dirty on purpose. A field the constructor forgets would read as 0xCD
    // bytes, where fresh memory might happen to be zero and hide it.
    std::memset(place, 0xCD, sizeof(place));
    d->mTypeFunctions->Construct(place);
    auto* event = reinterpret_cast<InputMapper::RawEvent*>(place);
    EXPECT_EQ(event->mInputCode, 0);
    EXPECT_EQ(event->mEventType, 0);
    EXPECT_EQ(event->mX, 0.0f);
    EXPECT_EQ(event->mY, 0.0f);
    EXPECT_EQ(event->mControllerIndex, 0);
    EXPECT_EQ(event->mIMAPFilter.GetSize(), 0);
    EXPECT_EQ(event->mIMAPFilter.mpStorage, nullptr);
    EXPECT_EQ(event->mAgent.Get(), nullptr);
    // The object lives in a plain byte array, so no destructor runs by itself; Destroy has to be
    // called once, after the last look at the event.
    d->mTypeFunctions->Destroy(place);
}

// The filter assigns into the storage it has: storage at least as large as
// the source's capacity is kept, smaller storage is replaced, and an array
// left without storage has no capacity either.
TEST_F(InputRecords, AFilterAssignsIntoTheStorageItHas) {
    // These addresses point at no mapper. The array holds plain pointers and the test only
    // compares them, so they must not be dereferenced.
    InputMapper* const a = reinterpret_cast<InputMapper*>(0x10);
    InputMapper* const b = reinterpret_cast<InputMapper*>(0x20);
    InputMapper* const c = reinterpret_cast<InputMapper*>(0x30);
    // The last two columns are what the assignment must leave behind. In the third case 2 is below
    // the source's capacity of 16, so new storage of 16 is made, not of the 3 elements held. In
    // the fourth the storage is also too small, but with nothing to copy none replaces it and the
    // capacity is 0.
    const struct {
        const char* mName;
        int32_t mTargetCapacity;
        int32_t mTargetCount;
        int32_t mSourceCapacity;
        int32_t mSourceCount;
        bool mKeepsStorage;
        int32_t mCapacity;
    } kCases[] = {
        {"empty source into roomy storage", 8, 3, 0, 0, true, 8},
        {"elements into roomy storage", 8, 1, 4, 2, true, 8},
        {"elements into smaller storage", 2, 2, 16, 3, false, 16},
        {"empty roomy source into smaller storage", 2, 1, 16, 0, false, 0},
        {"empty roomy source into no storage", 0, 0, 16, 0, false, 0},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mName);
        DArray<InputMapper*> target;
        if (k.mTargetCapacity) ASSERT_TRUE(target.Resize(k.mTargetCapacity));
        // The target is filled with c, which the sources never hold, so an old element that
        // survives the assignment is noticed.
        for (int32_t i = 0; i < k.mTargetCount; ++i) target.Add(c);
        DArray<InputMapper*> source;
        if (k.mSourceCapacity) ASSERT_TRUE(source.Resize(k.mSourceCapacity));
        for (int32_t i = 0; i < k.mSourceCount; ++i) source.Add(i % 2 ? b : a);
        InputMapper** before = target.mpStorage;

        target = source;
        EXPECT_EQ(target.GetSize(), k.mSourceCount);
        EXPECT_EQ(target.GetCapacity(), k.mCapacity);
        // A replaced block is not checked for a new address, since an allocator may hand the old
        // one out again; the capacity tells those cases apart.
        if (k.mKeepsStorage) EXPECT_EQ(target.mpStorage, before);
        if (k.mCapacity == 0) EXPECT_EQ(target.mpStorage, nullptr);
        for (int32_t i = 0; i < k.mSourceCount; ++i) EXPECT_EQ(target[i], i % 2 ? b : a);
        // Still usable: an element appended after the assignment is kept.
        ASSERT_TRUE(target.Add(c));
        EXPECT_EQ(target[k.mSourceCount], c);
    }
}

TEST_F(InputRecords, CopiesAndAssignmentsOfEventsCarryTheFilter) {
    InputMapper* const a = reinterpret_cast<InputMapper*>(0x10);
    InputMapper::RawEvent source;
    source.mInputCode = 7;
    source.mControllerIndex = 3;
    // The capacity of 4 for a single element is what the last part of the test expects to find
    // again.
    ASSERT_TRUE(source.mIMAPFilter.Resize(4));
    source.mIMAPFilter.Add(a);

    MetaClassDescription* d = GetMetaClassDescription<InputMapper::RawEvent>();
    alignas(InputMapper::RawEvent) unsigned char place[sizeof(InputMapper::RawEvent)];
    d->mTypeFunctions->CopyConstruct(place, &source);
    auto* copy = reinterpret_cast<InputMapper::RawEvent*>(place);
    EXPECT_EQ(copy->mInputCode, 7);
    EXPECT_EQ(copy->mControllerIndex, 3);
    ASSERT_EQ(copy->mIMAPFilter.GetSize(), 1);
    EXPECT_EQ(copy->mIMAPFilter[0], a);
    // Each event owns its filter storage. If the copy shared it, the Destroy below would release
    // the block that the source still uses.
    EXPECT_NE(copy->mIMAPFilter.mpStorage, source.mIMAPFilter.mpStorage);
    d->mTypeFunctions->Destroy(place);

    // A copy of an event whose filter is empty holds no filter storage.
    InputMapper::RawEvent unfiltered;
    ASSERT_TRUE(unfiltered.mIMAPFilter.Resize(16));
    // Neither the size nor the spare capacity of 16 is carried over by copy construction, unlike
    // assignment, which may keep what the target has.
    const InputMapper::RawEvent bare(unfiltered);
    EXPECT_EQ(bare.mIMAPFilter.mpStorage, nullptr);
    EXPECT_EQ(bare.mIMAPFilter.GetCapacity(), 0);

    // Assigning an event whose filter is empty keeps the target's storage.
    InputMapper** kept = source.mIMAPFilter.mpStorage;
    InputMapper::RawEvent empty;
    empty.mInputCode = 9;
    // The source now acts as the target: its capacity of 4 covers the empty event's 0, so the
    // block stays and only the count drops to 0.
    source = empty;
    EXPECT_EQ(source.mInputCode, 9);
    EXPECT_EQ(source.mIMAPFilter.GetSize(), 0);
    EXPECT_EQ(source.mIMAPFilter.GetCapacity(), 4);
    EXPECT_EQ(source.mIMAPFilter.mpStorage, kept);
}

TEST_F(InputRecords, TheTonemapNamesBothWays) {
    MetaClassDescription* d = GetMetaClassDescription<EnumTonemapType>();
    EXPECT_EQ(d->GetCleanTypeName(), "EnumTonemapType");
    const struct {
        const char* mName;
        int32_t mValue;
    } kCases[] = {{"eTonemapType_Default", 1}, {"eTonemapType_Filmic", 2}};
    for (const auto& c : kCases) {
        // The start value -7 belongs to neither name, so a conversion that reports success without
        // writing is caught.
        EnumTonemapType value(-7);
        String text(c.mName);
        ASSERT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_FromString, &text),
                  eMetaOp_Succeed);
        EXPECT_EQ(value.mVal, c.mValue);
        String back;
        ASSERT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_ToString, &back), eMetaOp_Succeed);
        EXPECT_EQ(back, c.mName);
    }
    // A value other than 1 or 2 has no name.
    EnumTonemapType other(3);
    String text;
    // The operation's result is not checked here; the test only demands that the text is neither
    // of the two names.
    Meta::PerformOperation(&other, d, nullptr, MetaOperation_ToString, &text);
    EXPECT_NE(text, "eTonemapType_Default");
    EXPECT_NE(text, "eTonemapType_Filmic");
}

}  // namespace inputrecords_test
