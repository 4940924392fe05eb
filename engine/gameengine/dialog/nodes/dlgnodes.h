// Four simple node kinds and their instances: the start node (opens a chain,
// starts preloading), the exit node (ends the whole run), the logic node
// (applies a rule to the game-logic properties) and the script node (runs a
// line of Lua as a script thread, or when the run ends).
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/logic/rule.h"

class ScriptThread;

class DlgNodeStart final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x42;
    DlgNodeStart();
    DlgNodeStart(const DlgNodeStart& other);
    ~DlgNodeStart() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeStart>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeStart; }

    // The output index of the production properties; 10000 without one.
    int32_t GetOutputIndex();

    PropertySet mProdReportProps;
};

class DlgNodeExit final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    DlgNodeExit();
    DlgNodeExit(const DlgNodeExit& other) = default;
    ~DlgNodeExit() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeExit>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeExit; }
};

class DlgNodeLogic final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    DlgNodeLogic();
    DlgNodeLogic(const DlgNodeLogic& other) = default;
    ~DlgNodeLogic() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeLogic>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeLogic; }

    Rule mRule;
};

class DlgNodeScript final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    // Takes the script-node blocking default of this moment.
    DlgNodeScript();
    DlgNodeScript(const DlgNodeScript& other) = default;
    ~DlgNodeScript() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeScript>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeScript; }

    String mScriptText;
    bool mbBlocking = false;
    bool mbExecuteOnInstanceRetire = false;
};

// The update of the kinds a run only passes (text, marker, notes,
// storyboard, stats): visitors told once, one count in modes 1 and 3 (none
// for a gone node), done in the step it is reached.
class DlgNodeInstancePassThrough : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
};

class DlgNodeInstanceStart final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceExit final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceLogic final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceScript final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;

    // Released, not stopped, with the instance: stopping a run leaves the
    // thread running.
    WeakPtr<ScriptThread> mpThread;

private:
    // Loads the text, gives it an environment with `self`, starts it.
    void StartScript(const String& text);
};

namespace DlgNodes {

// Gives the class registry the factories and prototypes of the kinds built
// here and of the folder child.
void RegisterProviders();

// The first steps of most kinds' update: the visibility gate (visitors told
// once when visible, or when the node is gone), then a pending halt; false
// when the instance was halted (status 4).
bool PrepareUpdate(DlgNodeInstance& instance);
// The evaluation modes: mode 2 completes, mode 3 counts a first update and
// completes; true when the mode was one of them.
bool FinishEvaluation(DlgNodeInstance& instance);

template <class Instance, class Node>
Ptr<DlgNodeInstance> MakeInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, Node* node) {
    Ptr<DlgNodeInstance> instance(new Instance(context, dlg, node));
    instance->Init();
    return instance;
}

template <class T>
DlgNode* PrototypeOf() {
    T* node = new T();
    node->PostLoadFixup();
    return node;
}

template <class T>
void Provide(int32_t number) {
    DlgClassRegistry::SetNodeProvider(number, DlgNodeClassProvider{&T::GetFactory, &PrototypeOf<T>});
}

}  // namespace DlgNodes

QV_META_TYPE_NAME(DlgNodeStart, "class DlgNodeStart");
QV_META_TYPE_NAME(DlgNodeExit, "class DlgNodeExit");
QV_META_TYPE_NAME(DlgNodeLogic, "class DlgNodeLogic");
QV_META_TYPE_NAME(DlgNodeScript, "class DlgNodeScript");
QV_META_DECLARE_TYPE(DlgNodeStart);
QV_META_DECLARE_TYPE(DlgNodeExit);
QV_META_DECLARE_TYPE(DlgNodeLogic);
QV_META_DECLARE_TYPE(DlgNodeScript);
