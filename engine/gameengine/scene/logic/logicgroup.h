// LogicGroup: a tree of key tests and key assignments on property sets, the
// conditions, actions and else branch of rules and the logic of chores and
// dialog nodes; its items pick the set they work on by name (the caller's
// game-logic set, an agent's set or a dialog node's counter).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"

class ResourceConcreteLocation;

// Main thread only.
class LogicGroup {
public:
    // How the results of items, of the keys inside an item and of child
    // groups combine; any other value tries every entry and the last counts.
    enum : int32_t {
        eOperator_And = 1,
        eOperator_Or = 2,
    };
    // mType, kept for the tools.
    enum : int32_t {
        eType_Condition = 1,
        eType_Action = 2,
    };
    enum : int32_t {
        eCompare_Equal = 0,
        eCompare_Less = 1,
        eCompare_Greater = 2,
        eCompare_LessOrEqual = 3,
        eCompare_GreaterOrEqual = 4,
    };
    enum : int32_t {
        eAction_Set = 0,
        eAction_Add = 1,
        eAction_Subtract = 2,
    };

    // The one key a dialog-node item reads: the node's counter (int32).
    static constexpr Symbol kDlgNodeCounterKey = Symbol(uint64_t(0xE67774D2CF3BC1C6ull));
    static constexpr const char* kGameLogicName = "Game Logic";
    static constexpr const char* kDlgNodePropFile = "module_logicGroup_logicItem_dlgNode.prop";

    // The keys of the item's own (not those of its parents) are its tests or
    // assignments; its name selects the set they are made against.
    class LogicItem : public PropertySet {
    public:
        LogicItem();
        LogicItem(const LogicItem& other) = default;
        LogicItem& operator=(const LogicItem& other) = default;

        // The set's pooled allocation, and construction in place for the
        // containers and type functions that hold items.
        using PropertySet::operator new;
        using PropertySet::operator delete;
        static void* operator new(size_t, void* where) noexcept { return where; }

        // Every own key tested in Symbol order; `mode` is the group's
        // operator. False for an item without keys, a target that cannot be
        // had, a key the target lacks or a value of another type.
        bool Evaluate(const Handle<PropertySet>& logicSet, int32_t mode);
        // Every own key assigned in Symbol order, each even after a failure;
        // true only when none failed. A value equal to the target's is not
        // written and fires nothing.
        bool Apply(const Handle<PropertySet>& logicSet);
        // The source's keys, values and parents, each own key a plain
        // equality test and plain assignment.
        // Specified with no engine user named.
        void InitFromPropertySet(PropertySet& source);

        // "==", "<", ">", "<=", ">=" and "=", "+=", "-="; "" for another code.
        const char* GetComparisonText(Symbol key) const;
        const char* GetActionText(Symbol key) const;
        static const char* ComparisonText(int32_t code);
        static const char* ActionText(int32_t code);
        int32_t GetComparison(Symbol key) const;
        int32_t GetKeyAction(Symbol key) const;
        bool IsNegated(Symbol key) const;

        // Merges the dialog-node file (its counter key, 0) at the location.
        static void CreateDefaultDlgNodePropFile(ResourceConcreteLocation* location);

        String mName;
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int32_t> mKeyComparisonList;
        Map<Symbol, int32_t> mKeyActionList;
        DCArray<String> mReferenceKeyList;
    };

    // The counter the dialog system keeps for a node of the current dialog,
    // or a shared zero. The dialog graph registers it (null restores the
    // shared zero).
    using DlgNodeCounterLookup = const int32_t* (*)(Symbol nodeId);
    static void SetDlgNodeCounterLookup(DlgNodeCounterLookup lookup);
    static const int32_t* GetDlgNodeCounter(Symbol nodeId);

    LogicGroup() = default;
    explicit LogicGroup(int32_t type) : mType(type) {}

    // No items and only empty child groups.
    bool IsEmpty() const;
    // False for an empty or unloadable handle, true for an empty group.
    bool Evaluate(const Handle<PropertySet>& logicSet);
    bool EvaluateItems(const Handle<PropertySet>& logicSet);
    // The items (or, without items, the child groups) all applied; true only
    // when all succeed.
    bool Apply(const Handle<PropertySet>& logicSet);
    // The "Game Logic" item reads through to the set: its only parent.
    void SetParentProperties(const Handle<PropertySet>& logicSet);
    void ClearParentProperties();
    // Child groups first; a group with items loses its child groups.
    void RemoveRedundantChildGroups(bool& changed);
    void Clear();
    // An empty name means "Game Logic".
    LogicItem* GetItem(const String& name, bool create);
    // Specified with no engine user named.
    void AddItemFromPropertySet(const String& name, PropertySet& source);
    // The set has every key of each "Game Logic" item of the tree.
    // Specified with no engine user named.
    bool TargetHasGameLogicKeys(const Handle<PropertySet>& logicSet);

    int32_t mOperator = eOperator_And;
    Map<String, LogicItem> mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eOperator_And;
    int32_t mType = eType_Condition;
    String mName = String("0");
};

QV_META_TYPE_NAME(LogicGroup, "class LogicGroup");
QV_META_DECLARE_TYPE(LogicGroup);
QV_META_TYPE_NAME(LogicGroup::LogicItem, "class LogicGroup::LogicItem");
QV_META_DECLARE_TYPE(LogicGroup::LogicItem);
QV_DECLARE_CONTAINER(Map<String, LogicGroup::LogicItem>);
QV_DECLARE_CONTAINER(DCArray<LogicGroup>);
