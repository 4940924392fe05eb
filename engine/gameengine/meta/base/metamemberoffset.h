// The offset of a member measured on an instance, for classes whose layout
// offsetof does not cover (polymorphic classes and classes holding them).
#pragma once

#include <cstdint>

namespace Meta {

template <class Owner>
int64_t MemberOffset(const Owner& owner, const void* member) {
    return int64_t(static_cast<const char*>(member) - reinterpret_cast<const char*>(&owner));
}

}  // namespace Meta
