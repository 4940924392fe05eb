// The property callbacks a material instance registers for the keys that
// feed shader data: one shader parameter, one texture slot, one component of
// one 2D texture transform. Called with the key's new value, each passes it
// to the instance, which stores it when it changed and marks what the next
// Update rebuilds. They come from the 32-byte size-class pool, tagged with
// their class names.
#pragma once

#include <cstdint>

#include "gameengine/core/base/objectpool.h"
#include "gameengine/meta/system/callbacks/delegate.h"

class K7MaterialInstance;

// Argument kind of a parameter callback: the position of the key's type in
// the material value-type table (bool, float, Vector2, Vector3, Vector4,
// Color, Handle<K7Texture>); this when the type is none of them.
inline constexpr uint16_t kMaterialArgumentUnknown = 0xFFFF;

class MaterialParameterFunction final : public FunctionBase {
public:
    QV_POOLED_ALLOCATION();
    MaterialParameterFunction(K7MaterialInstance* instance, uint16_t parameter, uint16_t argumentKind)
        : mpInstance(instance), mParameter(parameter), mArgumentKind(argumentKind) {}
    ~MaterialParameterFunction() override { mpInstance = nullptr; }

    bool IsEqual(const FunctionBase* other) const override;
    void* GetObject() const override { return mpInstance; }
    // Null for kinds above 6.
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override;
    void Invoke1(void* value, MetaClassDescription* type) override;

    K7MaterialInstance* mpInstance;
    uint16_t mParameter;
    uint16_t mArgumentKind;
};

class MaterialTextureFunction final : public FunctionBase {
public:
    QV_POOLED_ALLOCATION();
    MaterialTextureFunction(K7MaterialInstance* instance, uint32_t texture)
        : mpInstance(instance), mTexture(texture) {}
    ~MaterialTextureFunction() override { mpInstance = nullptr; }

    bool IsEqual(const FunctionBase* other) const override;
    void* GetObject() const override { return mpInstance; }
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override;
    void Invoke1(void* value, MetaClassDescription* type) override;

    K7MaterialInstance* mpInstance;
    uint32_t mTexture;
};

class MaterialTransform2DFunction final : public FunctionBase {
public:
    QV_POOLED_ALLOCATION();
    MaterialTransform2DFunction(K7MaterialInstance* instance, uint16_t component, uint16_t transform)
        : mpInstance(instance), mComponent(component), mTransform(transform) {}
    ~MaterialTransform2DFunction() override { mpInstance = nullptr; }

    bool IsEqual(const FunctionBase* other) const override;
    void* GetObject() const override { return mpInstance; }
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override;
    void Invoke1(void* value, MetaClassDescription* type) override;

    K7MaterialInstance* mpInstance;
    uint16_t mComponent;
    uint16_t mTransform;
};

// A member-function delegate of the instance for its own keys, from the
// "FunctionBase" pool like every MethodOptimizedImpl, equal to one of the
// same object and function. It passes on only values of its argument's type:
// the keys come from files, and a value of another type read as A could be
// read past its end.
template <class A>
class MaterialInstanceMethod final : public MethodImplBase<void(A)> {
public:
    using Base = MethodImplBase<void(A)>;
    MaterialInstanceMethod(void* object, uintptr_t method) : Base(object, method) {}
    void* GetObject() const override { return this->mpObject; }
    // Specified with no engine user named.
    void Invoke4(void* v1, MetaClassDescription* t1, void* v2, MetaClassDescription* t2, void* v3,
                 MetaClassDescription* t3, void* v4, MetaClassDescription* t4) override {
        if (Accepts(t1)) Base::Invoke4(v1, t1, v2, t2, v3, t3, v4, t4);
    }
    // Specified with no engine user named.
    void Invoke3(void* v1, MetaClassDescription* t1, void* v2, MetaClassDescription* t2, void* v3,
                 MetaClassDescription* t3) override {
        if (Accepts(t1)) Base::Invoke3(v1, t1, v2, t2, v3, t3);
    }
    // Specified with no engine user named.
    void Invoke2(void* v1, MetaClassDescription* t1, void* v2, MetaClassDescription* t2) override {
        if (Accepts(t1)) Base::Invoke2(v1, t1, v2, t2);
    }
    void Invoke1(void* v1, MetaClassDescription* t1) override {
        if (Accepts(t1)) Base::Invoke1(v1, t1);
    }

    static void* operator new(size_t size) noexcept { return delegate_support::AllocOptimized(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeOptimized(block); }

private:
    static bool Accepts(MetaClassDescription* type) {
        if (delegate_detail::AcceptsValueOf<A>(type)) return true;
        delegate_support::ReportRefusedValue(type);
        return false;
    }
};

// The instance's delegate of a member function; null when none could be made.
template <class C, class A>
FunctionBase* MakeMaterialInstanceMethod(C* instance, void (C::*method)(A)) {
    void* adjusted = nullptr;
    const delegate_detail::MemberPointerParts parts = delegate_detail::Resolve(instance, method, &adjusted);
    static_assert(sizeof(MaterialInstanceMethod<A>) == delegate_support::kOptimizedSize);
    return new MaterialInstanceMethod<A>(adjusted, parts.function);
}

static_assert(sizeof(MaterialParameterFunction) == 32);
static_assert(sizeof(MaterialTextureFunction) == 32);
static_assert(sizeof(MaterialTransform2DFunction) == 32);
