// The area's mixer maker: which mixer each value type gets (the typed
// mixers of the plain types, of this area's value types and of the
// handles; the pose mixer for skeleton poses), registered with the meta
// operations by Install.
#pragma once

class AnimationMixerBase;
class MetaClassDescription;

namespace AnimationMixers {
// Registers the maker of every mixer with the meta operations, installs
// this area's handle mixer table and gives the animation area's own value
// types their mixer and computed-value creation.
void Install();
// The mixer of a value type's description; null for a type that has none.
AnimationMixerBase* Make(MetaClassDescription* valueType);
}  // namespace AnimationMixers

namespace HandleMixers {
// This area's table: the resource types that exist in the animation area
// and below (AnimationMixers::Install installs it).
void InstallAnimationTypes();
}  // namespace HandleMixers
