// The key accessors of the keyframed interface over value types of every
// size, and the performance counters' child-call map through its
// description: empty element names and call records stamped when made.
#include <gtest/gtest.h>

#include <new>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/types/perfcountermeta.h"
#include "platform/os/time.h"
#include "support/describedobject.h"
#include "support/goldennames.h"

namespace keyedrecords_test {
namespace {

// Checks key access that doesn't know the value type, and the descriptions of the performance
// counters and their child-call map. The key checks fill a typed track and read it back through
// the untyped interface. The description checks look types up by their registered name and work on
// objects only through the container or the type functions found there. They therefore need the
// catalogues and engine types set up first, which the fixture does before each test.
template <class T>
void ExpectKeys(const char* what) {
    SCOPED_TRACE(what);
    KeyframedValue<T> value;
    const struct {
        float time;
        int32_t mode;
    } keys[] = {{0.25f, eTangentKnot}, {1.5f, eTangentStepped}, {4.0f, eTangentFlat}};
    for (const auto& k : keys) {
        typename KeyframedValue<T>::Sample sample;
        sample.mTime = k.time;
        sample.mTangentMode = k.mode;
        value.mSamples.PushBack(sample);
    }
    // Through the base reference the sample type is unknown. Since the sample size differs between
    // value types, a wrong step from key to key would show at index 1 or 2.
    KeyframedValueInterface& keyed = value;
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(keyed.GetKeyTime(i), keys[i].time) << i;
        EXPECT_EQ(keyed.GetKeyTangentMode(i), keys[i].mode) << i;
    }
    // 3 is the first index past the end. Out-of-range reads return zeros, so a caller can't tell
    // them from a real key at time 0.
    for (int32_t outside : {3, -1, 100}) {
        EXPECT_EQ(keyed.GetKeyTime(outside), 0.0f) << outside;
        EXPECT_EQ(keyed.GetKeyTangentMode(outside), 0) << outside;
    }
}

TEST(KeyedRecords, KeyTimesAndTangentModesWhateverTheValueType) {
    ExpectKeys<float>("float");
    ExpectKeys<bool>("bool");
    ExpectKeys<Quaternion>("Quaternion");
    ExpectKeys<Transform>("Transform");
    ExpectKeys<String>("String");
    KeyframedValueInterface none;
    EXPECT_EQ(none.GetKeyTime(0), 0.0f) << "no samples at all";
    EXPECT_EQ(none.GetKeyTangentMode(0), 0);
}

class KeyedRecordsMeta : public ::testing::Test {
protected:
    void SetUp() override {
        // Both calls run again for each test of the fixture, so they have to stand being repeated.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(KeyedRecordsMeta, ChildCallsAreNamelessAndStampedWhenMade) {
    // This text is the lookup key, so its spelling, spaces included, has to match the registered
    // name.
    constexpr const char kName[] = "Map<PerfCounter * __ptr64,PerfCounter::ChildCallInfo,less<PerfCounter * __ptr64> >";
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kName));
    testsupport::ExpectContainerShape(d, testsupport::MapShape(kName));
    ASSERT_NE(d, nullptr);
    for (const char* shell : {"PerfCounter * __ptr64", "PerfCounter::ChildCallInfo"}) {
        MetaClassDescription* element = MetaClassDescription::FindByTypeSymbol(Symbol(shell));
        ASSERT_NE(element, nullptr) << shell;
        EXPECT_TRUE(golden::MemberNames(element).empty()) << shell;
        EXPECT_TRUE(golden::OperationIds(element).empty()) << shell;
    }
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("PerfCounter * __ptr64"))->mSize, sizeof(void*));

    testsupport::DescribedObject made(d);
    ContainerInterface* calls = made.Container();
    // Read before the record is made, so a stamp taken at creation can't be smaller.
    const int64_t before = os::QueryPerformanceCounter();
    PerfCounter* child = &PerfCounter::GetTop();
    // The map's key is itself a pointer, so the address of the pointer is passed. The null value
    // asks for a default-made record.
    calls->SetElement(0, &child, nullptr, calls->GetValueClassDescription());
    ASSERT_EQ(calls->GetNumElements(), 1);
    const auto* info = static_cast<const PerfCounter::ChildCallInfo*>(calls->GetElement(0));
    EXPECT_GE(int64_t(info->mStamp), before) << "a record made without a value is stamped";
    EXPECT_EQ(info->mTime, 0u);

    // The string starts with text, so an empty result proves that the call cleared it rather than
    // left it alone.
    String name("unset");
    calls->GetElementName(name, 0);
    EXPECT_TRUE(name.empty()) << "a counter key has no text";
    name = "unset";
    calls->GetElementName(name, 5);
    EXPECT_TRUE(name.empty()) << "past the end";

    MetaClassDescription* record = calls->GetValueClassDescription();
    // The record's own New has to stamp as well, not just the map's insertion.
    void* fresh = record->New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_GE(int64_t(static_cast<PerfCounter::ChildCallInfo*>(fresh)->mStamp), before);
    record->Delete(fresh);
}

// A counter's own description never makes one (no New, Construct or
// CopyConstruct); its Delete and Destroy take the counter out of the global
// list, Destroy without freeing it.
TEST_F(KeyedRecordsMeta, CountersAreOnlyDeletedAndDestroyedThroughTheirDescription) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol("PerfCounter"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, GetMetaClassDescription<PerfCounter>());
    EXPECT_TRUE(golden::MemberNames(d).empty());
    EXPECT_TRUE(golden::OperationIds(d).empty());
    ASSERT_NE(d->mTypeFunctions, nullptr);
    // These entries are null, so code that creates objects through a description has to check them
    // before calling.
    EXPECT_EQ(d->mTypeFunctions->New, nullptr);
    EXPECT_EQ(d->mTypeFunctions->Construct, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CopyConstruct, nullptr);
    ASSERT_NE(d->mTypeFunctions->Delete, nullptr);
    ASSERT_NE(d->mTypeFunctions->Destroy, nullptr);

    // Other counters may already be in the global list, so the checks compare with this count
    // rather than with zero.
    const int32_t before = PerfCounter::GetCount();
    d->mTypeFunctions->Delete(new PerfCounter("deleted"));
    EXPECT_EQ(PerfCounter::GetCount(), before);
    EXPECT_EQ(PerfCounter::Find("deleted"), nullptr);

    // The counter lives in a local array, so a Destroy that also freed the memory would release
    // storage the heap never gave out.
    alignas(PerfCounter) unsigned char place[sizeof(PerfCounter)];
    auto* held = ::new (place) PerfCounter("destroyed");
    EXPECT_EQ(PerfCounter::GetCount(), before + 1);
    d->mTypeFunctions->Destroy(held);
    EXPECT_EQ(PerfCounter::GetCount(), before);
    EXPECT_EQ(PerfCounter::Find("destroyed"), nullptr);
}

}  // namespace
}  // namespace keyedrecords_test
