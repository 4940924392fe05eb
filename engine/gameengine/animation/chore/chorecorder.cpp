// The chore-recording options' description, filled with Handle<Chore>.
#include "gameengine/animation/chore/chorecorder.h"

#include "gameengine/animation/chore/chore.h"

void MetaType<ChorecorderParameters>::RegisterMetaClass(MetaClassDescription* d) {
    ChorecorderParameters::RegisterMetaClass(d, GetMetaClassDescription<Handle<Chore>>());
}
