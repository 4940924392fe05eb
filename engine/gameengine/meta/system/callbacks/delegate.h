// Delegates: FunctionBase, the bound call of one function with one
// type-erased argument, and its member-function and free-function forms.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gameengine/meta/system/callbacks/callbacklist.h"
// The value types' descriptions (Color, Vector3 and the other math records)
// must be seen wherever a delegate taking one is made: a file that did not
// see them would give its copy of the delegate no argument type.
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metatype.h"

class MetaClassDescription;

// A call that can be stored in a CallbackList and fired later without the
// caller knowing the target's type. The argument arrives as a value address
// and the value's description; the delegate converts nothing.
class FunctionBase {
public:
    // Flags of Delete.
    static constexpr uint32_t kDelete_Free = 1;         // free the memory
    static constexpr uint32_t kDelete_NotOwnBlock = 4;  // with kDelete_Free: the memory is not ours to free

    FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase();

    // True when the other delegate makes the same call.
    virtual bool IsEqual(const FunctionBase* other) const = 0;
    // The object the delegate belongs to, for passes that fire or remove
    // only one object's callbacks; null when it has none.
    virtual void* GetObject() const;
    // Specified with no engine user named.
    virtual MetaClassDescription* GetArgClassDescription() const;
    // Room for delegates of two to four arguments; no engine delegate has them.
    // Specified with no engine user named.
    virtual MetaClassDescription* GetArg2ClassDescription() const;
    // Specified with no engine user named.
    virtual MetaClassDescription* GetArg3ClassDescription() const;
    // Specified with no engine user named.
    virtual MetaClassDescription* GetArg4ClassDescription() const;
    // Calls with four, three or two (value, type) pairs.
    // Specified with no engine user named.
    virtual void Invoke4(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2,
                         void* value3, MetaClassDescription* type3, void* value4,
                         MetaClassDescription* type4);
    // Specified with no engine user named.
    virtual void Invoke3(void* value1, MetaClassDescription* type1, void* value2, MetaClassDescription* type2,
                         void* value3, MetaClassDescription* type3);
    // Specified with no engine user named.
    virtual void Invoke2(void* value1, MetaClassDescription* type1, void* value2,
                         MetaClassDescription* type2);
    virtual void Invoke1(void* value, MetaClassDescription* type) = 0;

    // The deleting destructor with its flag word: without kDelete_Free, or
    // with kDelete_NotOwnBlock as well, only the destructor runs and the
    // memory is left alone; with kDelete_Free alone the block goes back to
    // where the delegate's class takes its blocks from.
    void Delete(uint32_t flags);

    // The next delegate of the ring holding this one; null while in none.
    // Test double's entry: the engine never calls this; tests read the chain through it.
    FunctionBase* GetNextFunction() const { return mpNextFunction; }

private:
    friend class CallbackList;
    FunctionBase* mpNextFunction = nullptr;
};

// Deletes an owned delegate through its deleting destructor (its block goes
// back where its class takes blocks from) and nulls the pointer; a null
// pointer is left as it is.
inline void DeleteAndClear(FunctionBase*& function) {
    if (function) function->Delete(FunctionBase::kDelete_Free);
    function = nullptr;
}

// Where the delegate forms take their blocks from, and their reports.
namespace delegate_support {
// The size of each form, whatever its class and argument: the pools hold
// elements of exactly these sizes.
inline constexpr size_t kOptimizedSize = 4 * sizeof(void*);
inline constexpr size_t kComplexSize = 5 * sizeof(void*);
inline constexpr size_t kFunctionSize = 3 * sizeof(void*);
void* AllocOptimized(size_t size) noexcept;
void FreeOptimized(void* block) noexcept;
void* AllocComplex(size_t size) noexcept;
void FreeComplex(void* block) noexcept;
void* AllocFunction(size_t size) noexcept;
void FreeFunction(void* block) noexcept;
// A binding refused before any allocation: a null object or function.
void ReportRefusedBinding(const char* what);
// A reference or by-value argument fired without a value.
void ReportMissingValue();
// A free function's argument fired with a value of another type.
void ReportRefusedValue(MetaClassDescription* type);
// True when `base` is a base class of `type` at its start (directly or
// through its first bases): a value of `type` reads as `base` there, as a
// handle reads as its HandleBase.
bool IsBaseAtStart(MetaClassDescription* type, MetaClassDescription* base);
}  // namespace delegate_support

// The description a delegate answers for its argument type: the type with
// references, const and one pointer level stripped. Types without a
// description (plain engine records passed to callbacks) answer null.
template <class T>
MetaClassDescription* GetDelegateArgDescription() {
    if constexpr (requires { &MetaType<T>::RegisterMetaClass; })
        return GetMetaClassDescription<T>();
    else
        return nullptr;
}

namespace delegate_detail {

#if !defined(__x86_64__) && !defined(__i386__)
#error "member delegates read the x86 Itanium member-pointer layout"
#endif

// Stands for the object a member delegate calls: the call is made through a
// member pointer of this class carrying the bound function and no adjustment,
// so a virtual function is still dispatched on the object at each call.
struct Target {};

struct MemberPointerParts {
    uintptr_t function;  // code address, or vtable offset + 1 for a virtual function
    ptrdiff_t adjustment;
};

template <class M>
MemberPointerParts Decompose(M method) {
    static_assert(sizeof(M) == sizeof(MemberPointerParts));
    return std::bit_cast<MemberPointerParts>(method);
}

template <class A>
using Stripped = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<A>>>;

// Value 1 as the parameter: pointers are the value address itself,
// references bind to the value, anything by value is copied from it.
template <class A>
constexpr bool kNeedsValue = !std::is_pointer_v<A>;

template <class A>
A ArgFrom(void* value) {
    if constexpr (std::is_pointer_v<A>)
        return static_cast<A>(value);
    else if constexpr (std::is_reference_v<A>)
        return *static_cast<std::remove_reference_t<A>*>(value);
    else
        return *static_cast<const A*>(value);
}

}  // namespace delegate_detail

template <class Signature>
class MethodImplBase;
template <class C, class Signature>
class MethodOptimizedImpl;
template <class C, class Signature>
class MethodComplexImpl;
template <class Signature, class Function>
class FunctionImpl;

namespace delegate_detail {

// What every one-argument delegate shares: the argument's description, and
// the four invoke slots, each calling once with the first value (Derived's
// CallWith) and ignoring the rest.
template <class Derived, class A>
class OneArgument : public FunctionBase {
public:
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override {
        return GetDelegateArgDescription<Stripped<A>>();
    }
    // Specified with no engine user named.
    void Invoke4(void* v1, MetaClassDescription* t1, void*, MetaClassDescription*, void*,
                 MetaClassDescription*, void*, MetaClassDescription*) override {
        Fire(v1, t1);
    }
    // Specified with no engine user named.
    void Invoke3(void* v1, MetaClassDescription* t1, void*, MetaClassDescription*, void*,
                 MetaClassDescription*) override {
        Fire(v1, t1);
    }
    // Specified with no engine user named.
    void Invoke2(void* v1, MetaClassDescription* t1, void*, MetaClassDescription*) override { Fire(v1, t1); }
    void Invoke1(void* v1, MetaClassDescription* t1) override { Fire(v1, t1); }

private:
    void Fire(void* value, MetaClassDescription* type) {
        if constexpr (kNeedsValue<A>) {
            if (!value) return delegate_support::ReportMissingValue();
        }
        static_cast<Derived*>(this)->CallWith(value, type);
    }
};

// Whether a free function taking A may be handed a value of `type`. Values
// (and references) are read as A, so one of another type is refused by the
// typed-read rule: a key holding an int never reaches a function taking a
// bool; a value whose base at its start is A passes. Pointers, undescribed
// arguments and untyped calls pass.
template <class A>
bool AcceptsValueOf(MetaClassDescription* type) {
    if constexpr (std::is_pointer_v<A>) {
        return true;
    } else {
        MetaClassDescription* wanted = GetDelegateArgDescription<Stripped<A>>();
        return !type || !wanted || Meta::IsReadableAs(type, wanted) || delegate_support::IsBaseAtStart(type, wanted);
    }
}

}  // namespace delegate_detail

// A member function taking one A, bound to the sub-object that declares it.
// A value of a type that does not read as A is refused, as for a free
// function: it would be read as A.
template <class A>
class MethodImplBase<void(A)> : public delegate_detail::OneArgument<MethodImplBase<void(A)>, A> {
public:
    MethodImplBase(void* object, uintptr_t method) : mpObject(object), mMethod(method) {}

    // Same function on the same sub-object with the same argument type; the
    // concrete form and the owner are not compared.
    bool IsEqual(const FunctionBase* other) const override {
        const auto* o = dynamic_cast<const MethodImplBase*>(other);
        return o && o->mpObject == mpObject && o->mMethod == mMethod;
    }
    void CallWith(void* value, MetaClassDescription* type) {
        if (!delegate_detail::AcceptsValueOf<A>(type)) return delegate_support::ReportRefusedValue(type);
        using Method = void (delegate_detail::Target::*)(A);
        const Method method = std::bit_cast<Method>(delegate_detail::MemberPointerParts{mMethod, 0});
        (static_cast<delegate_detail::Target*>(mpObject)->*method)(delegate_detail::ArgFrom<A>(value));
    }

    void* mpObject;     // already adjusted to the sub-object that declares the function
    uintptr_t mMethod;  // the function part of the member pointer
};

// The common form: the function needs no this-adjustment.
template <class C, class A>
class MethodOptimizedImpl<C, void(A)> final : public MethodImplBase<void(A)> {
public:
    MethodOptimizedImpl(void* object, uintptr_t method) : MethodImplBase<void(A)>(object, method) {}
    void* GetObject() const override { return this->mpObject; }

    static void* operator new(size_t size) noexcept { return delegate_support::AllocOptimized(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeOptimized(block); }
};

// The function lives in a base class at a non-zero offset inside C.
template <class C, class A>
class MethodComplexImpl<C, void(A)> final : public MethodImplBase<void(A)> {
public:
    MethodComplexImpl(C* owner, void* object, uintptr_t method)
        : MethodImplBase<void(A)>(object, method), mpOwner(owner) {}
    void* GetObject() const override { return static_cast<void*>(mpOwner); }

    static void* operator new(size_t size) noexcept { return delegate_support::AllocComplex(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeComplex(block); }

    C* mpOwner;  // the object the delegate was made for, before adjustment
};

// A free function taking one A. A value of a type that does not read as A
// is not passed (delegate_detail::AcceptsValueOf): it would be read as A.
template <class A>
class FunctionImpl<void(A), void (*)(A)> final
    : public delegate_detail::OneArgument<FunctionImpl<void(A), void (*)(A)>, A> {
public:
    explicit FunctionImpl(void (*function)(A)) : mpFunction(function) {}

    bool IsEqual(const FunctionBase* other) const override {
        const auto* o = dynamic_cast<const FunctionImpl*>(other);
        return o && o->mpFunction == mpFunction;
    }
    void CallWith(void* value, MetaClassDescription* type) {
        if (!delegate_detail::AcceptsValueOf<A>(type)) return delegate_support::ReportRefusedValue(type);
        mpFunction(delegate_detail::ArgFrom<A>(value));
    }

    static void* operator new(size_t size) noexcept { return delegate_support::AllocFunction(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeFunction(block); }

    void (*mpFunction)(A);
};

namespace delegate_detail {

// The function part and the adjusted object of a member function bound to
// `object`; the adjustment is applied here, once.
template <class C, class B, class A>
MemberPointerParts Resolve(C* object, void (B::*method)(A), void** adjusted) {
    void (C::*own)(A) = method;  // the compiler adds the base's offset here
    const MemberPointerParts parts = Decompose(own);
    *adjusted = reinterpret_cast<char*>(object) + parts.adjustment;
    return parts;
}

}  // namespace delegate_detail

// Binds a member function (declared in C or in a base B of C) to an object:
// the optimized form when the function needs no this-adjustment, the complex
// form otherwise. The delegate is registered nowhere. Null when memory runs
// out or the object or function is null.
template <class C, class B, class A>
requires std::is_base_of_v<B, C> FunctionBase* MakeMethodCallback(C* object, void (B::*method)(A)) {
    if (!object || !method) {
        delegate_support::ReportRefusedBinding("object or member function");
        return nullptr;
    }
    void* adjusted = nullptr;
    const delegate_detail::MemberPointerParts parts = delegate_detail::Resolve(object, method, &adjusted);
    if (adjusted == static_cast<void*>(object)) {
        static_assert(sizeof(MethodOptimizedImpl<C, void(A)>) == delegate_support::kOptimizedSize);
        return new MethodOptimizedImpl<C, void(A)>(adjusted, parts.function);
    }
    static_assert(sizeof(MethodComplexImpl<C, void(A)>) == delegate_support::kComplexSize);
    return new MethodComplexImpl<C, void(A)>(object, adjusted, parts.function);
}

// The same binding under the name most of the engine's callers use.
template <class C, class B, class A>
requires std::is_base_of_v<B, C> FunctionBase* MakeMethodDelegate(C* object, void (B::*method)(A)) {
    return MakeMethodCallback(object, method);
}

// Binds a free function. Null when memory runs out or the function is null.
template <class A>
FunctionBase* MakeFunctionDelegate(void (*function)(A)) {
    if (!function) {
        delegate_support::ReportRefusedBinding("function");
        return nullptr;
    }
    static_assert(sizeof(FunctionImpl<void(A), void (*)(A)>) == delegate_support::kFunctionSize);
    return new FunctionImpl<void(A), void (*)(A)>(function);
}

// Removes the first stored delegate equal to (object, method). The pattern
// lives on the stack: equality looks only at the adjusted object and the
// function, so the optimized form matches either stored form.
template <class C, class B, class A>
requires std::is_base_of_v<B, C>
bool CallbackList::RemoveMethod(C* object, void (B::*method)(A)) {
    if (!object || !method) return false;
    void* adjusted = nullptr;
    const delegate_detail::MemberPointerParts parts = delegate_detail::Resolve(object, method, &adjusted);
    const MethodOptimizedImpl<C, void(A)> pattern(adjusted, parts.function);
    return Remove(&pattern);
}
