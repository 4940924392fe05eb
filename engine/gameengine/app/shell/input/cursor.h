// The engine's own mouse cursors: position, look read from a property set,
// visibility, the hovered agent with its rolled-on and rolled-off script
// functions; the global cursor list and multiple-cursor mode; the cursor
// module file; the cursor-index allocator. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

class Cursor {
public:
    // The list owns its cursors; a cursor's index is its place in it.
    static Cursor* Create();
    static void EnsureOneCursor();
    static void DestroyAll();
    static int32_t GetNumCursors();
    static Cursor* GetFirstCursor();
    static Cursor* GetCursorByIndex(int32_t index);
    static void SetMultipleEnabled(bool enabled);
    static bool IsMultipleEnabled();
    // Specified with no engine user named.
    static void ReleaseAllResources();
    static void ClearAllScriptFunctions();
    static void ClearAllHoverAgents();

    // Each game-window pointer moves the enabled cursor of its id.
    static void UpdateFromPointers();
    static Vector2 GetViewportPosByIndex(int32_t index);
    static Vector2 GetLogicalPosByIndex(int32_t index);
    // Specified with no engine user named.
    static void SetPosByIndex(int32_t index, int32_t x, int32_t y);
    // Picking at a cursor's device position (the game window's); none or
    // false for a cursor index that does not exist.
    static Agent* GetAgentUnderCursor(int32_t index, bool selectableOnly);
    static bool IsAgentUnderCursor(Agent* agent, int32_t index);

    // "module_cursor.prop": the look keys with their module defaults.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);

    // Specified with no engine user named.
    void ReleaseResources();
    Vector2 GetDevicePos() const;
    Vector2 GetLogicalPos() const;
    void SetPos(int32_t x, int32_t y);
    void SetDevicePosQuiet(int32_t x, int32_t y);

    void SetProperties(const Handle<PropertySet>& props);
    // Specified with no engine user named.
    const Handle<PropertySet>& GetProperties() const { return mhProperties; }
    void ReadProperties();

    void SetTexture(const Handle<K7Texture>& texture) { mhTexture = texture; }
    const Handle<K7Texture>& GetTexture() const { return mhTexture; }
    void SetSize(float size) { mSize = size; }
    float GetSize() const { return mSize; }
    void SetOffset(float x, float y) {
        mOffsetX = x;
        mOffsetY = y;
    }
    Vector2 GetOffset() const { return Vector2(mOffsetX, mOffsetY); }
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsHidden() const { return mbHidden; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsEnabled() const { return mbEnabled; }
    // A flag with no other use.
    // Specified with no engine user named.
    void SetFlag(bool flag) { mbFlag = flag; }
    // Specified with no engine user named.
    bool GetFlag() const { return mbFlag; }
    int32_t GetIndex() const { return mIndex; }

    void SetRolledOnFunction(const String& name) { mRolledOnFunction = name; }
    void SetRolledOffFunction(const String& name) { mRolledOffFunction = name; }
    // Test double's entry: the engine never calls this; tests read the function named.
    const String& GetRolledOnFunction() const { return mRolledOnFunction; }
    // Test double's entry: the engine never calls this; tests read the function named.
    const String& GetRolledOffFunction() const { return mRolledOffFunction; }
    void SetHoverAgent(Agent* agent);
    void ClearHoverAgent();
    Agent* GetHoverAgent() const { return mHoverAgent.Get(); }

private:
    Cursor() = default;

    int32_t mIndex = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    bool mbFlag = false;
    bool mbHidden = false;
    bool mbEnabled = true;
    Handle<PropertySet> mhProperties;
    Handle<PropertySet> mhCurrentProperties;
    Handle<K7Texture> mhTexture;
    InputAgentRef mHoverAgent;
    String mRolledOnFunction;
    String mRolledOffFunction;
    float mSize = 24.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mOffsetX = 1.0f;
    float mOffsetY = 1.0f;
};

// Cursor indices handed out and given back: the smallest given-back index
// goes first, else the next new one, with cursors created until one of that
// index exists. The engine's own cursors do not go through it.
class CursorIndexAllocator {
public:
    // Specified with no engine user named.
    static int32_t Acquire();
    // Specified with no engine user named.
    static void Release(int32_t index);
    // Forgets every index given back and handed out.
    // Test double's entry: the engine never calls this; tests start from no index.
    static void Reset();
};

