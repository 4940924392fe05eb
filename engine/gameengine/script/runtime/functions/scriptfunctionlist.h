// Script function registration: ScriptFunctionNode (one published engine
// function), ScriptFunctionList (the nodes of one module) and the 64 lists
// that every new main state receives, in their fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
using ScriptCFunction = int (*)(lua_State*);

// Static storage, constant-initialized; only its link changes, when its
// module links it.
struct ScriptFunctionNode {
    constexpr ScriptFunctionNode(ScriptCFunction function, const char* name)
        : mpName(name), mpFunction(function) {}

    const char* mpName;  // the exact published name
    ScriptCFunction mpFunction;
    ScriptFunctionNode* mpNext = nullptr;  // toward the node linked first
    bool mbBound = false;  // a stub node given its function by an area above
};

// Static storage, constant-initialized: valid before any module links to it.
struct ScriptFunctionList {
    constexpr ScriptFunctionList(const char* tableName = nullptr) : mpTableName(tableName) {}

    // Pushes the node onto the front: a module that links A, B, C in that
    // order leaves C first. Two stores, no allocation.
    void Link(ScriptFunctionNode& node) {
        node.mpNext = mpFirst;
        mpFirst = &node;
    }
    // Links every node of a module's array in array order.
    template <size_t N>
    void LinkAll(ScriptFunctionNode (&nodes)[N]) {
        for (ScriptFunctionNode& node : nodes)
            Link(node);
    }
    void LinkAll(ScriptFunctionNode* nodes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            Link(nodes[i]);
    }
    // Test double's entry: the engine never calls this; tests count the published functions through it.
    int32_t Count() const {
        int32_t n = 0;
        for (const ScriptFunctionNode* node = mpFirst; node; node = node->mpNext)
            ++n;
        return n;
    }

    const char* mpTableName;  // null: the functions become globals
    ScriptFunctionNode* mpFirst = nullptr;
};

namespace ScriptFunctionLists {

constexpr int32_t kListCount = 64;

// The list of a module's link function; the module links its nodes there.
using LinkFunction = void (*)(ScriptFunctionList& list);

// Runs every module's link function once, in list order, into freshly
// emptied lists; the result is the same on every call. No allocation.
void LinkAll();
// LinkAll the first time only (the state set-up calls it).
void EnsureLinked();

// The list of installation position 0 to 63 (list number minus one); null
// outside.
ScriptFunctionList* Get(int32_t index);

// Whether the node is bound to a stub of a function not built yet.
bool IsStub(const ScriptFunctionNode* node);
// Whether a node of that name is published and still on its stub.
bool IsStubName(const char* name);
// An area above the runtime gives a published stub its function: the node of
// that exact name in any list takes it, for every later state and for the
// open main state (where its entry still holds the stub). False when no
// list publishes the name.
bool Bind(const char* name, ScriptCFunction function);
// Stub modules record their node arrays while linking (fixed room, no
// allocation).
void RecordStubNodes(const ScriptFunctionNode* nodes, size_t count);

}  // namespace ScriptFunctionLists

// One link function per module, in list order.
#define QV_SCRIPT_FUNCTION_MODULES(X)                                                                       \
    X(TableAdditions)                                                                                       \
    X(Actors)                                                                                               \
    X(Agents) X(Animations) X(AudioVoice) X(EventLogs) X(Sounds) X(SoundSystem) X(SoundEvents) X(Cameras)   \
        X(Chores) X(Cursor) X(LegacyDialogs) X(Input) X(Mail) X(Engine) X(Controllers) X(PropertySets)      \
            X(Resources) X(ResourceSets) X(ResourceLocations) X(Rollovers) X(Scenes) X(LightsShaders)       \
                X(LanguageDatabase) X(Text) X(Threads) X(Outliner) X(WalkBoxes) X(Rendering) X(Subtitles)   \
                    X(Containers) X(Meshes) X(GameLogic) X(Rules) X(PathAgents) X(PhotosTextures)           \
                        X(DebugMemory) X(SQL) X(Math) X(Installation) X(EngineCallbacks) X(Physics)         \
                            X(Platform) X(Localization) X(SaveLoad) X(Bundles) X(DialogGraphs) X(IdleSlots) \
                                X(Strings) X(Files) X(StreamingInstall) X(ParticleEmitters) X(NetworkAPI)   \
                                    X(MetaObjects) X(Overlay) X(Profiler) X(Effects) X(Materials)           \
                                        X(Facebook) X(SyncFs) X(Http) X(NetworkVoting) X(PlatformUsers)

#define QV_DECLARE_SCRIPT_FUNCTION_MODULE(Module) void LinkScriptFunctions_##Module(ScriptFunctionList& list);
QV_SCRIPT_FUNCTION_MODULES(QV_DECLARE_SCRIPT_FUNCTION_MODULE)
#undef QV_DECLARE_SCRIPT_FUNCTION_MODULE
