// Logical results: 32-bit values whose lowest bit carries the truth. True is
// written as all bits set and false as zero; only the lowest bit is tested.
#ifndef ZQRENEW_COMMON_LOGICAL_H_
#define ZQRENEW_COMMON_LOGICAL_H_

#include <cstdint>

namespace zq {

using Logical = std::int32_t;

inline constexpr Logical kTrue = -1;
inline constexpr Logical kFalse = 0;

constexpr bool IsTrue(Logical value) { return (value & 1) != 0; }

}  // namespace zq

#endif  // ZQRENEW_COMMON_LOGICAL_H_
