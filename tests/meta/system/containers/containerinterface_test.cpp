// ContainerInterface: the index iterator, the notifying wrappers, clearing,
// the script mirror, its description's operations and container conversion.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/meta/system/containers/setimpl.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace {

// A list-like container over a vector that keeps the base clear, so every
// removal notifies. Keyed when asked: element i then has the key 100 + i.
template <class T>
class TestContainer : public ContainerInterface {
public:
    // Keying is fixed at construction. It decides whether adding and removing touch mKeys and
    // whether GetKey and GetKeyClassDescription answer anything but null.
    explicit TestContainer(bool keyed = false) : mKeyed(keyed) {}

    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    int32_t GetNumElements() override { return int32_t(mItems.size()); }
    void GetElementName(String& out, int32_t index) override { out = String(index); }
    // No range check: the index must be below GetNumElements(). The pointer leads into mItems, so
    // adding or removing elements can invalidate it.
    void* GetElement(int32_t index) override { return &mItems[size_t(index)]; }
    bool IsKeyed() override { return mKeyed; }
    void* GetKey(int32_t index) override { return mKeyed ? &mKeys[size_t(index)] : nullptr; }
    MetaClassDescription* GetKeyClassDescription() override {
        return mKeyed ? GetMetaClassDescription<int32_t>() : nullptr;
    }
    // A keyed container drops the key with the value, so that mItems[i] and mKeys[i] keep
    // belonging together. Without keying mKeys is left as it is and no longer matches the items.
    void RemoveElement(int32_t index) override {
        mItems.erase(mItems.begin() + index);
        if (mKeyed) mKeys.erase(mKeys.begin() + index);
    }
    // An index equal to the size appends. A null value inserts a default T and a null key is
    // stored as -1. The description argument is ignored, so the value must already be a T.
    void AddElement(int32_t index, const void* key, const void* value, MetaClassDescription*) override {
        mItems.insert(mItems.begin() + index, value ? *static_cast<const T*>(value) : T());
        if (mKeyed) mKeys.insert(mKeys.begin() + index, key ? *static_cast<const int32_t*>(key) : -1);
    }
    // Only the value is replaced: the key passed in is ignored and the element keeps the one it
    // had. A null value resets the element to a default T.
    void SetElement(int32_t index, const void*, const void* value, MetaClassDescription*) override {
        mItems[size_t(index)] = value ? *static_cast<const T*>(value) : T();
    }

    // Writes straight into the storage, so no callback runs. Keys are stored even when the
    // container is unkeyed, numbered by how many there are: three items in a fresh container get
    // 100, 101 and 102.
    void Fill(std::initializer_list<T> items) {
        for (const T& t : items) {
            mItems.push_back(t);
            mKeys.push_back(100 + int32_t(mKeys.size()));
        }
    }

    // Copies the deque into a vector so that tests can compare it with a vector literal.
    std::vector<T> Items() const { return std::vector<T>(mItems.begin(), mItems.end()); }

    std::deque<T> mItems;  // not a vector: elements of bool need addresses
    // Runs parallel to mItems only in a keyed container; -1 marks an element added without a key.
    std::vector<int32_t> mKeys;
    bool mKeyed;
};

// An array-like container whose own clear notifies nothing, and which can
// make room for elements.
class TestArray : public TestContainer<int32_t> {
public:
    // Empties the storage in one step instead of going through RemoveElement for each element,
    // which is why clearing an array gives no notification per element.
    void ClearElements() override { mItems.clear(); }
    // Sets the size to exactly count, so a smaller count drops elements from the end. New elements
    // are zero.
    bool AllocateElements(int32_t count) override {
        mItems.resize(size_t(count));
        return true;
    }
    MetaClassDescription* GetContainerClassDescription() override;
};

}  // namespace

QV_META_TYPE_NAME(TestArray, "class TestArray");
template <>
struct MetaType<TestArray> {
    // The base record is static because it has to outlive this call. The offset is 0 because
    // ContainerInterface is the only base and sits at the start of the object.
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sBase;
        d->AddFlags(MetaFlag_Container);
        d->AddBaseClass(&sBase, "Baseclass_ContainerInterface", 0,
                        GetMetaClassDescription<ContainerInterface>());
    }
};

// Defined after the MetaType specialization, which must be declared before anything uses it. This
// override is what lets a cast from the interface find TestArray.
MetaClassDescription* TestArray::GetContainerClassDescription() {
    return GetMetaClassDescription<TestArray>();
}

namespace {

// Counts its calls and remembers what it was handed.
class ContainerRecorder : public FunctionBase {
public:
    // The counter belongs to the test and must stay valid for as long as the container can notify.
    explicit ContainerRecorder(int* calls) : mpCalls(calls) {}
    // Equality is identity, so two recorders that share one counter still count as different
    // callbacks.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Invoke1(void* value, MetaClassDescription* type) override {
        ++*mpCalls;
        // The argument is the address of a pointer to the container, not the container itself,
        // hence the double pointer.
        sLastValue = value ? *static_cast<ContainerInterface**>(value) : nullptr;
        sLastType = type;
    }
    // Shared by all recorders and overwritten by each call, so a test has to look at them right
    // after the notification it means. They are not reset between tests.
    static inline ContainerInterface* sLastValue = nullptr;
    static inline MetaClassDescription* sLastType = nullptr;

private:
    int* mpCalls;
};

class ContainerInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
    // Each test gets a new fixture, so this starts at 0 every time.
    int mCalls = 0;
};

TEST_F(ContainerInterfaceTest, IteratingAnEmptyContainerEndsAtOnce) {
    TestContainer<int32_t> c;
    ContainerInterface::Iterator it = c.CreateIterator();
    EXPECT_TRUE(c.IteratorAtEnd(it));
    EXPECT_FALSE(c.IteratorNext(it));
    // The iterator does not free its state by itself; whoever created it passes the state to the
    // deleter that came with it.
    it.mpDeleter(it.mpState);
}

TEST_F(ContainerInterfaceTest, TheIndexIteratorWalksEveryElement) {
    TestContainer<int32_t> c(true);
    c.Fill({7, 8, 9});
    ContainerInterface::Iterator it = c.CreateIterator();
    std::vector<int32_t> values, keys;
    String name;
    // The first condition asks for the end rather than for the next element, since IteratorNext
    // moves first and would skip element 0. With three elements it answers true, true, false.
    for (bool more = !c.IteratorAtEnd(it); more; more = c.IteratorNext(it)) {
        values.push_back(*static_cast<int32_t*>(c.IteratorGetElement(it)));
        keys.push_back(*static_cast<int32_t*>(c.IteratorGetKey(it)));
        c.IteratorGetElementName(it, name);
    }
    EXPECT_EQ(values, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(keys, (std::vector<int32_t>{100, 101, 102}));
    // The name is overwritten on each pass, so the index of the last element remains.
    EXPECT_EQ(name, "2");
    EXPECT_TRUE(c.IteratorAtEnd(it));
    // The iterator stands at the end here; resetting it makes element 0 readable again.
    c.ResetIterator(it);
    EXPECT_EQ(*static_cast<int32_t*>(c.IteratorGetElement(it)), 7);
    it.mpDeleter(it.mpState);
    EXPECT_TRUE(c.IsContainer());
    EXPECT_EQ(c.GetContainerObject(), &c);
    // TestContainer does not override this, so the base describes itself as the plain interface.
    EXPECT_EQ(c.GetContainerClassDescription(), GetMetaClassDescription<ContainerInterface>());
}

TEST_F(ContainerInterfaceTest, ClearingWithTheBaseNotifiesOncePerElementAndOnceMore) {
    TestContainer<int32_t> c;
    c.Fill({1, 2, 3, 4});
    c.mChangeCallbacks.Add(new ContainerRecorder(&mCalls));
    // The result counts the callbacks reached by the closing notification, not all calls. Four
    // removals and that last one make the 5 calls checked next.
    EXPECT_EQ(c.ClearAndNotify(), 1);
    EXPECT_EQ(mCalls, 5);
    EXPECT_EQ(c.GetNumElements(), 0);

    TestArray a;
    a.Fill({1, 2, 3, 4});
    int arrayCalls = 0;
    a.mChangeCallbacks.Add(new ContainerRecorder(&arrayCalls));
    a.mChangeCallbacks.Add(new ContainerRecorder(&arrayCalls));
    // Here only the closing notification happens. It reaches both recorders, so the result and the
    // shared counter are both 2.
    EXPECT_EQ(a.ClearAndNotify(), 2);
    EXPECT_EQ(arrayCalls, 2);  // the array's own clear notifies nothing
}

TEST_F(ContainerInterfaceTest, EditingWrappersNotifyWithTheContainer) {
    GetMetaClassDescription<Ptr<PtrBase>>();
    TestContainer<int32_t> c;
    c.mChangeCallbacks.Add(new ContainerRecorder(&mCalls));
    const int32_t v = 5, w = 6;
    // The wrappers return how many callbacks were notified: 1 with a single recorder, and 0 for
    // the container without callbacks at the end of this test.
    EXPECT_EQ(c.AddElementAndNotify(0, nullptr, &v, GetMetaClassDescription<int32_t>()), 1);
    EXPECT_EQ(ContainerRecorder::sLastValue, &c);
    // The container goes to the callbacks as a counted pointer.
    EXPECT_EQ(ContainerRecorder::sLastType, GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_EQ(c.SetElementAndNotify(0, nullptr, &w, GetMetaClassDescription<int32_t>()), 1);
    EXPECT_EQ(c.mItems[0], 6);
    EXPECT_EQ(c.RemoveElementAndNotify(0), 1);
    EXPECT_EQ(mCalls, 3);
    EXPECT_TRUE(c.mItems.empty());

    // A container that cannot make room answers false and notifies nobody.
    EXPECT_FALSE(c.AllocateElementsAndNotify(3));
    EXPECT_EQ(mCalls, 3);
    TestArray a;
    a.mChangeCallbacks.Add(new ContainerRecorder(&mCalls));
    EXPECT_TRUE(a.AllocateElementsAndNotify(3));
    EXPECT_EQ(a.GetNumElements(), 3);
    // The recorder on this array shares mCalls with the first container, so the count goes on from
    // 3.
    EXPECT_EQ(mCalls, 4);
    TestContainer<int32_t> silent;
    EXPECT_EQ(silent.AddElementAndNotify(0, nullptr, &v, nullptr), 0);
}

TEST_F(ContainerInterfaceTest, CopiesTakeNeitherCallbacksNorTheMirrorFlag) {
    TestContainer<int32_t> c;
    c.Fill({1});
    c.mbScriptLocked = true;
    c.mChangeCallbacks.Add(new ContainerRecorder(&mCalls));
    // A container deletes its callbacks when it is destroyed, so a copy that shared them would
    // have them deleted twice.
    TestContainer<int32_t> copy(c);
    EXPECT_TRUE(copy.mChangeCallbacks.IsEmpty());
    EXPECT_FALSE(copy.mbScriptLocked);
    EXPECT_EQ(copy.mItems, c.mItems);
    // Cleared before the container is destroyed: one that still has the flag set is handed to the
    // mirror release function, and no mirror was made here.
    c.mbScriptLocked = false;
}

std::vector<void*> gReleasedMirrors;

TEST_F(ContainerInterfaceTest, ScriptLockAndTheMirrorReleasedOnDestruction) {
    gReleasedMirrors.clear();
    ContainerInterface::SetScriptMirrorRelease([](void* object) { gReleasedMirrors.push_back(object); });
    MetaClassDescription* d = GetMetaClassDescription<ContainerInterface>();
    // Kept outside the block because it is compared after the container is gone. Only the address
    // is used then, never the object.
    void* address = nullptr;
    {
        TestContainer<int32_t> locked;
        address = &locked;
        EXPECT_EQ(d->FindOperation(MetaOperation_ScriptLock)(&locked, d, nullptr, nullptr), eMetaOp_Succeed);
        EXPECT_TRUE(locked.mbScriptLocked);
        // This one is locked and then unlocked, so its destruction must not be reported. That
        // leaves exactly one entry, the address of the container still locked.
        TestContainer<int32_t> unlocked;
        d->FindOperation(MetaOperation_ScriptLock)(&unlocked, d, nullptr, nullptr);
        EXPECT_EQ(d->FindOperation(MetaOperation_ScriptUnlock)(&unlocked, d, nullptr, nullptr),
                  eMetaOp_Succeed);
        EXPECT_FALSE(unlocked.mbScriptLocked);
    }
    ASSERT_EQ(gReleasedMirrors.size(), 1u);
    EXPECT_EQ(gReleasedMirrors[0], address);
    // The release function is shared by the whole process, so it is taken out again before other
    // tests destroy containers.
    ContainerInterface::SetScriptMirrorRelease(nullptr);
}

TEST_F(ContainerInterfaceTest, DescriptionCastsToTheConcreteContainer) {
    MetaClassDescription* d = GetMetaClassDescription<ContainerInterface>();
    EXPECT_EQ(d->mSize, sizeof(ContainerInterface));
    EXPECT_EQ(d->New(), nullptr);
    TestArray a;
    // The description's operations take the object as an untyped pointer, so it is first converted
    // to the interface they expect.
    void* object = static_cast<ContainerInterface*>(&a);
    MetaClassDescription* type = d;
    // Both arguments are read and written: the object may move to the start of the concrete type
    // and the type becomes the concrete description.
    d->CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, &a);
    EXPECT_EQ(type, GetMetaClassDescription<TestArray>());
    EXPECT_TRUE(type->IsDerivedFrom(d));

    auto* heap = new TestContainer<int32_t>();
    heap->mChangeCallbacks.Add(new ContainerRecorder(&mCalls));
    d->Delete(static_cast<ContainerInterface*>(heap));  // the virtual destructor, callbacks deleted
}

TEST_F(ContainerInterfaceTest, ElementsGoThroughTheirOwnCrcAndCollection) {
    TestContainer<String> c;
    c.Fill({"first text long enough for the pool", "second"});
    MetaClassDescription* d = GetMetaClassDescription<ContainerInterface>();
    ObjectCrcState state{0, false};
    EXPECT_EQ(d->FindOperation(MetaOperation_ObjectCrc)(&c, d, nullptr, &state), eMetaOp_Succeed);
    // The checksum runs on from one element to the next: the first text's result is the start
    // value for the second. Only the characters count, without a terminating zero.
    uint32_t expected = ComputeCRC32(0, c.mItems[0].data(), uint32_t(c.mItems[0].size()));
    expected = ComputeCRC32(expected, "second", 6);
    EXPECT_EQ(state.mCrc, expected);

    MetaObjectList list;
    ObjectCollection collect{&list, GetMetaClassDescription<String>(), 0};
    EXPECT_EQ(d->FindOperation(MetaOperation_CollectObjectsOfType)(&c, d, nullptr, &collect),
              eMetaOp_Succeed);
    ASSERT_EQ(list.mSize, 2);
    // The list holds the addresses of the elements inside the container, not copies of them.
    EXPECT_EQ(list.mpStorage[1], &c.mItems[1]);

    TestContainer<String> empty;
    // A start value other than 0 shows that an empty container leaves the state alone instead of
    // resetting it.
    ObjectCrcState untouched{9, false};
    EXPECT_EQ(d->FindOperation(MetaOperation_ObjectCrc)(&empty, d, nullptr, &untouched), eMetaOp_Succeed);
    EXPECT_EQ(untouched.mCrc, 9u);
}

TEST_F(ContainerInterfaceTest, TextEmptiesOnlyUnkeyedContainers) {
    TestContainer<int32_t> list, keyed(true);
    list.Fill({1, 2});
    keyed.Fill({1, 2});
    list.mChangeCallbacks.Add(new ContainerRecorder(&mCalls));
    String text("ignored");
    EXPECT_EQ(ContainerInterface::MetaOperation_FromString(&list, nullptr, nullptr, &text), eMetaOp_Succeed);
    EXPECT_EQ(list.GetNumElements(), 0);
    EXPECT_EQ(mCalls, 3);  // two removals and the final notification
    // A keyed container keeps its elements, yet the operation still reports success.
    EXPECT_EQ(ContainerInterface::MetaOperation_FromString(&keyed, nullptr, nullptr, &text), eMetaOp_Succeed);
    EXPECT_EQ(keyed.GetNumElements(), 2);
    String out("unchanged");
    EXPECT_EQ(ContainerInterface::MetaOperation_ToString(&keyed, nullptr, nullptr, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "unchanged");
}

}  // namespace

// Conversion needs descriptions of the test containers themselves.
using BoolList = TestContainer<bool>;
using IntList = TestContainer<int32_t>;
QV_META_TYPE_NAME(BoolList, "class TestContainer<bool>");
QV_META_TYPE_NAME(IntList, "class TestContainer<int>");
// Shared by both specializations below. The static base record exists once per T, so each
// description gets its own.
template <class T>
struct MetaTypeTestContainer {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sBase;
        d->AddFlags(MetaFlag_Container);
        d->AddBaseClass(&sBase, "Baseclass_ContainerInterface", 0,
                        GetMetaClassDescription<ContainerInterface>());
    }
};
template <>
struct MetaType<BoolList> : MetaTypeTestContainer<bool> {};
template <>
struct MetaType<IntList> : MetaTypeTestContainer<int32_t> {};

namespace {

TEST_F(ContainerInterfaceTest, ConversionCopiesElementByElement) {
    BoolList source;
    source.Fill({true, false, true});
    IntList target;
    int calls = 0;
    target.mChangeCallbacks.Add(new ContainerRecorder(&calls));
    ConvertFromRequest request{&source, GetMetaClassDescription<BoolList>()};
    EXPECT_EQ(Meta::DefaultConvertFrom(&target, GetMetaClassDescription<IntList>(), nullptr, &request),
              eMetaOp_Succeed);
    EXPECT_EQ(target.Items(), (std::vector<int32_t>{1, 0, 1}));
    // One notification per added element and, unlike clearing, no closing one.
    EXPECT_EQ(calls, 3);

    // A keyed target receives the source's indices as keys.
    IntList keyed(true);
    IntList plain;
    plain.Fill({5, 6});
    ConvertFromRequest fromPlain{&plain, GetMetaClassDescription<IntList>()};
    EXPECT_EQ(Meta::DefaultConvertFrom(&keyed, GetMetaClassDescription<IntList>(), nullptr, &fromPlain),
              eMetaOp_Succeed);
    EXPECT_EQ(keyed.Items(), (std::vector<int32_t>{5, 6}));
    // The source does hold 100 and 101 in mKeys, but being unkeyed it answers null for its keys,
    // so the indices 0 and 1 are used.
    EXPECT_EQ(keyed.mKeys, (std::vector<int32_t>{0, 1}));

    // A container converted from itself already holds its elements.
    ConvertFromRequest fromItself{&plain, GetMetaClassDescription<IntList>()};
    // Appending the source to itself would give 5, 6, 5, 6 instead.
    EXPECT_EQ(Meta::DefaultConvertFrom(&plain, GetMetaClassDescription<IntList>(), nullptr, &fromItself),
              eMetaOp_Succeed);
    EXPECT_EQ(plain.Items(), (std::vector<int32_t>{5, 6}));

    // A container into a value that is no container converts nothing.
    int32_t scalar = 3;
    EXPECT_EQ(Meta::DefaultConvertFrom(&scalar, GetMetaClassDescription<int32_t>(), nullptr, &request),
              eMetaOp_Fail);
    EXPECT_EQ(scalar, 3);
}

// A change callback that notes, when it is deleted, how many elements its
// container still holds.
class CountAtDeletion : public FunctionBase {
public:
    CountAtDeletion(ContainerInterface* container, int32_t* seen) : mpContainer(container), mpSeen(seen) {}
    // Runs when the container's callbacks are deleted, so the number noted tells whether the
    // elements were still there at that moment.
    ~CountAtDeletion() override { *mpSeen = mpContainer->GetNumElements(); }
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Invoke1(void*, MetaClassDescription*) override {}

private:
    ContainerInterface* mpContainer;
    int32_t* mpSeen;
};

// A map or a set loses its container base (its callbacks) before its nodes.
TEST_F(ContainerInterfaceTest, MapsAndSetsLoseTheirBaseBeforeTheirNodes) {
    // -1 cannot be an element count, so it would show that the callback was never deleted.
    int32_t seen = -1;
    {
        Map<int32_t, int32_t> map{{1, 10}, {2, 20}};
        map.mChangeCallbacks.Add(new CountAtDeletion(&map, &seen));
    }
    // The scope above destroyed the map. A 0 here would mean that the nodes went before the
    // callbacks.
    EXPECT_EQ(seen, 2);
    seen = -1;
    {
        Set<int32_t> set;
        set.insert(4);
        set.insert(5);
        set.insert(6);
        set.mChangeCallbacks.Add(new CountAtDeletion(&set, &seen));
    }
    EXPECT_EQ(seen, 3);
}

}  // namespace
