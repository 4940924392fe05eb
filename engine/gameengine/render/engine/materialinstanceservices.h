// The material instances' services as the engine fills them: the render
// utility's default textures by layout and toon ramps, the 2D texture
// transform, and the scene's indirect-lighting runtime, which queues the
// materials' albedo, emissive and transparency changes. Installed when the
// render utility is made and removed before it goes; main thread.
#pragma once

void InstallMaterialInstanceServices();
// The neutral services again, when the engine's are installed.
void RemoveMaterialInstanceServices();
