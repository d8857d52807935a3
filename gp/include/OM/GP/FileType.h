#pragma once
// The small value types of the file-type registry, kept apart so that a file
// name can carry a type without pulling in the registry itself.

#include <cstdint>

namespace OM {
namespace GP {

// A four-character code, first character in the most significant byte
// ('WAVE' is 0x57415645). Only the registry keeps them: Linux files carry no
// such code, so typing is by extension alone.
using FileTypeMacMagic = std::uint32_t;

// A registered type or group; 0 is none. A handle stays valid until the
// registration batch that made it is removed.
using FileTypeHandle = std::uint32_t;
using FileTypeGroupHandle = std::uint32_t;

} // namespace GP
} // namespace OM
