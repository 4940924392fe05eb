// RenderObject_Mesh's keys: the module file, a callback per key, texture overrides and lightmaps.
#include <cmath>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// One key's callback: the value, when it reads as T, goes to a function of
// the mesh. The mesh is the callback's object, so removing the mesh's
// callbacks removes it.
template <class T>
class MeshKeyCallback final : public FunctionBase {
public:
    using Call = void (*)(RenderObject_Mesh* mesh, const T& value);
    // Only stores the pair; the callback runs when Invoke1 is called, so registering a key does
    // not by itself change the mesh.
    MeshKeyCallback(RenderObject_Mesh* mesh, Call call) : mpMesh(mesh), mpCall(call) {}

    // Equal means same mesh, same function and same T. The dynamic_cast gives null for a null
    // pointer or a callback of another T, so both compare unequal. Registering the table twice on
    // one mesh therefore yields callbacks equal to the first ones.
    bool IsEqual(const FunctionBase* other) const override {
        const auto* o = dynamic_cast<const MeshKeyCallback*>(other);
        return o && o->mpMesh == mpMesh && o->mpCall == mpCall;
    }
    void* GetObject() const override { return mpMesh; }
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override { return GetMetaClassDescription<T>(); }
    // A null type is taken to mean the value is already a T. A null value or a type that does not
    // read as T is dropped without a report, and the mesh keeps what it had. The cast converts
    // nothing, so the type check is what keeps an int from being read as a Handle.
    void Invoke1(void* value, MetaClassDescription* type) override {
        if (value && (!type || Meta::IsReadableAs(type, GetMetaClassDescription<T>())))
            mpCall(mpMesh, *static_cast<const T*>(value));
    }

private:
    // Not owned. The callback must be off the property set before the mesh goes away, or Invoke1
    // would call through a dangling pointer.
    RenderObject_Mesh* mpMesh;
    // A plain function pointer, so the lambdas in the table cannot capture. They reach the object
    // through their mesh parameter instead of this.
    Call mpCall;
};

// T cannot be deduced from the nested Call type, so each caller spells it out. In return, a
// captureless lambda converts to the function pointer by itself.
template <class T>
void Add(PropertySet* props, RenderObject_Mesh* mesh, Symbol key, typename MeshKeyCallback<T>::Call call) {
    props->AddKeyCallback(key, new MeshKeyCallback<T>(mesh, call));
}

// Floats differ by ordered inequality: NaN never counts as a change.
bool Differs(float a, float b) { return a < b || a > b; }
// One differing channel is enough. A NaN channel is passed over, but the other three can still
// report a change.
bool Differs(const Color& a, const Color& b) {
    return Differs(a.r, b.r) || Differs(a.g, b.g) || Differs(a.b, b.b) || Differs(a.a, b.a);
}

constexpr uint32_t kLevel = 2;

}  // namespace

// The table of keys, in registration order.
void RenderObject_Mesh::RegisterKeyCallbacks(PropertySet* p) {
    using M = RenderObject_Mesh;
    // A plain bool, float or int that sets dirty bits when it changes.
#define QV_MESH_WHEN_DIFFERENT(Type, key, field, dirty)               \
    Add<Type>(p, this, key, [](M* m, const Type& v) {                 \
        if (!Differs(v, m->field)) return;                            \
        m->field = v;                                                 \
        if (uint32_t(dirty) != 0u) m->SetRenderDirty(dirty, kLevel);  \
    })
// Writes without comparing and sets no dirty bit. Use it only for fields whose readers need no
// notice of a change; otherwise the form above is the one to take.
#define QV_MESH_STORE(Type, key, field) Add<Type>(p, this, key, [](M* m, const Type& v) { m->field = v; })

    Add<bool>(p, this, Agent::kRuntimeVisibleKey,
              [](M* m, const bool& v) { m->SetRuntimeVisible(v); });
    Add<Handle<D3DMesh>>(p, this, Symbol("D3D Mesh"), [](M* m, const Handle<D3DMesh>& v) {
        // Setting the same mesh again must stop here, since going on would clear the prepared flag
        // for nothing. While that flag is clear, ApplyLightmapData ignores what it is given.
        if (v == m->mhMesh) return;
        m->mhMesh = v;
        m->mbPreparedToDraw = false;
    });
    Add<DCArray<Handle<D3DMesh>>>(p, this, kMeshKeyMeshList, [](M* m, const DCArray<Handle<D3DMesh>>& v) {
        // Sizes are compared first, so the loop never indexes past the end of mMeshList. Order
        // counts: a list of A, B against B, A is a change and makes the mesh unprepared.
        bool same = v.GetSize() == m->mMeshList.GetSize();
        for (int32_t i = 0; same && i < v.GetSize(); ++i)
            same = v[i] == m->mMeshList[i];
        if (same) return;
        m->mMeshList = v;
        m->mbPreparedToDraw = false;
    });
    QV_MESH_STORE(bool, Symbol("Camera Facing"), mbCameraFacing);
    QV_MESH_STORE(CameraFacingTypes, Symbol("Camera Facing Type"), mCamFacingType);
    // SetObjectScale does its own comparison and dirtying, so direct callers and this key behave
    // alike.
    Add<float>(p, this, Symbol("Render Global Scale"), [](M* m, const float& v) { m->SetObjectScale(v); });
    Add<Vector3>(p, this, Symbol("Render Axis Scale"), [](M* m, const Vector3& v) {
        // The test is on squared distance, so changes shorter than 0.0001 are ignored. Moving one
        // axis by 0.00005 gives 2.5e-9 and returns; moving it by 0.001 gives 1e-6 and is applied.
        // An ignored value is not stored, so small steps add up against the old scale until they
        // pass the limit.
        const Vector3 d = v - m->mAxisScale;
        if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f) return;
        m->mAxisScale = v;
        m->UpdateScale();
        m->SetRenderDirty(eDirty_States, kLevel);
    });
    Add<int32_t>(p, this, Symbol("Render Layer"), [](M* m, const int32_t& v) { m->SetRenderLayer(v); });
    // The bools reach the float form of Differs as 0 or 1, so one macro serves flags, floats and,
    // through the other overload, colors.
    QV_MESH_WHEN_DIFFERENT(bool, Symbol("Render Depth Test"), mbZTest, eDirty_States);
    QV_MESH_WHEN_DIFFERENT(bool, Symbol("Render Depth Write"), mbZWrite, eDirty_States);
    QV_MESH_STORE(bool, Symbol("Render Depth Write Alpha"), mbZWriteAlpha);
    QV_MESH_STORE(bool, Symbol("Render 3D Alpha"), mbZ3DAlpha);
    // The map is applied as a set of edits, not as the full state: names it does not mention keep
    // the override they have. An empty texture string removes the override and also suppresses
    // that name. Each entry syncs the override tables, but the materials receive them later, in
    // one pass of ApplyPendingTextureOverrides.
    Add<Map<String, String>>(p, this, Symbol("Render Texture Overrides"), [](M* m, const Map<String, String>& v) {
        for (const auto& [name, texture] : v) {
            if (texture.empty())
                m->RemoveTextureOverride(Symbol(name.c_str()));
            else
                m->SetTextureOverride(Symbol(name.c_str()),
                                      Handle<K7Texture>(ResourceAddress(Symbol(texture.c_str())),
                                                        ::GetMetaClassDescription<K7Texture>()));
        }
    });
    Add<float>(p, this, Symbol("Render Constant Alpha"), [](M* m, const float& value) {
        float v = value;
        // Negative input means no constant alpha and is folded to exactly -1, except for rounding
        // noise just below zero. So -0.0000005 becomes 0 and counts as an alpha, while -0.5
        // becomes -1 and switches the feature off. Folding comes before the comparison, so going
        // from -0.5 to -3 is no change.
        if (v < 0.0f) v = v >= -1e-6f ? 0.0f : -1.0f;
        if (!Differs(v, m->mAlphaStreamValue)) return;
        m->mAlphaStreamValue = v;
        m->mbConstantAlpha = v >= 0.0f;
        m->UpdateConstantAlpha();
    });
    // Kept apart from the constant alpha because the two are multiplied in IsAlphaFaded. The
    // multiplier does not touch mbConstantAlpha, so alone it cannot start a fade.
    Add<float>(p, this, kMeshKeyAlphaMultiply, [](M* m, const float& v) {
        if (!Differs(v, m->mAlphaMultiply)) return;
        m->mAlphaMultiply = v;
        m->UpdateConstantAlpha();
    });
    QV_MESH_WHEN_DIFFERENT(bool, Symbol("Render Color Write"), mbColorWrite, eDirty_States);
    QV_MESH_STORE(bool, Symbol("Render Force As Alpha"), mbForceAsAlpha);
    Add<ZTestFunction>(p, this, Symbol("Render Depth Test Function"), [](M* m, const ZTestFunction& v) {
        if (v == m->mZFunc) return;
        m->mZFunc = v;
        m->SetRenderDirty(eDirty_States, kLevel);
    });
    QV_MESH_STORE(bool, Symbol("Render Cull"), mbCulling);
    QV_MESH_STORE(bool, Symbol("Motion Blur Enabled"), mbMotionBlur);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyToonOutline, mbRenderToonOutline, eDirty_States);
    QV_MESH_STORE(Color, kMeshKeyToonOutlineColor, mToonOutlineColor);
    QV_MESH_STORE(bool, kMeshKeyOverrideToonOutlineColor, mbOverrideToonOutlineColor);
    // One key drives both the line falloff and its alpha twin; the bias and override keys below
    // pair their fields the same way.
    Add<float>(p, this, kMeshKeyNPRLineFalloff, [](M* m, const float& v) {
        m->mNPRLineFalloff = m->mNPRLineAlphaFalloff = v;
    });
    Add<float>(p, this, kMeshKeyNPRLineBias, [](M* m, const float& v) { m->mNPRLineBias = m->mNPRLineAlphaBias = v; });
    Add<float>(p, this, kMeshKeyNPRLineFalloffBiasOverride, [](M* m, const float& v) {
        m->mNPRLineFalloffBiasOverride = m->mNPRLineAlphaFalloffBiasOverride = v;
    });
    QV_MESH_STORE(bool, kMeshKeySSLineEnable, mSSLineEnable);
    QV_MESH_STORE(bool, Symbol("Render FX Color Enabled"), mbFXColorActive);
    // Only red, green and blue are taken. The alpha of the incoming color is ignored because the
    // next key owns it; copying the whole color here would overwrite that key's value.
    Add<Color>(p, this, kMeshKeyConstantEmission, [](M* m, const Color& v) {
        Color& e = m->mConstantEmission;
        if (!Differs(v.r, e.r) && !Differs(v.g, e.g) && !Differs(v.b, e.b)) return;
        e.r = v.r;
        e.g = v.g;
        e.b = v.b;
        m->SetRenderDirty(eDirty_Lighting, kLevel);
    });
    QV_MESH_WHEN_DIFFERENT(float, kMeshKeyConstantEmissionAlpha, mConstantEmission.a, eDirty_Lighting);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyForceLinearDepth, mbForceLinearDepth, eDirty_States);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyAfterPostEffects, mbAfterPostEffects, eDirty_States);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyAfterAntialiasing, mbAfterAntialiasing, eDirty_States);
    // The lock is held in two places, the transform state and the category flags, and both must be
    // set from the same value to agree.
    Add<bool>(p, this, kMeshKeyLockTransform, [](M* m, const bool& v) {
        m->SetLocksTransform(v);
        m->SetCategoryFlag(eCategory_LockTransform, v);
    });
    Add<bool>(p, this, kMeshKeyCategoryOptionA, [](M* m, const bool& v) { m->SetCategoryFlag(eCategory_OptionA, v); });
    Add<bool>(p, this, kMeshKeyCategoryOptionB, [](M* m, const bool& v) { m->SetCategoryFlag(eCategory_OptionB, v); });
    Add<EnumRenderMaskWrite>(p, this, kMeshKeyRenderMaskWrite, [](M* m, const EnumRenderMaskWrite& v) {
        if (v == m->mRenderMaskWrite) return;
        m->mRenderMaskWrite = v;
        m->SetRenderDirty(eDirty_States, kLevel);
    });
    Add<EnumRenderMaskTest>(p, this, kMeshKeyRenderMaskTest, [](M* m, const EnumRenderMaskTest& v) {
        if (v == m->mRenderMaskTest) return;
        m->mRenderMaskTest = v;
        m->SetRenderDirty(eDirty_States, kLevel);
    });
    // A change to true resets every light-group instance first (the
    // light-environment path makes none, so the list is mostly empty).
    Add<bool>(p, this, kMeshKeyResetLightGroups, [](M* m, const bool& v) {
        // Since equal values return here, writing true twice resets the groups once. Another reset
        // needs a false in between.
        if (v == m->mbResetLightGroups) return;
        if (v)
            for (LightGroupInstance& group : m->mLightGroupInstances)
                group.Reset();
        m->mbResetLightGroups = v;
        m->SetRenderDirty(eDirty_Lighting, kLevel);
    });
    QV_MESH_WHEN_DIFFERENT(float, kMeshKeyBrushScale, mBrushScale, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(float, kMeshKeyBrushNearDetailBias, mBrushNearDetailBias, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(float, kMeshKeyBrushFarDetailBias, mBrushFarDetailBias, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyBrushPerVertex, mbBrushPerVertex, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyBrushOffset, mbBrushOffset, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyAmbientLightEnable, mbAmbientLightEnable, eDirty_Ambient | eDirty_Lighting);
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyReflectionEnable, mbReflectionEnable, eDirty_Shadows);
    // The node pointer belongs to the old bone name, so it is dropped with it. Keeping it would
    // leave the mesh on the previous bone after a rename.
    Add<Symbol>(p, this, kMeshKeyProbeBoneName, [](M* m, const Symbol& v) {
        if (v == m->mProbeBoneName) return;
        m->mProbeBoneName = v;
        m->mpProbeBoneNode = nullptr;
    });
    QV_MESH_WHEN_DIFFERENT(float, kMeshKeyLightingDirtyFloat, mLightingDirtyFloat, eDirty_Lighting);
    QV_MESH_WHEN_DIFFERENT(float, kMeshKeyReflectionIntensity, mReflectionIntensity, eDirty_Transform);
    // The flag is stored even when the mesh has no scene; the scene's membership is updated only
    // when there is one. Repeated values are passed on too, as nothing is compared.
    Add<bool>(p, this, kMeshKeySceneDepthRange, [](M* m, const bool& v) {
        m->mbSceneDepthRange = v;
        if (m->mpScene) SceneRender::SetDepthRangeMember(m->mpScene.get(), m, v);
    });
    QV_MESH_STORE(float, kMeshKeyLODScale, mLODScale);
    QV_MESH_STORE(int32_t, kMeshKeyLODBias, mLODBias);
    Add<float>(p, this, kMeshKeyMaterialValue, [](M* m, const float& v) {
        if (!Differs(v, m->mMaterialValue)) return;
        // The old value must be saved before the new one overwrites it. Going 0, 0.3, 0.8 leaves
        // 0.3 as the previous value. The comparison above matters here as well: without it, a
        // repeated 0.8 would make previous and current equal.
        m->mPreviousMaterialValue = m->mMaterialValue;
        m->mMaterialValue = v;
        m->mTransformState = 2;
        for (K7MaterialInstance& material : m->mMaterialInstances)
            material.MarkDirty(eMaterialInstance_PreShaderDirty);
    });
    // Unlike constant emission, this compares and stores all four channels, alpha included.
    Add<Color>(p, this, kMeshKeyDiffuseColor, [](M* m, const Color& v) {
        if (!Differs(v, m->mDiffuseColor)) return;
        m->mDiffuseColor = v;
        m->SetRenderDirty(eDirty_Transform, kLevel);
    });
    QV_MESH_WHEN_DIFFERENT(bool, kMeshKeyGenerateLines, mbGenerateLines, eDirty_States);
    // Written so that NaN as well as negatives end up as 0, because NaN fails the greater-than
    // test. The next key does the same.
    Add<float>(p, this, kMeshKeyVisibilityQueryValue,
               [](M* m, const float& v) { m->mVisibilityQueryValue = v > 0.0f ? v : 0.0f; });
    Add<float>(p, this, kMeshKeyEnvShadowCasterValue,
               [](M* m, const float& v) { m->mEnvShadowCasterValue = v > 0.0f ? v : 0.0f; });
    // Written out by hand because the macro skips SetRenderDirty when the bits are 0, and here the
    // call is wanted for its level alone.
    Add<bool>(p, this, kMeshKeyRebuildRequest, [](M* m, const bool& v) {
        if (v == m->mbRebuildRequest) return;
        m->mbRebuildRequest = v;
        m->SetRenderDirty(0, kLevel);
    });
    QV_MESH_STORE(bool, kMeshKeyAntialiasedAlpha, mbAntialiasedAlpha);
    // The fog fields below are stored and dirtied whether or not this override is on, so their
    // order of arrival does not matter.
    QV_MESH_WHEN_DIFFERENT(bool, Symbol("Fog Override settings"), mbFogOverride, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(bool, Symbol("Fog Mesh Enabled"), mbFogEnabled, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(Color, Symbol("Fog Mesh Color"), mFogColor, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(float, Symbol("Fog Mesh Near Plane"), mFogNear, eDirty_Transform);
    QV_MESH_WHEN_DIFFERENT(float, Symbol("Fog Mesh Far Plane"), mFogFar, eDirty_Transform);
    // A new group also makes the mesh unprepared, which a change of the group set below does not.
    // The field is written before UpdateLightEnvGroups is called, so that call finds the new
    // group.
    Add<EnumK7LightEnvGroup>(p, this, kMeshKeyLightEnvGroup, [](M* m, const EnumK7LightEnvGroup& v) {
        if (v == m->mLightEnvGroup) return;
        m->mLightEnvGroup = v;
        m->mbPreparedToDraw = false;
        m->UpdateLightEnvGroups();
    });
    Add<FlagsK7LightEnvGroupSet>(p, this, kMeshKeyLightEnvGroupSet, [](M* m, const FlagsK7LightEnvGroupSet& v) {
        if (v == m->mLightEnvGroupSet) return;
        m->mLightEnvGroupSet = v;
        m->UpdateLightEnvGroups();
    });
    QV_MESH_STORE(bool, kMeshKeyEnvShadowCaster, mbEnvShadowCaster);
    Add<MeshSceneLightmapData>(p, this, kMeshKeyLightmapData,
                               [](M* m, const MeshSceneLightmapData& v) { m->ApplyLightmapData(v); });
    // No comparison is made, so each write of this key dirties transform, shadows and lightmap,
    // even with the same data.
    Add<MeshSceneEnlightenData>(p, this, kMeshKeyEnlightenData, [](M* m, const MeshSceneEnlightenData& v) {
        m->mEnlightenData = v;
        m->SetRenderDirty(eDirty_Transform, kLevel);
        m->SetRenderDirty(eDirty_Shadows, kLevel);
        m->SetRenderDirty(eDirty_Lightmap, kLevel);
    });
    Add<bool>(p, this, Symbol("Render Shadow Force Visible"),
              [](M* m, const bool& v) { m->SetShadowForceVisible(v); });
    Add<bool>(p, this, Symbol("Render Enlighten Force Visible"),
              [](M* m, const bool& v) { m->SetEnlightenForceVisible(v); });
    // Leaves the rig only when the name really changes; writing the current name again keeps the
    // mesh where it is.
    Add<Symbol>(p, this, kMeshKeyLightRigName, [](M* m, const Symbol& v) {
        if (v == m->mLightRigName) return;
        m->mLightRigName = v;
        m->LeaveCinematicLightRig();
    });
#undef QV_MESH_WHEN_DIFFERENT
#undef QV_MESH_STORE
}

// Builds the module's default values in a local set and hands them to the property system to
// create or merge the file. A null location writes nothing. A key added to RegisterKeyCallbacks
// usually needs a default here too; the runtime visibility key is registered but gets none.
void RenderObject_Mesh::WriteDefaultFile(ResourceConcreteLocation* location) {
    if (!location) return;
    PropertySet d;
    // Both parents are addressed as children of the target location, so they are expected beside
    // the module file.
    for (const char* parent : {"module_chorecorder.prop", "module_enlighten.prop"})
        d.AddParent(Handle<PropertySet>(location->GetAddress().MakeChild(Symbol(parent)),
                                        ::GetMetaClassDescription<PropertySet>()));
    d.SetKeyValue(Symbol("D3D Mesh"), Handle<D3DMesh>());
    d.SetKeyValue(kMeshKeyMeshList, DCArray<Handle<D3DMesh>>());
    d.SetKeyValue(Symbol("Camera Facing"), false);
    d.SetKeyValue(Symbol("Camera Facing Type"), CameraFacingTypes{0});
    d.SetKeyValue(Symbol("Render Global Scale"), 1.0f);
    d.SetKeyValue(Symbol("Render Axis Scale"), Vector3(1.0f, 1.0f, 1.0f));
    // The explicit int32_t matters: Invoke1 drops a value that does not read as its callback's
    // type, so each default is written with the type used at registration.
    d.SetKeyValue(Symbol("Render Layer"), int32_t(0));
    d.SetKeyValue(Symbol("Render Depth Test"), true);
    d.SetKeyValue(Symbol("Render Depth Write"), true);
    d.SetKeyValue(Symbol("Render Depth Write Alpha"), false);
    d.SetKeyValue(Symbol("Render 3D Alpha"), false);
    d.SetKeyValue(Symbol("Render Texture Overrides"), Map<String, String>());
    // Negative stands for no constant alpha. A default of 1 would instead turn mbConstantAlpha on,
    // though at full opacity.
    d.SetKeyValue(Symbol("Render Constant Alpha"), -1.0f);
    d.SetKeyValue(kMeshKeyAlphaMultiply, 1.0f);
    d.SetKeyValue(Symbol("Render Color Write"), true);
    d.SetKeyValue(Symbol("Render Force As Alpha"), false);
    d.SetKeyValue(Symbol("Render Depth Test Function"), ZTestFunction{4});
    d.SetKeyValue(Symbol("Render Cull"), true);
    d.SetKeyValue(Symbol("Motion Blur Enabled"), true);
    d.SetKeyValue(kMeshKeyToonOutline, true);
    d.SetKeyValue(kMeshKeyToonOutlineColor, Color{0.0f, 0.0f, 0.0f, 1.0f});
    d.SetKeyValue(kMeshKeyOverrideToonOutlineColor, false);
    d.SetKeyValue(kMeshKeyNPRLineFalloff, 25.0f);
    d.SetKeyValue(kMeshKeyNPRLineBias, 0.0f);
    d.SetKeyValue(kMeshKeyNPRLineFalloffBiasOverride, 0.0f);
    d.SetKeyValue(kMeshKeySSLineEnable, true);
    d.SetKeyValue(Symbol("Render FX Color Enabled"), true);
    d.SetKeyValue(kMeshKeyConstantEmission, Color{0.0f, 0.0f, 0.0f, 0.0f});
    // Has to be its own key, since the color callback ignores the alpha written on the line above.
    d.SetKeyValue(kMeshKeyConstantEmissionAlpha, 0.0f);
    d.SetKeyValue(kMeshKeyForceLinearDepth, false);
    d.SetKeyValue(kMeshKeyAfterPostEffects, false);
    d.SetKeyValue(kMeshKeyAfterAntialiasing, false);
    d.SetKeyValue(kMeshKeyLockTransform, false);
    d.SetKeyValue(kMeshKeyCategoryOptionA, false);
    d.SetKeyValue(kMeshKeyCategoryOptionB, false);
    d.SetKeyValue(kMeshKeyRenderMaskWrite, EnumRenderMaskWrite());
    d.SetKeyValue(kMeshKeyRenderMaskTest, EnumRenderMaskTest());
    d.SetKeyValue(kMeshKeyResetLightGroups, false);
    d.SetKeyValue(kMeshKeyBrushScale, 1.0f);
    d.SetKeyValue(kMeshKeyBrushNearDetailBias, 0.0f);
    d.SetKeyValue(kMeshKeyBrushFarDetailBias, 0.0f);
    d.SetKeyValue(kMeshKeyBrushPerVertex, false);
    d.SetKeyValue(kMeshKeyBrushOffset, false);
    d.SetKeyValue(kMeshKeyAmbientLightEnable, false);
    d.SetKeyValue(kMeshKeyReflectionEnable, false);
    d.SetKeyValue(kMeshKeyProbeBoneName, Symbol("Head"));
    d.SetKeyValue(kMeshKeyLightingDirtyFloat, 1.0f);
    d.SetKeyValue(kMeshKeyReflectionIntensity, 1.0f);
    d.SetKeyValue(kMeshKeySceneDepthRange, false);
    d.SetKeyValue(kMeshKeyLODScale, 1.0f);
    d.SetKeyValue(kMeshKeyLODBias, int32_t(0));
    d.SetKeyValue(kMeshKeyMaterialValue, 0.0f);
    d.SetKeyValue(kMeshKeyDiffuseColor, Color{1.0f, 1.0f, 1.0f, 1.0f});
    d.SetKeyValue(kMeshKeyGenerateLines, true);
    d.SetKeyValue(kMeshKeyVisibilityQueryValue, 1.0f);
    d.SetKeyValue(kMeshKeyEnvShadowCasterValue, 1.0f);
    d.SetKeyValue(kMeshKeyRebuildRequest, true);
    d.SetKeyValue(kMeshKeyAntialiasedAlpha, false);
    d.SetKeyValue(Symbol("Fog Override settings"), false);
    d.SetKeyValue(Symbol("Fog Mesh Enabled"), false);
    d.SetKeyValue(Symbol("Fog Mesh Color"), Color{1.0f, 1.0f, 1.0f, 1.0f});
    d.SetKeyValue(Symbol("Fog Mesh Near Plane"), 1.0f);
    d.SetKeyValue(Symbol("Fog Mesh Far Plane"), 20.0f);
    d.SetKeyValue(kMeshKeyLightEnvGroup, EnumK7LightEnvGroup(0));
    d.SetKeyValue(kMeshKeyLightEnvGroupSet, FlagsK7LightEnvGroupSet());
    d.SetKeyValue(kMeshKeyEnvShadowCaster, true);
    d.SetKeyValue(kMeshKeyLightmapData, MeshSceneLightmapData());
    d.SetKeyValue(kMeshKeyEnlightenData, MeshSceneEnlightenData());
    d.SetKeyValue(Symbol("Render Shadow Force Visible"), false);
    d.SetKeyValue(Symbol("Render Enlighten Force Visible"), false);
    d.SetKeyValue(kMeshKeyLightRigName, Symbol());
    // This key and the two after it have no callback in RegisterKeyCallbacks, so changing them
    // does not reach the mesh through that table.
    d.SetKeyValue(kMeshKeyModuleOnlyBool, true);
    d.SetKeyValue(kMeshKeyModuleOnlyFloat, 1.0f);
    d.SetKeyValue(kMeshKeyLightmapUVGeneration, EnumRenderLightmapUVGenerationType(0));
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

// True only for a product from 0 up to, but not including, 1: 0.5 times 1 is faded, 1 times 1 is
// not. The flag is needed besides the range, because a stream value of -1 with a multiplier of
// -0.5 gives 0.5 although constant alpha is off.
bool RenderObject_Mesh::IsAlphaFaded() const {
    const float product = mAlphaStreamValue * mAlphaMultiply;
    return mbConstantAlpha && product >= 0.0f && product < 1.0f;
}

// Call it after the alpha fields are written, as it recomputes the fade from them. The result is
// the same for the whole mesh, so it is worked out once and given to each material instance.
void RenderObject_Mesh::UpdateConstantAlpha() {
    const bool faded = IsAlphaFaded();
    for (K7MaterialInstance& material : mMaterialInstances)
        material.SetFading(faded);
    SetRenderDirty(eDirty_Transform | eDirty_States, kLevel);
}

// ---- Texture overrides ----

void RenderObject_Mesh::SyncMaterialOverrides() {
    // The three members on the right are the source; mMaterialOverrides is rebuilt from them in
    // full. An edit made to it directly would be lost at the next sync.
    mMaterialOverrides.mTexturesByName = mTextureOverridesByName;
    mMaterialOverrides.mTexturesByType = mTextureOverridesByIndex;
    mMaterialOverrides.mSuppressedTextures = mClearedTextureNames;
    SetRenderDirty(eDirty_TextureOverrides, kLevel);
}

// A name is either overridden or suppressed, not both. Setting an override lifts an earlier
// suppression, and RemoveTextureOverride does the reverse.
void RenderObject_Mesh::SetTextureOverride(Symbol name, const Handle<K7Texture>& texture) {
    mTextureOverridesByName[name] = texture;
    mClearedTextureNames.erase(name);
    SyncMaterialOverrides();
}

// The name is suppressed even if it had no override, so this does more than undo
// SetTextureOverride.
void RenderObject_Mesh::RemoveTextureOverride(Symbol name) {
    mClearedTextureNames.insert(name);
    mTextureOverridesByName.erase(name);
    SyncMaterialOverrides();
}

// Overrides by index are kept apart from those by name and leave the suppressed names alone. A
// second call with the same index replaces the first.
void RenderObject_Mesh::SetTextureOverrideByIndex(int32_t index, const Handle<K7Texture>& texture) {
    mTextureOverridesByIndex[index] = texture;
    SyncMaterialOverrides();
}

// Empties both override tables but keeps the suppressed names; a name leaves that set through
// SetTextureOverride.
void RenderObject_Mesh::ClearTextureOverrides() {
    mTextureOverridesByName.clear();
    mTextureOverridesByIndex.clear();
    SyncMaterialOverrides();
}

// The dirty bit gathers changes: three overrides set in a row cost one pass over the materials.
// The bit is cleared only after the materials have the tables, and other dirty bits stay as they
// are.
void RenderObject_Mesh::ApplyPendingTextureOverrides() {
    if (!(mRenderDirty & eDirty_TextureOverrides)) return;
    for (K7MaterialInstance& material : mMaterialInstances)
        material.ApplyTextureOverrides(mMaterialOverrides);
    ClearRenderDirty(eDirty_TextureOverrides);
}

// ---- Lightmaps ----

void RenderObject_Mesh::ApplyLightmapData(const MeshSceneLightmapData& data) {
    // The data is not stored, so what arrives before the mesh is prepared has no effect and must
    // be applied again afterwards.
    if (!mbPreparedToDraw) return;
    // Maps the mesh's quality level to the one stored in the entries: 0 gives 0, 1 gives 1, 4
    // gives 3, and other levels, such as 2 and 3, give 2.
    const int32_t quality = mQualityLevel == 0 ? 0 : mQualityLevel == 1 ? 1 : mQualityLevel == 4 ? 3 : 2;
    for (auto& instance : mMeshInstanceList)
        for (MeshLODInstance& lod : instance->mLODs) {
            // Each LOD is switched off first, so one without an entry in the new data does not
            // keep its old lightmap. Empty data thus turns lightmaps off for the whole mesh.
            lod.mbLightmap = false;
            lod.mLightmapFactor = 6.0f;
        }
    for (int32_t i = 0; i < data.mEntries.GetSize(); ++i) {
        const MeshSceneLightmapData::Entry& entry = data.mEntries[i];
        if (entry.mLightQuality != quality) continue;
        MeshInstance* instance = FindMeshInstance(entry.mMeshName);
        // Entries for an unknown mesh name or a LOD past the end are skipped, so data made for
        // other meshes does no harm. If two entries match the same LOD, the later one wins.
        if (!instance || entry.mLODIndex >= uint32_t(instance->mLODs.GetSize())) continue;
        MeshLODInstance& lod = instance->mLODs[entry.mLODIndex];
        lod.mbLightmap = true;
        lod.mLightmapScale = entry.mTextureScale;
        lod.mLightmapOffset = entry.mTextureOffset;
        lod.mLightmapPage = int32_t(entry.mTexturePage);
        lod.mLightmapFactor = 6.0f;
    }
    // Set even when no entry matched, because the reset above may already have taken lightmaps
    // away.
    SetRenderDirty(eDirty_Lightmap | eDirty_Shadows, kLevel);
}

void RenderObject_Mesh::SetObjectScale(float scale) {
    // NaN is no change under Differs, so it returns here and the old scale stays. The new scale
    // must be stored before UpdateScale is called.
    if (!Differs(scale, mObjectScale)) return;
    mObjectScale = scale;
    UpdateScale();
    SetRenderDirty(eDirty_States, kLevel);
}
