// The dialog resource types' handle mixers, keyframed handle track and
// constant handle value.
#include "gameengine/dialog/engine/dlganimatedvalues.h"

#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/animation/values/singlevalueimpl.h"
#include "gameengine/dialog/language/languagedatabase.h"

namespace DlgAnimatedValues {

void Install() {
    static HandleMixerRow sRows[] = {
        HandleMixerRowOf<Dlg>(),
        HandleMixerRowOf<LanguageDatabase>(),
        HandleMixerRowOf<LanguageResource>(),
    };
    HandleMixers::Install(sRows);
    // The track is registered, so that streams naming it find it.
    GetMetaClassDescription<KeyframedValue<Handle<Dlg>>>();
}

}  // namespace DlgAnimatedValues

template class SingleValue<Handle<Dlg>>;
