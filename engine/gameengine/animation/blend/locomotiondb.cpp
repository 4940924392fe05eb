// The locomotion database: its category lists, the clip choice and the
// database the preferences name.
#include "gameengine/animation/blend/locomotiondb.h"

#include <cmath>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Chooses locomotion clips by scanning the name-ordered entry map on each query, so no
// per-category index has to be kept current. GetDatabase turns a preference into a handle, held
// back once by this file-wide flag until ResetLoader clears it. The clip pointers handed out point
// into maAnimInfoList, so they die with their entries, as on Clear.
bool gLoaderArmed = false;

// Specified with no engine user named: FindAnimation's test of the stop categories.
bool IsStop(int32_t category) {
    return category == LocomotionDB::Category_Stop || category == LocomotionDB::Category_StopAndTurn;
}

}  // namespace

Handle<LocomotionDB> LocomotionDB::GetDatabase() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const String* name = prefs ? prefs->GetKeyValue<String>(Symbol(kPreferenceKey), true) : nullptr;
    if (!name) return {};
    // Only a call that finds the preference set arms the loader; earlier calls without it do not
    // count.
    if (!gLoaderArmed) {
        gLoaderArmed = true;
        return {};
    }
    const Symbol resource(*name);
    const Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(resource);
    if (!location) return {};
    return Handle<LocomotionDB>(ResourceAddress(resource), GetMetaClassDescription<LocomotionDB>());
}

void LocomotionDB::ResetLoader() { gLoaderArmed = false; }

const LocomotionDB::AnimationInfo* LocomotionDB::FindAnimation(int32_t category, float distance, float angle,
                                                               const String* prefix) const {
    // Categories run from 0 to 8; a negative one would index before the
    // lists.
    if (category < 0 || category >= Category_Number) return nullptr;
    const bool stop = IsStop(category);
    std::vector<const AnimationInfo*> candidates;
    const AnimationInfo* fallback = nullptr;
    for (const auto& [name, entry] : maAnimInfoList) {
        if (entry.meCategory != category) continue;
        const AnimationInfo* info = &entry;
        // The prefix is tested against the entry's own mzName, not the map key.
        if (prefix && !info->mzName.StartsWith(*prefix)) continue;
        // Stop clips ignore the angle: those covering at least the distance fit, else the longest
        // is the fallback. For distance 2, clips of 1.5 and 1.8 yield 1.8.
        if (stop) {
            if (info->mfMoveDistance >= distance)
                candidates.push_back(info);
            else if (!fallback || info->mfMoveDistance > fallback->mfMoveDistance)
                fallback = info;
            continue;
        }
        if (distance < info->mfMoveDistance) {
            if (!fallback || info->mfMoveDistance < fallback->mfMoveDistance) fallback = info;
            continue;
        }
        // For angle 1.0, a clip turning 0.7 differs by 0.3 and is a candidate; one turning 0.5
        // differs by 0.5 and can only be the fallback.
        const float d = std::fabs(angle - info->mfTurnAngle);
        if (d <= kAngleTolerance)
            candidates.push_back(info);
        else if (!fallback || !(d > std::fabs(angle - fallback->mfTurnAngle)))
            fallback = info;
    }
    if (candidates.empty()) return fallback;
    // The list is not empty here, so the modulo is defined; even a single candidate uses up a
    // shared random number.
    return candidates[Random::SharedGenerator().NextUInt() % uint32_t(candidates.size())];
}

void LocomotionDB::Clear() { maAnimInfoList.clear(); }

std::vector<const LocomotionDB::AnimationInfo*> LocomotionDB::GetCategoryList(int32_t category) const {
    std::vector<const AnimationInfo*> list;
    if (category < 0 || category >= Category_Number) return list;
    for (const auto& [name, info] : maAnimInfoList)
        if (info.meCategory == category) list.push_back(&info);
    return list;
}
