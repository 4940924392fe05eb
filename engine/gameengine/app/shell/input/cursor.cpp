// The cursors: the global list, positions through the game window, the look
// from property sets, hovering with the rolled-on and rolled-off calls, the
// module file.
#include "gameengine/app/shell/input/cursor.h"

#include <lua.h>

#include <algorithm>
#include <vector>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/input/rollover.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Holds the engine's cursors in one global list and keeps their positions, look and hovered agent.
// Positions are stored in back-buffer pixels, so each read in device terms subtracts the viewport
// offset and each write adds it. The look comes from one of two property-set handles: mhProperties
// is the cursor's own set, and mhCurrentProperties is the one in effect, which hovering may swap
// for the agent's. Script functions, when named, take the place of that swap. The index allocator
// shares the global state but tracks its own numbers, creating cursors as needed to back them.
struct CursorState {
    std::vector<Cursor*> mCursors;
    bool mbMultiple = false;
    // The index allocator: indices given back, and how many were handed out.
    std::vector<int32_t> mReleasedIndices;
    int32_t mIndicesHandedOut = 0;
};

CursorState gCursors;

// The game viewport's place in the back buffer, which cursor positions carry.
void ViewportOffset(int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (EngineRenderer* renderer = GetEngineServices().mpRenderer) renderer->GetViewportOffset(x, y);
}

// The global function with the agent as its one argument, protected.
void CallWithAgent(const String& name, Agent* agent) {
    lua_State* L = ScriptManager::GetState();
    // No Lua state or an empty name means nothing is called, so callers may pass a function that
    // was never set.
    if (!L || name.empty()) return;
    const int top = lua_gettop(L);
    int index = 0;
    if (ScriptManager::GetGlobalFunction(name, &index)) {
        ScriptHooks::PushAgent(L, agent);
        ScriptManager::PCall(L, index);
    }
    // Puts the stack back to its height on entry, whether the function was missing, failed or left
    // results behind.
    lua_settop(L, top);
}

}  // namespace

Cursor* Cursor::Create() {
    auto* cursor = new Cursor();
    // Read before the push, so the first cursor gets 0 and the index equals its place in the list.
    // Cursors leave the list only all together, which keeps that true.
    cursor->mIndex = int32_t(gCursors.mCursors.size());
    gCursors.mCursors.push_back(cursor);
    return cursor;
}

void Cursor::EnsureOneCursor() {
    if (gCursors.mCursors.empty()) Create();
}

void Cursor::DestroyAll() {
    std::vector<Cursor*> cursors;
    // The list is emptied before the deletes, so nothing that runs during them can find a
    // half-destroyed cursor through it.
    cursors.swap(gCursors.mCursors);
    for (Cursor* cursor : cursors)
        delete cursor;
}

int32_t Cursor::GetNumCursors() { return int32_t(gCursors.mCursors.size()); }
Cursor* Cursor::GetFirstCursor() { return GetCursorByIndex(0); }

Cursor* Cursor::GetCursorByIndex(int32_t index) {
    return index >= 0 && index < GetNumCursors() ? gCursors.mCursors[size_t(index)] : nullptr;
}

void Cursor::SetMultipleEnabled(bool enabled) { gCursors.mbMultiple = enabled; }
bool Cursor::IsMultipleEnabled() { return gCursors.mbMultiple; }

void Cursor::ReleaseResources() {
    mhProperties.Clear();
    mhCurrentProperties.Clear();
    mhTexture.Clear();
}

void Cursor::ReleaseAllResources() {
    for (Cursor* cursor : gCursors.mCursors)
        cursor->ReleaseResources();
}

void Cursor::ClearAllScriptFunctions() {
    for (Cursor* cursor : gCursors.mCursors) {
        cursor->mRolledOnFunction.clear();
        cursor->mRolledOffFunction.clear();
    }
}

void Cursor::ClearAllHoverAgents() {
    for (Cursor* cursor : gCursors.mCursors)
        cursor->mHoverAgent.Reset();
}

void Cursor::UpdateFromPointers() {
    GameWindow* gameWindow = GameWindow::Get();
    if (!gameWindow) return;
    int32_t offsetX = 0, offsetY = 0;
    ViewportOffset(&offsetX, &offsetY);
    const int32_t count = gameWindow->GetNumPointers();
    for (int32_t i = 0; i < count; ++i) {
        // The pointer's id picks the cursor, while its position i in the window's list reads the
        // coordinates; the two may differ. An id with no cursor is skipped, and a disabled cursor
        // keeps its last place.
        Cursor* cursor = GetCursorByIndex(gameWindow->GetPointerId(i));
        if (!cursor || !cursor->mbEnabled) continue;
        int32_t x = 0, y = 0;
        gameWindow->GetPointerPosition(x, y, i);
        cursor->mX = x + offsetX;
        cursor->mY = y + offsetY;
    }
}

// Uses the viewport offset of the moment: a stored mX of 740 with an offset of 100 gives 640, and
// a viewport that has moved since gives another result.
Vector2 Cursor::GetDevicePos() const {
    int32_t offsetX = 0, offsetY = 0;
    ViewportOffset(&offsetX, &offsetY);
    return Vector2(float(mX - offsetX), float(mY - offsetY));
}

Vector2 Cursor::GetLogicalPos() const {
    // Without a game window there is no logical space to map into, and the result is the default
    // vector.
    if (!GameWindow::Get()) return Vector2();
    const Vector2 device = GetDevicePos();
    return GameWindow::PixelToLogicalPos(int32_t(device.x), int32_t(device.y));
}

Vector2 Cursor::GetViewportPosByIndex(int32_t index) {
    const Cursor* cursor = GetCursorByIndex(index);
    return cursor ? cursor->GetDevicePos() : Vector2();
}

Agent* Cursor::GetAgentUnderCursor(int32_t index, bool selectableOnly) {
    const Cursor* cursor = GetCursorByIndex(index);
    if (!cursor) return nullptr;
    const Vector2 at = cursor->GetDevicePos();
    return GameWindow::GetAgentAtScreenPos(int32_t(at.x), int32_t(at.y), selectableOnly, nullptr);
}

bool Cursor::IsAgentUnderCursor(Agent* agent, int32_t index) {
    const Cursor* cursor = GetCursorByIndex(index);
    if (!cursor) return false;
    const Vector2 at = cursor->GetDevicePos();
    return GameWindow::IsAgentAtScreenPos(agent, int32_t(at.x), int32_t(at.y));
}

Vector2 Cursor::GetLogicalPosByIndex(int32_t index) {
    const Cursor* cursor = GetCursorByIndex(index);
    return cursor ? cursor->GetLogicalPos() : Vector2();
}

void Cursor::SetPos(int32_t x, int32_t y) {
    const Vector2 device = GetDevicePos();
    // Compared in device coordinates, as x and y are. An unchanged position sends no pointer move
    // to the window.
    if (int32_t(device.x) == x && int32_t(device.y) == y) return;
    // Stored before the window is told, so code reached from OnPointerMove already reads the new
    // position.
    SetDevicePosQuiet(x, y);
    if (GameWindow* gameWindow = GameWindow::Get()) gameWindow->OnPointerMove(mIndex, x, y);
}

void Cursor::SetPosByIndex(int32_t index, int32_t x, int32_t y) {
    if (Cursor* cursor = GetCursorByIndex(index)) cursor->SetPos(x, y);
}

void Cursor::SetDevicePosQuiet(int32_t x, int32_t y) {
    int32_t offsetX = 0, offsetY = 0;
    ViewportOffset(&offsetX, &offsetY);
    mX = x + offsetX;
    mY = y + offsetY;
}

void Cursor::SetProperties(const Handle<PropertySet>& props) {
    mhProperties = props;
    // Both handles take the new set, so a look borrowed from a hovered agent ends here at once.
    mhCurrentProperties = props;
    ReadProperties();
}

// A missing size, offset or colour key leaves the present value, so a partial set changes just
// what it names. The texture differs: without its key the handle is cleared, so the previous set's
// texture does not linger.
void Cursor::ReadProperties() {
    PropertySet* props = mhCurrentProperties.IsEmpty() ? nullptr : mhCurrentProperties.GetObject();
    if (!props) return;
    if (const float* size = props->GetKeyValue<float>("Cursor Size")) mSize = *size;
    if (const float* x = props->GetKeyValue<float>("Cursor Offset X")) mOffsetX = *x;
    if (const float* y = props->GetKeyValue<float>("Cursor Offset Y")) mOffsetY = *y;
    if (const Color* color = props->GetKeyValue<Color>("Cursor Color")) mColor = *color;
    if (const auto* texture = props->GetKeyValue<Handle<K7Texture>>("Cursor Texture"))
        mhTexture = *texture;
    else
        mhTexture.Clear();
}

void Cursor::SetHoverAgent(Agent* agent) {
    Rollover* rollover = Rollover::Find(agent);
    // An agent without a Rollover changes nothing, and an earlier hover agent stays in place.
    if (!rollover) return;
    mHoverAgent.Set(agent);
    // A rolled-on function replaces the agent's own cursor look: the script runs and the property
    // sets stay as they are.
    if (mHoverAgent.Get() && !mRolledOnFunction.empty()) {
        CallWithAgent(mRolledOnFunction, agent);
        return;
    }
    mhCurrentProperties = rollover->GetCursorProps();
    if (!mhCurrentProperties.IsEmpty() && mhCurrentProperties.GetObject()) {
        ReadProperties();
        return;
    }
    mhCurrentProperties = mhProperties;
}

void Cursor::ClearHoverAgent() {
    Agent* agent = mHoverAgent.Get();
    if (!agent) return;
    // Mirrors SetHoverAgent: a rolled-off function runs instead of the return to the cursor's own
    // look.
    if (!mRolledOffFunction.empty()) {
        CallWithAgent(mRolledOffFunction, agent);
    } else {
        mhCurrentProperties = mhProperties;
        ReadProperties();
    }
    // Cleared last, so the rolled-off script can still ask this cursor for its hover agent.
    mHoverAgent.Reset();
}

void Cursor::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    // These values differ from a new Cursor's own: the size is 32 here and 24 there, the offsets 0
    // here and 1 there.
    defaults.SetKeyValue<float>("Cursor Size", 32.0f);
    defaults.SetKeyValue<float>("Cursor Offset X", 0.0f);
    defaults.SetKeyValue<float>("Cursor Offset Y", 0.0f);
    defaults.SetKeyValue<Color>("Cursor Color", Color{1.0f, 1.0f, 1.0f, 1.0f});
    defaults.SetKeyValue<Handle<K7Texture>>("Cursor Texture", Handle<K7Texture>());
    PropertySet::CreateOrMergePropFile(location, String("module_cursor.prop"), defaults);
}

int32_t CursorIndexAllocator::Acquire() {
    std::vector<int32_t>& released = gCursors.mReleasedIndices;
    if (!released.empty()) {
        // With 0, 1 and 2 handed out and 2 and 0 given back, the next calls return 0, then 2, then
        // 3. The list is unsorted, so the last entry can fill the gap before the pop.
        const auto smallest = std::min_element(released.begin(), released.end());
        const int32_t index = *smallest;
        *smallest = released.back();
        released.pop_back();
        return index;
    }
    const int32_t index = gCursors.mIndicesHandedOut++;
    // Cursors already in the list count: with one present, index 0 creates none and index 1
    // creates one.
    while (Cursor::GetNumCursors() < gCursors.mIndicesHandedOut)
        if (!Cursor::Create()) break;
    return index;
}

// The cursor itself stays in the list; just its number becomes free. Give an index back once,
// since a second entry would be handed out as well.
void CursorIndexAllocator::Release(int32_t index) { gCursors.mReleasedIndices.push_back(index); }

// Cursors are kept, so the next Acquire returns 0 and uses the first existing one.
void CursorIndexAllocator::Reset() {
    gCursors.mReleasedIndices.clear();
    gCursors.mIndicesHandedOut = 0;
}
