// The description qvanim-build reads (see animdescription.h).
#include "animdescription.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "common/tooldescription.h"
#include "common/tooljson.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

using json = nlohmann::json;
using namespace tooljson;
using tooldescription::OutputFile;
using tooldescription::Write;

// The member names here are repeated by hand in the CheckMembers lists of the readers below. A
// member added to one place has to be added to the other, or the help and the reader no longer
// agree.
constexpr char kFormat[] =
    "Input: a JSON object with any of\n"
    "  \"skeletons\": [{\"file\": \"x.skl\", \"bones\": [{\"name\", \"parent\" (a bone before it),\n"
    "                 \"position\": [x, y, z] (from the parent)}]}]\n"
    "  \"animations\": [{\"file\": \"x.anm\", \"length\": seconds, \"skeleton\": \"x.skl\" (described here),\n"
    "                  \"tracks\": [{\"bone\", \"interpolation\": \"linear\" | \"smooth\" | \"step\",\n"
    "                               \"keys\": [{\"time\", \"axis\": [x, y, z], \"degrees\", \"position\"}]}],\n"
    "                  \"mover\": [x, y, z] (the agent's velocity in its own frame, units per second),\n"
    "                  \"properties\": [{\"key\": name, \"number\": n | \"set\": \"x.prop\"}],\n"
    "                  \"path\": {\"agent\": name, \"keys\": [{\"time\", \"position\"}] (world),\n"
    "                           \"focus\": [{\"time\", \"agent\", \"bone\", \"offset\",\n"
    "                                      \"damping\" (12.5 by default)}]}}]\n"
    "                  (tracks need the skeleton; an animation has tracks, properties, a path or more)\n"
    "  \"chores\": [{\"file\": \"x.chore\", \"agent\": name, \"animation\": \"x.anm\" (described here),\n"
    "              \"length\": seconds (the animation's by default)}]\n"
    "  \"looks\": [{\"file\": \"x.chore\", \"agent\": name, \"host\": bone, \"target\": agent,\n"
    "             \"target node\": node, \"length\": seconds, \"limit\": degrees (30 by default, up to 90),\n"
    "             \"private node\": true | false (false by default: the host bone itself turns)}]\n"
    "             (a chore of one look-at, \"x.look\", turning the host bone towards the target's node)\n"
    "Key times rise from 0 and stay within the length. Output: one file of each name.\n";

// Entries are pushed in the order of the list, so a bone's place in "bones" is also its index in
// mEntries. ReadAnimation depends on that: it takes an index from FindEntryIndex and reads the
// bone's rest position with it.
Skeleton ReadSkeleton(const json& j, const std::string& where) {
    CheckMembers(j, where, {"file", "bones"});
    const json& bones = Required(j, "bones", where);
    if (!bones.is_array() || bones.empty()) Fail(where, "\"bones\" is not a list of bones");
    if (bones.size() > 255) Fail(where, "has more than 255 bones");
    Skeleton skeleton;
    for (size_t i = 0; i < bones.size(); ++i) {
        const std::string at = where + " bone " + std::to_string(i);
        CheckMembers(bones[i], at, {"name", "parent", "position"});
        Skeleton::Entry entry;
        const std::string name = Text(bones[i], "name", at);
        entry.mJointName = Symbol(name.c_str());
        // Only the bones already pushed are searched, so for a repeated name it is the second bone
        // that gets the message.
        if (skeleton.FindEntryIndex(entry.mJointName) >= 0) Fail(at, "\"" + name + "\" is named twice");
        if (bones[i].contains("parent")) {
            const std::string parent = Text(bones[i], "parent", at);
            // The parent is looked up before this entry is pushed, so a bone naming itself or a
            // later bone gets a negative index and is refused. That rules out cycles and puts each
            // parent ahead of its children. With "hip" first and "knee" naming it as parent, the
            // knee gets mParentIndex 0.
            entry.mParentIndex = skeleton.FindEntryIndex(Symbol(parent.c_str()));
            if (entry.mParentIndex < 0) Fail(at, "its parent \"" + parent + "\" is not a bone before it");
            entry.mParentName = Symbol(parent.c_str());
        } else if (i > 0) {
            // Bone 0 has nothing before it to name, so it can only be the root. With this refusal
            // for the bones after it, a skeleton has exactly one root.
            Fail(at, "only the first bone has no parent");
        }
        // A bone without a position keeps the default mLocalPos of Entry. The length of this
        // vector later scales the bone's track in ReadAnimation.
        if (bones[i].contains("position")) entry.mLocalPos = Triple(bones[i]["position"], at + " position");
        skeleton.mEntries.PushBack(entry);
    }
    return skeleton;
}

// Makes a rotation quaternion from an axis of any length and an angle in degrees; dividing by the
// length inside s normalizes the axis. Axis (0, 0, 2) with 90 degrees has length 2 and a half
// angle of 45 degrees, so s is about 0.354, z comes to 0.707 and w to 0.707.
Quaternion Turn(const Vector3& axis, float degrees, const std::string& where) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The negated test also refuses a length that is not a number, which a plain "length <= 1e-6f"
    // would let through. It keeps the division below away from zero.
    if (!(length > 1e-6f)) Fail(where, "the axis has no length");
    // Dividing by 360 instead of 180 turns degrees into radians and halves the angle in one step,
    // as a quaternion needs.
    const float half = degrees * float(M_PI) / 360.0f, s = std::sin(half) / length;
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

// A property key held at one value for the whole animation: a constant
// property value (type code 5) of the agent's runtime set.
template <class T>
void AddConstant(Animation* animation, const std::string& key, const T& held) {
    auto value = std::make_unique<SingleValue<T>>();
    value->mName = Symbol(key.c_str());
    value->mFlags = eAnimValue_RuntimeProperty;
    value->SetType(5);
    value->mValue = held;
    // AddValue takes the address of a base-class pointer, so the value goes through a local of
    // exactly that type. release() ends the unique_ptr's ownership first; otherwise the value
    // would be deleted on return while the animation still refers to it.
    AnimationValueInterfaceBase* added = value.release();
    animation->AddValue(&added);
}

// Adds one constant value per listed property, in the order of the list, through AddConstant. A
// key may appear once, since two constants under one name would leave it open which of them holds.
void ReadProperties(const json& properties, const std::string& file, Animation* animation) {
    if (!properties.is_array() || properties.empty())
        Fail(file, "\"properties\" is not a list of properties");
    std::set<std::string> keyed;
    for (size_t p = 0; p < properties.size(); ++p) {
        const std::string at = file + " property " + std::to_string(p);
        CheckMembers(properties[p], at, {"key", "number", "set"});
        const std::string key = Text(properties[p], "key", at);
        if (!keyed.insert(key).second) Fail(at, "\"" + key + "\" has a value already");
        const bool number = properties[p].contains("number"), set = properties[p].contains("set");
        // The two flags are equal when both members are there or both are missing. Past this line
        // exactly one is present, so "not a number" can be read as "a set" below.
        if (number == set) Fail(at, "holds neither or both of \"number\" and \"set\"");
        if (number) {
            // The type of the written value is deduced from what Number returns, so a change of
            // that return type would also change the kind of SingleValue in the file.
            AddConstant(animation, key, Number(properties[p]["number"], at + " number"));
            continue;
        }
        const std::string name = Text(properties[p], "set", at);
        // The name has to be a bare file name with a stem: "props/a.prop" is refused for its
        // slash, and ".prop" alone because std::filesystem gives such a name no extension. The
        // comparison is case-sensitive.
        if (std::filesystem::path(name).extension() != ".prop" || name.find('/') != std::string::npos)
            Fail(at, "\"" + name + "\" is not a file name ending in .prop");
        AddConstant(animation, key, Handle<PropertySet>(Symbol(name.c_str())));
    }
}

// Key times that rise from the last key and stay within the length.
float RisingTime(const json& key, const std::string& at, float length, float* last) {
    // Callers start *last at -1, below the lowest time allowed, so a first key at 0 passes. With a
    // length of 2, the times 0, 1, 1 fail at the third key, because an equal time does not count
    // as rising. A key at exactly 2 is accepted.
    const float time = Number(Required(key, "time", at), at + " time");
    if (time < 0.0f || time > length || time <= *last)
        Fail(at, "the time does not rise from the last key within the length");
    *last = time;
    return time;
}

// The path-blocking track: the route its agent walks, keyed in the world,
// and the path keys naming what the agent turns towards on the way.
void ReadPath(const json& j, const std::string& file, Animation* animation) {
    const std::string where = file + " path";
    CheckMembers(j, where, {"agent", "keys", "focus"});
    // The unique_ptr owns the value while the reads below can still fail; the animation gets it
    // only at the end, once it is filled.
    auto value = std::make_unique<CompressedPathBlockingValue>();
    value->mName = ChoreNames::kPathBlocking;
    value->SetType(4);
    value->mAgentName = Symbol(Text(j, "agent", where).c_str());
    const json& keys = Required(j, "keys", where);
    if (!keys.is_array() || keys.empty()) Fail(where, "\"keys\" is not a list of keys");
    float last = -1.0f;
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string at = where + " key " + std::to_string(k);
        CheckMembers(keys[k], at, {"time", "position"});
        KeyframedValue<Transform>::Sample sample;
        // The bound is the animation's length, so ReadAnimation has to set mLength before it calls
        // this function.
        sample.mTime = RisingTime(keys[k], at, animation->mLength, &last);
        sample.mTangentMode = eTangentKnot;
        sample.mbInterpolateToNextKey = true;
        // A route key carries a position only; its rotation stays that of a default Quaternion.
        sample.mValue = Transform(Quaternion(), Triple(Required(keys[k], "position", at), at + " position"));
        value->mSamples.PushBack(sample);
    }
    // The samples are pushed straight into mSamples, not through AddKey, so RecomputeKeys has to
    // follow once the list is complete. The focus keys and the bone tracks are handled the same
    // way.
    value->RecomputeKeys();
    if (j.contains("focus")) {
        const json& focus = j["focus"];
        if (!focus.is_array() || focus.empty()) Fail(where, "\"focus\" is not a list of keys");
        // The focus keys form a timeline of their own, next to the route's. Without this reset, a
        // first focus at 0 would be refused for not rising past the last route key.
        last = -1.0f;
        for (size_t k = 0; k < focus.size(); ++k) {
            const std::string at = where + " focus " + std::to_string(k);
            const json& f = focus[k];
            CheckMembers(f, at, {"time", "agent", "bone", "offset", "damping"});
            KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample key;
            key.mTime = RisingTime(f, at, animation->mLength, &last);
            key.mTangentMode = eTangentKnot;
            key.mbInterpolateToNextKey = true;
            key.mValue.mFocusAgentName = Symbol(Text(f, "agent", at).c_str());
            // Bone, offset and damping are optional, and each one left out keeps the default of
            // the key's value type. The agent is read for each focus key.
            if (f.contains("bone")) key.mValue.mFocusAgentBoneName = Symbol(Text(f, "bone", at).c_str());
            if (f.contains("offset")) key.mValue.mFocusAgentOffset = Triple(f["offset"], at + " offset");
            if (f.contains("damping")) {
                key.mValue.mfDampingFactor = Number(f["damping"], at + " damping");
                if (!(key.mValue.mfDampingFactor > 0.0f)) Fail(at, "the damping is not above 0");
            }
            value->mCompressedPathInfoKeys.mSamples.PushBack(key);
        }
        value->mCompressedPathInfoKeys.RecomputeKeys();
    }
    AnimationValueInterfaceBase* added = value.release();
    animation->AddValue(&added);
}

// Fills the animation in a fixed order: name and length, then properties, path, bone tracks and
// mover. Values are added as they are read, so this is also their order in the animation.
void ReadAnimation(const json& j, const std::string& file, const std::map<std::string, Skeleton>& skeletons,
                   Animation* animation) {
    CheckMembers(j, file, {"file", "length", "skeleton", "tracks", "mover", "properties", "path"});
    animation->mName = Symbol(file.c_str());
    // The length comes before everything that is keyed: RisingTime checks key times against it,
    // and the mover's last key is placed at it.
    animation->mLength = Number(Required(j, "length", file), file + " length");
    if (!(animation->mLength > 0.0f)) Fail(file, "the length is not above 0");
    if (j.contains("properties")) ReadProperties(j["properties"], file, animation);
    if (j.contains("path")) ReadPath(j["path"], file, animation);
    // Properties or a path are enough for an animation, and then no skeleton is needed. An
    // animation with none of the three goes on to the reads below, which ask for the skeleton and
    // the tracks.
    if (!j.contains("tracks") && (j.contains("properties") || j.contains("path"))) {
        if (j.contains("skeleton")) Fail(file, "names a skeleton but has no tracks");
        return;
    }
    const std::string skeletonFile = Text(j, "skeleton", file);
    const auto skeleton = skeletons.find(skeletonFile);
    // The map holds the skeletons BuildFiles has read before it comes to any animation. The code
    // after this line dereferences the iterator, so it relies on Fail not returning.
    if (skeleton == skeletons.end()) Fail(file, "the skeleton \"" + skeletonFile + "\" is not described here");
    const json& tracks = Required(j, "tracks", file);
    if (!tracks.is_array() || tracks.empty()) Fail(file, "\"tracks\" is not a list of tracks");
    std::set<std::string> keyed;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const std::string at = file + " track " + std::to_string(t);
        CheckMembers(tracks[t], at, {"bone", "interpolation", "keys"});
        const std::string bone = Text(tracks[t], "bone", at);
        const int32_t index = skeleton->second.FindEntryIndex(Symbol(bone.c_str()));
        if (index < 0) Fail(at, "\"" + bone + "\" is no bone of " + skeletonFile);
        // One track per bone: two tracks would add two values under the same bone name.
        if (!keyed.insert(bone).second) Fail(at, "\"" + bone + "\" has a track already");
        // Linear is both the default and an accepted word, so "linear" falls through the tests
        // below without changing the tangent. The mode applies to all keys of the track.
        int32_t tangent = eTangentKnot;
        if (tracks[t].contains("interpolation")) {
            const std::string mode = Text(tracks[t], "interpolation", at);
            if (mode == "smooth")
                tangent = eTangentSmooth;
            else if (mode == "step")
                tangent = eTangentStepped;
            else if (mode != "linear")
                Fail(at, "\"" + mode + "\" is not linear, smooth or step");
        }
        const json& keys = Required(tracks[t], "keys", at);
        if (!keys.is_array() || keys.empty()) Fail(at, "\"keys\" is not a list of keys");
        // A bone track: rotations and offsets from the parent, per bone. The
        // pose mixer takes per-bone tracks as homogenous data (flag 0x200):
        // a skeleton places their offsets at the bone's length, so they are
        // written as fractions of it (the description keys them in the
        // scene's units). A bone of no length takes its offsets as they are.
        const Vector3 rest = skeleton->second.mEntries[index].mLocalPos;
        // A worked case: a rest position of (0, 3, 4) has length 5, so perUnit is 0.2, and a key
        // at (0, 6, 8) is written as (0, 1.2, 1.6). The threshold avoids dividing by a length of
        // almost zero.
        const float boneLength = std::sqrt(rest.x * rest.x + rest.y * rest.y + rest.z * rest.z);
        const float perUnit = boneLength > 1e-6f ? 1.0f / boneLength : 1.0f;
        auto value = std::make_unique<KeyframedValue<Transform>>();
        value->mName = Symbol(bone.c_str());
        value->mFlags = eAnimValue_NotPrepared;
        value->SetType(3);
        // Declared inside the loop over tracks, so each bone's keys start their own timeline.
        float last = -1.0f;
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string kat = at + " key " + std::to_string(k);
            CheckMembers(keys[k], kat, {"time", "axis", "degrees", "position"});
            KeyframedValue<Transform>::Sample sample;
            sample.mTime = RisingTime(keys[k], kat, animation->mLength, &last);
            sample.mTangentMode = tangent;
            // Without an axis the key turns about z, and without degrees it turns by 0, which Turn
            // makes into (0, 0, 0, 1), no rotation. An axis of zero length is refused even when
            // the angle is 0.
            const Vector3 axis =
                keys[k].contains("axis") ? Triple(keys[k]["axis"], kat + " axis") : Vector3(0.0f, 0.0f, 1.0f);
            const float degrees = keys[k].contains("degrees") ? Number(keys[k]["degrees"], kat + " degrees") : 0.0f;
            sample.mValue.mRot = Turn(axis, degrees, kat);
            // A key without a position holds the bone at its rest offset. This is scaled like a
            // given one, so for a bone with length it becomes a vector of length 1: (0, 3, 4) is
            // written as (0, 0.6, 0.8).
            sample.mValue.mTrans =
                (keys[k].contains("position") ? Triple(keys[k]["position"], kat + " position") : rest) * perUnit;
            value->mSamples.PushBack(sample);
        }
        value->RecomputeKeys();
        AnimationValueInterfaceBase* added = value.release();
        animation->AddValue(&added);
    }
    if (j.contains("mover")) {
        // The mover track: the agent's own travel at a constant velocity,
        // keyed as the place it has got to; the walk graphs take its slope as
        // the root motion.
        const Vector3 velocity = Triple(j["mover"], file + " mover");
        auto value = std::make_unique<KeyframedValue<Transform>>();
        // This track's name is given as a ready 64-bit symbol value and not as text, unlike the
        // bone tracks, which are named after their bones.
        value->mName = Symbol(uint64_t(0xE469742866DA9111ull));
        value->SetType(4);
        // Two knots are enough for a constant velocity. At (0, 0, 1.5) units per second over 2
        // seconds, the track runs from the default transform to (0, 0, 3), and its slope, 3 over
        // 2, gives back the 1.5.
        value->AddKey(0.0f, Transform(), eTangentKnot);
        value->AddKey(animation->mLength, Transform(Quaternion(), velocity * animation->mLength),
                      eTangentKnot);
        AnimationValueInterfaceBase* added = value.release();
        animation->AddValue(&added);
    }
}

// The map gives the length of each animation already read, by file name. It serves both to check
// that the animation is described and to supply the default length.
void ReadChore(const json& j, const std::string& file, const std::map<std::string, float>& animations, Chore* chore) {
    CheckMembers(j, file, {"file", "agent", "animation", "length"});
    const std::string agent = Text(j, "agent", file);
    const std::string animation = Text(j, "animation", file);
    const auto length = animations.find(animation);
    if (length == animations.end()) Fail(file, "the animation \"" + animation + "\" is not described here");
    // The chore is named after its file without the extension: "walk.chore" gives "walk".
    chore->mName = String(std::filesystem::path(file).stem().string().c_str());
    chore->mLength = length->second;
    if (j.contains("length")) {
        chore->mLength = Number(j["length"], file + " length");
        if (!(chore->mLength > 0.0f)) Fail(file, "the length is not above 0");
    }
    // The returned index ties the pieces together: it finds the new resource to set its length,
    // and it is what the agent stores to say that the resource is its own.
    const int32_t index =
        chore->AddResource(Symbol(animation.c_str()), GetMetaClassDescription<Animation>(), 0, HandleBase());
    ChoreResource* track = chore->GetResource(index);
    if (!track) Fail(file, "the track could not be made");
    // The resource keeps the animation's length even if the chore has its own. With an animation
    // of 2 seconds and a chore "length" of 5, mLength is 5 and mResLength stays 2.
    track->mResLength = length->second;
    chore->GetAgent(chore->FindOrAddAgent(String(agent.c_str())))->AddResourceIndex(index);
}

// A look-at chore: one look-at resource ("<chore>.look", which stores
// nothing of its own) on the agent, its chore resource's keys naming the
// host bone it turns (itself, or a private node spliced above it, which
// sits at the host's parent), the target agent and node it turns towards,
// and one constraint of the limit either side (up 35 and down 20 degrees,
// the look-at's defaults).
void ReadLook(const json& j, const std::string& file, Chore* chore, std::vector<OutputFile>* out) {
    CheckMembers(j, file, {"file", "agent", "host", "target", "target node", "length", "limit", "private node"});
    const std::string agent = Text(j, "agent", file);
    // The look-at is named after the chore's file, so "glance.chore" refers to "glance.look".
    // BuildFiles derives the same name to reserve it; the two expressions have to stay alike.
    const std::string look = std::filesystem::path(file).stem().string() + ".look";
    chore->mName = String(std::filesystem::path(file).stem().string().c_str());
    chore->mLength = Number(Required(j, "length", file), file + " length");
    if (!(chore->mLength > 0.0f)) Fail(file, "the length is not above 0");
    // Without a "limit" the constraint is written with its default angles. A limit of 45 sets left
    // and right to -45 and 45 and leaves up and down alone.
    Procedural_LookAt::Constraint constraint;
    if (j.contains("limit")) {
        const float limit = Number(j["limit"], file + " limit");
        // 90 is accepted and 0 is not. As the range test is negated, a value that is not a number
        // is refused too.
        if (!(limit > 0.0f && limit <= 90.0f)) Fail(file, "the limit is not above 0 and at most 90 degrees");
        constraint.mMaxLeftRight = limit;
        constraint.mMinLeftRight = -limit;
    }
    const int32_t index =
        chore->AddResource(Symbol(look.c_str()), GetMetaClassDescription<Procedural_LookAt>(), 0, HandleBase());
    ChoreResource* track = chore->GetResource(index);
    if (!track) Fail(file, "the track could not be made");
    // A reference, so that the keys set below land in the chore's own resource and not in a copy.
    PropertySet& keys = track->mResourceProperties;
    keys.SetKeyValue(LookAtKeys::kHostAgentNode, String(Text(j, "host", file).c_str()));
    keys.SetKeyValue(LookAtKeys::kTargetAgent, String(Text(j, "target", file).c_str()));
    // The target node is written only when it is given, while the private node flag below is
    // written in either case, false if it was left out.
    if (j.contains("target node"))
        keys.SetKeyValue(LookAtKeys::kTargetAgentNode, String(Text(j, "target node", file).c_str()));
    bool privateNode = false;
    if (j.contains("private node")) {
        // get<bool>() on another JSON type would throw the library's own type error; testing first
        // gives a message that names the file and the member.
        if (!j["private node"].is_boolean()) Fail(file, "\"private node\" is not true or false");
        privateNode = j["private node"].get<bool>();
    }
    keys.SetKeyValue(LookAtKeys::kUsePrivateNode, privateNode);
    // The key holds a list of constraints, so even a single one is wrapped in an array.
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.PushBack(constraint);
    keys.SetKeyValue(LookAtKeys::kConstraints, constraints);
    chore->GetAgent(chore->FindOrAddAgent(String(agent.c_str())))->AddResourceIndex(index);
    // A default-constructed object is enough here, since all settings of the look-at are in the
    // chore's keys. It goes to "out" before the caller writes the chore, so each ".look" file
    // comes just ahead of its ".chore".
    Procedural_LookAt resource;
    Write(&resource, GetMetaClassDescription<Procedural_LookAt>(), look, out);
}

// Works in four passes, and their order matters: animations look up skeletons, and chores look up
// animation lengths. The files therefore come out grouped by kind, wherever the arrays stand in
// the JSON. One set of used names serves all the passes.
std::vector<OutputFile> BuildFiles(const std::string& text) {
    const json root = Parse(text);
    CheckMembers(root, "the description", {"skeletons", "animations", "chores", "looks"});
    std::vector<OutputFile> out;
    std::set<std::string> used;
    std::map<std::string, Skeleton> skeletons;
    for (const json& j : ArrayMember(root, "skeletons", "the description")) {
        const std::string file = FileName(j, ".skl", "a skeleton", &used);
        // The skeleton is kept in the map for the animations to find, and the reference lets the
        // same object be written without another copy.
        Skeleton& skeleton = skeletons[file] = ReadSkeleton(j, file);
        Write(&skeleton, GetMetaClassDescription<Skeleton>(), file, &out);
    }
    std::map<std::string, float> lengths;
    for (const json& j : ArrayMember(root, "animations", "the description")) {
        const std::string file = FileName(j, ".anm", "an animation", &used);
        Animation animation;
        ReadAnimation(j, file, skeletons, &animation);
        // Only the length is kept for the chores; the animation itself ends with this round of the
        // loop.
        lengths[file] = animation.mLength;
        Write(&animation, GetMetaClassDescription<Animation>(), file, &out);
    }
    for (const json& j : ArrayMember(root, "chores", "the description")) {
        const std::string file = FileName(j, ".chore", "a chore", &used);
        Chore chore;
        ReadChore(j, file, lengths, &chore);
        Write(&chore, GetMetaClassDescription<Chore>(), file, &out);
    }
    for (const json& j : ArrayMember(root, "looks", "the description")) {
        const std::string file = FileName(j, ".chore", "a chore", &used);
        // The ".look" name does not appear in the description, so it is added to the used names
        // here by hand. Otherwise two output files could share it unnoticed.
        if (!used.insert(std::filesystem::path(file).stem().string() + ".look").second)
            Fail(file, "its look-at file is named twice");
        Chore chore;
        ReadLook(j, file, &chore, &out);
        Write(&chore, GetMetaClassDescription<Chore>(), file, &out);
    }
    // An empty object, or one whose arrays are all empty, passes the loops without an error, so
    // having nothing to write is refused here.
    if (out.empty()) Fail("the description", "names no file");
    return out;
}

}  // namespace

namespace animdescription {

const char* FormatText() { return kFormat; }

// Build does not do this itself, so a caller has to start the engine before building.
void StartEngine() { tooldescription::StartAnimationEngine(); }

// BuildFiles has no error result of its own: it returns the files or ends in Fail. Guarded turns
// that into the bool, the files and the error text the header promises.
bool Build(const std::string& text, std::vector<OutputFile>* files, std::string* error) {
    return tooljson::Guarded(&BuildFiles, text, files, error);
}

}  // namespace animdescription
