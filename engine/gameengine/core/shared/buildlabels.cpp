// Build labels in one fixed text buffer.
#include "gameengine/core/shared/buildlabels.h"

#include <cstring>

namespace {

// Labels are copied one after another into a fixed buffer, with a list of pointers into it, so
// callers need not keep their text and the pointers hold until the labels are cleared.
constexpr int kMaxLabels = 64;
constexpr size_t kTextBytes = 1024;

struct Labels {
    char text[kTextBytes];
    // One extra entry keeps room for the closing null at 64 labels.
    const char* list[kMaxLabels + 1];
    int count;
    size_t used;
};
Labels sLabels;

}  // namespace

void AddBuildVersionInfo(const char* text) {
    if (!text || !*text || sLabels.count >= kMaxLabels) return;
    const size_t bytes = std::strlen(text) + 1;
    if (sLabels.used + bytes > kTextBytes) return;
    for (int i = 0; i < sLabels.count; ++i)
        if (std::strcmp(sLabels.list[i], text) == 0) return;
    char* stored = sLabels.text + sLabels.used;
    std::memcpy(stored, text, bytes);
    sLabels.list[sLabels.count++] = stored;
    sLabels.list[sLabels.count] = nullptr;
    sLabels.used += bytes;
}

const char* const* GetBuildVersionInfo(int* count) {
    if (count) *count = sLabels.count;
    return sLabels.list;
}

void ClearBuildVersionInfo() { std::memset(&sLabels, 0, sizeof(sLabels)); }
