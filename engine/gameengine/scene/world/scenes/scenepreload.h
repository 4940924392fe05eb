// The scenes' preload packages: what the scene open and add steps do with
// the package named after the scene (Scene::Services' preload slots), and
// the bottom scene's clock for dialog packages that use scene time.
#pragma once

class Scene;

namespace ScenePreload {

// Fills the three preload slots of Scene::Services (keeping the others) and
// registers the bottom-scene clock with the preload packages.
void Install();
// Drops every scene's package handle and kept handles (shutdown, tests).
void Clear();
// Drops what an open kept for this scene; the scene's destructor calls it,
// so a later scene at the same address starts with nothing.
void Forget(const Scene* scene);
// How many scenes have a package entry (tests).
// Test double's entry: the engine never calls this; tests count the preloaded scenes through it.
int CountScenes();

// The slots, main thread. Before an exclusive open: the package found and
// loaded, the cached resources it names kept through the flush. After it:
// the package submitted at once, skipping those. On an add: a package an
// earlier open of the same scene found is submitted in the background.
void PreloadBeforeOpen(Scene* scene);
void PreloadAfterOpen(Scene* scene);
void PreloadOnAdd(Scene* scene);

}  // namespace ScenePreload
