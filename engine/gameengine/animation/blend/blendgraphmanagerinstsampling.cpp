// Root-motion sampling for path planning: one walk graph posed at a heading
// change, its blended root translation evaluated at the characteristic
// times of its windows, the results keyed by window kind.
#include <algorithm>

#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

// Returns the fallback when there is no agent or its property set can't be reached. The lookup
// also searches parent sets.
float ReadAgentFloat(Agent* agent, Symbol key, float fallback) {
    float value = fallback;
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr)
        props->GetKeyValue<float>(key, value, PropertySet::eSearch_Parents);
    return value;
}

void WriteAgentFloat(Agent* agent, Symbol key, float value) {
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr) props->SetKeyValue<float>(key, value);
}

// The contribution is raised to full first, and SetPlaying is called only on a controller that
// isn't already playing.
void StartPlaying(PlaybackController* controller) {
    controller->SetContribution(1.0f);
    if (!controller->IsPlaying()) controller->SetPlaying(true);
}

}  // namespace

// The caller must fill in the record's four times first, since they are the input here. A null
// graph leaves the record untouched.
void BlendGraphManagerInst::SampleMotionRecord(WindowTrackingData& record, BlendGraphInst* graph) {
    if (!graph) return;
    const auto offsetAt = [graph](float t) {
        Transform mover;
        graph->EvaluateMoverAtTime(t, mover);
        return mover.mTrans;
    };
    record.mStartOffset = offsetAt(record.mfStartTime);
    record.mEndOffset = offsetAt(record.mfEndTime);
    record.mWindowOffset = offsetAt(record.mfWindowTime);
    record.mBlendEndOffset = offsetAt(record.mfBlendEndTime);
    // These are straight-line lengths from the graph's start, not the length of the path walked:
    // an offset of (3, 0, 4) gives 5 even if the motion curves on its way there.
    record.mfStartDistance = Length(record.mStartOffset);
    record.mfEndDistance = Length(record.mEndOffset);
    record.mfWindowDistance = Length(record.mWindowOffset);
    record.mfBlendEndDistance = Length(record.mBlendEndOffset);
}

void BlendGraphManagerInst::SampleGraphMotion(int32_t kind, float value, SampledMotion& result) {
    result.mKind = kind;
    // The loop kind and unknown kinds leave with the kind set but no records added, before the
    // agent's property is touched.
    if (kind != eBGMGraph_TurnToFace && kind != eBGMGraph_Start && kind != eBGMGraph_Stop) return;
    Agent* agent = mpAgent.get();
    // Read before the overwrite so that the last line can put the value back, which happens even
    // when no graph could be sampled.
    const float saved = ReadAgentFloat(agent, kHeadingChangeKey, 0.0f);
    WriteAgentFloat(agent, kHeadingChangeKey, value);

    PlaybackData* data = FindData(kind);
    BlendGraphInst* inst = data ? data->mpGraphInst : nullptr;
    BlendGraph* graph = inst ? inst->GetGraph() : nullptr;
    if (data && inst && data->mpController && graph) {
        Vector3 p(0.0f, 0.0f, 0.0f);
        // Bounded by the three components of p as well as by the parameter list. With 2 dimensions
        // but 1 parameter only x is read, and y and z stay 0.
        const int32_t count = std::min({graph->mNumDimensions, 3, graph->mParameters.GetSize()});
        for (int32_t i = 0; i < count; ++i) {
            float component = i == 0 ? p.x : i == 1 ? p.y : p.z;
            component = ReadAgentFloat(agent, graph->mParameters[i], component);
            (i == 0 ? p.x : i == 1 ? p.y : p.z) = component;
        }
        // Both the owning controller and the graph's own are at full contribution and playing
        // before the weights are computed.
        if (mpController) StartPlaying(mpController.get());
        StartPlaying(data->mpController.get());
        inst->ComputeWeights(0.1f, p, false);
        // A zero step: the graph takes up the new weights without moving forward in time.
        inst->AdvanceTime(0.0f, false, true);

        const BlendGraphManager* manager = mhManager.GetObject();
        // The manager's transition time takes precedence; this player's own is used only when the
        // handle yields no manager.
        const float blend = manager ? manager->mfTransitionTime : mfTransitionTime;
        const DCArray<CorrespondencePoint>& points = inst->GetGraphPoints();
        const int32_t n = points.GetSize();
        // The record is taken by value, so the caller's copy keeps only its times while the
        // sampled copy goes into the map.
        const auto store = [&](int32_t key, WindowTrackingData record) {
            SampleMotionRecord(record, inst);
            result.mRecords[key] = record;
        };
        if (kind == eBGMGraph_TurnToFace) {
            WindowTrackingData record;
            const float length = n > 0 ? points[n - 1].mfTime : 0.0f;
            record.mfEndTime = length;
            // Key 1 and a window at the graph's end stand when no point opens an ease-out.
            int32_t key = 1;
            record.mfWindowTime = length;
            for (int32_t i = 0; i < n; ++i) {
                // The first point with any ease-out start flag wins. With points at 0, 0.6
                // (flagged) and 1.0 and a blend of 0.3, the window is at 0.6, the blend ends at
                // 0.9 and the end time is 1.0.
                if (!points[i].mEaseOutStartFlags.mFlags) continue;
                key = CorrespondencePoint::WindowKind(points[i].mEaseOutStartFlags.mFlags);
                record.mfWindowTime = points[i].mfTime;
                break;
            }
            record.mfBlendEndTime = record.mfWindowTime + blend;
            store(key, record);
        } else if (kind == eBGMGraph_Start) {
            // Both windows get a record, and their start time stays 0.
            for (int32_t window : {10, 11}) {
                WindowTrackingData record;
                record.mfEndTime = inst->GetSteeringStartTime();
                record.mfWindowTime = inst->GetEaseOutOpenTime(window);
                record.mfBlendEndTime = record.mfWindowTime + blend;
                store(window, record);
            }
        } else {
            for (int32_t window : {1, 2}) {
                const uint32_t bit = CorrespondencePoint::WindowBit(window);
                float opening = 0.0f;
                // The last point is not examined, so a window flagged only there keeps the opening
                // at 0, as does one that is not flagged.
                for (int32_t i = 0; i + 1 < n; ++i) {
                    if (!(points[i].mEaseInStartFlags.mFlags & bit)) continue;
                    opening = points[i].mfTime;
                    break;
                }
                WindowTrackingData record;
                // A stop is entered at its ease-in, so start and window share one time. An opening
                // at 0.4 with a blend of 0.3 puts the blend end at 0.7.
                record.mfStartTime = opening;
                record.mfWindowTime = opening;
                record.mfEndTime = inst->GetForceEndTimeAfterWindow(window);
                record.mfBlendEndTime = opening + blend;
                store(window, record);
            }
        }
        inst->Reset();
    }
    WriteAgentFloat(agent, kHeadingChangeKey, saved);
}

void BlendGraphManagerInst::GetStartCandidates(int32_t kind, float headingDegrees,
                                               std::vector<StartCandidate>& out) {
    // The output is replaced, not appended to, and stays empty when the kind can't be sampled.
    out.clear();
    SampledMotion motion;
    SampleGraphMotion(kind, headingDegrees, motion);
    // The map iterates by ascending window kind, so a start graph gives window 10 before window
    // 11.
    for (const auto& [window, record] : motion.mRecords) {
        StartCandidate candidate;
        candidate.mDisplacement = record.mWindowOffset;
        // The start's distance before steering may begin.
        candidate.mTravelDistance = record.mfEndDistance;
        candidate.mReachDistance = record.mfBlendEndDistance;
        out.push_back(candidate);
    }
}
