// Explicit instances of described templates: the declaration a header makes
// so that other files use the one compiled instance, and the definition in
// the .cpp that compiles it, for the class and its description together.
#pragma once

// QV_DECLARE_INSTANCE(DArray<int32_t>); QV_DECLARE_INSTANCE(SArray<float, 3>);
#define QV_DECLARE_INSTANCE(...)       \
    extern template class __VA_ARGS__; \
    extern template struct MetaType<__VA_ARGS__>

// In the one .cpp that includes the template's bodies.
#define QV_INSTANTIATE(...)     \
    template class __VA_ARGS__; \
    template struct MetaType<__VA_ARGS__>

// The same for engine containers, whose shared slots come with them:
// QV_DECLARE_CONTAINER(DCArray<String>); QV_DECLARE_CONTAINER(Map<Symbol, int32_t>);
#define QV_DECLARE_CONTAINER(...)     \
    QV_DECLARE_INSTANCE(__VA_ARGS__); \
    extern template class ContainerBase<__VA_ARGS__, __VA_ARGS__::ElementType>

#define QV_INSTANTIATE_CONTAINER(...) \
    QV_INSTANTIATE(__VA_ARGS__);      \
    template class ContainerBase<__VA_ARGS__, __VA_ARGS__::ElementType>
