// qvanim-build: writes the skeletons (.skl), animations (.anm) and chores
// (.chore) a JSON description names into a folder, through the engine's own
// writers (the description: animdescription.h).
#include "animdescription.h"
#include "common/tooldescription.h"

int main(int argc, char** argv) {
    return tooldescription::Main(argc, argv, "qvanim-build", "animations.json", animdescription::FormatText(),
                                 &animdescription::Build);
}
