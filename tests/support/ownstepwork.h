// One engine step's own work run alone, as tests set up a part of start-up
// (the preferences of start-up step "21", released by shutdown step "31").
#pragma once

#include <string>

#include "gameengine/app/services/enginesteps.h"

namespace ownstepwork {

inline void Run(EnginePhase phase, const char* id) {
    const EngineStepTable& table = EngineSteps::GetTable(phase);
    for (int32_t i = 0; i < table.mCount; ++i)
        if (std::string(table.mpSteps[i].mpId) == id && table.mpSteps[i].mpBuilt) table.mpSteps[i].mpBuilt();
}

}  // namespace ownstepwork
