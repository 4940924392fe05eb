// RenderObject_Mesh's texture animation: channels mixed and published into the agent's properties.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"

// Animated values reach this code through callbacks that InstallAnimationConsumers hands to the
// AnimationManager. ApplyTextureAnimation turns a value's kind into a channel, finds or creates
// the entry for its target texture in mLegacyTextureValues, and adds the value to that channel's
// mixer. PublishTextureAnimation later samples the mixers and writes the results into the agent's
// runtime properties under keys built from the entry's name. RemoveAnimationController takes a
// controller out of the mixers but leaves the entries and their last values in place.
RenderObject_Mesh::LegacyTextureAnimatedValues::LegacyTextureAnimatedValues() = default;
LegacyTextureAnimatedValues::~LegacyTextureAnimatedValues() = default;
RenderObject_Mesh::LegacyTextureAnimatedValues::LegacyTextureAnimatedValues(LegacyTextureAnimatedValues&&) noexcept =
    default;
RenderObject_Mesh::LegacyTextureAnimatedValues& RenderObject_Mesh::LegacyTextureAnimatedValues::operator=(
    LegacyTextureAnimatedValues&&) noexcept = default;

// The mixers are uniquely owned, so a copy takes over the names, the current values and the
// visibility but starts without mixers.
RenderObject_Mesh::LegacyTextureAnimatedValues::LegacyTextureAnimatedValues(const LegacyTextureAnimatedValues& other)
    : mTarget(other.mTarget), mName(other.mName), mbVisible(other.mbVisible) {
    std::copy(std::begin(other.mCurrent), std::end(other.mCurrent), std::begin(mCurrent));
}

// Copies the same fields as the copy constructor; the mixers this object already has are neither
// replaced nor cleared.
RenderObject_Mesh::LegacyTextureAnimatedValues& RenderObject_Mesh::LegacyTextureAnimatedValues::operator=(
    const LegacyTextureAnimatedValues& other) {
    if (this == &other) return *this;
    mTarget = other.mTarget;
    mName = other.mName;
    std::copy(std::begin(other.mCurrent), std::end(other.mCurrent), std::begin(mCurrent));
    mbVisible = other.mbVisible;
    return *this;
}

// The position in this table is the channel index that TextureChannelOfKind returns, 0 for "Move
// U" up to 12 for "Rotate", and the text ends the property key. Reordering one without the other
// would publish values under the wrong key.
const char* const RenderObject_Mesh::kTextureChannelNames[LegacyTextureAnimatedValues::kChannelCount] = {
    "Move U",          "Move V",          "Scale U", "Scale V",        "Scale Origin U",
    "Scale Origin V",  "Shear U",         "Shear V", "Shear Origin U", "Shear Origin V",
    "Rotate Origin U", "Rotate Origin V", "Rotate",
};

namespace {

// The texture name and the visibility take the two numbers just past the float channels. They must
// be caught before mpChannels is indexed, because they lie outside that array.
constexpr int32_t kTextureNameChannel = RenderObject_Mesh::LegacyTextureAnimatedValues::kChannelCount;
constexpr int32_t kVisibilityChannel = kTextureNameChannel + 1;

// A sample counts for the texture name and the visibility from this weight.
constexpr float kDiscreteWeight = 0.5f;

// Hands out the address of the owning pointer, so that the caller can create the mixer in place.
// The channel must come from TextureChannelOfKind and must not be -1.
std::unique_ptr<AnimationMixerBase>* SlotOf(RenderObject_Mesh::LegacyTextureAnimatedValues& entry,
                                            int32_t channel) {
    if (channel == kTextureNameChannel) return &entry.mpTextureName;
    if (channel == kVisibilityChannel) return &entry.mpVisibility;
    return &entry.mpChannels[channel];
}

// The type each slot mixes: float channels, a string name, a bool visibility.
MetaClassDescription* SlotType(int32_t channel) {
    if (channel == kTextureNameChannel) return ::GetMetaClassDescription<String>();
    if (channel == kVisibilityChannel) return ::GetMetaClassDescription<bool>();
    return ::GetMetaClassDescription<float>();
}

AnimationMixerBase* MakeMixer(MetaClassDescription* type) {
    return MetaClassDescription::CreateAnimMixer(type);
}

// T has to be the type the mixer was created for, since the result goes in by plain pointer.
// ApplyTextureAnimation ensures this by comparing the value's class with SlotType before it makes
// a mixer.
template <class T>
AnimatedValueResult<T> Sample(AnimationMixerBase* mixer) {
    AnimatedValueResult<T> result;
    mixer->ComputeValue(&result, nullptr, 0.0f, GetFullWeightTable());
    return result;
}

// Joins the two parts with " - ": base "Diffuse" and suffix "Move U" give "Diffuse - Move U".
// Mixer names and published keys both come from here, so they agree.
Symbol KeyOf(Symbol base, const char* suffix) {
    Symbol key = base;
    key.Concat(" - ");
    key.Concat(suffix);
    return key;
}

}  // namespace

// The kinds don't follow the channel order: 30 and 31 come before 24, and 21 maps to 12. Kind 16
// passes the range test in InstallAnimationConsumers but has no case here, so it yields -1 and the
// value is refused.
int32_t RenderObject_Mesh::TextureChannelOfKind(int32_t kind) {
    switch (kind) {
        case 17:
            return 0;  // Move U
        case 18:
            return 1;  // Move V
        case 19:
            return 2;  // Scale U
        case 20:
            return 3;  // Scale V
        case 30:
            return 4;  // Scale Origin U
        case 31:
            return 5;  // Scale Origin V
        case 24:
            return 6;  // Shear U
        case 25:
            return 7;  // Shear V
        case 26:
            return 8;  // Shear Origin U
        case 27:
            return 9;  // Shear Origin V
        case 28:
            return 10;  // Rotate Origin U
        case 29:
            return 11;  // Rotate Origin V
        case 21:
            return 12;  // Rotate
        case 22:
            return kTextureNameChannel;
        case 23:
            return kVisibilityChannel;
        default:
            return -1;
    }
}

// Returns null when no entry has this target. The pointer stays valid when the list grows, because
// the list holds owning pointers and not the entries themselves.
RenderObject_Mesh::LegacyTextureAnimatedValues* RenderObject_Mesh::FindTextureAnimation(Symbol target) {
    for (auto& entry : mLegacyTextureValues)
        if (entry->mTarget == target) return entry.get();
    return nullptr;
}

// Returns true only once the value has been added to a mixer. A null value, an unmapped kind, a
// wrong value type, an unknown texture or a mixer that can't be created all give false.
bool RenderObject_Mesh::ApplyTextureAnimation(PlaybackController* controller,
                                              AnimationValueInterfaceBase* value,
                                              const HandleBase& transitionMap) {
    if (!value) return false;
    const int32_t channel = TextureChannelOfKind(value->GetType());
    if (channel < 0) return false;
    // A value of another type than its slot mixes could not be sampled.
    if (value->GetValueClass() != SlotType(channel)) return false;
    // The texture search below goes through mMaterialInstances, so the draw data has to be built
    // first.
    BuildRenderData(nullptr);

    const Symbol target = value->mName;
    LegacyTextureAnimatedValues* entry = FindTextureAnimation(target);
    if (!entry) {
        const K7MaterialTexture* texture = nullptr;
        // The first material that knows the texture name wins, each searched with its own quality
        // and variant. Materials without data are passed over.
        for (K7MaterialInstance& material : mMaterialInstances) {
            if (!material.mpMaterialData) continue;
            texture = material.mpMaterialData->FindTextureByTextureName(
                target, MaterialQualityKeyForRenderQuality(material.mQuality), material.mVariant);
            if (texture) break;
        }
        if (!texture) return false;
        // An entry is made only after a texture was found, so unknown targets leave nothing
        // behind. The raw pointer taken before the move stays good, as the move passes on
        // ownership without relocating the object.
        auto made = std::make_unique<LegacyTextureAnimatedValues>();
        made->mTarget = texture->mTextureName;
        made->mName = texture->mName;
        entry = made.get();
        mLegacyTextureValues.push_back(std::move(made));
    }

    std::unique_ptr<AnimationMixerBase>& slot = *SlotOf(*entry, channel);
    // The mixer is created by the first value for this channel; later values, also from other
    // controllers, join the same one.
    if (!slot) {
        slot.reset(MakeMixer(value->GetValueClass()));
        if (!slot) return false;
        slot->mName = KeyOf(entry->mName, channel == kTextureNameChannel  ? "Texture"
                                          : channel == kVisibilityChannel ? "Visible"
                                                                          : kTextureChannelNames[channel]);
    }
    AnimationValueInterfaceBase* handed = value;
    slot->AddValue(controller, &handed, transitionMap, GetFullWeightTable(), 1);
    return true;
}

// Takes no value at all: it clears the caller's pointer and reports false. The installed callback
// passes a local copy, so its own argument is unaffected.
bool RenderObject_Mesh::ApplyMeshAnimation(PlaybackController*, AnimationValueInterfaceBase** value) {
    if (value) *value = nullptr;
    return false;
}

// Without an agent or a loaded runtime property set nothing is sampled, and the stored current
// values stay as they were.
void RenderObject_Mesh::PublishTextureAnimation() {
    if (mLegacyTextureValues.empty()) return;
    Agent* agent = mpAgent.get();
    PropertySet* runtime = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    if (!runtime) return;
    for (auto& held : mLegacyTextureValues) {
        LegacyTextureAnimatedValues& entry = *held;
        for (int32_t c = 0; c < LegacyTextureAnimatedValues::kChannelCount; ++c) {
            AnimationMixerBase* mixer = entry.mpChannels[c].get();
            if (!mixer) continue;
            const AnimatedValueResult<float> sample = Sample<float>(mixer);
            float& current = entry.mCurrent[c];
            // Blends from the last published value and then adds the additive part. With current
            // 2, value 6, contribution 0.5 and additive 1 the result is 2 + 4 * 0.5 + 1 = 5, which
            // is stored and is the start of the next blend.
            current = current + (sample.mValue - current) * sample.mContribution + sample.mAdditiveValue;
            runtime->SetKeyValue(KeyOf(entry.mName, kTextureChannelNames[c]), current);
        }
        if (AnimationMixerBase* mixer = entry.mpTextureName.get()) {
            const AnimatedValueResult<String> sample = Sample<String>(mixer);
            // A name can't be blended, so it is written only from half weight on and when it isn't
            // empty; otherwise the property is left alone.
            if (sample.mContribution >= kDiscreteWeight && !sample.mValue.empty())
                runtime->SetKeyValue(KeyOf(entry.mName, "Texture"),
                                     Handle<K7Texture>(ResourceAddress(Symbol(sample.mValue)),
                                                       ::GetMetaClassDescription<K7Texture>()));
        }
        if (AnimationMixerBase* mixer = entry.mpVisibility.get()) {
            const AnimatedValueResult<bool> sample = Sample<bool>(mixer);
            // Below half weight the earlier visibility is kept, and unlike the texture name it is
            // still written on each publish.
            if (sample.mContribution >= kDiscreteWeight) entry.mbVisible = sample.mValue;
            runtime->SetKeyValue(KeyOf(entry.mName, "Visible"), entry.mbVisible);
        }
    }
}

// Emptied mixers aren't deleted, so PublishTextureAnimation goes on visiting their channels.
void RenderObject_Mesh::RemoveAnimationController(PlaybackController* controller) {
    if (!controller) return;
    for (auto& entry : mLegacyTextureValues) {
        for (auto& channel : entry->mpChannels)
            if (channel) channel->RemoveController(controller);
        if (entry->mpTextureName) entry->mpTextureName->RemoveController(controller);
        if (entry->mpVisibility) entry->mpVisibility->RemoveController(controller);
    }
}

void RenderObject_Mesh::InstallAnimationConsumers() {
    // The present set is read first and written back at the end, so that consumers not assigned
    // here survive.
    AnimationManager::Consumers consumers = AnimationManager::GetConsumers();
    // The callbacks capture nothing and look the mesh up from the agent on each call, so an agent
    // that has lost its mesh is simply ignored.
    consumers.mpHasMesh = [](Agent* agent) { return FindForAgent(agent) != nullptr; };
    consumers.mpMeshAddValue = [](Agent* agent, PlaybackController* controller,
                                  AnimationValueInterfaceBase* value, const HandleBase& transitionMap) {
        RenderObject_Mesh* mesh = FindForAgent(agent);
        if (!mesh || !value) return false;
        const int32_t kind = value->GetType();
        if (kind >= 16 && kind <= 31) return mesh->ApplyTextureAnimation(controller, value, transitionMap);
        AnimationValueInterfaceBase* offered = value;
        return mesh->ApplyMeshAnimation(controller, &offered);
    };
    consumers.mpMeshBuildRenderData = [](Agent* agent) {
        if (RenderObject_Mesh* mesh = FindForAgent(agent)) mesh->BuildRenderData(nullptr);
    };
    consumers.mpMeshUpdate = [](Agent* agent) {
        if (RenderObject_Mesh* mesh = FindForAgent(agent)) mesh->PublishTextureAnimation();
    };
    consumers.mpMeshRemoveController = [](Agent* agent, PlaybackController* controller) {
        if (RenderObject_Mesh* mesh = FindForAgent(agent)) mesh->RemoveAnimationController(controller);
    };
    AnimationManager::SetConsumers(consumers);
}
