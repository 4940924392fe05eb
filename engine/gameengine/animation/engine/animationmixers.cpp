// The area's mixer maker: the mixer of every value type the animation
// area and the areas below it animate, and its installation with the meta
// operations (with this area's handle mixer table).
#include "gameengine/animation/engine/animationmixers.h"

#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/blend/locomotiondb.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/animation/skeleton/posemixer.h"
#include "gameengine/animation/skeleton/vertexmixer.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/app/tunables/overlaystandins.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"

namespace HandleMixers {

// Decides which mixer object blends each animated value type and registers that choice with the
// meta operations. AnimationMixers::Install sets Make as the maker, installs the handle rows
// listed here and then adds the per-type operation entries. Make works from a type's description:
// handle types go to the handle rows, script enums to a pooled mixer, skeleton poses to their own
// maker, and the rest to a search of kRows. The handle rows have to be installed before Make can
// find a specific mixer for a handle type.
void InstallAnimationTypes() {
    // The resource types that exist in this area and below; the others join
    // when their classes do.
    static HandleMixerRow sRows[] = {
        HandleMixerRowOf<Animation>(),
        HandleMixerRowOf<AnimOrChore>(),
        HandleMixerRowOf<BlendGraph>(),
        HandleMixerRowOf<BlendGraphManager>(),
        HandleMixerRowOf<Chore>(),
        HandleMixerRowOf<InputMapper>(),
        HandleMixerRowOf<K7OverlayData>(),
        HandleMixerRowOf<K7Texture>(),
        HandleMixerRowOf<LocomotionDB>(),
        HandleMixerRowOf<PhonemeTable>(),
        HandleMixerRowOf<PhysicsData>(),
        HandleMixerRowOf<PhysicsObject>(),
        HandleMixerRowOf<PreloadPackage::RuntimeDataDialog>(),
        HandleMixerRowOf<PreloadPackage::RuntimeDataScene>(),
        HandleMixerRowOf<PropertySet>(),
        HandleMixerRowOf<ResourceBundle>(),
        HandleMixerRowOf<ResourceGroupInfo>(),
        HandleMixerRowOf<Rule>(),
        HandleMixerRowOf<Rules>(),
        HandleMixerRowOf<Scene>(),
        HandleMixerRowOf<Skeleton>(),
        HandleMixerRowOf<TransitionMap>(),
        HandleMixerRowOf<WalkBoxes>(),
    };
    // Inside this namespace the unqualified name means the handle table's installer, not
    // AnimationMixers::Install.
    Install(sRows);
    // The area's handle tracks are registered, so that streams naming them
    // find them.
    GetMetaClassDescription<KeyframedValue<Handle<Chore>>>();
    GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>();
    GetMetaClassDescription<KeyframedValue<Handle<Scene>>>();
}

}  // namespace HandleMixers

namespace {

// One plain function per value type, so that its address can sit in a constant table. Each call
// allocates a new mixer.
template <class T>
AnimationMixerBase* MakeTyped() {
    return new AnimationMixer<T>();
}

// Holds the function that returns a description rather than the description itself. This lets the
// table be a compile-time constant, and no description is requested until Make searches it.
struct MakerRow {
    MetaClassDescription* (*mpType)();
    AnimationMixerBase* (*mpMake)();
};

// Takes both pointers from the same T, so a row cannot pair one type's description with another
// type's mixer.
template <class T>
constexpr MakerRow Row() {
    return {&GetMetaClassDescription<T>, &MakeTyped<T>};
}

// Rows match by exact description, so a type related to a listed one but not listed itself is not
// found. Each type appears once, so the order affects only the length of the search. A type added
// here gets a mixer from Make, but its meta operations are a separate matter: see the entries in
// Install.
constexpr MakerRow kRows[] = {
    Row<float>(),
    Row<int32_t>(),
    Row<bool>(),
    Row<Vector2>(),
    Row<Vector3>(),
    Row<Vector4>(),
    Row<Color>(),
    Row<Polar>(),
    Row<Quaternion>(),
    Row<Transform>(),
    Row<Symbol>(),
    Row<String>(),
    Row<ScriptEnum>(),
    Row<SoundEventName<0>>(),
    Row<SoundEventName<1>>(),
    Row<SoundEventName<2>>(),
    Row<LocationInfo>(),
    Row<AnimOrChore>(),
    Row<PhonemeKey>(),
    Row<K7PositionSample>(),
    Row<K7NormalSample>(),
};

}  // namespace

namespace AnimationMixers {

// The flag tests come before the table search because handles and script enums are whole families
// of types, recognised by a flag and not by one description. Null means the type has no mixer, so
// callers have to check for it.
AnimationMixerBase* Make(MetaClassDescription* valueType) {
    if (!valueType) return nullptr;
    if (valueType->HasFlags(MetaFlag_Handle)) {
        // A handle type without a row still gets a mixer, the general one built from its
        // description. A missing row therefore does not make the type unmixable.
        if (const HandleMixerRow* row = HandleMixers::Find(valueType)) return row->mpNew();
        return new AnimationMixerHandle(valueType);
    }
    if (valueType->HasFlags(MetaFlag_ScriptEnum))
        return PooledMixerTypeFunctions<AnimationMixer<ScriptEnum>>::New();
    // Skeleton poses have no row in kRows; without this test the search would end in null for
    // them.
    if (valueType == GetMetaClassDescription<SkeletonPose>()) return SkeletonPoseMixers::Make();
    // A linear search that calls each row's description function until one matches. For Vector3,
    // the fifth row, that is five calls.
    for (const MakerRow& row : kRows)
        if (row.mpType() == valueType) return row.mpMake();
    return nullptr;
}

void Install() {
    Meta::SetAnimMixerMaker(&Make);
    HandleMixers::InstallAnimationTypes();
    // Each entry ties one operation to one type, so a type that needs both a mixer and a computed
    // value appears twice. The mixer entries share a single forwarding function, while the
    // computed-value entries are instantiated per type. SkeletonPose has only the mixer entry. The
    // table is static, so it outlives this call.
    static MetaInstallEntry sEntries[] = {
        {&GetMetaClassDescription<SkeletonPose>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<LocationInfo>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<LocationInfo>,
         {MetaOperation_CreateComputedValue, &CreateComputedValueOf<LocationInfo>}},
        {&GetMetaClassDescription<AnimOrChore>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<AnimOrChore>,
         {MetaOperation_CreateComputedValue, &CreateComputedValueOf<AnimOrChore>}},
        {&GetMetaClassDescription<PhonemeKey>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<PhonemeKey>,
         {MetaOperation_CreateComputedValue, &CreateComputedValueOf<PhonemeKey>}},
        {&GetMetaClassDescription<SoundEventName<0>>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<SoundEventName<1>>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<SoundEventName<2>>,
         {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}},
        {&GetMetaClassDescription<SoundEventName<0>>,
         {MetaOperation_CreateComputedValue, &CreateComputedValueOf<SoundEventName<0>>}},
        {&GetMetaClassDescription<SoundEventName<1>>,
         {MetaOperation_CreateComputedValue, &CreateComputedValueOf<SoundEventName<1>>}},
        {&GetMetaClassDescription<SoundEventName<2>>,
         {MetaOperation_CreateComputedValue, &CreateComputedValueOf<SoundEventName<2>>}},
    };
    Meta::InstallEntries(sEntries);
}

}  // namespace AnimationMixers
