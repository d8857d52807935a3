/*
 * Reads everything from a stream's current position to its end into memory and passes the bytes to
 * Picture's buffer-based PNG or JPG decoder. Input is capped at Picture::kMaxEncodedBytes. A
 * storage that reports both size and position is read in one call of exactly the remaining length,
 * and a short read fails. Otherwise it is read in 64 KiB steps until a step comes back short.
 */
#include "OM/UIA/Picture.h"

#include "OM/GP/Storage.h"
#include "OM/GP/Stream.h"

#include <vector>

namespace OM {
namespace UIA {

namespace {

// Everything from the stream's position to its end. A storage that cannot
// tell its size is read in steps; one that can must deliver every byte.
bool readRest(GP::Stream& stream, std::vector<unsigned char>& out)
{
    GP::IStorage* pStorage = stream.getStorage();
    if (!pStorage || !pStorage->isOpen() || pStorage->getState() == GP::IStorage::eError)
        return false;
    const std::int64_t size = pStorage->getSize();
    const std::int64_t pos = pStorage->getPos();
    if (size >= 0 && pos >= 0) {
        // A position past the end, or a remainder over the cap, fails before anything is
        // allocated; e.g. size 100 at position 40 reads exactly 60 bytes.
        if (pos > size || std::uint64_t(size - pos) > Picture::kMaxEncodedBytes)
            return false;
        out.resize(std::size_t(size - pos));
        return stream.readRaw(out.data(), out.size()) == out.size() &&
               pStorage->getState() != GP::IStorage::eError;
    }
    constexpr std::size_t kStep = 64 * 1024;
    out.clear();
    for (;;) {
        const std::size_t have = out.size();
        // The cap is checked only before each step, so data read this way can exceed it by less
        // than one step.
        if (have >= Picture::kMaxEncodedBytes)
            return false;
        out.resize(have + kStep);
        const std::size_t got = stream.readRaw(out.data() + have, kStep);
        out.resize(have + got);
        if (got < kStep)
            return true;
    }
}

} // namespace

bool Picture::readPNG(GP::Stream& stream, eOrientation, bool bDetectAlpha)
{
    std::vector<unsigned char> bytes;
    return readRest(stream, bytes) && readPNG(bytes.data(), bytes.size(), bDetectAlpha);
}

bool Picture::readJPG(GP::Stream& stream, eOrientation, bool bClearAlpha)
{
    std::vector<unsigned char> bytes;
    return readRest(stream, bytes) && readJPG(bytes.data(), bytes.size(), bClearAlpha);
}

} // namespace UIA
} // namespace OM
