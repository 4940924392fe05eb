// The property callbacks a material instance registers for the keys that
// feed shader data: one shader parameter, one texture slot, one component of
// one 2D texture transform. Called with the key's new value, each passes it
// to the instance, which stores it when it changed and marks what the next
// Update rebuilds. They come from the 32-byte size-class pool, tagged with
// their class names.
#pragma once

#include <cstdint>

#include "gameengine/core/objectpool.h"
#include "gameengine/meta/delegate.h"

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
    MetaClassDescription* GetArgClassDescription() const override;
    void Invoke1(void* value, MetaClassDescription* type) override;

    K7MaterialInstance* mpInstance;
    uint16_t mComponent;
    uint16_t mTransform;
};

static_assert(sizeof(MaterialParameterFunction) == 32);
static_assert(sizeof(MaterialTextureFunction) == 32);
static_assert(sizeof(MaterialTransform2DFunction) == 32);
