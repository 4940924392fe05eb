// The engine areas above the application shell, installed into it before
// the engine starts: the shell runs them only through what they register.
#pragma once

void InstallEngineAreas();
