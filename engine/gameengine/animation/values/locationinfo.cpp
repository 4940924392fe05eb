// Locations as animated values: blending two locations, the spline of
// four, matching agent names, the local-space interpolation preference.
#include "gameengine/animation/values/locationinfo.h"

#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/transformspline.h"
#include "gameengine/meta/hosted/node.h"

namespace {

bool gInterpolateInLocalSpace = false;

// The key callback of the preference behind the switch.
void OnLocalSpaceChanged(const bool* value) { LocationInfo::SetInterpolateInLocalSpace(value && *value); }

// The engine preference behind the switch (off until set).
GlobalPrefsObject<bool> gLocalSpacePreference(0, Symbol(0xAC5E09FFE3931E76ull), false, &OnLocalSpaceChanged);

// `world` kept against the location's attachment node (resolved without a
// scene), or as it is when the node does not resolve.
Transform AgainstAttachment(const LocationInfo& location, const Transform& world) {
    Ptr<Node> node = location.GetAttachmentNode(nullptr, false);
    if (!node) return world;
    node->CalcGlobalTransform();
    return world.RelativeTo(node->GetGlobalTransform());
}

}  // namespace

bool LocationInfo::InterpolateInLocalSpace() { return gInterpolateInLocalSpace; }

void LocationInfo::SetInterpolateInLocalSpace(bool on) { gInterpolateInLocalSpace = on; }

void LocationInfo::Lerp(const LocationInfo& other, float t) {
    if (InterpolateInLocalSpace()) {
        if (mAttachmentAgent == other.mAttachmentAgent && mAttachmentNode == other.mAttachmentNode) {
            Transform::Lerp(mInitialLocalTransform, mInitialLocalTransform, other.mInitialLocalTransform, t);
        } else if (t >= 0.5f) {
            *this = other;
        }
        return;
    }
    const Transform a = GetWorldTransform(nullptr);
    const Transform b = other.GetWorldTransform(nullptr);
    Transform blend;
    Transform::Lerp(blend, a, b, t);
    mInitialLocalTransform = AgainstAttachment(*this, blend);
}

bool LocationInfo::MatchesAgentName(const String& name) const {
    if (mAttachmentAgent.empty() || !mAttachmentNode.IsEmpty()) return false;
    if (name.EndsWith(mAttachmentAgent)) return true;
    String eyes = mAttachmentAgent;
    eyes += "Eyes";
    return name.EndsWith(eyes);
}

namespace LocationInfoValues {

LocationInfo LerpLocation(const LocationInfo& a, const LocationInfo& b, float t) {
    LocationInfo out = a;
    out.Lerp(b, t);
    return out;
}

namespace {

// The spline of the four world transforms, evaluated by `evaluate` and kept
// against p1's attachment; the default location in local space, which
// stored chores rely on.
template <class Evaluate>
LocationInfo OnSpline(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                      const LocationInfo& p3, Evaluate evaluate) {
    if (LocationInfo::InterpolateInLocalSpace()) return LocationInfo();
    const TransformSplineSegment spline(p0.GetWorldTransform(nullptr), p1.GetWorldTransform(nullptr),
                                 p2.GetWorldTransform(nullptr), p3.GetWorldTransform(nullptr));
    LocationInfo out(p1.mAttachmentAgent, p1.mAttachmentNode, Transform());
    out.mInitialLocalTransform = AgainstAttachment(p1, evaluate(spline));
    return out;
}

}  // namespace

LocationInfo EvaluateLocationSpline(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                                    const LocationInfo& p3, float u) {
    return OnSpline(p0, p1, p2, p3, [u](const TransformSplineSegment& s) { return s.Evaluate(u); });
}

LocationInfo EvaluateLocationSplineDerivative(const LocationInfo& p0, const LocationInfo& p1,
                                              const LocationInfo& p2, const LocationInfo& p3, float u) {
    return OnSpline(p0, p1, p2, p3, [u](const TransformSplineSegment& s) { return s.EvaluateDerivative(u); });
}

}  // namespace LocationInfoValues
