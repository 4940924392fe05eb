// AnimOrChore: a value that names either an animation or a chore (an idle,
// a blend graph's entry): its choice of the handle in force, its loads,
// preloads and locks, its description's operations and its script forms
// (pushed as the table of the chore's handle when there is a chore, else of
// the animation's; set from a script handle of either type).
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class HandleObjectInfo;
class ResourceAddress;
struct lua_State;
class ScriptObject;

// The setters leave at most one handle set; a pair read from a stream may
// hold both, and every query then prefers the animation. While locked the
// pair holds one lock count on each record it names; a copy takes the
// handles but none of the locks, and every path that replaces or drops the
// handles takes the locks off first, so each lock is taken off once.
class AnimOrChore {
public:
    AnimOrChore() = default;
    AnimOrChore(const AnimOrChore& other) : mhAnim(other.mhAnim), mhChore(other.mhChore) {}
    AnimOrChore(AnimOrChore&& other) noexcept;
    AnimOrChore& operator=(const AnimOrChore& other);
    AnimOrChore& operator=(AnimOrChore&& other) noexcept;
    ~AnimOrChore() { Clear(); }

    // Takes the locks off, then empties both handles.
    void Clear();
    // Neither handle's object is in memory, loaded or, not failed, found at
    // its location: a name whose resource cannot be had counts as empty.
    bool IsEmpty() const { return !HasObject(); }
    bool IsLocked() const { return mbLocked; }

    // The other handle is released; the pair is unlocked first.
    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Cleared, then the object cache's record of (address, type) becomes
    // the animation or the chore; any other or no type leaves it empty.
    void SetFromAddress(const ResourceAddress& address, MetaClassDescription* type);

    // The animation when its object is there or loads now (at once on the
    // main thread), else the chore: the object (null when that handle is
    // empty), its description (the chore's when both are empty) and its
    // record (held in `held`; null when that handle is empty).
    void* GetObject() const;
    // Specified with no engine user named.
    MetaClassDescription* GetObjectDescription() const;
    HandleObjectInfo* GetHandleObjectInfo(HandleBase& held) const;
    // The animation when it is in memory, loaded or, not failed, found at its
    // location (nothing is loaded to decide), else the chore. Load loads it
    // now; false when that handle is empty or the load fails. Preload starts
    // nothing: true when that handle is set.
    // Specified with no engine user named.
    bool Load() const;
    bool Preload(float priority) const;
    // True when either handle's object is in memory, loaded or, not failed,
    // found at its location (nothing is loaded to decide).
    bool HasObject() const;
    // The animation's length when its handle has or can load its object,
    // else the chore's when its handle has or can load its, else 0.
    float GetLength() const;
    // The animation handle's resource name, else the chore handle's, else
    // the empty Symbol.
    Symbol GetObjectName() const;
    // One lock count on each record named, once however often it is called.
    void Lock();

    // Registers the type with the script runtime and its conversions
    // (engine start, and tests).
    static void InstallScriptHooks();
    // The script object table of the chore's handle when the chore is there
    // (loaded now when it must be), else of the animation's handle, else nil.
    static ScriptObject* Push(lua_State* L, void* value);
    // A chore's record becomes the chore, an animation's the animation (the
    // other handle emptied); the empty record empties both. False, with the
    // value unchanged, for a record of any other type.
    static bool SetFromInfo(void* value, HandleObjectInfo* info);

    // From a Handle<Animation> or a Handle<Chore> (that handle alone stays);
    // other sources as the default conversion.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    // A resource address text: by its extension's type (SetFromAddress); 1
    // whatever it names.
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    // Equal when both name the same address (the animation's when it has a
    // name, else the chore's, else the empty address).
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    // The dependent loads of the handle named (the animation first); 1 when
    // neither has a name, 0 when a load fails (its name then goes to the
    // debug log, which writes debug lines only when asked to).
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    // As Preload with the user data's priority: 1 or 0.
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;

private:
    // The handle chosen by object, by presence and by name (null: neither).
    const HandleBase& PickByObject() const;
    const HandleBase& PickByPresence() const;
    const HandleBase* PickByName() const;
    void Unlock();

    bool mbLocked = false;  // not stored
};

namespace Meta {
// Loads every resource the value refers to: its operation 13 (2 when the
// class has none). On a failure the value's own name, when it has one, goes
// to the debug print hook, which writes nothing. Answers the operation's
// result.
int32_t LoadAllDependentResources(AnimOrChore* object);
}  // namespace Meta

// Animated, the pair switches between keys as a whole (both handles; as any
// copy, never the locks) at the middle of a segment, on curves too.
// A line's rate of change is the empty pair, a curve's the earlier key.
template <>
struct KeyframedArithmetic<AnimOrChore> : SwitchingKeyArithmetic<AnimOrChore> {
    static AnimOrChore LinearSlope(const AnimOrChore&, const AnimOrChore&, float) { return AnimOrChore(); }
};

QV_META_TYPE_NAME(AnimOrChore, "class AnimOrChore");
QV_META_DECLARE_TYPE(AnimOrChore);
QV_DECLARE_HANDLES(AnimOrChore);
// Keyed in chores' control animations; compiled with the chore descriptions.
QV_DECLARE_INSTANCE(KeyframedValue<AnimOrChore>);

// The step mixer of AnimOrChore values (animorchore.cpp).
extern template class AnimationMixer<AnimOrChore>;
