// LightProbe: the module file, the key callbacks, the tile search up the
// node chain and the write-back of the per-quality shadow entries.
#include "gameengine/render/lighting/lightprobe.h"

#include <algorithm>

#include "gameengine/app/globalprefsobject.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/environmenttile.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/scene.h"

const Symbol LightProbe::kKeys[LightProbe::kKeyCount] = {
    Symbol(0x80A6047DADC2CD48ull), Symbol(0x5A16BB61F8FE2D3Aull), Symbol(0xC1073A089D64DCB0ull),
    Symbol(0x180233916BCDFAA2ull), Symbol(0x89DD1D974E356C18ull), Symbol(0x0E3B0C4CA2BA856Cull),
    Symbol(0x09BCE834385733D9ull), Symbol(0xC07D9C3DB3BB8A25ull), Symbol(0xFC3097AB58C6305Bull),
    Symbol(0x22AA444B1685B050ull), Symbol(0xBAE4B0C44BBA5E29ull), Symbol(0xF11592938D5CB8F1ull),
    Symbol(0xD7962D311B4A45E1ull),
};
const Symbol& LightProbe::kInternalDataKey = LightProbe::kKeys[0];

namespace {

LightProbe* Probe(void* object) { return static_cast<LightProbe*>(object); }

void StoreInternalData(void* object, const K7LightProbeInternalData* value) {
    Probe(object)->internalData = *value;
}

template <Vector3 LightProbe::*Field>
void StoreVector(void* object, const Vector3* value) {
    Probe(object)->*Field = *value;
}

void StoreDensity(void* object, const Vector3* value) {
    auto clamp = [](float v) { return v < 0.1f ? 0.1f : v > 8.0f ? 8.0f : v; };
    Probe(object)->density = Vector3(clamp(value->x), clamp(value->y), clamp(value->z));
}

template <int Index>
void StoreSetting(void* object, const float* value) {
    Probe(object)->settings[Index] = *value;
}

template <int Index>
void StoreFlag(void* object, const bool* value) {
    Probe(object)->flags[Index] = *value;
}

template <class T>
void Bind(PropertySet* props, LightProbe* probe, int32_t key, void (*call)(void*, const T*)) {
    props->AddKeyCallback(LightProbe::kKeys[key], new PrefsKeyCallback<T>(probe, call), true);
}

float Squared(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

LightProbe::~LightProbe() {
    Detach();
    SetTile(nullptr);
    agent = nullptr;
    scene = nullptr;
}

void LightProbe::CreateDefaultPropFile(ResourceConcreteLocation* location) {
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
    for (int32_t k = 9; k < kKeyCount; ++k)
        d.SetKeyValue(kKeys[k], false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void LightProbe::SetupAgent(Agent* owner, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = owner ? owner->mhAgentProps.GetObject() : nullptr;
    Node* node = owner ? owner->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* probe = new LightProbe();
    probe->SetUp(owner);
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
    agent = owner;
    if (lightManager) lightManager->AddLightProbe(this);
    if (Node* node = owner->GetNode()) {
        node->AddListener(this);
        SetTile(FindEnvironmentTileAbove(node));
    }
    PropertySet* props = owner->mhAgentProps.GetObject();
    if (!props) return;
    Bind<K7LightProbeInternalData>(props, this, 0, &StoreInternalData);
    Bind<Vector3>(props, this, 1, &StoreVector<&LightProbe::scale>);
    Bind<Vector3>(props, this, 2, &StoreVector<&LightProbe::boxMin>);
    Bind<Vector3>(props, this, 3, &StoreVector<&LightProbe::boxMax>);
    Bind<float>(props, this, 4, &StoreSetting<0>);
    Bind<float>(props, this, 5, &StoreSetting<1>);
    Bind<float>(props, this, 6, &StoreSetting<2>);
    Bind<float>(props, this, 7, &StoreSetting<3>);
    Bind<Vector3>(props, this, 8, &StoreDensity);
    Bind<bool>(props, this, 9, &StoreFlag<0>);
    Bind<bool>(props, this, 10, &StoreFlag<1>);
    Bind<bool>(props, this, 11, &StoreFlag<2>);
    Bind<bool>(props, this, 12, &StoreFlag<3>);
    props->CallAllCallbacks(this);
}

void LightProbe::Detach() {
    SetTile(nullptr);
    if (agent) {
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        NodeListener::Detach();
        agent = nullptr;
    }
    if (lightManager) {
        lightManager->RemoveLightProbe(this);
        lightManager = nullptr;
    }
}

void LightProbe::OnNodeChanged(Node*) {}

void LightProbe::OnNodeAttachmentChanged() {
    Node* node = agent ? agent->GetNode() : nullptr;
    SetTile(node ? FindEnvironmentTileAbove(node) : nullptr);
}

void LightProbe::SetTile(EnvironmentTile* newTile) {
    if (newTile == tile) return;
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
    if (Squared(entry.mShadowTextureScale, newScale) < 1e-8f &&
        Squared(entry.mShadowTextureBias, newBias) < 1e-8f)
        return;
    entry.mShadowTextureScale = newScale;
    entry.mShadowTextureBias = newBias;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props || props->GetParentList().empty()) return;
    if (PropertySet* sceneSet = props->GetParentList().front().mhParent.GetObject())
        sceneSet->SetKeyValue(kInternalDataKey, internalData);
}
