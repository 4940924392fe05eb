// Test support for programs that open GL devices: keeping the driver's
// modules mapped for leak reports (the Xvfb display for window tests is
// support/xvfb.h). Header-only, so that any test program can use it.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace glsession {

// Keeps every shared library loaded so far mapped until the process ends. Mesa unloads
// its driver when the last display goes; pinned, the driver's own allocations that
// live for the process stay attributable to it in leak reports.
inline void PinLoadedModules() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) {
                if (void* h = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
            }
            return 0;
        },
        nullptr);
}

}  // namespace glsession
