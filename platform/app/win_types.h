// The few integer types of the window system's interface that the kit's and
// the platform layer's calls are written with, in one place.
#pragma once

#include <cstdint>

using BOOL = int;
inline constexpr BOOL TRUE = 1, FALSE = 0;
using UINT = unsigned int;
using WORD = uint16_t;
using DWORD = uint32_t;
using DWORD_PTR = uintptr_t;
