#include "OM/GP/FileStream.h"

namespace OM {
namespace GP {

FileStream::~FileStream() = default;

} // namespace GP
} // namespace OM
