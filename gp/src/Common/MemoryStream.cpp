#include "OM/GP/MemoryStream.h"

namespace OM {
namespace GP {

MemoryStream::~MemoryStream() = default;

} // namespace GP
} // namespace OM
