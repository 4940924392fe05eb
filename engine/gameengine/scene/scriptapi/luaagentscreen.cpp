// The agent screen script functions: projecting agents through their scene's
// camera, picking through selection boxes, moving agents to screen places
// and the box tests. An agent without a scene camera or a selection box
// answers the neutral value of its function.
#include "gameengine/scene/scriptapi/luaagentscreen.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/math/geometry.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Depths at or above this are taken as given.
constexpr float kMinGivenDepth = 0.001f;

// Any missing link gives null: the agent, its scene, the active camera or the camera's own agent.
// Callers rely on this twice over: a camera that comes back proves that `agent` is not null, and
// its GetAgent() can be passed on without a test.
Camera* SceneCamera(Agent* agent) {
    Scene* scene = agent ? agent->mpScene : nullptr;
    Camera* camera = scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
    return camera && camera->GetAgent() ? camera : nullptr;
}

// The camera module of an agent that carries one (with its agent).
Camera* CameraOfAgent(Agent* agent) {
    Camera* camera = Camera::FindForAgent(agent);
    return camera && camera->GetAgent() ? camera : nullptr;
}

// This carries a world point into the frame of `xf`. With a camera's transform the z of the result
// is the depth in front of the camera; with an agent's it can be compared with that agent's
// selection box.
Vector3 ToLocal(const Transform& xf, const Vector3& p) {
    Vector3 local;
    return xf.InverseTransformPoint(local, p);
}

// The point's depth in front of the camera.
float DepthInFront(Camera* camera, const Vector3& world) {
    return ToLocal(Agent::GetGlobalTransform(camera->GetAgent()), world).z;
}

// An argument the script left out gives a default-constructed vector. Like the other argument
// readers here, this looks at the stack height, so it must run before lua_settop(L, 0).
Vector2 Vector2Arg(lua_State* L, int index) {
    Vector2 v;
    if (lua_gettop(L) >= index) ScriptManager::GetVector2(L, index, v);
    return v;
}

Vector3 Vector3Arg(lua_State* L, int index) {
    Vector3 v;
    if (lua_gettop(L) >= index) ScriptManager::GetVector3(L, index, v);
    return v;
}

// An optional game-selectable-only flag, true when absent.
bool SelectableOnlyArg(lua_State* L, int index) { return lua_gettop(L) < index || lua_toboolean(L, index); }

// Null means that the script named no scene; the picks receive it as it is.
Scene* OptionalSceneArg(lua_State* L, int index) {
    return lua_gettop(L) >= index ? ScriptGetSceneArg(L, index) : nullptr;
}

// The height is checked first, so a call with too few arguments reads as a missing agent.
Agent* AgentArg(lua_State* L, int index) {
    return lua_gettop(L) >= index ? ScriptGetAgentArg(L, index) : nullptr;
}

// The world point under the first cursor at the agent's own depth.
bool WorldPosFromCursor(Agent* agent, Vector3& out) {
    Camera* camera = SceneCamera(agent);
    if (!camera) return false;
    // Using the agent's present depth means that moving it to the result slides it across the view
    // without bringing it nearer or taking it farther away.
    const float depth = DepthInFront(camera, Agent::GetGlobalPosition(agent));
    const Vector2 pixel = Cursor::GetViewportPosByIndex(0);
    return ScreenPosToWorld(agent, int32_t(pixel.x), int32_t(pixel.y), depth, out);
}

// `v` is read only when `has` is true, so a caller may pass a vector that was not filled in.
void PushVectorOrNil(lua_State* L, bool has, const Vector3& v) {
    if (has)
        ScriptManager::PushVector3(L, v);
    else
        lua_pushnil(L);
}

}  // namespace

// On false `out` is left untouched.
bool ScreenPosToWorld(Agent* agent, int32_t x, int32_t y, float depth, Vector3& out) {
    Camera* camera = SceneCamera(agent);
    if (!camera) return false;
    const CameraViewport& viewport = CameraViewport::Get();
    // The upper bound is inclusive: with a width of 1280, 1500 becomes 1280 and -5 becomes 0. The
    // inner std::max keeps the bounds in order, because std::clamp is undefined when the upper one
    // is below the lower.
    x = std::clamp(x, int32_t(0), std::max(viewport.mWidth, int32_t(0)));
    y = std::clamp(y, int32_t(0), std::max(viewport.mHeight, int32_t(0)));
    out = camera->ScreenToWorldAtDepth(x, y, depth);
    return true;
}

// The room in `points` is not checked. A call may add two entries, so the caller has to provide
// two slots for each edge it passes.
void ClipBoxEdgeToScreen(Camera* camera, int32_t i, int32_t j, Vector3& sum, int32_t& count, Vector3* points,
                         const Vector3* corners, const Vector3* projected) {
    const float zi = corners[i].z, zj = corners[j].z;
    // A corner exactly on the plane counts as behind it, here and in the tests below. That leaves
    // the mixed case with one depth strictly beyond the plane and the other not.
    if (zi <= kBoxClipDepth && zj <= kBoxClipDepth) return;
    if (zi > kBoxClipDepth && zj > kBoxClipDepth) {
        sum += projected[i];
        sum += projected[j];
        points[count++] = projected[i];
        points[count++] = projected[j];
        return;
    }
    const int32_t front = zi > kBoxClipDepth ? i : j;
    const int32_t back = front == i ? j : i;
    const Vector3& f = corners[front];
    const Vector3& b = corners[back];
    // `f` is beyond the plane and `b` is not, so the divisor is positive and t lies above 0 and at
    // most at 1. With depths 2.001 and -1.999, t is 2 / 4 = 0.5, the middle of the edge.
    const float t = (f.z - kBoxClipDepth) / (f.z - b.z);
    const Vector3 local = f + (b - f) * t;
    // The crossing was found in the camera's space, but WorldToScreen takes world points, so it is
    // first carried back through the camera's transform.
    Vector3 screen = camera->WorldToScreen(local * Agent::GetGlobalTransform(camera->GetAgent()));
    screen.z = 0.0f;
    sum += projected[front];
    sum += screen;
    points[count++] = projected[front];
    points[count++] = screen;
}

namespace {

// ---- the projected selection box -----------------------------------------------

struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// (b - a) x (a - p): not negative when p lies on the inner side of a -> b.
float Side(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& p) {
    // The size is the distance from the line times the length of the edge. For a = (0, 0) and b =
    // (10, 0), the point (5, 3) gives -30 and (5, -3) gives 30.
    return (b.x - a.x) * (a.y - p.y) - (b.y - a.y) * (a.x - p.x);
}

float DistanceToSegment(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& p) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    // t is the place along the segment nearest to p, and the clamp below keeps it between the
    // ends. For a = (0, 0), b = (10, 0) and p = (13, 4), t is 1.3 and becomes 1, so the distance
    // is measured to b and is 5. A segment without length uses t = 0, which measures to a.
    float t = lengthSquared > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// The distance from a logical point to the outline of the box's projection,
// 0 inside it or when no part of the box is in front of the camera.
float DistanceToProjectedBox(Agent* agent, const BoundingBox& box, Camera* camera, ScreenPoint query) {
    const Transform agentXf = Agent::GetGlobalTransform(agent);
    const Transform cameraXf = Agent::GetGlobalTransform(camera->GetAgent());
    const Vector3& lo = box.mMin;
    const Vector3& hi = box.mMax;
    // The order matters to kEdges: corners 0 to 3 go round the face at the lower x, 4 to 7 round
    // the face at the upper x, and corner i + 4 lies opposite corner i.
    const Vector3 corners[8] = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z},
                                {lo.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z},
                                {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}};
    Vector3 local[8];
    Vector3 projected[8];
    for (int i = 0; i < 8; ++i) {
        // Corners go from the box's frame to the world, and from there both into the camera's
        // space, for the clipping depth, and onto the screen.
        const Vector3 world = corners[i] * agentXf;
        local[i] = ToLocal(cameraXf, world);
        // Corners behind the camera are projected too, but ClipBoxEdgeToScreen reads the
        // projection only of corners in front of the clip plane.
        projected[i] = camera->WorldToScreenUnchecked(world);
    }
    // The first eight pairs are the two rings of four corners; the last four join the rings.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // Two points per kept edge: its part in front of the clip plane.
    Vector3 clipped[24];
    int32_t count = 0;
    Vector3 sum;
    for (const auto& edge : kEdges)
        ClipBoxEdgeToScreen(camera, edge[0], edge[1], sum, count, clipped, local, projected);
    std::vector<ScreenPoint> points;
    points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        points.push_back({clipped[i].x, clipped[i].y});
    ScreenPoint centroid{sum.x, sum.y};
    // This has to come before the divisions below, which would otherwise divide by zero when all
    // twelve edges were clipped away.
    if (points.empty()) return 0.0f;
    // A corner counts once for each kept edge that ends in it, so this is a weighted mean. That is
    // enough, because it is used only as a point inside the outline to orient the edges by.
    centroid.x /= float(points.size());
    centroid.y /= float(points.size());

    // Only outline edges that have the query on their outer side compete for the smallest
    // distance. For a square from (0, 0) to (10, 10) and the query (13, 5), just the right-hand
    // edge qualifies, and the result is 3.
    float best = std::numeric_limits<float>::infinity();
    bool outside = false;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        ScreenPoint a = points[i], b = points[i + 1];
        const float lengthSquared = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        const float toCentroid =
            (a.x - centroid.x) * (a.x - centroid.x) + (a.y - centroid.y) * (a.y - centroid.y);
        // Edges shorter than about a thousandth of the distance from `a` to the centroid are
        // skipped, such as one seen end-on, since their direction says little. At a distance of
        // 100 the limit is a length of 0.1.
        if (lengthSquared < 0.000001f * toCentroid) continue;
        // The ends are put in the order that has the centroid on the inner side, so the direction
        // in which kEdges lists an edge does not matter.
        if (Side(a, b, centroid) < 0.0f) std::swap(a, b);
        // An edge belongs to the outline when no point lies on its outer side; edges that cross
        // the interior have points on both sides. The small tolerance lets rounding pass, for
        // instance at the edge's own ends.
        const bool outline = std::all_of(points.begin(), points.end(),
                                         [&](const ScreenPoint& p) { return Side(a, b, p) >= -0.000001f; });
        if (!outline || Side(a, b, query) >= 0.0f) continue;
        outside = true;
        best = std::min(best, DistanceToSegment(a, b, query));
    }
    // If the query was outside no outline edge, it is inside the box's projection or on its
    // border.
    return outside ? best : 0.0f;
}

// ---- picking ---------------------------------------------------------------------

// The arguments of the position picks: a logical position, [game-selectable
// only, default true], [a scene to pick in].
struct PickArgs {
    Vector2 mAt;
    bool mbSelectableOnly = true;
    Scene* mpScene = nullptr;
};

// The stack is emptied once the arguments are read, so the height a pick function returns counts
// only its results.
PickArgs ReadPickArgs(lua_State* L) {
    PickArgs args{Vector2Arg(L, 1), SelectableOnlyArg(L, 2), OptionalSceneArg(L, 3)};
    lua_settop(L, 0);
    return args;
}

int luaAgentAtCursorPos(lua_State* L) {
    lua_settop(L, 0);
    LuaScene::PushAgentTable(L, Cursor::GetAgentUnderCursor(0, true));
    // The stack was emptied first, so its height is exactly what PushAgentTable left there.
    return lua_gettop(L);
}

int luaAgentAtLogicalScreenPos(lua_State* L) {
    const PickArgs a = ReadPickArgs(L);
    LuaScene::PushAgentTable(L, GameWindow::GetAgentAtLogicalScreenPos(a.mAt, a.mbSelectableOnly, a.mpScene));
    return lua_gettop(L);
}

int luaAgentAtScreenPos(lua_State* L) {
    const PickArgs a = ReadPickArgs(L);
    // A position off the viewport is not refused: its pixel goes to the pick
    // as it is, and the camera's pick direction clamps it to the viewport.
    const CameraViewport& viewport = CameraViewport::Get();
    // The logical position is scaled by the viewport's size and moved by its offset: with a width
    // of 1280 and an offset of 100, x = 0.5 becomes pixel 740. The conversion drops the fraction.
    const int32_t x = int32_t(float(viewport.mWidth) * a.mAt.x + float(viewport.mOffsetX));
    const int32_t y = int32_t(float(viewport.mHeight) * a.mAt.y + float(viewport.mOffsetY));
    LuaScene::PushAgentTable(L, GameWindow::GetAgentAtScreenPos(x, y, a.mbSelectableOnly, a.mpScene));
    return lua_gettop(L);
}

int luaAgentsAtLogicalScreenPos(lua_State* L) {
    const PickArgs a = ReadPickArgs(L);
    const std::vector<Agent*> agents =
        GameWindow::GetAgentsAtLogicalScreenPos(a.mAt, a.mbSelectableOnly, a.mpScene);
    // Finding nothing answers nil rather than an empty table, so a script has to test the result
    // before it walks it.
    if (agents.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, int(agents.size()), 0);
    int index = 0;
    for (Agent* agent : agents) {
        LuaScene::PushAgentTable(L, agent);
        // lua_rawseti pops the agent it stores, which leaves the list on top for the next round.
        // Indices start at 1 and keep the order of the pick.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int luaAgentIsUnderCursor(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, agent && Cursor::IsAgentUnderCursor(agent, 0));
    return 1;
}

int luaIsAgentAtLogicalScreenPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    const Vector2 at = Vector2Arg(L, 2);
    lua_settop(L, 0);
    // The window is asked only when there is an agent; a missing one answers false.
    lua_pushboolean(L, agent && GameWindow::IsAgentAtLogicalScreenPos(agent, at));
    return 1;
}

// ---- projection --------------------------------------------------------------------

int luaAgentGetCamera(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Camera* camera = SceneCamera(agent);
    LuaScene::PushAgentTable(L, camera ? camera->GetAgent() : nullptr);
    return 1;
}

int luaAgentGetLogicalScreenPos(lua_State* L) {
    // The count is taken before the stack is emptied, because it decides which camera is used.
    // Given a second argument, the function does not fall back to the scene camera, even if that
    // argument yields no camera.
    const int n = lua_gettop(L);
    Agent* agent = AgentArg(L, 1);
    // A second agent names the camera; one that carries none projects nothing.
    Camera* camera = n >= 2 ? CameraOfAgent(ScriptGetAgentArg(L, 2)) : SceneCamera(agent);
    lua_settop(L, 0);
    // The two failures stay apart for the script: nil means no agent, a default vector means no
    // camera.
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushVector3(
        L, camera ? camera->WorldToScreenUnchecked(Agent::GetGlobalPosition(agent)) : Vector3());
    return 1;
}

// AgentGetScreenPos and AgentGetSelectionScreenPos: the agent's position, or
// the centre of its selection box, through the scene camera; nil for no agent,
// (0, 0, 0) without a camera or the device's game viewport.
template <bool kSelectionCentre>
int luaAgentScreenPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    // This position stays in use when AgentGetSelectionScreenPos finds no selection box. Otherwise
    // the box's centre replaces it; the box is in the agent's own frame, so its centre goes
    // through the agent's transform first.
    Vector3 world = Agent::GetGlobalPosition(agent);
    if (Selectable* selectable = kSelectionCentre ? Selectable::FindForAgent(agent) : nullptr)
        world = ((selectable->mBoundingBox.mMin + selectable->mBoundingBox.mMax) * 0.5f) *
                Agent::GetGlobalTransform(agent);
    Camera* camera = SceneCamera(agent);
    ScriptManager::PushVector3(L, camera ? camera->WorldToScreen(world) : Vector3());
    return 1;
}

int luaAgentGetPixelScale(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Camera* camera = SceneCamera(agent);
    // Without a camera the answer is 1, which changes nothing when a script multiplies by it.
    lua_pushnumber(L, camera ? camera->GetPixelScale(Agent::GetGlobalPosition(agent)) : 1.0f);
    return 1;
}

int luaAgentIsOnScreen(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Camera* camera = SceneCamera(agent);
    // The box is looked up only when there is a camera, so a selectable that was found also proves
    // that `camera` can be used in the next statement.
    Selectable* selectable = camera ? Selectable::FindForAgent(agent) : nullptr;
    lua_pushboolean(
        L, selectable && camera->IsBoxVisible(selectable->mBoundingBox, Agent::GetGlobalTransform(agent),
                                              Vector3(1.0f, 1.0f, 1.0f)));
    return 1;
}

int luaAgentScreenArea(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Selectable* selectable = SceneCamera(agent) ? Selectable::FindForAgent(agent) : nullptr;
    float area = 0.0f;
    if (selectable) {
        Vector3 outline[Selectable::kMaxHullVertices];
        float nearest = 0.0f, farthest = 0.0f;
        // The two depths are filled in because the call asks for them; only the outline is used
        // here. A hull with no points leaves the area at 0.
        const int32_t count = selectable->GetScreenHull(outline, nearest, farthest);
        for (int32_t i = 0; i < count; ++i) {
            // This is the shoelace sum, halved after the loop. The corners (0, 0), (1, 0), (1, 1),
            // (0, 1) add 0 + 1 + 1 + 0 and give 1; the opposite order gives -1. Adding `count`
            // before the modulo keeps the previous index from going negative: for i = 0 of 4 it is
            // 3.
            const Vector3& next = outline[(i + 1) % count];
            const Vector3& previous = outline[(i + count - 1) % count];
            area += (next.y - previous.y) * outline[i].x;
        }
        area *= 0.5f;
    }
    lua_pushnumber(L, area);
    return 1;
}

int luaAgentSelectionIsOccluded(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, agent && Selectable::IsSelectionOccluded(agent));
    return 1;
}

int luaAgentDistanceToScreenPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    const Vector3 at = Vector3Arg(L, 2);
    lua_settop(L, 0);
    Camera* camera = SceneCamera(agent);
    Selectable* selectable = camera ? Selectable::FindForAgent(agent) : nullptr;
    // Infinity for a missing agent, camera or selection box makes such an agent lose a search for
    // the nearest one. Only x and y of the position are used.
    lua_pushnumber(L, selectable
                          ? DistanceToProjectedBox(agent, selectable->mBoundingBox, camera, {at.x, at.y})
                          : std::numeric_limits<float>::infinity());
    return 1;
}

// ---- screen to world ---------------------------------------------------------------

int luaAgentGetWorldPosFromCursorPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Vector3 world;
    // `world` is passed by reference, so the vector pushed is the one WorldPosFromCursor filled
    // in, whatever order the arguments are evaluated in.
    PushVectorOrNil(L, WorldPosFromCursor(agent, world), world);
    return 1;
}

int luaAgentSetWorldPosFromCursorPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Vector3 world;
    Node* node = agent ? agent->GetNode() : nullptr;
    // When there is no node or no camera, the agent stays where it is.
    if (node && WorldPosFromCursor(agent, world)) node->SetWorldPosition(world);
    return 0;
}

int luaAgentGetWorldPosFromScreenPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    const Vector2 at = Vector2Arg(L, 2);
    // A depth that was left out is told apart from a given 0: the first uses the near plane, the
    // second is passed on unchanged. AgentSetWorldPosFromScreenPos treats both alike and keeps the
    // agent's own depth.
    const bool hasDepth = lua_gettop(L) >= 3;
    const float depth = hasDepth ? float(lua_tonumber(L, 3)) : 0.0f;
    lua_settop(L, 0);
    Camera* camera = SceneCamera(agent);
    if (!camera) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushVector3(
        L, camera->ScreenToWorldLogical(at.x, at.y, hasDepth ? depth : camera->GetNearClip()));
    return 1;
}

// AgentSetWorldPosFromLogicalScreenPos and AgentSetWorldPosFromScreenPos: a
// depth below the near plane is raised to it; without a usable depth the
// agent keeps its distance in front of the camera.
int SetWorldPosFromLogical(lua_State* L, bool cameraArgument) {
    const int n = lua_gettop(L);
    Agent* agent = AgentArg(L, 1);
    if (!agent) {
        lua_settop(L, 0);
        return 0;
    }
    const Vector2 at = Vector2Arg(L, 2);
    float depth = n >= 3 ? float(lua_tonumber(L, 3)) : 0.0f;
    // The fourth argument counts only for AgentSetWorldPosFromLogicalScreenPos. If it is given but
    // yields no camera, nothing moves; the scene camera does not step in.
    Camera* camera = cameraArgument && n >= 4 ? CameraOfAgent(ScriptGetAgentArg(L, 4)) : SceneCamera(agent);
    lua_settop(L, 0);
    if (!camera) return 0;
    // The comparison is negated so that a NaN depth is replaced as well. A missing or non-numeric
    // argument has become 0 and ends here too.
    if (!(depth >= kMinGivenDepth)) depth = DepthInFront(camera, Agent::GetGlobalPosition(agent));
    // The agent's own depth is raised as well: an agent 3 units behind the camera has a depth of
    // -3 and is brought to the near plane.
    depth = std::max(depth, camera->GetNearClip());
    if (Node* node = agent->GetNode())
        node->SetWorldPosition(camera->ScreenToWorldLogical(at.x, at.y, depth));
    return 0;
}

int luaAgentSetWorldPosFromLogicalScreenPos(lua_State* L) { return SetWorldPosFromLogical(L, true); }

int luaAgentSetWorldPosFromScreenPos(lua_State* L) { return SetWorldPosFromLogical(L, false); }

// ---- selection boxes ---------------------------------------------------------------

int luaAgentGetCorner(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    // A missing index reads as 0.
    const int32_t bits = lua_gettop(L) >= 2 ? int32_t(lua_tointeger(L, 2)) : 0;
    lua_settop(L, 0);
    Vector3 corner;
    if (Selectable* selectable = Selectable::FindForAgent(agent)) {
        const BoundingBox& box = selectable->mBoundingBox;
        // Each bit picks the lower bound of one axis, and a clear bit picks the upper one: 0 is
        // the corner of all maxima, 7 that of all minima, and 5 takes the lower x and z with the
        // upper y. The corner is in the agent's own frame, not in the world.
        corner = {(bits & 1) ? box.mMin.x : box.mMax.x, (bits & 2) ? box.mMin.y : box.mMax.y,
                  (bits & 4) ? box.mMin.z : box.mMax.z};
    }
    ScriptManager::PushVector3(L, corner);
    return 1;
}

int luaAgentGetSelectionCenter(lua_State* L) {
    const int n = lua_gettop(L);
    Agent* agent = AgentArg(L, 1);
    // The world centre needs exactly two arguments with the second one true; any other call
    // answers in the agent's own frame.
    const bool world = n == 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    Selectable* selectable = Selectable::FindForAgent(agent);
    if (!selectable) {
        lua_pushnil(L);
        return 1;
    }
    Vector3 centre = (selectable->mBoundingBox.mMin + selectable->mBoundingBox.mMax) * 0.5f;
    if (world) centre = centre * Agent::GetGlobalTransform(agent);
    ScriptManager::PushVector3(L, centre);
    return 1;
}

int luaAgentContainingPos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    const Vector3 point = Vector3Arg(L, 2);
    lua_settop(L, 0);
    bool inside = false;
    if (Selectable* selectable = Selectable::FindForAgent(agent)) {
        const BoundingBox& box = selectable->mBoundingBox;
        // The point is brought into the agent's frame instead of turning the box, so plain
        // comparisons per axis also hold for a rotated agent. Points on a face count as inside.
        const Vector3 p = ToLocal(Agent::GetGlobalTransform(agent), point);
        inside = p.x >= box.mMin.x && p.x <= box.mMax.x && p.y >= box.mMin.y && p.y <= box.mMax.y &&
                 p.z >= box.mMin.z && p.z <= box.mMax.z;
    }
    lua_pushboolean(L, inside);
    return 1;
}

// AgentCollide and AgentContaining: both agents need a selection box.
template <bool (*Test)(const BoundingBox&, const Transform&, const BoundingBox&, const Transform&)>
int luaAgentBoxTest(lua_State* L) {
    // The order of the agents matters for AgentContaining: the first is the container and the
    // second is what it should hold.
    Agent* first = AgentArg(L, 1);
    Agent* second = AgentArg(L, 2);
    lua_settop(L, 0);
    Selectable* a = Selectable::FindForAgent(first);
    Selectable* b = Selectable::FindForAgent(second);
    lua_pushboolean(L, a && b &&
                           Test(a->mBoundingBox, Agent::GetGlobalTransform(first), b->mBoundingBox,
                                Agent::GetGlobalTransform(second)));
    return 1;
}

// This gives the member function the signature luaAgentBoxTest takes as its template argument.
bool BoxContainsBox(const BoundingBox& a, const Transform& xfA, const BoundingBox& b, const Transform& xfB) {
    return a.ContainsPlacedBox(xfA, b, xfB);
}

int luaAgentSetSelectable(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    // The value is stored straight from stack slot 2, so the stack is emptied only afterwards. A
    // call without a value leaves the key as it was.
    if (props && lua_gettop(L) >= 2)
        ScriptManager::SetPropertyKeyFromStack(L, props, Selectable::kGameSelectableKey, 2);
    lua_settop(L, 0);
    return 0;
}

// luaAgentBoxTest and luaAgentScreenPos stand behind two names each, so a change to either shows
// under both.
constexpr LuaScene::Binding kBindings[] = {
    {"AgentAtCursorPos", &luaAgentAtCursorPos},
    {"AgentAtLogicalScreenPos", &luaAgentAtLogicalScreenPos},
    {"AgentAtScreenPos", &luaAgentAtScreenPos},
    {"AgentCollide", &luaAgentBoxTest<&TestBoxesOverlap>},
    {"AgentContaining", &luaAgentBoxTest<&BoxContainsBox>},
    {"AgentContainingPos", &luaAgentContainingPos},
    {"AgentDistanceToScreenPos", &luaAgentDistanceToScreenPos},
    {"AgentGetCamera", &luaAgentGetCamera},
    {"AgentGetCorner", &luaAgentGetCorner},
    {"AgentGetLogicalScreenPos", &luaAgentGetLogicalScreenPos},
    {"AgentGetPixelScale", &luaAgentGetPixelScale},
    {"AgentGetScreenPos", &luaAgentScreenPos<false>},
    {"AgentGetSelectionCenter", &luaAgentGetSelectionCenter},
    {"AgentGetSelectionScreenPos", &luaAgentScreenPos<true>},
    {"AgentGetWorldPosFromCursorPos", &luaAgentGetWorldPosFromCursorPos},
    {"AgentGetWorldPosFromScreenPos", &luaAgentGetWorldPosFromScreenPos},
    {"AgentIsOnScreen", &luaAgentIsOnScreen},
    {"AgentIsUnderCursor", &luaAgentIsUnderCursor},
    {"AgentScreenArea", &luaAgentScreenArea},
    {"AgentSelectionIsOccluded", &luaAgentSelectionIsOccluded},
    {"AgentSetSelectable", &luaAgentSetSelectable},
    {"AgentSetWorldPosFromCursorPos", &luaAgentSetWorldPosFromCursorPos},
    {"AgentSetWorldPosFromLogicalScreenPos", &luaAgentSetWorldPosFromLogicalScreenPos},
    {"AgentSetWorldPosFromScreenPos", &luaAgentSetWorldPosFromScreenPos},
    {"AgentsAtLogicalScreenPos", &luaAgentsAtLogicalScreenPos},
    {"IsAgentAtLogicalScreenPos", &luaIsAgentAtLogicalScreenPos},
};

}  // namespace

namespace LuaAgentScreen {

void BindScriptFunctions() {
    // The flag is never reset, so later calls return without touching the bindings again.
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

}  // namespace LuaAgentScreen
