// The channel parameter block: initial values and the code table.
#include "gameengine/sound/audiothread/channelparams.h"

#include "platform/os/time.h"

namespace {

// Ties each parameter bit to its message code and its float field in one table, which CodeForBit
// and ValueForBit both search through RowOf, so the two lookups can't disagree about which bits
// exist.
struct CodeRow {
    uint32_t bit;
    int32_t code;
    // A pointer to member, so one constant row serves every ChannelParams object; it can only name
    // float fields.
    float ChannelParams::*field;
};

constexpr CodeRow kCodes[] = {
    {eChannelParam_StartOffset, eChannelCode_StartOffset, &ChannelParams::mfStartOffset},
    {eChannelParam_Volume, eChannelCode_Volume, &ChannelParams::mfVolume},
    {eChannelParam_Pitch, eChannelCode_Pitch, &ChannelParams::mfPitch},
    {eChannelParam_TailTime, eChannelCode_TailTime, &ChannelParams::mfTailTime},
    {eChannelParam_Pan, eChannelCode_Pan, &ChannelParams::mfPan},
    {eChannelParam_PanDirection, eChannelCode_PanDirection, &ChannelParams::mfPanDirection},
    {eChannelParam_PanExtent, eChannelCode_PanExtent, &ChannelParams::mfPanExtent},
    {eChannelParam_PanLfeLevel, eChannelCode_PanLfeLevel, &ChannelParams::mfPanLfeLevel},
    {eChannelParam_ReverbLevel, eChannelCode_ReverbLevel, &ChannelParams::mfReverbLevel},
    {eChannelParam_MinDistance, eChannelCode_MinDistance, &ChannelParams::mfMinDistance},
    {eChannelParam_MaxDistance, eChannelCode_MaxDistance, &ChannelParams::mfMaxDistance},
    {eChannelParam_LowPassCutoff, eChannelCode_LowPassCutoff, &ChannelParams::mfLowPassCutoff},
    {eChannelParam_HighPassCutoff, eChannelCode_HighPassCutoff, &ChannelParams::mfHighPassCutoff},
    {eChannelParam_UnscaledVolume, eChannelCode_UnscaledVolume, &ChannelParams::mfUnscaledVolume},
};

// Compares for equality, so pass one bit at a time: a mask of two combined bits matches no row and
// gives null.
const CodeRow* RowOf(uint32_t bit) {
    for (const CodeRow& row : kCodes)
        if (row.bit == bit) return &row;
    return nullptr;
}

}  // namespace

ChannelParams::ChannelParams() : mSyncTime(os::QueryPerformanceCounter()) {}

int32_t ChannelParams::CodeForBit(uint32_t bit) {
    const CodeRow* row = RowOf(bit);
    return row ? row->code : eChannelCode_None;
}

// An unknown bit gives 0.0, which a real field may also hold; CodeForBit tells the two apart by
// returning eChannelCode_None.
float ChannelParams::ValueForBit(uint32_t bit) const {
    const CodeRow* row = RowOf(bit);
    return row ? this->*(row->field) : 0.0f;
}
