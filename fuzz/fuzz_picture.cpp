// Embedded cover art: each input goes through the PNG and the JPEG decoder
// from memory, as the cover-art cache reads an extracted picture. A picture
// that decodes must have a sane size, and is resized to the three cache
// formats and given an id in a memory-only cover-art cache.

#include "Base/Media/CoverArtManager.h"
#include "Base/Media/ImageResizeEngine.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"
#include "OM/UIA/Picture.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour) ||
        !CoverArtManager::staticInit(OM::GP::FileName()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (int kind = 0; kind < 2; ++kind) {
        OM::UIA::Picture picture;
        const bool ok = kind == 0 ? picture.readPNG(data, size, true) : picture.readJPG(data, size, false);
        if (!ok)
            continue;
        if (picture.width() < 1 || picture.height() < 1 || picture.width() > OM::UIA::Picture::kMaxSide ||
            picture.height() > OM::UIA::Picture::kMaxSide)
            std::abort();
        // Resizing is linear in the pixels; big pictures only slow the
        // search down.
        if (std::int64_t(picture.width()) * picture.height() > 1 << 16)
            continue;
        CoverArtManager& cache = *CoverArtManager::m_pIAmTheOnlyOne;
        OM::GP::WString sId;
        if (!cache.setCoverArt(sId, &picture) || !CoverArtManager::isCoverArtId(sId))
            std::abort();
        std::unique_ptr<OM::UIA::Picture> back(cache.getCoverArt(sId, CoverArtManager::eFormatMedium, false));
        if (!back || back->width() != 75 || back->height() != 75)
            std::abort();
    }
    return 0;
}
