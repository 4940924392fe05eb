// The description qvbgraph-build reads (see graphdescription.h).
#include "graphdescription.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "common/tooldescription.h"
#include "common/tooljson.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/chore/chore.h"

namespace {

using namespace tooljson;
using tooldescription::OutputFile;
using tooldescription::Write;

// Turns a JSON description into serialized blend graphs and blend-graph managers, held in memory
// as output files. Build passes the text through Guarded to BuildFiles, which reads the graphs
// first and the managers second, because a manager may refer to a graph only by a name already
// collected. ReadGraph fills a graph from its entries, ReadEntry fills an entry from its points,
// and Mark sets the flag bits of a point. Each level extends a "where" string, so that a refusal
// through Fail tells which file, entry and point it concerns.
constexpr char kFormat[] =
    "Input: a JSON object with any of\n"
    "  \"graphs\": [{\"file\": \"x.bgh\", \"looping\": true | false, \"parameter\": a property key\n"
    "              (its name, or its value as \"0x\" and 16 hex digits), \"dampening\": stiffness,\n"
    "              \"auxiliary chore\": \"x.chore\",\n"
    "              \"entries\": [{\"animation\": \"x.anm\" | \"chore\": \"x.chore\", \"length\": seconds,\n"
    "                           \"at\": the parameter value,\n"
    "                           \"points\": [{\"time\", \"marks\": [mark, ...]}]}]}]\n"
    "  \"managers\": [{\"file\": \"x.bgm\", \"turn to face\", \"start\", \"loop\", \"stop\": \"x.bgh\"\n"
    "                (described here), \"idle\": \"x.anm\" | \"x.chore\", \"transition time\",\n"
    "                \"walk speed scale\", \"run speed scale\", \"mover\": bool, \"head turn\": bool}]\n"
    "Marks: \"Left Foot Down\", \"Right Foot Down\", \"Force End\", \"Start Position Lerp\",\n"
    "\"End Position Lerp\", \"Ease Out A Open\" .. \"Ease Out P Close\", \"Ease In A Open\" ..\n"
    "\"Ease In P Close\", \"Manual Steering On\", \"Manual Steering Off\", \"Transition Window Open\",\n"
    "\"Transition Window Closed\". Every entry of a graph has as many points, their times rising\n"
    "within its length; entries stand at distinct parameter values. Output: one file of each name.\n";

// The limits are inclusive: 64 entries in a graph and 256 points in an entry pass, one more of
// either is refused.
constexpr int32_t kMaxEntries = 64;
constexpr int32_t kMaxPoints = 256;

// A key given by name or by its value.
Symbol Key(const std::string& text, const std::string& where) {
    if (text.size() == 18 && text[0] == '0' && text[1] == 'x') {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str() + 2, &end, 16);
        if (!end || *end) Fail(where, "\"" + text + "\" is not a key value");
        return Symbol(uint64_t(value));
    }
    return Symbol(text);
}

// Sets the bit a mark names in its flag word; false for no such mark.
bool Mark(const std::string& mark, CorrespondencePoint* point) {
    // Pairs each fixed name with the member that holds its bit, since the marks are spread over
    // three separate flag words of a point. A bit set in the wrong word would mean something else,
    // so a new mark needs both halves of the pair. The table is built once, on the first call.
    static const std::map<std::string, std::pair<Flags CorrespondencePoint::*, uint32_t>> kNamed = {
        {"Left Foot Down", {&CorrespondencePoint::mFlags, CorrespondencePoint::eLeftFootDown}},
        {"Right Foot Down", {&CorrespondencePoint::mFlags, CorrespondencePoint::eRightFootDown}},
        {"Force End", {&CorrespondencePoint::mFlags, CorrespondencePoint::eForceEnd}},
        {"Start Position Lerp", {&CorrespondencePoint::mFlags, CorrespondencePoint::eStartPositionLerp}},
        {"End Position Lerp", {&CorrespondencePoint::mFlags, CorrespondencePoint::eEndPositionLerp}},
        {"Manual Steering On", {&CorrespondencePoint::mSteeringFlags, CorrespondencePoint::eSteeringOn}},
        {"Manual Steering Off", {&CorrespondencePoint::mSteeringFlags, CorrespondencePoint::eSteeringOff}},
        {"Transition Window Open",
         {&CorrespondencePoint::mTransitionFlags, CorrespondencePoint::eTransitionWindowOpen}},
        {"Transition Window Closed",
         {&CorrespondencePoint::mTransitionFlags, CorrespondencePoint::eTransitionWindowClosed}},
    };
    if (const auto it = kNamed.find(mark); it != kNamed.end()) {
        (point->*(it->second.first)).Set(it->second.second);
        return true;
    }
    // "Ease Out|In <letter> Open|Close".
    for (const auto& [side, open, close] :
         {std::tuple{"Ease Out ", &CorrespondencePoint::mEaseOutStartFlags, &CorrespondencePoint::mEaseOutEndFlags},
          std::tuple{"Ease In ", &CorrespondencePoint::mEaseInStartFlags, &CorrespondencePoint::mEaseInEndFlags}}) {
        // For "Ease Out C Close" the prefix is the first 9 characters, the letter is 'C' and the
        // rest is " Close", with its leading space. The length test makes sure that a letter and
        // at least one character after it exist before they are read.
        const std::string prefix(side);
        if (mark.compare(0, prefix.size(), prefix) != 0 || mark.size() < prefix.size() + 2) continue;
        const char letter = mark[prefix.size()];
        const std::string rest = mark.substr(prefix.size() + 1);
        // A matched prefix settles the side, so a bad letter or ending is refused at once instead
        // of trying the other side.
        if (letter < 'A' || letter > 'P' || (rest != " Open" && rest != " Close")) return false;
        // Windows are numbered from 1: 'A' gives 1, 'C' gives 3 and 'P' gives 16. Open and close
        // share the number and differ only in the flag word it goes to.
        const uint32_t bit = CorrespondencePoint::WindowBit(letter - 'A' + 1);
        (point->*(rest == " Open" ? open : close)).Set(bit);
        return true;
    }
    return false;
}

// Sets exactly one of the two handles, chosen by the extension, which is compared with case:
// "x.ANM" is refused. The other handle stays as constructed, and ReadGraph relies on that to tell
// a chore from an animation.
AnimOrChore ResourceOf(const std::string& file, const std::string& where) {
    AnimOrChore value;
    const std::string extension = std::filesystem::path(file).extension().string();
    if (extension == ".anm")
        value.mhAnim = Handle<Animation>(Symbol(file));
    else if (extension == ".chore")
        value.mhChore = Handle<Chore>(Symbol(file));
    else
        Fail(where, "\"" + file + "\" is neither an animation (.anm) nor a chore (.chore)");
    return value;
}

BlendEntry ReadEntry(const json& j, const std::string& where) {
    CheckMembers(j, where, {"animation", "chore", "length", "at", "points"});
    // Equal answers mean that both members are present or neither is; an entry plays exactly one
    // resource.
    if (j.contains("animation") == j.contains("chore")) Fail(where, "needs one of \"animation\" and \"chore\"");
    BlendEntry entry;
    entry.mAnimOrChore = ResourceOf(Text(j, j.contains("animation") ? "animation" : "chore", where), where);
    entry.mfAnimOrChoreLength = Number(Required(j, "length", where), where + " length");
    // Written as a negated comparison so that a NaN, which fails every comparison, is refused
    // along with zero and negative lengths.
    if (!(entry.mfAnimOrChoreLength > 0.0f)) Fail(where, "the length is not above 0");
    // The graphs have one parameter, so only x carries the value. An entry without "at" stands at
    // 0, which means two such entries in one graph collide in ReadGraph.
    entry.mParameterValues = Vector3(j.contains("at") ? Number(j["at"], where + " at") : 0.0f, 0.0f, 0.0f);
    const json& points = Required(j, "points", where);
    if (!points.is_array() || points.size() < 2) Fail(where, "\"points\" is not a list of at least two points");
    if (points.size() > size_t(kMaxPoints)) Fail(where, "has more than " + std::to_string(kMaxPoints) + " points");
    // Starts below any permitted time, so a first point at exactly 0 passes the strictly rising
    // test.
    float last = -1.0f;
    for (size_t p = 0; p < points.size(); ++p) {
        const std::string at = where + " point " + std::to_string(p);
        CheckMembers(points[p], at, {"time", "marks"});
        CorrespondencePoint point;
        point.mfTime = Number(Required(points[p], "time", at), at + " time");
        // With a length of 1.0, the times 0, 0.4, 1.0 pass, since both ends are allowed. The times
        // 0, 0.4, 0.4 fail at point 2, because equal times do not count as rising.
        if (point.mfTime < 0.0f || point.mfTime > entry.mfAnimOrChoreLength || point.mfTime <= last)
            Fail(at, "the time does not rise from the last point within the length");
        last = point.mfTime;
        for (const json& mark : ArrayMember(points[p], "marks", at)) {
            if (!mark.is_string() || !Mark(mark.get<std::string>(), &point))
                Fail(at, "\"" + mark.dump() + "\" is not a mark");
        }
        entry.mCorrespondencePoints.PushBack(point);
    }
    return entry;
}

// Expects a freshly constructed graph, since parameters, dampening constants and entries are
// appended. The parameter and its dampening constant are pushed together, one of each, to match
// the single dimension.
void ReadGraph(const json& j, const std::string& file, BlendGraph* graph) {
    CheckMembers(j, file, {"file", "looping", "parameter", "dampening", "auxiliary chore", "entries"});
    const json& looping = Required(j, "looping", file);
    if (!looping.is_boolean()) Fail(file, "\"looping\" is not true or false");
    graph->mBlendGraphType.mVal = looping.get<bool>() ? BlendGraph::eBlendgraph_Looping
                                                      : BlendGraph::eBlendgraph_NonLooping;
    graph->mVersion = BlendGraph::kVersion;
    graph->mNumDimensions = 1;
    graph->mNumGeometryDimensions = 1;
    graph->mParameters.PushBack(Key(Text(j, "parameter", file), file + " parameter"));
    // A graph that leaves the stiffness out gets 6.
    graph->mDampeningConstants.PushBack(j.contains("dampening") ? Number(j["dampening"], file + " dampening") : 6.0f);
    if (j.contains("auxiliary chore")) {
        const AnimOrChore aux = ResourceOf(Text(j, "auxiliary chore", file), file + " auxiliary chore");
        // ResourceOf also accepts an animation, which leaves the chore handle empty; that is how a
        // ".anm" given here is caught.
        if (aux.mhChore.IsEmpty()) Fail(file, "the auxiliary chore is not a chore");
        graph->mhBlendGraphAuxiliaryChore = aux.mhChore;
    }
    const json& entries = Required(j, "entries", file);
    if (!entries.is_array() || entries.empty()) Fail(file, "\"entries\" is not a list of entries");
    if (entries.size() > size_t(kMaxEntries)) Fail(file, "has more than " + std::to_string(kMaxEntries) + " entries");
    // Maps each parameter value to the index of its entry. It both detects duplicates and sorts
    // the values for the geometry below, while the entries themselves keep the order of the
    // description.
    std::map<float, int32_t> byValue;
    for (size_t e = 0; e < entries.size(); ++e) {
        const std::string at = file + " entry " + std::to_string(e);
        BlendEntry entry = ReadEntry(entries[e], at);
        // Points correspond across entries by index, so the first entry sets the count for the
        // rest. It has no predecessor to compare with, hence the test on e.
        if (e > 0 && entry.mCorrespondencePoints.GetSize() != graph->mEntries[0].mCorrespondencePoints.GetSize())
            Fail(at, "has not as many points as the first entry");
        // emplace reports false when the value is already taken. Two entries at one value would
        // leave the blend space with two keys at the same place.
        if (!byValue.emplace(entry.mParameterValues.x, int32_t(e)).second)
            Fail(at, "stands at the parameter value of an entry before it");
        graph->mEntries.PushBack(entry);
    }
    // The blend space: one key per entry at its parameter value.
    BlendGraph::Geometry1D geometry;
    // The map iterates in rising value. Entries described at 2, 0 and 1 give the keys 0 -> entry
    // 1, 1 -> entry 2 and 2 -> entry 0, so the key order and the entry order may differ.
    for (const auto& [value, index] : byValue) {
        KeyframedValue<int32_t>::Sample key;
        key.mTime = value;
        key.mValue = index;
        geometry.mSamples.PushBack(key);
    }
    // Runs after the last sample is in and before the geometry is handed to the graph.
    geometry.RecomputeKeys();
    graph->SetGeometry1D(geometry);
}

// Members left out of the description keep the values the manager was constructed with, as the
// three helpers return before touching their target. The set must already hold the names of the
// described graphs.
void ReadManager(const json& j, const std::string& file, const std::set<std::string>& graphs,
                 BlendGraphManager* manager) {
    CheckMembers(j, file, {"file", "turn to face", "start", "loop", "stop", "idle", "transition time",
                           "walk speed scale", "run speed scale", "mover", "head turn"});
    const auto graph = [&](const char* name, Handle<BlendGraph>* out) {
        if (!j.contains(name)) return;
        const std::string bgh = Text(j, name, file);
        // The name has to match a graph's "file" exactly; a graph that exists only on disk is
        // refused.
        if (!graphs.count(bgh)) Fail(file, "the graph \"" + bgh + "\" is not described here");
        *out = Handle<BlendGraph>(Symbol(bgh));
    };
    graph("turn to face", &manager->mhTurnToFaceGraph);
    graph("start", &manager->mhFreewalkStartGraph);
    graph("loop", &manager->mhFreewalkLoopGraph);
    graph("stop", &manager->mhFreewalkStopGraph);
    if (j.contains("idle")) manager->mIdleAnimOrChore = ResourceOf(Text(j, "idle", file), file + " idle");
    const auto number = [&](const char* name, float* out) {
        if (!j.contains(name)) return;
        *out = Number(j[name], file + " " + name);
        // Zero is allowed for the time and the scales.
        if (*out < 0.0f) Fail(file, std::string("\"") + name + "\" is below 0");
    };
    number("transition time", &manager->mfTransitionTime);
    number("walk speed scale", &manager->mfWalkSpeedScale);
    number("run speed scale", &manager->mfRunSpeedScale);
    const auto flag = [&](const char* name, bool* out) {
        if (!j.contains(name)) return;
        if (!j[name].is_boolean()) Fail(file, std::string("\"") + name + "\" is not true or false");
        *out = j[name].get<bool>();
    };
    flag("mover", &manager->mbUseAnimationMoverData);
    flag("head turn", &manager->mbUseAlgorithmicHeadTurn);
}

// Nothing is written to disk here: Write appends to the returned list, graphs before managers,
// each in the order described.
std::vector<OutputFile> BuildFiles(const std::string& text) {
    const json root = Parse(text);
    CheckMembers(root, "the description", {"graphs", "managers"});
    std::vector<OutputFile> out;
    // Shared by both loops, so the names of graphs and managers are tracked together.
    std::set<std::string> used;
    std::set<std::string> graphs;
    for (const json& j : ArrayMember(root, "graphs", "the description")) {
        const std::string file = FileName(j, ".bgh", "a graph", &used);
        BlendGraph graph;
        ReadGraph(j, file, &graph);
        // Recorded only after ReadGraph has accepted the graph, and before the manager loop looks
        // names up.
        graphs.insert(file);
        Write(&graph, GetMetaClassDescription<BlendGraph>(), file, &out);
    }
    for (const json& j : ArrayMember(root, "managers", "the description")) {
        const std::string file = FileName(j, ".bgm", "a manager", &used);
        BlendGraphManager manager;
        ReadManager(j, file, graphs, &manager);
        Write(&manager, GetMetaClassDescription<BlendGraphManager>(), file, &out);
    }
    // An empty object, or one with two empty lists, is an error instead of a run that produces
    // nothing.
    if (out.empty()) Fail("the description", "names no file");
    return out;
}

}  // namespace

namespace graphdescription {

const char* FormatText() { return kFormat; }

void StartEngine() { tooldescription::StartAnimationEngine(); }

bool Build(const std::string& text, std::vector<OutputFile>* files, std::string* error) {
    return tooljson::Guarded(&BuildFiles, text, files, error);
}

}  // namespace graphdescription
