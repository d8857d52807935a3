/*
 * Tests the process-wide graphics state. It checks what that state holds before main and which
 * clip-workaround flag a system version gives. It also checks that FreeType teardown frees every
 * font record, render cache, glyph bitmap and font byte array, and leaves the engine uninitialised
 * with an empty library handle.
 */
#include "OM/UIA/GraphicsStatics.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace OM::UIA;
using OM::UIA::DETAIL::FTCharBitmap;
using OM::UIA::DETAIL::FTFontData;
using OM::UIA::DETAIL::FTRenderCache;
using OM::UIA::DETAIL::FreeType;

namespace {

TEST(GraphicsStaticsTest, BuiltEmptyBeforeMain)
{
    EXPECT_TRUE(GraphicsStatics::handles().empty());
    EXPECT_TRUE(GraphicsStatics::symbolicFolders().empty());
    EXPECT_FALSE(GraphicsStatics::fontEngine().isInitialized());
    EXPECT_TRUE(GraphicsStatics::fontEngine().m_mapFontsByID.empty());
    EXPECT_EQ(GraphicsStatics::useClipWorkaround(), 1);
}

TEST(GraphicsStaticsTest, ClipWorkaroundBySystemVersion)
{
    struct Case {
        std::uint32_t version;
        std::int32_t flag;
    } const cases[] = {{0x1028, 0}, {0x102F, 0}, {0x1030, 1}, {0x1068, 1}, {0xffff1028, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsStatics::clipWorkaroundForVersion(c.version), c.flag) << std::hex << c.version;
}

// Builds a font with 64 font bytes and nCaches caches of nGlyphs bitmaps each. Odd glyphs own
// pixels and even ones none, and each cache also maps 0xffff to null, so teardown must cope with
// bitmaps without pixels and with null entries.
FTFontData* makeFont(int nCaches, int nGlyphs)
{
    auto* pFont = new FTFontData;
    pFont->m_pFontBytes = new unsigned char[64];
    for (int c = 0; c < nCaches; ++c) {
        auto* pCache = new FTRenderCache;
        for (int g = 0; g < nGlyphs; ++g) {
            auto* pBitmap = new FTCharBitmap;
            pBitmap->m_pPixels = g % 2 ? new unsigned char[16] : nullptr;
            pCache->m_mapGlyphs[static_cast<std::uint32_t>('A' + g)] = pBitmap;
        }
        pCache->m_mapGlyphs[0xffff] = nullptr;
        pFont->m_mapRenderCaches[c] = pCache;
    }
    return pFont;
}

TEST(GraphicsStaticsTest, TeardownReleasesEveryFontAndTheLibrary)
{
    // Everything made here must be gone afterwards: the sanitizer build's
    // leak check sees a record, cache, glyph or font byte left behind.
    FreeType engine;
    ASSERT_EQ(FT_Init_FreeType(&engine.m_library), 0);
    engine.m_bInitialized = true;
    engine.m_mapFontsByID[1] = makeFont(2, 3);
    // A null font record in the ID map must be passed over by teardown.
    engine.m_mapFontsByID[2] = nullptr;
    engine.m_mapFontsByName[u"Sans"] = makeFont(1, 4);
    auto* pBare = new FTFontData; // no font bytes: its caches are not its own
    engine.m_mapFontsByName[u"Bare"] = pBare;

    engine.deInit();
    EXPECT_FALSE(engine.isInitialized());
    EXPECT_EQ(engine.m_library, nullptr);
    EXPECT_TRUE(engine.m_mapFontsByID.empty());
    EXPECT_TRUE(engine.m_mapFontsByName.empty());
    engine.deInit(); // a second call does nothing
}

TEST(GraphicsStaticsTest, UninitialisedEngineOnlyDropsItsMaps)
{
    auto* pEngine = new FreeType;
    // deInit on an engine that never started must still leave nothing for the leak check, and the
    // delete afterwards must not fail; there are no assertions beyond that.
    pEngine->deInit();
    delete pEngine;
}

} // namespace
