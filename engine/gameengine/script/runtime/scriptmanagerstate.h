// The script runtime's process-wide values, shared by the files of
// ScriptManager (set-up, loading, update); nothing else includes this.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/script/runtime/scriptmanager.h"

struct lua_State;

struct ScriptManagerState {
    lua_State* mpState = nullptr;
    lua_State* mpCurrentCoroutine = nullptr;

    // Registry references, renewed by every set-up (-2, LUA_NOREF, without a state).
    int mScriptObjectKeyRef = -2;
    int mWeakObjectTableRef = -2;
    int mKeyRefs[ScriptManager::kKeyCount] = {-2, -2, -2, -2, -2, -2, -2, -2, -2,
                                              -2, -2, -2, -2, -2, -2, -2, -2};
    int mThreadMetatableRef = -2;
    const void* mpThreadMetatable = nullptr;
    // The highest key of the weak object table issued since set-up.
    int32_t mNextLockKey = 0;
    // The engine metatables, recognised by address.
    int mVector3MetatableRef = -2;
    const void* mpVector3Metatable = nullptr;
    int mMetatableRefs[ScriptManager::eMetatableCount] = {-2, -2, -2, -2, -2, -2, -2};
    const void* mpMetatables[ScriptManager::eMetatableCount] = {};
    bool mbAgentMetatableEnabled = false;

    DCArray<int32_t> mAgentSetupCallbacks;
    String mLastSetupScript;

    // The script DoFile last ran with its set-up step, or the name a script
    // gave itself.
    String mCurrentScriptName;
    String mBootScript;
    // The boot script LoadScript chose last, kept after it ran: the one an
    // engine restart boots again.
    String mChosenBootScript;
    bool mbBootLoaded = false;
    // No operation raises it; set-up publishes and clears it.
    bool mbSceneOpenedFromTool = false;
};

ScriptManagerState& GetScriptManagerState();

// Gives up a registry reference of L (nothing for none or nil, or without a
// state) and leaves LUA_NOREF.
void ReleaseRegistryRef(lua_State* L, int& ref);
