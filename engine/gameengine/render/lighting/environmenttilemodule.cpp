// EnvironmentTile as the agent module of "module_env_tile.prop": set-up for
// an agent, the node mark and listener, the key callbacks, the tile's
// matrices and the search for the tile above a node.
#include <utility>

#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

using EnvironmentKeys::kTileKeys;

// The cast from void* adjusts nothing, so the pointer handed to a callback must have started as an
// EnvironmentTile*, not as one of its base classes. Bind passes exactly that.
EnvironmentTile* Tile(void* object) { return static_cast<EnvironmentTile*>(object); }

void OnLightProbeData(void* object, const Handle<LightProbeData>* value) {
    Tile(object)->SetLightProbeData(*value);
}
void OnReflectionTexture(void* object, const Handle<K7Texture>* value) {
    Tile(object)->SetReflectionTexture(*value);
}
void OnReflectionLocalEnable(void* object, const bool* value) {
    Tile(object)->SetReflectionLocalEnable(*value);
}

// Dirty bit 1 with full-rebuild level 2 on every render object of the scene,
// so that they rebuild with the new reflection setting.
void MarkRenderObjectsDirty(Scene* scene) {
    // The setters can run on a tile that has no scene. The value is then still stored and there is
    // nothing to rebuild.
    if (!scene) return;
    for (SceneRenderObject* o = scene->mRender.mRenderObjects.GetHead(); o;
         o = LinkedList<SceneRenderObject, 0>::Next(o))
        o->SetDirty(1, 2);
}

template <class T>
void Bind(PropertySet* props, EnvironmentTile* tile, int32_t key, void (*call)(void*, const T*)) {
    // The tile is the callback's object, which is how Detach can later remove its callbacks with
    // one call. T must be the value type of the key, since the callback reads the value through a
    // const T*.
    props->AddKeyCallback(kTileKeys[key], new PrefsKeyCallback<T>(tile, call), true);
}

}  // namespace

EnvironmentTile::EnvironmentTile() = default;

// The agent, scene and light manager are left out and both bases start fresh, so a copy inherits
// none of the source's registrations.
EnvironmentTile::EnvironmentTile(const EnvironmentTile& other)
    : NodeListener(),
      ListNode<EnvironmentTile, 0>(),
      mhLightProbeData(other.mhLightProbeData),
      mhReflectionTexture(other.mhReflectionTexture),
      mTransform(other.mTransform),
      mWorldMatrix(other.mWorldMatrix),
      mInverseWorldMatrix(other.mInverseWorldMatrix),
      mbReflectionLocalEnable(other.mbReflectionLocalEnable) {}

EnvironmentTile::~EnvironmentTile() {
    // Runs first, while the agent is still known: the node, property set and light manager hold
    // this pointer and must drop it before the memory goes.
    Detach();
    mhLightProbeData = Handle<LightProbeData>();
    mhReflectionTexture = Handle<K7Texture>();
    mpScene = nullptr;
}

Handle<PropertySet> EnvironmentTile::GetAgentProperties() {
    return mpAgent ? mpAgent->mhAgentProps : Handle<PropertySet>();
}

LightProbeData* EnvironmentTile::GetLightProbeData(Transform* transform) {
    LightProbeData* data = mhLightProbeData.GetObject();
    // Written only when there is probe data; otherwise the caller's transform keeps its old value.
    if (data && transform) *transform = mTransform;
    return data;
}

void EnvironmentTile::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    EnvironmentKeys::WriteTileFile(location);
}

void EnvironmentTile::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* tile = new EnvironmentTile();
    tile->Attach(agent);
    // The tile is already attached here. If the node refuses it, the delete undoes that through
    // the destructor's Detach.
    if (!node->AddObjData(tile, Symbol())) delete tile;
}

EnvironmentTile* EnvironmentTile::FindForNode(Node* node) {
    MetaClassDescription* type = GetMetaClassDescription<EnvironmentTile>();
    for (; node; node = node->GetParent()) {
        // The mark set by Attach spares unmarked nodes the walk through their object data. The
        // search starts at the node itself, so a tile on it wins over one on a parent.
        if (!(node->mFlags & kNodeFlag)) continue;
        for (ObjOwner::ObjData* entry = node->GetFirstObjData(); entry; entry = entry->mpNext)
            if (entry->mpType == type) {
                if (entry->mpObject) return static_cast<EnvironmentTile*>(entry->mpObject);
                // The first entry of the type settles this node; if it holds no object, the search
                // goes on with the parent.
                break;
            }
    }
    return nullptr;
}

void EnvironmentTile::Attach(Agent* agent) {
    if (!agent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    if (Node* node = agent->GetNode()) {
        // Fills the matrices at once, as the listener only reports later changes.
        UpdateTransform(node->GetGlobalTransform());
        node->mFlags |= kNodeFlag;
        node->AddListener(this);
    }
    if (mpLightManager) mpLightManager->AddEnvironmentTile(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    // Without properties the tile stays registered with the node and the light manager; only the
    // key callbacks are missing.
    if (!props) return;
    Bind<Handle<LightProbeData>>(props, this, EnvironmentKeys::eTile_LightProbeData, &OnLightProbeData);
    Bind<Handle<K7Texture>>(props, this, EnvironmentKeys::eTile_ReflectionTexture, &OnReflectionTexture);
    Bind<bool>(props, this, EnvironmentKeys::eTile_ReflectionLocalEnable, &OnReflectionLocalEnable);
    // Pushes the current values through the setters, so it must follow the binds. The scene is
    // already set, so a changed reflection value reaches its render objects.
    props->CallAllCallbacks(this);
}

// Each pointer is cleared once its registration is undone, so a second call, such as the
// destructor's, does nothing.
void EnvironmentTile::Detach() {
    if (mpAgent) {
        if (Node* node = mpAgent->GetNode()) {
            node->ReleaseChildren(false);
            node->mFlags &= ~kNodeFlag;
        }
        // Qualified because this class's own Detach hides the base's; the bare name would call
        // this method again.
        NodeListener::Detach();
        if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        mpAgent = nullptr;
    }
    if (mpLightManager) {
        mpLightManager->RemoveEnvironmentTile(this);
        mpLightManager = nullptr;
    }
}

void EnvironmentTile::OnNodeChanged(Node*) {
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) UpdateTransform(node->GetGlobalTransform());
}

void EnvironmentTile::UpdateTransform(const Transform& global) {
    mTransform = global;
    MatrixRotationTranslation(mWorldMatrix, global.mRot, global.mTrans);
    const Quaternion inverse = global.mRot.Conjugate();
    // A point goes to world as p * R + T, so the way back is p * R' + (-T) * R', with the
    // conjugate R' being the inverse only for a unit quaternion. Example: a half turn about z with
    // T = (3, 0, 0) gives an inverse translation of (3, 0, 0); local (1, 0, 0) maps to (2, 0, 0),
    // and back to -2 + 3 = 1.
    MatrixRotationTranslation(mInverseWorldMatrix, inverse, (-global.mTrans) * inverse);
}

Symbol EnvironmentTile::GetName() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }

PropertySet* EnvironmentTile::GetProperties() { return GetAgentProperties().GetObject(); }

// Unlike the two reflection setters, this one neither compares the value nor marks render objects
// dirty.
void EnvironmentTile::SetLightProbeData(const Handle<LightProbeData>& data) { mhLightProbeData = data; }

void EnvironmentTile::SetReflectionTexture(const Handle<K7Texture>& texture) {
    // Setting the same texture again must not cost a full rebuild of the scene's render objects.
    if (mhReflectionTexture == texture) return;
    mhReflectionTexture = texture;
    MarkRenderObjectsDirty(mpScene);
}

void EnvironmentTile::SetReflectionLocalEnable(bool enable) {
    if (mbReflectionLocalEnable == enable) return;
    mbReflectionLocalEnable = enable;
    MarkRenderObjectsDirty(mpScene);
}
