// The choices node: when a run reaches it, it offers every visible choice
// that leads somewhere (kept in the run's active-choice store, with the
// presentation values collected along each choice's chain), tells scripts
// and finishes at once. Once a frame the selection pass takes each offered
// choice whose conditions hold and jumps the run into the pre-choice, the
// choice's and the post-choice chains. The cancel-choices node drops every
// offered choice of its run.
#pragma once

#include <cstdint>

#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/properties/propertyset.h"

class DlgNodeChoices;
class DlgNodeInstanceChoices;

class DlgChoice final : public DlgChild, public DlgConditionSet {
public:
    DlgChoice() = default;
    DlgChoice(const DlgChoice&) = default;
    ~DlgChoice() override;
    // Answered alike through the child and the condition-set interfaces.
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }
    int32_t GetClassNumber() const override { return eChildChoice; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& parent) override;
    // Specified with no engine user named.
    const String& GetLabel() const override;
};

class DlgChoicesChildPre final : public DlgChild {
public:
    DlgChoicesChildPre() = default;
    DlgChoicesChildPre(const DlgChoicesChildPre&) = default;
    ~DlgChoicesChildPre() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    int32_t GetClassNumber() const override { return eChildPreChoice; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& parent) override;
    // Specified with no engine user named.
    const String& GetLabel() const override;
};

class DlgChoicesChildPost final : public DlgChild {
public:
    DlgChoicesChildPost() = default;
    DlgChoicesChildPost(const DlgChoicesChildPost&) = default;
    ~DlgChoicesChildPost() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    int32_t GetClassNumber() const override { return eChildPostChoice; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& parent) override;
    // Specified with no engine user named.
    const String& GetLabel() const override;
};

// The three child sets, each holding children of its one class.
using DlgChildSetChoice = DlgChildSetOf<DlgChoice>;
using DlgChildSetChoicesChildPre = DlgChildSetOf<DlgChoicesChildPre>;
using DlgChildSetChoicesChildPost = DlgChildSetOf<DlgChoicesChildPost>;

class DlgNodeChoices final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x61;
    // The names the node's child sets are kept under.
    static const Symbol kChoicesSetName;
    static const Symbol kPreChoiceSetName;
    static const Symbol kPostChoiceSetName;

    DlgNodeChoices();
    DlgNodeChoices(const DlgNodeChoices& other);
    ~DlgNodeChoices() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeChoices>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeChoices; }
    // Pre-choice, choices, post-choice.
    int32_t CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override;
    // Specified with no engine user named.
    DlgChildSet* GetChildSet() override { return &mChoices; }

    // The first child of the pre- or post-choice set when it is of its class.
    DlgChoicesChildPre* GetPreChoice() const;
    DlgChoicesChildPost* GetPostChoice() const;

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;
};

class DlgNodeCancelChoices final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    DlgNodeCancelChoices();
    DlgNodeCancelChoices(const DlgNodeCancelChoices&) = default;
    ~DlgNodeCancelChoices() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeCancelChoices>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeCancelChoices; }

    // Stored; plays no part at run time.
    int32_t mCancelGroup = 1;
};

class DlgNodeInstanceChoices final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void CollectVisibleChoices(DCArray<DlgObjID>& out);
    void OfferChoices(const DCArray<DlgObjID>& visible);

private:
    DlgExecutor mExecutor;
};

class DlgNodeInstanceCancelChoices final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

class DlgChoiceInstance final : public DlgConditionSetInstance, public DlgChildInstance {
public:
    DlgChoiceInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node, const DlgObjID& child,
                      const DlgConditionSet* conditions);
    ~DlgChoiceInstance() override;

    DlgNodeChoices* GetChoicesNode() const;
    DlgChoice* GetChoice() const;
    // True, with the id of the choice's input condition (the last when it has
    // several), when it has one; false and -1 otherwise.
    bool GetInputID(int32_t& id) const { return GetInputConditionID(id); }
    // The display text of the first line of the first exchange the choice
    // leads to; empty on any failure.
    String GetFirstLineText() const;

    DlgObjID mNodeID;
    DlgObjID mChoiceID;
    PropertySet mDisplayProps;
    Ptr<DlgNodeInstanceChoices> mpOwner;
};

using DlgChoiceInstanceList = DCArray<Ptr<DlgChoiceInstance>>;

namespace DlgChoices {

// Every offered choice of the run: node keys ascending, each node's choices
// in offer order (DlgInstance::CollectChoiceInstances). An empty store is
// made when there is none.
void CollectActiveChoices(const Ptr<DlgInstance>& run, DlgChoiceInstanceList& out);
// The selection pass of one run.
void ProcessChoiceSelections(const Ptr<DlgInstance>& run);
// Releases every offered choice and the store itself.
void RemoveChoiceState(const Ptr<DlgInstance>& run);
// Pauses or resumes the conditions of every offered choice.
void PauseOfferedChoices(const Ptr<DlgInstance>& run, bool pause);
// The choices a node offered (null when none).
// Test double's entry: the engine never calls this; tests read a node's offered choices.
DlgChoiceInstanceList* FindNodeChoices(PropertySet* runProps, const DlgObjID& node);
// Drops one node's offered choices; all of them with the null id.
void RemoveNodeChoices(PropertySet* runProps, const DlgObjID& node);

// The presentation set "module_dlg_choice_presentation.prop".
Handle<PropertySet> GetChoicePresentationProps();
// Makes the set the preferences (null: the engine's) name under
// kPresentationParentKey, when it loads, the presentation set's only parent.
void ApplyChoicePresentationParent(PropertySet* prefs = nullptr);
// The same whenever the preferences' key changes: its key callback, added
// once.
void WatchChoicePresentationParent(PropertySet* prefs = nullptr);
extern const Symbol kPresentationParentKey;
// The run-property key of the active-choice store.
extern const Symbol kActiveChoicesKey;

}  // namespace DlgChoices

QV_META_TYPE_NAME(DlgChoice, "class DlgChoice");
QV_META_TYPE_NAME(DlgChoicesChildPre, "class DlgChoicesChildPre");
QV_META_TYPE_NAME(DlgChoicesChildPost, "class DlgChoicesChildPost");
QV_META_TYPE_NAME(DlgChildSetChoice, "class DlgChildSetChoice");
QV_META_TYPE_NAME(DlgChildSetChoicesChildPre, "class DlgChildSetChoicesChildPre");
QV_META_TYPE_NAME(DlgChildSetChoicesChildPost, "class DlgChildSetChoicesChildPost");
QV_META_TYPE_NAME(DlgNodeChoices, "class DlgNodeChoices");
QV_META_TYPE_NAME(DlgNodeCancelChoices, "class DlgNodeCancelChoices");
QV_META_TYPE_NAME(DlgChoiceInstance, "class DlgChoiceInstance");
QV_META_DECLARE_TYPE(DlgChoice);
QV_META_DECLARE_TYPE(DlgChoicesChildPre);
QV_META_DECLARE_TYPE(DlgChoicesChildPost);
QV_META_DECLARE_TYPE(DlgChildSetChoice);
QV_META_DECLARE_TYPE(DlgChildSetChoicesChildPre);
QV_META_DECLARE_TYPE(DlgChildSetChoicesChildPost);
QV_META_DECLARE_TYPE(DlgNodeChoices);
QV_META_DECLARE_TYPE(DlgNodeCancelChoices);
QV_META_DECLARE_TYPE(DlgChoiceInstance);
QV_DECLARE_CONTAINER(DCArray<Ptr<DlgChoiceInstance>>);
