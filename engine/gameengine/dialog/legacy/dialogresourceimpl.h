// The bodies of DialogResource's member templates, for the files that
// implement the resource (its container, editing and language-id parts).
#pragma once

#include <type_traits>

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/legacy/dialogresource.h"

// The element of kind T under a map id.
namespace DialogResourceKinds {
// Tool's routine (the dialog editor): the name searches of its copies and new roots read names through it.
template <class T>
T* ResOf(const DialogResource& r, int32_t id) {
    if constexpr (std::is_same_v<T, DialogDialog>) return r.GetResDialog(id);
    else if constexpr (std::is_same_v<T, DialogBranch>) return r.GetResBranch(id);
    else if constexpr (std::is_same_v<T, DialogItem>) return r.GetResItem(id);
    else if constexpr (std::is_same_v<T, DialogExchange>) return r.GetResExchange(id);
    else if constexpr (std::is_same_v<T, DialogLine>) return r.GetResLine(id);
    else return r.GetResText(id);
}

// The names of the listed elements of kind T, by list index, for the name searches.
// Tool's routine (the dialog editor): the name searches of the copies and new roots.
template <class T>
auto NamesOf(const DialogResource& resource, const DArray<int32_t>& ids) {
    return [&resource, &ids](int32_t i) {
        const T* element = ResOf<T>(resource, ids[i]);
        return element ? element->mName : String();
    };
}
}  // namespace DialogResourceKinds

template <class T>
void DialogResource::MakeUniqueElementName(const DArray<int32_t>& roots, const char* prefix,
                                           String& name) const {
    name = DialogIDs::UniqueName(prefix, roots.GetSize(), DialogResourceKinds::NamesOf<T>(*this, roots));
}

template <class T>
int32_t DialogResource::NextFreeID(const Map<int32_t, Ptr<T>>& map, int32_t& counter) {
    int32_t id = counter;
    while (map.count(id)) {
        id = id == 0x7FFFFFFF ? 1 : id + 1;
        counter = id;
    }
    return id;
}

template <class T>
void DialogResource::Store(Map<int32_t, Ptr<T>>& map, int32_t id, T* element) {
    Ptr<T>& slot = map[id];
    T* replaced = slot.get();
    slot = element;
    if (replaced && replaced != element) {
        EngineLog("Dialog", "%s holds element id %d twice; the later one is kept", mName.c_str(), id);
        delete replaced;
    }
}

template <class T>
void DialogResource::Remove(Map<int32_t, Ptr<T>>& map, int32_t id, DArray<int32_t>* roots) {
    const auto it = map.find(id);
    if (it == map.end()) return;
    T* element = it->second.get();
    map.erase(it);
    if (element) {
        element->RemoveChildrenFromResource();
        delete element;
    }
    // A root list keeps no id without an element (a damaged list may hold it twice).
    while (roots && DialogIDs::EraseAt(*roots, DialogIDs::IndexOf(*roots, id))) {
    }
}

template <class T>
void DialogResource::DeleteAll(Map<int32_t, Ptr<T>>& map) {
    for (auto& entry : map) {
        T* element = entry.second.get();
        entry.second = nullptr;
        delete element;
    }
    map.clear();
}

template <class T>
int32_t DialogResource::CountLangIDsOfKind(const Map<int32_t, Ptr<T>>& map, int32_t id) {
    LangIDCounts counts;
    for (const auto& entry : map)
        if (entry.second) entry.second->CountLangIDs(counts, false, false);
    const auto found = counts.find(id);
    return found == counts.end() ? 0 : found->second;
}

template <class T>
int32_t DialogResource::StoreCopy(Map<int32_t, Ptr<T>>& map, int32_t& counter, const T* source, T** out) {
    if (!source) return 0;
    const int32_t id = NextFreeID(map, counter);
    T* element = new T(this);
    Store(map, id, element);
    element->CopyFrom(*source);
    if (out) *out = element;
    return id;
}

template <class T>
T* DialogResource::AppendRoot(Map<int32_t, Ptr<T>>& map, int32_t& counter, DArray<int32_t>& roots,
                              T* element) {
    const int32_t id = NextFreeID(map, counter);
    Store(map, id, element);
    roots.Add(id);
    return element;
}

template <class T>
bool DialogResource::MoveRoot(DArray<int32_t>& roots, int32_t id, bool towardsFront) {
    if (id == 0) return false;
    const int32_t index = DialogIDs::IndexOf(roots, id);
    return index >= 0 && DialogIDs::SwapWithNeighbour(roots, index, towardsFront);
}

// Every element, map by map (dialogs, branches, items, exchanges, lines,
// texts), each in ascending id order, with the description of its kind.
template <class Visit>
void DialogResource::ForEachElement(Visit visit) {
    const auto each = [&visit](auto& map, MetaClassDescription* kind) {
        for (auto& entry : map)
            if (entry.second) visit(static_cast<DialogBase*>(entry.second.get()), kind);
    };
    each(mResDialogs, ::GetMetaClassDescription<DialogDialog>());
    each(mResBranches, ::GetMetaClassDescription<DialogBranch>());
    each(mResItems, ::GetMetaClassDescription<DialogItem>());
    each(mResExchanges, ::GetMetaClassDescription<DialogExchange>());
    each(mResLines, ::GetMetaClassDescription<DialogLine>());
    each(mResTexts, ::GetMetaClassDescription<DialogText>());
}
