// qvtone-build: writes the tones of a description (tonedescription.h) as
// WAV files into a folder, and beside each voice line's tone its lip-sync
// animation through the engine's animation writer; a description it cannot
// use is refused whole, with the reason, and nothing is written.
#include <cstdio>
#include <string>
#include <vector>

#include "common/tooldescription.h"
#include "common/toolfiles.h"
#include "common/toolstream.h"
#include "common/toolusage.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "tonedescription.h"

using tones::Tone;

namespace {

// The line's lip-sync animation: the tone's length, and a transient
// "Phoneme" property track that sets the speaker's key frame by frame, a
// stepped key for each of the voice's mouth keys.
bool LipSyncAnimation(const Tone& tone, int rate, std::vector<uint8_t>* file) {
    Animation animation;
    animation.mName = Symbol(tone.lipsync.c_str());
    animation.mLength = float(tone.seconds);
    auto* track = new KeyframedValue<PhonemeKey>;
    track->mName = LipSyncKeys::kPhoneme;
    track->SetType(5);
    track->mFlags |= eAnimValue_TransientProperty;
    for (const tones::MouthKey& key : tones::MouthKeys(tones::Samples(tone, rate), rate, tone.syllable))
        track->AddKey(float(key.time),
                      PhonemeKey(Symbol(key.phoneme.c_str()), float(key.fadeIn), float(key.hold), float(key.fadeOut),
                                 float(key.target)),
                      eTangentStepped);
    AnimationValueInterfaceBase* value = track;
    animation.AddValue(&value);
    return toolstream::WriteObject(&animation, GetMetaClassDescription<Animation>(), file);
}

}  // namespace

namespace {

constexpr char kUsage[] =
    "usage: qvtone-build <description.json> <output folder>\n"
    "       qvtone-build --help\n";

}  // namespace

int main(int argc, char** argv) {
    const int answer = toolusage::AnswerForFiles(argc, argv, "qvtone-build", kUsage, 2,
                                                 "a description and an output folder");
    if (answer >= 0) return answer;
    std::string text;
    if (!toolfiles::ReadFile(argv[1], &text)) {
        std::fprintf(stderr, "qvtone-build: cannot read \"%s\"\n", argv[1]);
        return 1;
    }
    int rate = 0;
    std::vector<Tone> tones;
    std::string error;
    if (!tones::Parse(text, &rate, &tones, &error)) {
        std::fprintf(stderr, "qvtone-build: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string folder = argv[2];
    size_t animations = 0;
    bool engine = false;
    for (const Tone& tone : tones) {
        const std::string path = folder + "/" + tone.file;
        if (!toolfiles::ReplaceFile(path, tones::Wav(tone, rate))) {
            std::fprintf(stderr, "qvtone-build: cannot write \"%s\"\n", path.c_str());
            return 1;
        }
        if (tone.lipsync.empty()) continue;
        if (!engine) {
            tooldescription::StartAnimationEngine();
            engine = true;
        }
        std::vector<uint8_t> file;
        const std::string animation = folder + "/" + tone.lipsync;
        if (!LipSyncAnimation(tone, rate, &file) || !toolfiles::ReplaceFile(animation, file)) {
            std::fprintf(stderr, "qvtone-build: cannot write \"%s\"\n", animation.c_str());
            return 1;
        }
        ++animations;
    }
    if (engine) PropertySet::FlushPendingCallbacks();
    std::printf("qvtone-build: wrote %zu tones and %zu lip-sync animations into %s\n", tones.size(),
                animations, folder.c_str());
    return 0;
}
