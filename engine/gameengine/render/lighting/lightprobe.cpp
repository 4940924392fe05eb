// LightProbe: the module file, the key callbacks, the tile search up the
// node chain and the write-back of the per-quality shadow entries.
#include "gameengine/render/lighting/lightprobe.h"

#include <algorithm>
#include <iterator>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

// Keeps a light probe's fields in step with its agent's property set, and its tile in step with
// where its node hangs. CreateForAgent makes the probe and SetUp ties it to the light manager, the
// node and one callback per key, then fires those callbacks to load the current values. Later
// edits arrive through the same callbacks, and SetQualityEntry sends values the other way. Detach
// undoes the ties. The position of a key in this table is its identity everywhere below: defaults,
// template arguments and array offsets use the bare index, so reordering entries would silently
// cross values.
const Symbol LightProbe::kKeys[LightProbe::kKeyCount] = {
    Symbol(0x80A6047DADC2CD48ull), Symbol(0x5A16BB61F8FE2D3Aull), Symbol(0xC1073A089D64DCB0ull),
    Symbol(0x180233916BCDFAA2ull), Symbol(0x89DD1D974E356C18ull), Symbol(0x0E3B0C4CA2BA856Cull),
    Symbol(0x09BCE834385733D9ull), Symbol(0xC07D9C3DB3BB8A25ull), Symbol(0xFC3097AB58C6305Bull),
    Symbol(0x22AA444B1685B050ull), Symbol(0xBAE4B0C44BBA5E29ull), Symbol(0xF11592938D5CB8F1ull),
    Symbol(0xD7962D311B4A45E1ull),
};
// A reference to the table's entry rather than a second symbol, so SetQualityEntry writes the same
// key that OnInternalData listens to.
const Symbol& LightProbe::kInternalDataKey = LightProbe::kKeys[0];

namespace {

// Specified with no engine user named (SetQualityEntry's squared distance).
float Squared(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

// The list node starts fresh instead of being copied, so the new probe is linked in no list
// although it carries the manager pointer.
LightProbe::LightProbe(const LightProbe& other)
    : NodeListener(other),
      ListNode<LightProbe, 0>(),
      scene(other.scene),
      agent(other.agent),
      lightManager(other.lightManager),
      internalData(other.internalData),
      boxMin(other.boxMin),
      boxMax(other.boxMax),
      scale(other.scale),
      density(other.density) {
    // Goes through SetTile so that the copy counts its own reference; a plain pointer copy would
    // be released twice. The member must already be null here, since SetTile releases whatever it
    // held.
    SetTile(other.tile);
    std::copy(std::begin(other.settings), std::end(other.settings), std::begin(settings));
    std::copy(std::begin(other.flags), std::end(other.flags), std::begin(flags));
}

LightProbe::~LightProbe() {
    // Must precede the clearing of agent, through which it reaches the property set. It also drops
    // the tile, so the SetTile that follows returns at once.
    Detach();
    SetTile(nullptr);
    agent = nullptr;
    scene = nullptr;
}

void LightProbe::Register(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kKeys[0], K7LightProbeInternalData());
    d.SetKeyValue(kKeys[1], Vector3(1, 1, 1));
    d.SetKeyValue(kKeys[2], Vector3(-0.5f, -0.5f, -0.5f));
    d.SetKeyValue(kKeys[3], Vector3(0.5f, 0.5f, 0.5f));
    d.SetKeyValue(kKeys[4], 1.0f);
    d.SetKeyValue(kKeys[5], 0.01f);
    d.SetKeyValue(kKeys[6], 1000.0f);
    d.SetKeyValue(kKeys[7], 10.0f);
    d.SetKeyValue(kKeys[8], Vector3(4, 4, 4));
    // Keys 9 to 12 are the flags, all off by default.
    for (int32_t k = 9; k < kKeyCount; ++k)
        d.SetKeyValue(kKeys[k], false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void LightProbe::CreateForAgent(Agent* owner, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = owner ? owner->mhAgentProps.GetObject() : nullptr;
    Node* node = owner ? owner->GetNode() : nullptr;
    // An agent gets a probe only if the module's set is among its properties' parents.
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* probe = new LightProbe();
    probe->SetUp(owner);
    // The node keeps the probe once it accepts it. On refusal the delete runs Detach through the
    // destructor, which takes back what SetUp registered.
    if (!node->AddObjDataAtFront(probe, Symbol())) delete probe;
}

LightProbe* LightProbe::FindForAgent(Agent* owner) {
    Node* node = owner ? owner->GetNode() : nullptr;
    return node ? node->GetObjData<LightProbe>(Symbol(), false) : nullptr;
}

void LightProbe::SetUp(Agent* owner) {
    if (!owner) return;
    scene = owner->GetScene();
    lightManager = LightManager::Get(owner->GetScene());
    // Set before the callbacks fire, because KeyHolds finds the property set through it.
    agent = owner;
    if (lightManager) lightManager->AddLightProbe(this);
    // The tile comes with the node's attachment (OnNodeAttachmentChanged): a
    // scene hangs its agents' nodes after their modules are set up.
    if (Node* node = owner->GetNode()) node->AddListener(this);
    PropertySet* props = owner->mhAgentProps.GetObject();
    // Without a property set the probe stays registered with the manager and the node but keeps
    // its initial field values.
    if (!props) return;
    props->AddKeyCallback(kKeys[0], MakeMethodDelegate(this, &LightProbe::OnInternalData), true);
    props->AddKeyCallback<LightProbe, Vector3>(kKeys[1], this, &LightProbe::OnVector<1>, true);
    props->AddKeyCallback<LightProbe, Vector3>(kKeys[2], this, &LightProbe::OnVector<2>, true);
    props->AddKeyCallback<LightProbe, Vector3>(kKeys[3], this, &LightProbe::OnVector<3>, true);
    props->AddKeyCallback<LightProbe, float>(kKeys[4], this, &LightProbe::OnSetting<4>, true);
    props->AddKeyCallback<LightProbe, float>(kKeys[5], this, &LightProbe::OnSetting<5>, true);
    props->AddKeyCallback<LightProbe, float>(kKeys[6], this, &LightProbe::OnSetting<6>, true);
    props->AddKeyCallback<LightProbe, float>(kKeys[7], this, &LightProbe::OnSetting<7>, true);
    props->AddKeyCallback<LightProbe, Vector3>(kKeys[8], this, &LightProbe::OnVector<8>, true);
    props->AddKeyCallback<LightProbe, bool>(kKeys[9], this, &LightProbe::OnFlag<9>, true);
    props->AddKeyCallback<LightProbe, bool>(kKeys[10], this, &LightProbe::OnFlag<10>, true);
    props->AddKeyCallback<LightProbe, bool>(kKeys[11], this, &LightProbe::OnFlag<11>, true);
    props->AddKeyCallback<LightProbe, bool>(kKeys[12], this, &LightProbe::OnFlag<12>, true);
    // Comes last so that every handler is in place when the current values are delivered.
    props->CallAllCallbacks(this);
}

// Rejects a value only when the key has a stored type that cannot be read as the wanted one. With
// no agent, property set or stored type there is nothing to contradict the value, so it is
// accepted.
bool LightProbe::KeyHolds(int32_t key, MetaClassDescription* wanted) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    MetaClassDescription* stored = props ? props->GetKeyType(kKeys[key]) : nullptr;
    if (!stored || Meta::IsReadableAs(stored, wanted)) return true;
    MetaLog("LightProbe: key %d holds a %s, not a %s; the value is ignored", key, stored->GetCleanTypeName().c_str(),
            wanted ? wanted->GetCleanTypeName().c_str() : "?");
    return false;
}

void LightProbe::OnInternalData(const K7LightProbeInternalData& value) {
    if (KeyHolds(0, GetMetaClassDescription<K7LightProbeInternalData>())) internalData = value;
}

template <int32_t Key>
void LightProbe::OnVector(const Vector3& value) {
    static_assert(Key == 1 || Key == 2 || Key == 3 || Key == 8);
    if (!KeyHolds(Key, GetMetaClassDescription<Vector3>())) return;
    if constexpr (Key == 1) {
        scale = value;
    } else if constexpr (Key == 2) {
        boxMin = value;
    } else if constexpr (Key == 3) {
        boxMax = value;
    } else {
        // Each axis is limited to 0.1 to 8 on its own: (0, 4, 20) becomes (0.1, 4, 8).
        auto clamp = [](float v) { return v < 0.1f ? 0.1f : v > 8.0f ? 8.0f : v; };
        density = Vector3(clamp(value.x), clamp(value.y), clamp(value.z));
    }
}

template <int32_t Key>
void LightProbe::OnSetting(float value) {
    static_assert(Key >= 4 && Key <= 7);
    // Keys 4 to 7 fill settings 0 to 3, so key 6 lands in settings[2].
    if (KeyHolds(Key, GetMetaClassDescription<float>())) settings[Key - 4] = value;
}

template <int32_t Key>
void LightProbe::OnFlag(bool value) {
    static_assert(Key >= 9 && Key <= 12);
    // Keys 9 to 12 fill flags 0 to 3, so key 12 lands in flags[3].
    if (KeyHolds(Key, GetMetaClassDescription<bool>())) flags[Key - 9] = value;
}

// The template bodies exist only in this file; these instantiations emit them for other files to
// link against.
template void LightProbe::OnVector<1>(const Vector3&);
template void LightProbe::OnVector<2>(const Vector3&);
template void LightProbe::OnVector<3>(const Vector3&);
template void LightProbe::OnVector<8>(const Vector3&);
template void LightProbe::OnSetting<4>(float);
template void LightProbe::OnSetting<5>(float);
template void LightProbe::OnSetting<6>(float);
template void LightProbe::OnSetting<7>(float);
template void LightProbe::OnFlag<9>(bool);
template void LightProbe::OnFlag<10>(bool);
template void LightProbe::OnFlag<11>(bool);
template void LightProbe::OnFlag<12>(bool);

// May run more than once: the pointers are nulled as each tie is cut, so a second call does
// nothing.
void LightProbe::Detach() {
    SetTile(nullptr);
    if (agent) {
        // The delegates hold this probe's address and must go before it does.
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        NodeListener::Detach();
        agent = nullptr;
    }
    if (lightManager) {
        lightManager->RemoveLightProbe(this);
        lightManager = nullptr;
    }
}

// Nothing to refresh, as GetGlobalTransform asks the node on each call.
void LightProbe::OnNodeChanged(Node*) {}

void LightProbe::OnNodeAttachmentChanged() {
    Node* node = agent ? agent->GetNode() : nullptr;
    // A node with no tile above it, or no node at all, leaves the probe without a tile.
    SetTile(node ? FindEnvironmentTileAbove(node) : nullptr);
}

void LightProbe::SetTile(EnvironmentTile* newTile) {
    if (newTile == tile) return;
    // The new tile is counted before the old one is let go, so it is held whatever that release
    // sets off.
    if (newTile) newTile->ModifyRefCount(1);
    if (tile) tile->ModifyRefCount(-1);
    tile = newTile;
}

Transform LightProbe::GetGlobalTransform() const {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetGlobalTransform() : Transform();
}

void LightProbe::SetQualityEntry(int32_t quality, const Vector3& newScale, const Vector3& newBias) {
    if (quality < 0 || quality >= 4) return;
    K7LightProbeInternalData::QualityEntry& entry = internalData.mEntryForQuality[quality];
    // The limit is on squared distance, so moves under 0.0001 count as unchanged: 0.00005 on one
    // axis gives 2.5e-9 and is skipped, 0.001 gives 1e-6 and is stored. Both vectors must be that
    // close to skip.
    if (Squared(entry.mShadowTextureScale, newScale) < 1e-8f &&
        Squared(entry.mShadowTextureBias, newBias) < 1e-8f)
        return;
    entry.mShadowTextureScale = newScale;
    entry.mShadowTextureBias = newBias;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props || props->GetParentList().empty()) return;
    // Written to the first parent, not the agent's own set, and as the whole structure, because
    // one key holds the entries of all qualities. With no parent the change stays in this probe.
    if (PropertySet* sceneSet = props->GetParentList().front().mhParent.GetObject())
        sceneSet->SetKeyValue(kInternalDataKey, internalData);
}
