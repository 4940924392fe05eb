// A short test movie written with libavcodec: MPEG-2 video in MPEG-TS
// segments of about one second and an HLS playlist ("stream.m3u8"), or one
// plain file, in a folder the caller owns.
#pragma once

#include <string>

namespace teststream {

struct Options {
    int mWidth = 64;
    int mHeight = 48;
    int mFrames = 50;  // at 25 frames a second
    bool mHls = true;
    bool mAudio = false;  // a 440 Hz stereo tone in MP2 at 44.1 kHz beside the video
    // From this frame on (none below 0) a step in picture and sound: the
    // frames before are black and silent, this one and the rest white with
    // the tone; a moment both must show at once.
    int mStepFrame = -1;
};

// The playlist's (or the file's) path, or empty when writing failed.
std::string Write(const std::string& folder, const Options& options);

}  // namespace teststream
