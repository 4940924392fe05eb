// ObjOwner: the typed objects an engine object owns (an agent's modules on
// its scene node, a controller's attachments), each found by its
// description and a name Symbol.
#pragma once

#include <cstdint>

#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/description/metatype.h"

// Entries link both ways; the pair (type, name) names one object, though two
// entries may share it (the first answers). An entry owns its object and
// deletes it through its description's Delete function. Main thread only.
class ObjOwner {
public:
    // 40 bytes, from the size-class pool of that size.
    struct ObjData {
        ObjData* mpPrev = nullptr;
        ObjData* mpNext = nullptr;
        Symbol mName;
        MetaClassDescription* mpType = nullptr;
        void* mpObject = nullptr;

        QV_POOLED_ALLOCATION();
    };

    ObjOwner() = default;
    // The entries own their objects: an owner is never copied (a copying
    // derived class starts its own list empty).
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    // Deletes every object, last entry first.
    virtual ~ObjOwner();

    // Appends an entry (no check for one of the same type and name); false
    // only when no entry can be had, and the object is then not taken.
    bool AddObjDataEntry(void* object, MetaClassDescription* type, Symbol name);
    // Links the entry in front: agent modules set up their objects this way,
    // so the one set up last is found first.
    bool AddObjDataEntryAtFront(void* object, MetaClassDescription* type, Symbol name);
    // The first entry of (type, name) decides: its object, or null when it
    // holds none.
    void* FindObjData(const MetaClassDescription* type, Symbol name) const;
    // The first entry of the type whatever its name: interfaces an agent
    // carries once are found so.
    void* FindObjDataOfType(const MetaClassDescription* type) const;
    // Unlinks the first entry of (type, name) and deletes its object; false
    // when there is none.
    bool RemoveObjDataEntry(const MetaClassDescription* type, Symbol name);
    // Deletes every object, last entry first. An object whose destruction
    // adds entries has them deleted too.
    void ClearObjData();

    // Appends; a type may link its objects in front instead by specialising
    // this (Selectable does).
    template <class T>
    T* AddObjData(T* object, Symbol name) {
        return AddObjDataEntry(object, GetMetaClassDescription<T>(), name) ? object : nullptr;
    }
    template <class T>
    T* AddObjDataAtFront(T* object, Symbol name) {
        return AddObjDataEntryAtFront(object, GetMetaClassDescription<T>(), name) ? object : nullptr;
    }
    // With `create`, a missing object is made through the description's New
    // and appended (an entry holding null when the type has no New). An
    // interface found by its type alone specialises this (the sound listener).
    template <class T>
    T* GetObjData(Symbol name, bool create) {
        MetaClassDescription* type = GetMetaClassDescription<T>();
        if (void* found = FindObjData(type, name)) return static_cast<T*>(found);
        return create ? static_cast<T*>(CreateObjData(type, name)) : nullptr;
    }
    // The object of the type attached under the name, made and appended at
    // the newest end when none is (GetObjData with `create`).
    template <class T>
    T* GetOrCreateObjData(Symbol name) {
        return GetObjData<T>(name, true);
    }
    template <class T>
    bool RemoveObjData(Symbol name) {
        return RemoveObjDataEntry(GetMetaClassDescription<T>(), name);
    }

    // Test double's entry: the engine never calls this; tests read the count through it.
    int32_t GetObjDataCount() const { return mObjDataCount; }
    ObjData* GetFirstObjData() const { return mpFirstObjData; }

private:
    void* CreateObjData(MetaClassDescription* type, Symbol name);
    void Link(ObjData* entry, bool atFront);
    void Unlink(ObjData* entry);
    static void DeleteEntry(ObjData* entry);

    int32_t mObjDataCount = 0;
    ObjData* mpFirstObjData = nullptr;
    ObjData* mpLastObjData = nullptr;
};
