// qvstepclip: writes the movie tests' step clip, made at build time: two
// seconds of 64 x 48 MPEG-2 at 25 frames a second with a stereo MP2 tone
// in one MPEG-TS file, black and silent for its first second, then white
// with the tone, so that a player shows the picture's and the sound's step
// at one moment. usage: qvstepclip FOLDER (writes FOLDER/movie.ts)
#include <cstdio>
#include <string>

#include "support/teststream.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvstepclip FOLDER\n");
        return 2;
    }
    teststream::Options options;
    options.mHls = false;
    options.mAudio = true;
    options.mFrames = 50;
    options.mStepFrame = 25;
    const std::string written = teststream::Write(argv[1], options);
    if (written.empty()) {
        std::fprintf(stderr, "qvstepclip: the clip could not be written into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
