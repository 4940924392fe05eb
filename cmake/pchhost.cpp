// Host of a precompiled header that other targets reuse; it compiles nothing.
