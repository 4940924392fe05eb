// Delegates: which form a binding takes, equality, how the argument reaches
// the function, the invoke slots, virtual dispatch and the deletion flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>

#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// An owner releases a delegate through Delete with the free flag, which lets each form go back to
// where its memory came from, a pool in the case of the forms made by the Make functions.
struct DeleteDelegate {
    void operator()(FunctionBase* f) const {
        if (f) f->Delete(FunctionBase::kDelete_Free);
    }
};
using Owned = std::unique_ptr<FunctionBase, DeleteDelegate>;

// The object's class C and the method's class B are deduced apart. With C = Owner and B = Listener
// the object pointer must be shifted to the base part, and this decides which form
// MakeMethodDelegate picks.
template <class C, class B, class A>
Owned Bind(C* object, void (B::*method)(A)) {
    return Owned(MakeMethodDelegate(object, method));
}
template <class A>
Owned Bind(void (*function)(A)) {
    return Owned(MakeFunctionDelegate(function));
}

struct Recorder {
    int calls = 0;
    int lastInt = 0;
    const void* lastThis = nullptr;
    void OnInt(int v) {
        ++calls;
        lastInt = v;
        lastThis = this;
    }
    void OnOtherInt(int v) { lastInt = -v; }
    void OnFloat(float) {}
};

// Puts the listener at a non-zero offset inside the class that owns it.
struct ListenerPadding {
    virtual ~ListenerPadding() = default;
    int64_t pad[3] = {};
};
struct Listener {
    int calls = 0;
    const Listener* seenThis = nullptr;
    void OnValue(int) {
        ++calls;
        seenThis = this;
    }
};
// ListenerPadding has to come first: its virtual pointer and 24 bytes of pad move the Listener
// part to offset 32 on a 64-bit platform.
struct Owner : ListenerPadding, Listener {};

int gFreeCalls = 0;
int gFreeLast = 0;
void FreeOnInt(int v) {
    ++gFreeCalls;
    gFreeLast = v;
}
void FreeOnOtherInt(int) {}

TEST(Delegate, BindingPicksTheFormByAdjustment) {
    Recorder r;
    Owner owner;
    Owned plain = Bind(&r, &Recorder::OnInt);
    // The member bindings differ in the object pointer: Recorder matches its method's class, Owner
    // has to be shifted to Listener, and a Listener pointer into the same owner needs no shift any
    // more. So the first and third are optimized and the second is complex.
    Owned adjusted = Bind(&owner, &Listener::OnValue);
    Owned throughBase = Bind(static_cast<Listener*>(&owner), &Listener::OnValue);
    Owned free = Bind(&FreeOnInt);

    using RecorderForm = MethodOptimizedImpl<Recorder, void(int)>;
    using ListenerForm = MethodOptimizedImpl<Listener, void(int)>;
    using OwnerForm = MethodComplexImpl<Owner, void(int)>;
    using FreeForm = FunctionImpl<void(int), void (*)(int)>;
    ASSERT_NE(dynamic_cast<RecorderForm*>(plain.get()), nullptr);
    ASSERT_NE(dynamic_cast<ListenerForm*>(throughBase.get()), nullptr);
    auto* complex = dynamic_cast<OwnerForm*>(adjusted.get());
    // An ASSERT, because the lines below read complex->mpObject and a null here must end the test.
    ASSERT_NE(complex, nullptr);
    ASSERT_NE(dynamic_cast<FreeForm*>(free.get()), nullptr);

    // The complex form belongs to the owner and calls the base sub-object.
    EXPECT_EQ(adjusted->GetObject(), static_cast<void*>(&owner));
    EXPECT_EQ(complex->mpObject, static_cast<void*>(static_cast<Listener*>(&owner)));
    // Shows that the two addresses really differ; with Listener at offset zero the check before it
    // would hold without any adjustment.
    EXPECT_NE(complex->mpObject, static_cast<void*>(&owner));
    int v = 3;
    adjusted->Invoke1(&v, nullptr);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.seenThis, static_cast<Listener*>(&owner));

    EXPECT_EQ(plain->GetObject(), &r);
    // The same Listener part is called as by adjusted, yet GetObject answers that part's address
    // here and not the owner's, as the owner's type was lost before binding.
    EXPECT_EQ(throughBase->GetObject(), static_cast<void*>(static_cast<Listener*>(&owner)));
    EXPECT_EQ(free->GetObject(), nullptr);
    EXPECT_EQ(plain->GetNextFunction(), nullptr);
}

// MakeMethodCallback makes the delegate and registers it nowhere; the
// engine's other name for it makes the same one. An equal temporary takes
// the registered one out of a list and is deleted afterwards.
TEST(Delegate, MakeMethodCallbackMakesAnUnregisteredDelegateThatRemovesItsEqual) {
    Recorder r;
    Owner owner;
    Owned made(MakeMethodCallback(&r, &Recorder::OnInt));
    Owned other(MakeMethodDelegate(&r, &Recorder::OnInt));
    Owned complex(MakeMethodCallback(&owner, &Listener::OnValue));
    using RecorderForm = MethodOptimizedImpl<Recorder, void(int)>;
    using OwnerForm = MethodComplexImpl<Owner, void(int)>;
    ASSERT_NE(made, nullptr);
    ASSERT_NE(dynamic_cast<RecorderForm*>(made.get()), nullptr);
    ASSERT_NE(dynamic_cast<OwnerForm*>(complex.get()), nullptr);
    EXPECT_EQ(made->GetNextFunction(), nullptr);
    EXPECT_TRUE(made->IsEqual(other.get()));
    EXPECT_EQ(MakeMethodCallback(static_cast<Recorder*>(nullptr), &Recorder::OnInt), nullptr);

    CallbackList list;
    list.Add(MakeMethodCallback(&r, &Recorder::OnInt));
    // A second delegate on the same object, so that the removal below has to tell the functions
    // apart and not just the objects.
    list.Add(MakeMethodCallback(&r, &Recorder::OnFloat));
    EXPECT_EQ(list.Count(), 2u);
    // This pattern stays with the test and is freed by Owned; the list compares it and frees its
    // own equal. Adding it to the list as well would give it two owners.
    Owned pattern(MakeMethodCallback(&r, &Recorder::OnInt));
    EXPECT_TRUE(list.Remove(pattern.get()));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_FALSE(list.HasCallback(pattern.get()));
    EXPECT_EQ(pattern->GetNextFunction(), nullptr) << "the temporary was never linked";
}

TEST(Delegate, EqualityComparesFunctionObjectAndArgumentType) {
    Recorder r1, r2;
    Owner owner;
    Listener* sub = &owner;
    // Both delegates call the same Listener part of owner, one through its direct address and one
    // through the adjusted one; equality looks at the called address and the function, not at the
    // form or at GetObject.
    Owned optimized = Bind(sub, &Listener::OnValue);
    Owned complex = Bind(&owner, &Listener::OnValue);
    Owned complexAgain = Bind(&owner, &Listener::OnValue);
    Owned r1Int = Bind(&r1, &Recorder::OnInt);
    Owned r1IntAgain = Bind(&r1, &Recorder::OnInt);
    Owned r2Int = Bind(&r2, &Recorder::OnInt);
    Owned r1Other = Bind(&r1, &Recorder::OnOtherInt);
    Owned free = Bind(&FreeOnInt);
    Owned freeAgain = Bind(&FreeOnInt);
    Owned freeOther = Bind(&FreeOnOtherInt);
    // The same object and function word under another argument type.
    auto* m = static_cast<MethodImplBase<void(int)>*>(r1Int.get());
    // Only compared and never invoked: the stored method takes an int, while this form would call
    // it with a float.
    Owned r1AsFloat(new MethodOptimizedImpl<Recorder, void(float)>(m->mpObject, m->mMethod));
    // The counterpart to r1AsFloat: the same two words under int equal the original, so the
    // unequal result for float comes from the argument type alone.
    Owned r1AsIntAgain(new MethodOptimizedImpl<Recorder, void(int)>(m->mpObject, m->mMethod));

    const struct {
        const char* what;
        const FunctionBase* a;
        const FunctionBase* b;
        bool equal;
    } cases[] = {
        {"optimized and complex on one sub-object", optimized.get(), complex.get(), true},
        {"two complex", complex.get(), complexAgain.get(), true},
        {"same object and function", r1Int.get(), r1IntAgain.get(), true},
        {"rebuilt from the same words", r1Int.get(), r1AsIntAgain.get(), true},
        {"other object", r1Int.get(), r2Int.get(), false},
        {"other function", r1Int.get(), r1Other.get(), false},
        {"other argument type", r1Int.get(), r1AsFloat.get(), false},
        {"member against free", r1Int.get(), free.get(), false},
        {"same free function", free.get(), freeAgain.get(), true},
        {"other free function", free.get(), freeOther.get(), false},
        {"null", r1Int.get(), nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->IsEqual(c.b), c.equal) << c.what;
        // Equality has to hold in both directions; the row with null has no object to ask from the
        // other side.
        if (c.b) {
            EXPECT_EQ(c.b->IsEqual(c.a), c.equal) << c.what << " (reversed)";
        }
    }
}

// A stand-in for a handle: copies share a record and count references.
struct SharedRecord {
    int refs = 1;
};
struct CountedHandle {
    SharedRecord* record;
    explicit CountedHandle(SharedRecord* r) : record(r) {}
    CountedHandle(const CountedHandle& o) : record(o.record) { ++record->refs; }
    CountedHandle& operator=(const CountedHandle&) = delete;
    ~CountedHandle() { --record->refs; }
};

struct ArgumentSink {
    const int* pointer = nullptr;
    int* reference = nullptr;
    const String* stringAddress = nullptr;
    int scalar = 0;
    bool flag = false;
    Vector3 vector;
    // Kept as a number, because the parameter is gone after the call and the value serves for
    // comparison alone.
    uintptr_t vectorAddress = 0;
    int refsDuringCall = 0;
    SharedRecord* kept = nullptr;
    int calls = 0;

    void TakePointer(const int* p) {
        ++calls;
        pointer = p;
    }
    void TakeReference(int& v) {
        ++calls;
        reference = &v;
        v += 1;
    }
    void TakeString(const String& s) { stringAddress = &s; }
    void TakeScalar(int v) { scalar = v; }
    void TakeBool(bool b) { flag = b; }
    void TakeVector(Vector3 v) {
        vector = v;
        vectorAddress = reinterpret_cast<uintptr_t>(&v);
    }
    void TakeHandle(CountedHandle h) {
        refsDuringCall = h.record->refs;
        // The record pointer is kept and not the handle, which would hold a reference past the
        // call and spoil the count.
        kept = h.record;
    }
};

TEST(Delegate, ArgumentReachesTheFunctionByItsKind) {
    ArgumentSink sink;

    int number = 41;
    Bind(&sink, &ArgumentSink::TakePointer)->Invoke1(&number, nullptr);
    EXPECT_EQ(sink.pointer, &number);  // the pointer itself, not a pointer to it

    // A reference parameter binds to the caller's variable: 41 becomes 42 in number itself, and
    // the scalar call further down relies on that 42.
    Bind(&sink, &ArgumentSink::TakeReference)->Invoke1(&number, nullptr);
    EXPECT_EQ(sink.reference, &number);
    EXPECT_EQ(number, 42);

    String text("a text long enough to live in the pool");
    Bind(&sink, &ArgumentSink::TakeString)->Invoke1(&text, nullptr);
    EXPECT_EQ(sink.stringAddress, &text);

    Bind(&sink, &ArgumentSink::TakeScalar)->Invoke1(&number, nullptr);
    EXPECT_EQ(sink.scalar, 42);
    bool yes = true;
    Bind(&sink, &ArgumentSink::TakeBool)->Invoke1(&yes, nullptr);
    EXPECT_TRUE(sink.flag);

    Vector3 v(1.0f, 2.0f, 3.0f);
    Bind(&sink, &ArgumentSink::TakeVector)->Invoke1(&v, nullptr);
    EXPECT_EQ(sink.vector, v);
    EXPECT_NE(sink.vectorAddress, reinterpret_cast<uintptr_t>(&v));  // a copy

    SharedRecord record;
    CountedHandle handle(&record);
    Bind(&sink, &ArgumentSink::TakeHandle)->Invoke1(&handle, nullptr);
    EXPECT_EQ(sink.kept, &record);
    EXPECT_EQ(sink.refsDuringCall, 2);  // the callee held its own reference
    EXPECT_EQ(record.refs, 1);          // and gave it back after the call
}

TEST(Delegate, MissingValueCallsOnlyPointerParameters) {
    ArgumentSink sink;
    int number = 5;
    // Set to a non-null address first, so that the null found below proves that TakePointer ran
    // and received null.
    sink.pointer = &number;
    Bind(&sink, &ArgumentSink::TakePointer)->Invoke1(nullptr, nullptr);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.pointer, nullptr);
    // A reference or a copy cannot be made from nothing: no call.
    Bind(&sink, &ArgumentSink::TakeReference)->Invoke1(nullptr, nullptr);
    Bind(&FreeOnInt)->Invoke1(nullptr, nullptr);
    // Still the 1 from TakePointer; TakeReference raises the same counter, so a call to it would
    // show as 2.
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.reference, nullptr);
}

TEST(Delegate, EveryInvokeSlotCallsOnceWithTheFirstValue) {
    Recorder r;
    Owner owner;
    Owned delegates[] = {Bind(&r, &Recorder::OnInt), Bind(&owner, &Listener::OnValue), Bind(&FreeOnInt)};
    int first = 7, second = 8, third = 9, fourth = 10;
    for (Owned& d : delegates) {
        // Assigned in place, because the delegate stays bound to the address of r.
        r = Recorder();
        owner.calls = 0;
        gFreeCalls = 0;
        d->Invoke1(&first, nullptr);
        d->Invoke2(&first, nullptr, &second, nullptr);
        d->Invoke3(&first, nullptr, &second, nullptr, &third, nullptr);
        d->Invoke4(&first, nullptr, &second, nullptr, &third, nullptr, &fourth, nullptr);
        // Each delegate raises one of the three counters and leaves the others at 0, so the sum is
        // 4 for each form, one per slot.
        EXPECT_EQ(r.calls + owner.calls + gFreeCalls, 4);
        if (r.calls) {
            EXPECT_EQ(r.lastInt, 7);
        }
        if (gFreeCalls) {
            EXPECT_EQ(gFreeLast, 7);
        }
    }
}

// Virtual functions are dispatched on the object at each call, as a
// member-pointer call would be.
struct Speaker {
    int said = 0;
    virtual ~Speaker() = default;
    virtual void Say(int v) { said = v; }
};
struct LoudSpeaker : Speaker {
    void Say(int v) override { said = 100 * v; }
};
struct Hearing {
    virtual ~Hearing() = default;
    virtual void Hear(int) = 0;
};
struct Ear : ListenerPadding, Hearing {
    // Holds the address of the whole Ear, which differs from that of its Hearing part, so a match
    // shows that the override ran with the right this.
    const Ear* heardBy = nullptr;
    void Hear(int) override { heardBy = this; }
};
// Binds itself while only the base part exists.
struct SelfBinding {
    Owned bound;
    int which = 0;
    // Resolving Note at this point would fix on the base version, as the object is still a
    // SelfBinding, and the later call would set which to 1 instead of 2.
    SelfBinding() : bound(Bind(this, &SelfBinding::Note)) {}
    virtual ~SelfBinding() = default;
    virtual void Note(int) { which = 1; }
};
struct SelfBindingDerived : SelfBinding {
    void Note(int) override { which = 2; }
};

TEST(Delegate, VirtualFunctionsDispatchAtCallTime) {
    int v = 2;
    LoudSpeaker loud;
    Speaker* asBase = &loud;
    // The member pointer names Speaker::Say and the object pointer is a Speaker, yet the result is
    // 100 * 2 = 200; the base version would have stored 2.
    Bind(asBase, &Speaker::Say)->Invoke1(&v, nullptr);
    EXPECT_EQ(loud.said, 200);

    // A virtual of a base at an offset: adjusted once, dispatched to the override.
    Ear ear;
    Owned hear = Bind(&ear, &Hearing::Hear);
    using EarForm = MethodComplexImpl<Ear, void(int)>;
    ASSERT_NE(dynamic_cast<EarForm*>(hear.get()), nullptr);
    hear->Invoke1(&v, nullptr);
    EXPECT_EQ(ear.heardBy, &ear);
    EXPECT_TRUE(hear->IsEqual(Bind(static_cast<Hearing*>(&ear), &Hearing::Hear).get()));

    SelfBindingDerived derived;
    derived.bound->Invoke1(&v, nullptr);
    EXPECT_EQ(derived.which, 2);
}

TEST(Delegate, NullObjectOrFunctionGivesNoDelegate) {
    Recorder* none = nullptr;
    // Typed variables are needed, since the template parameters of the Make functions cannot be
    // deduced from a bare nullptr.
    void (Recorder::*noMethod)(int) = nullptr;
    void (*noFunction)(int) = nullptr;
    Recorder r;
    EXPECT_EQ(MakeMethodDelegate(none, &Recorder::OnInt), nullptr);
    EXPECT_EQ(MakeMethodDelegate(&r, noMethod), nullptr);
    EXPECT_EQ(MakeFunctionDelegate(noFunction), nullptr);
}

// A delegate of another subsystem that keeps the base bodies.
struct CountingDelegate : FunctionBase {
    // The counter lies outside the delegate, so it can be read after the delegate is gone.
    int* destroyed;
    explicit CountingDelegate(int* d) : destroyed(d) {}
    ~CountingDelegate() override { ++*destroyed; }
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Invoke1(void*, MetaClassDescription*) override {}
};

TEST(Delegate, DeleteFlagsDecideWhetherMemoryIsFreed) {
    // Blocks that are not the delegates' own: freeing one would be caught.
    alignas(16) unsigned char block[64];
    Recorder r;
    // Both values must run the destructor and leave the memory alone: without the free flag, and
    // with it when the not-own-block flag is added.
    const uint32_t keepMemory[] = {0, FunctionBase::kDelete_Free | FunctionBase::kDelete_NotOwnBlock};
    for (uint32_t flags : keepMemory) {
        FunctionBase* inPlace = ::new (block) MethodOptimizedImpl<Recorder, void(int)>(&r, 0);
        // Delete ends the object's life but keeps the block, which is why the next delegate can be
        // built in the same bytes.
        inPlace->Delete(flags);
        int destroyed = 0;
        FunctionBase* counting = ::new (block) CountingDelegate(&destroyed);
        counting->Delete(flags);
        EXPECT_EQ(destroyed, 1) << flags;
    }
    // Flag 1 frees through the class's own release (the leak checker sees the rest).
    int destroyed = 0;
    (new CountingDelegate(&destroyed))->Delete(FunctionBase::kDelete_Free);
    EXPECT_EQ(destroyed, 1);
    MakeMethodDelegate(&r, &Recorder::OnInt)->Delete(FunctionBase::kDelete_Free);
    Owner owner;
    MakeMethodDelegate(&owner, &Listener::OnValue)->Delete(FunctionBase::kDelete_Free);
    MakeFunctionDelegate(&FreeOnInt)->Delete(FunctionBase::kDelete_Free);
}

TEST(Delegate, DeleteAndClearFreesAnOwnedDelegateAndNullsThePointer) {
    int destroyed = 0;
    FunctionBase* owned = new CountingDelegate(&destroyed);
    // The pointer itself is changed, so a second call on it finds null and frees nothing twice.
    DeleteAndClear(owned);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owned, nullptr);
    // Nothing owned: nothing happens.
    DeleteAndClear(owned);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owned, nullptr);
    Recorder r;
    // This delegate comes from a pool and the one above from new; both are released by the same
    // call.
    FunctionBase* pooled = MakeMethodDelegate(&r, &Recorder::OnInt);
    ASSERT_NE(pooled, nullptr);
    DeleteAndClear(pooled);
    EXPECT_EQ(pooled, nullptr);
}

TEST(Delegate, FormsComeFromTheirPoolsAndGoBack) {
    Recorder r;
    Owner owner;
    ObjectPool* complexPool = ObjectPool::FindForSize(int(sizeof(MethodComplexImpl<Owner, void(int)>)));
    ObjectPool* functionPool = ObjectPool::FindForSize(int(sizeof(FunctionImpl<void(int), void (*)(int)>)));
    // The optimized form has a pool of its own, not the size class of its size.
    ObjectPool* optimizedSizeClass =
        ObjectPool::FindForSize(int(sizeof(MethodOptimizedImpl<Recorder, void(int)>)));
    ASSERT_TRUE(complexPool && functionPool && optimizedSizeClass);
    // Two delegates are alive at once; if both forms shared a pool, each figure below would grow
    // by two elements instead of one.
    ASSERT_NE(complexPool, functionPool);
    // The pools may already hold blocks of other users, so the test compares with the figures
    // before and not with zero.
    const int64_t complexUsed = complexPool->GetUsedBytes();
    const int64_t functionUsed = functionPool->GetUsedBytes();
    const int64_t sizeClassUsed = optimizedSizeClass->GetUsedBytes();

    Owned complex = Bind(&owner, &Listener::OnValue);
    Owned free = Bind(&FreeOnInt);
    Owned optimized = Bind(&r, &Recorder::OnInt);
    EXPECT_EQ(complexPool->GetUsedBytes(), complexUsed + complexPool->GetElementSize());
    EXPECT_EQ(functionPool->GetUsedBytes(), functionUsed + functionPool->GetElementSize());
    // This needs the optimized form's size class to be neither of the two pools above, which are
    // each one element up at this point.
    EXPECT_EQ(optimizedSizeClass->GetUsedBytes(), sizeClassUsed);

    complex.reset();
    free.reset();
    EXPECT_EQ(complexPool->GetUsedBytes(), complexUsed);
    EXPECT_EQ(functionPool->GetUsedBytes(), functionUsed);
}

}  // namespace

namespace {

struct DescribedListener {
    void OnFloat(float) {}
    void OnString(const String&) {}
    struct Plain {};
    void OnPlain(Plain*) {}
};

TEST(DelegateArgDescription, DescribedTypesAnswerTheirDescription) {
    DescribedListener l;
    FunctionBase* f = MakeMethodDelegate(&l, &DescribedListener::OnFloat);
    FunctionBase* s = MakeMethodDelegate(&l, &DescribedListener::OnString);
    FunctionBase* p = MakeMethodDelegate(&l, &DescribedListener::OnPlain);
    EXPECT_EQ(f->GetArgClassDescription(), GetMetaClassDescription<float>());
    // The const and the reference do not count: the description is that of String.
    EXPECT_EQ(s->GetArgClassDescription(), GetMetaClassDescription<String>());
    EXPECT_EQ(p->GetArgClassDescription(), nullptr);
    // The delegates are freed by hand here, and the checks above are EXPECT, so these lines run
    // even when one of them fails.
    f->Delete(FunctionBase::kDelete_Free);
    s->Delete(FunctionBase::kDelete_Free);
    p->Delete(FunctionBase::kDelete_Free);
}

struct TypedListener {
    int calls = 0;
    void OnFloat(float) { ++calls; }
    void OnHandle(const HandleBase&) { ++calls; }
};
int gTypedFreeCalls = 0;
void TypedFreeOnFloat(float) { ++gTypedFreeCalls; }

// A value is passed only when it reads as the argument: the same type, a
// type whose base at its start is the argument (a handle as HandleBase), or
// an untyped value; another type is refused, by member and free delegates alike.
TEST(DelegateArgDescription, AValueOfAnotherTypeIsRefusedByMemberAndFreeDelegates) {
    float number = 1.0f;
    int integer = 1;
    Handle<PropertySet> handle;
    // Each row offers one value under one type to a float and to a handle parameter. The integer
    // is refused although an int32_t and a float have the same size, for the type decides, not the
    // bytes; a null type gives nothing to compare, so both parameters accept.
    const struct {
        void* value;
        MetaClassDescription* type;
        bool toFloat, toHandle;
    } cases[] = {
        {&number, GetMetaClassDescription<float>(), true, false},
        {&integer, GetMetaClassDescription<int32_t>(), false, false},
        {&handle, GetMetaClassDescription<Handle<PropertySet>>(), false, true},
        {&handle, GetMetaClassDescription<HandleBase>(), false, true},
        {&handle, nullptr, true, true},
    };
    for (const auto& c : cases) {
        TypedListener l;
        gTypedFreeCalls = 0;
        Bind(&l, &TypedListener::OnFloat)->Invoke1(c.value, c.type);
        Bind(&TypedFreeOnFloat)->Invoke1(c.value, c.type);
        EXPECT_EQ(l.calls, c.toFloat ? 1 : 0);
        EXPECT_EQ(gTypedFreeCalls, c.toFloat ? 1 : 0);
        if (c.type != GetMetaClassDescription<float>()) {
            Bind(&l, &TypedListener::OnHandle)->Invoke1(c.value, c.type);
            // The counter already holds the result of OnFloat, so the expected figure is a sum: 0
            // + 1 for a typed handle and 1 + 1 for the untyped value.
            EXPECT_EQ(l.calls, (c.toFloat ? 1 : 0) + (c.toHandle ? 1 : 0));
        }
    }
}

}  // namespace
