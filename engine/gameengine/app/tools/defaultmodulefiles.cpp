// Default module files: the writer slots and their order.
#include "gameengine/app/tools/defaultmodulefiles.h"

#include <cstring>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/properties/propertyset.h"

namespace DefaultModuleFiles {

// Runs a table of callbacks that write default property files, in the order of the names below. A
// name is looked up to give an index, and the same index selects the slot in one shared array,
// where project writers follow the module writers. Modules fill their slots first, then one call
// walks the array and passes the location to each filled slot. Two empty files are written by the
// walk itself and have no slot.
const char* const kWriterNames[] = {
    "light",
    "camera",
    "selectable",
    "enlighten",
    "enlightenprobevolume",
    "enlightenautoprobevolume",
    "enlightenadaptiveprobevolume",
    "enlightencubemap",
    "enlightensystem",
    "renderable",
    "text",
    "text2",
    "rollover",
    "trigger",
    "dialog_choice",
    "dialog",
    "(empty)",
    "dialog presentation and dialog node",
    "procedual_look_at",
    "walk_animator",
    "path_to",
    "vfx_group",
    "nav_cam",
    "footsteps",
    "footsteps2",
    "cursor",
    "style",
    "lipsync",
    "project_lipsync2",
    "hls",
    "viewport",
    "sound_data",
    "sound_3d",
    "soundsnapshot",
    "soundevent_emitter",
    "sound_ambience_interface",
    "sound_listener_interface",
    "sound_music_interface",
    "sound_reverb_interface",
    "sound_sfx_interface",
    "sound_event_preload_interface",
    "voicespeaker",
    "particle emitters",
    "particleaffector",
    "physicsobject",
    "inversekinematics",
    "inversekinematicsattach",
    "particleinversekinematics",
    "transition_map",
    "lightprobe",
    "logicGroup_logicItem_dlgNode",
    "style_idle_transitions",
    "env_light",
    "cin_light",
    "cin_lightrig",
    "cin_rigLightRotation",
    "environment",
    "env_tile",
    "env_lightgroup",
    "agent_state",
    "decal",
    "post_effect",
};
// Taken from the array, so adding a name also grows the slot table and moves the project slots up.
// With the 62 names here, "project_lang" has slot 62 and "project_auto_acting" slot 63.
const int32_t kWriterCount = int32_t(sizeof kWriterNames / sizeof kWriterNames[0]);

const char* const kProjectWriterNames[] = {
    "project_lang",
    "project_auto_acting",
};
const int32_t kProjectWriterCount = int32_t(sizeof kProjectWriterNames / sizeof kProjectWriterNames[0]);

namespace {

// Must match an entry of the module names exactly; otherwise the walk never reaches the point
// where the animation file is written.
constexpr const char* kAnimationFollows = "viewport";

// The module slots, then the project slots.
Writer gWriters[sizeof kWriterNames / sizeof kWriterNames[0] +
                sizeof kProjectWriterNames / sizeof kProjectWriterNames[0]] = {};

int32_t IndexOf(const char* name) {
    // A null name fails the loop condition at once in both loops and falls through to -1. The
    // comparison is exact, including case.
    for (int32_t i = 0; name && i < kWriterCount; ++i)
        if (std::strcmp(kWriterNames[i], name) == 0) return i;
    // Project names are offset by the module count, the same offset the final loop of WriteAll
    // uses.
    for (int32_t i = 0; name && i < kProjectWriterCount; ++i)
        if (std::strcmp(kProjectWriterNames[i], name) == 0) return kWriterCount + i;
    return -1;
}

// Specified with no engine user named: the empty files WriteAll writes.
void WriteEmpty(ResourceConcreteLocation* location, const char* name) {
    PropertySet empty;
    PropertyFiles::WriteSet(location, name, empty);
}

}  // namespace

bool SetWriter(const char* name, Writer writer) {
    const int32_t index = IndexOf(name);
    if (index < 0) return false;
    // Replaces whatever the slot held; writers are not chained, so a second call for a name wins.
    gWriters[index] = writer;
    return true;
}

Writer GetWriter(const char* name) {
    const int32_t index = IndexOf(name);
    // Null means either an unknown name or an empty slot; SetWriter's result tells the two apart.
    return index < 0 ? nullptr : gWriters[index];
}

void ClearWriters() {
    for (Writer& writer : gWriters)
        writer = nullptr;
}

void WriteAll(ResourceConcreteLocation* location) {
    if (!location) return;
    WriteEmpty(location, "module_null.prop");
    for (int32_t i = 0; i < kWriterCount; ++i) {
        if (gWriters[i]) gWriters[i](location);
        // Tested whether or not the viewport slot is filled, so the animation file is written even
        // when no module has registered a writer.
        if (std::strcmp(kWriterNames[i], kAnimationFollows) == 0)
            WriteEmpty(location, "module_animation.prop");
    }
    for (int32_t i = 0; i < kProjectWriterCount; ++i)
        if (Writer writer = gWriters[kWriterCount + i]) writer(location);
}

}  // namespace DefaultModuleFiles
