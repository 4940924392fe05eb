// HandleCollector: the handle walk. From a handle or any described object it
// follows members, container elements, handles (loading their objects) and
// property sets (keys and parents) by their descriptions, and records the
// resources it meets by name: meshes with the visibility the agent's
// properties give them, the textures those meshes report, and the property
// sets inherited. Resources the object cache holds itself are left out.
#pragma once

#include <cstdint>
#include <set>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class MetaClassDescription;
class PropertySet;

// The walk's context: built by the caller, used for one walk, read afterwards.
// Main thread (handles load on demand, property sets are main-thread objects).
class HandleCollector {
public:
    // mFlags bits.
    enum : uint8_t {
        eRecord_Meshes = 0x1,        // mesh handles, with the visibility test
        eRecord_MeshTextures = 0x2,  // asked of the mesh's own handle collection
        eRecord_PropertySets = 0x4,  // property-set handles and inherited sets
    };

    // Entry kinds.
    enum : int32_t {
        eEntry_Handle = 0,      // a handle met on the way
        eEntry_Inherited = 31,  // an inherited property set, or a mesh's texture
    };

    struct Entry {
        HandleBase mInfo;  // the resource's record (a reference held); empty for handles met on the way
        Symbol mName;
        Symbol mType;  // the type Symbol of the resource's description
        int32_t mKind = eEntry_Handle;
        bool mbVisible = true;
    };

    // Unique by name, in the name Symbol's unsigned order.
    struct ByName {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const { return a.mName.GetCRC() < b.mName.GetCRC(); }
        bool operator()(const Entry& a, uint64_t b) const { return a.mName.GetCRC() < b; }
        bool operator()(uint64_t a, const Entry& b) const { return a < b.mName.GetCRC(); }
    };
    using EntrySet = std::set<Entry, ByName>;

    // The mesh type, set by render when the engine starts
    // (D3DMesh::RegisterWithHandleCollector): its description and the mesh's
    // name (the visibility key is built from it). Before that no handle
    // counts as a mesh.
    struct MeshType {
        MetaClassDescription* mpDescription = nullptr;
        String (*mpGetName)(const void* mesh) = nullptr;
    };
    static void SetMeshType(const MeshType& type);
    // Test double's entry: the engine never calls this; tests read the mesh type through it.
    static MeshType GetMeshType();

    // False for an empty handle and one at the object cache's location.
    // Otherwise records it and, when its object can be had, announces it and
    // walks the object; true.
    // Specified with no engine user named.
    bool VisitHandle(const HandleBase& handle);
    // False only for a handle of another type than mesh or property set
    // whose object cannot be had.
    bool RecordHandle(const HandleBase& handle);
    void WalkObject(void* object, MetaClassDescription* description);
    // The inherited sets (recorded, not walked), then every key of the set
    // and its parents, walked by the key's type.
    void WalkPropertySetParents(PropertySet& set);
    // {no record, name, the description's type Symbol, kind 0, the visibility}.
    void AddEntry(Symbol name, MetaClassDescription* type);
    // {the handle's record, its name, its type Symbol, kind 31, the
    // visibility}: an inherited set, or a texture a mesh reports from its
    // handle collection (run with the collector as user data).
    void AddResourceEntry(const HandleBase& handle);
    // One debug line per entry: the name Symbol as decimal text.
    // Specified with no engine user named.
    void PrintEntries() const;

    // Test double's entry: tests read one collected entry through it.
    const Entry* FindEntry(Symbol name) const;

    bool mbVerbose = false;
    bool mbVisible = true;
    int32_t mDepth = 0;
    EntrySet mEntries;
    uint8_t mFlags = 0;
    // The set that answers the mesh visibility keys (the agent's properties).
    const Handle<PropertySet>* mpProperties = nullptr;

private:
    // Records the handle and answers the object to walk next: null when it
    // cannot be had or its resource was walked before (so handles that refer
    // to each other in a circle end), and for property sets, whose walk the
    // record already made.
    void* Follow(const HandleBase& handle);
    // True the first time a resource's record is marked.
    bool MarkWalked(const HandleBase& handle);
    bool IsWalked(const HandleBase& handle) const;
    void Insert(Entry&& entry);
    void PrintHandle(const HandleBase& handle) const;

    std::set<const HandleObjectInfo*> mWalked;
};
