#include "OM/UIA/GraphicsStatics.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace OM {
namespace UIA {

namespace DETAIL {

FTRenderCache::~FTRenderCache()
{
    for (auto& glyph : m_mapGlyphs) {
        if (FTCharBitmap* pBitmap = glyph.second) {
            delete[] pBitmap->m_pPixels;
            pBitmap->m_pPixels = nullptr;
            delete pBitmap;
        }
    }
    m_mapGlyphs.clear();
    if (m_face)
        FT_Done_Face(m_face);
}

FreeType::~FreeType()
{
    if (m_bInitialized)
        deInit();
}

void FreeType::releaseFont(FTFontData* pFont)
{
    if (!pFont)
        return;
    if (pFont->m_pFontBytes) {
        for (auto& cache : pFont->m_mapRenderCaches)
            delete cache.second;
        pFont->m_mapRenderCaches.clear();
        delete[] pFont->m_pFontBytes;
        pFont->m_pFontBytes = nullptr;
    }
    delete pFont;
}

void FreeType::releaseFonts(std::map<std::uint32_t, FTFontData*>& fonts)
{
    for (auto& font : fonts)
        releaseFont(font.second);
    fonts.clear();
}

void FreeType::releaseFonts(std::map<OM::GP::WString, FTFontData*>& fonts)
{
    for (auto& font : fonts)
        releaseFont(font.second);
    fonts.clear();
}

void FreeType::deInit()
{
    if (!m_bInitialized)
        return;
    releaseFonts(m_mapFontsByID);
    releaseFonts(m_mapFontsByName);
    if (m_library)
        FT_Done_FreeType(m_library);
    m_library = nullptr;
    m_bInitialized = false;
}

} // namespace DETAIL

namespace GraphicsStatics {

namespace {

// One holder so the order of construction (and so the reverse order of
// destruction at exit) is the one the layer relies on: handles and guard,
// font engine, workaround, colour space, symbolic folders.
struct Statics {
    std::map<std::uint32_t, EventTarget*> handles;
    OM::GP::CriticalSection handlesGuard;
    DETAIL::FreeType fontEngine;
    std::int32_t nUseWorkaround = -1;
    std::map<OM::GP::WString, OM::GP::WString> symbolicFolders;

    Statics()
    {
        // No region objects exist here; every system this runs on is newer
        // than the versions that needed no workaround.
        nUseWorkaround = clipWorkaroundForVersion(0x1068);
    }
    ~Statics()
    {
        symbolicFolders.clear();
        nUseWorkaround = -1;
    }
};

Statics& statics()
{
    static Statics s;
    return s;
}

// Built before main, as the layer's static initialisers are.
const bool s_bBuilt = (statics(), true);

} // namespace

std::map<std::uint32_t, EventTarget*>& handles()
{
    return statics().handles;
}

OM::GP::CriticalSection& handlesGuard()
{
    return statics().handlesGuard;
}

std::int32_t useClipWorkaround()
{
    return statics().nUseWorkaround;
}

std::int32_t clipWorkaroundForVersion(std::uint32_t uPackedVersion)
{
    return (uPackedVersion & 0xffff) > 0x102F ? 1 : 0;
}

DETAIL::FreeType& fontEngine()
{
    return statics().fontEngine;
}

std::map<OM::GP::WString, OM::GP::WString>& symbolicFolders()
{
    return statics().symbolicFolders;
}

} // namespace GraphicsStatics

} // namespace UIA
} // namespace OM
