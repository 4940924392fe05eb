// AnimOrChore: a value that names either an animation or a chore (an idle,
// a blend graph's entry), with its description and its script forms: pushed
// as the table of the chore's handle when there is a chore, else of the
// animation's; set from a script handle of either type.
#pragma once

#include <cstdint>

#include "gameengine/animation/animation.h"
#include "gameengine/animation/chore.h"
#include "gameengine/core/handle.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/metaintrinsics.h"

class HandleObjectInfo;
struct lua_State;
class ScriptObject;

class AnimOrChore {
public:
    // Empties both handles.
    void Clear();
    bool IsEmpty() const { return mhAnim.IsEmpty() && mhChore.IsEmpty(); }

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

    // Loads what the value names, then what that depends on; 0 when a load fails.
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;
    bool mbLocked = false;  // carried by copies; not stored
};

// Animated, the pair switches between keys as a whole (both handles and the
// lock flag) at the middle of a segment, on curves too.
template <>
struct KeyframedArithmetic<AnimOrChore> : SwitchingKeyArithmetic<AnimOrChore> {};

QV_META_TYPE_NAME(AnimOrChore, "class AnimOrChore");
QV_META_DECLARE_TYPE(AnimOrChore);
QV_DECLARE_HANDLES(AnimOrChore);
// Keyed in chores' control animations; compiled with the chore descriptions.
QV_DECLARE_INSTANCE(KeyframedValue<AnimOrChore>);
