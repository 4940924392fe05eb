// RenderObject_PostMaterial: its keys, the material build and the post
// entry; the frame builder's choice per view; the post-effect module.
#include "gameengine/render/renderobjects/renderpostmaterial.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/scenerecord.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

const Symbol kMaterialKey("Post - Material");
const Symbol kRenderLayerKey("Post - Render Layer");
const Symbol kMaterialTimeKey("Post - Material Time");
const Symbol kVisibleKey("Runtime: Visible");

// Both ready bits: visible and no suppressed texture slot.
constexpr uint32_t kReadyBits = eMaterialInstance_Visible | eMaterialInstance_NoSuppressedSlot;

// Ties one key to one member function, and skips the key if no delegate could be made. The
// delegate refers to the object by raw pointer until the destructor removes it.
template <class F>
void Listen(PropertySet* set, Symbol key, RenderObject_PostMaterial* object, F method) {
    if (FunctionBase* callback = MakeMethodDelegate(object, method)) set->AddKeyCallback(key, callback);
}

}  // namespace

RenderObject_PostMaterial::RenderObject_PostMaterial(Ptr<Scene>&& scene)
    : RenderObjectInterface(std::move(scene), eRenderCategory_PostMaterial, 0) {}

// Callbacks are removed first, so that no key change can start new work during the teardown.
// ReleaseMaterial needs the agent's runtime set to take its parents out, so the agent reference is
// cleared after it.
RenderObject_PostMaterial::~RenderObject_PostMaterial() {
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(this);
    ReleaseMaterial();
    mhMaterial.Clear();
    mpAgent.Clear();
}

// All callbacks are registered before they are run once, which brings in the values the agent
// already has. A material found this way is only marked dirty here; it is built when the frame
// first asks for it.
void RenderObject_PostMaterial::Bind(Agent* agent) {
    mpAgent = Ptr<Agent>(agent);
    if (!agent) return;
    mName = agent->GetNameSymbol();
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    Listen(props, kMaterialKey, this, &RenderObject_PostMaterial::OnMaterial);
    Listen(props, kRenderLayerKey, this, &RenderObject_PostMaterial::OnRenderLayer);
    Listen(props, kMaterialTimeKey, this, &RenderObject_PostMaterial::OnMaterialTime);
    Listen(props, kVisibleKey, this, &RenderObject_PostMaterial::OnVisible);
    props->CallAllCallbacks(this);
}

void RenderObject_PostMaterial::OnMaterial(const Handle<PropertySet>& material) {
    // Setting the same material again must not throw away a finished instance and build it anew.
    if (material == mhMaterial) return;
    // The old instance goes at once, while the new one waits for PreparePostMaterial. Until then
    // there is no instance, so the object offers no post entry rather than one with the former
    // material.
    ReleaseMaterial();
    mhMaterial = material;
    SetRenderDirty(kMaterialDirty, 2);
}

void RenderObject_PostMaterial::OnRenderLayer(const int32_t& layer) { SetRenderLayer(layer); }

void RenderObject_PostMaterial::OnMaterialTime(float time) {
    // An exact comparison is enough, since it only saves work for a repeated value. A real change
    // marks the pre-shader results as outdated; without an instance the time is just kept, and
    // PreparePostMaterial passes it to the next one.
    if (time == mMaterialTime) return;
    mMaterialTime = time;
    if (K7MaterialInstance* instance = mMaterial.GetInstance())
        instance->MarkDirty(eMaterialInstance_PreShaderDirty);
}

void RenderObject_PostMaterial::OnVisible(bool on) { SetCategoryFlag(eRenderCategory_Visible, on); }

// Without an agent an empty handle is passed, and no parents are removed. The feature value
// describes the released material's pass, so it is zeroed along with it.
void RenderObject_PostMaterial::ReleaseMaterial() {
    mMaterial.Release(mpAgent ? mpAgent->mhRuntimeProps : Handle<PropertySet>());
    mPostPassFeatures = 0;
}

// The dirty bit is cleared only at the end, after a successful build. A failed one leaves it set,
// so the next PreparePostMaterial tries again.
bool RenderObject_PostMaterial::BuildMaterial() {
    if (!mpAgent || !mMaterial.Build(this, mpAgent->mhAgentProps, mpAgent->mhRuntimeProps, mhMaterial,
                                     eMaterialDomain_Post))
        return false;
    mPostPassFeatures = 0;
    // The pass's CRC tells the post entry which compiled variant the material has; it stays 0 when
    // there is no compiled data or no post pass in it.
    if (K7MaterialCompiledData* compiled = mMaterial.GetInstance()->mpCompiledData)
        if (const K7MaterialPassData* pass = compiled->FindPass(kPostPassType)) mPostPassFeatures = pass->mMaterialCrc;
    ClearRenderDirty(kMaterialDirty);
    return true;
}

// Builds if needed, updates, and then decides whether there is an entry to give. An empty material
// handle leaves the dirty bit set but starts no build.
bool RenderObject_PostMaterial::PreparePostMaterial(RenderFrame* frame, PostMaterialDesc* desc) {
    if ((mRenderDirty & kMaterialDirty) && mhMaterial.GetObject()) BuildMaterial();
    K7MaterialInstance* instance = mMaterial.GetInstance();
    if (!instance) return false;
    mMaterial.Update(frame, mMaterialTime);
    // The flags are read after the update, and both bits are needed: testing for a nonzero result
    // would let through a visible material with a suppressed slot. A null desc still gets the
    // update but no entry.
    if ((instance->mFlags & kReadyBits) != kReadyBits || !desc) return false;
    if (frame && instance->mpParameterGroup)
        desc->mParameters.AddGroupCopy(frame->GetHeap(), instance->mpParameterGroup,
                                       instance->mParameterMask);
    desc->mPostPassFeatures = mPostPassFeatures;
    return true;
}

MetaClassDescription* RenderObject_PostMaterial::GetMetaClassDescription() {
    return ::GetMetaClassDescription<RenderObject_PostMaterial>();
}

namespace {

// Made by the post-effect module only: New gives nothing, constructing and
// copying in place do nothing, and the cast to the whole object goes through
// the render-object base.
struct PostMaterialTypeFunctions {
    static void Cast(void** object, MetaClassDescription** description) {
        // A void pointer may only be cast back to the exact type it came from, so it becomes the
        // full class first and then converts to the base. The virtual calls on the base then
        // supply the description and the address of the whole object.
        RenderObjectInterface* part = static_cast<RenderObject_PostMaterial*>(*object);
        *description = part->GetMetaClassDescription();
        *object = part->GetObject();
    }
    static void NothingCopied(void*, const void*) {}
    static constexpr MetaTypeFunctions kTable{
        nullptr,        &MetaAbstractTypeFunctions<RenderObject_PostMaterial>::Delete,  &DoNothing,
        &NothingCopied, &MetaAbstractTypeFunctions<RenderObject_PostMaterial>::Destroy, &Cast};
};

}  // namespace

void MetaType<RenderObject_PostMaterial>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[1];
    d->mTypeFunctions = &PostMaterialTypeFunctions::kTable;
    d->AddBaseClass(&sMembers[0], "Baseclass_RenderObjectInterface", 0,
                    ::GetMetaClassDescription<RenderObjectInterface>());
}

// Picks the post material with the highest render layer among those whose category fits. Null
// means that the scene is missing, environment objects are switched off or nothing matched.
RenderObjectInterface* SelectPostMaterial(Scene* scene, uint32_t required, uint32_t any) {
    if (!scene || !ScenePipeline::AreEnvironmentObjectsEnabled()) return nullptr;
    RenderObjectInterface* chosen = nullptr;
    for (SceneRenderObject* o : SceneRender::GetRenderObjectOrder(scene)) {
        auto* object = static_cast<RenderObjectInterface*>(o);
        const uint32_t category = object->GetEffectiveCategory();
        if (!(category & eRenderCategory_PostMaterial)) continue;
        // All bits of required must be present, but only one bit of any, and an any of 0 asks for
        // nothing. With required 0x3 and any 0xC, a category holding 0x7 passes, while 0x3 fails
        // on any and 0x5 fails on required.
        if ((category & required) != required || (any && !(category & any))) continue;
        // The strict comparison lets the earlier object win a tie: for layers 0, 5, 5 in scene
        // order, the first 5 is chosen.
        if (!chosen || object->mRenderLayer > chosen->mRenderLayer) chosen = object;
    }
    return chosen;
}

namespace PostMaterialModule {

// Writes the defaults of the module's own three keys: no material, layer 0 and time 0. The
// visibility key is left out, although Bind listens to it too.
void WriteDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kMaterialKey, Handle<PropertySet>());
    d.SetKeyValue(kRenderLayerKey, int32_t(0));
    d.SetKeyValue(kMaterialTimeKey, 0.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Only agents whose properties have the module's file as a parent get a post material; the
    // rest leave here untouched.
    if (!props || !node || moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true)) return;
    MetaClassDescription* type = GetMetaClassDescription<RenderObject_PostMaterial>();
    // The node holds at most one such object under this type and the empty name, so running the
    // setup again on the same agent adds nothing.
    if (node->FindObjData(type, Symbol())) return;
    auto* post = new RenderObject_PostMaterial(Ptr<Scene>(agent->GetScene()));
    post->Bind(agent);
    // On success the node holds the object. If the entry is refused, the object is still ours and
    // is deleted, and its destructor also takes back the callbacks that Bind registered.
    if (!node->AddObjDataEntryAtFront(post, type, Symbol())) delete post;
}

// Registers two separate hooks: the routine that sets up agents, and the writer of the module's
// default property file.
void Install() {
    AgentModules::SetSetupRoutine("RenderObject_PostMaterial", &SetupAgent);
    DefaultModuleFiles::SetWriter("post_effect", &WriteDefaultPropFile);
}

}  // namespace PostMaterialModule
