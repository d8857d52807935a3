#pragma once
// Process-wide objects of the graphics layer, made before main runs and
// released at exit: the event-target handle registry, the clip-region
// workaround flag, the shared colour space, the font engine's per-process
// state and the symbolic-folder map of the text cropper. The drawing, text
// and window code that would use them is not part of this program: nothing
// loads a font, so the font engine's state is only ever torn down.
//
// Linux has no region or colour-space objects of the original system; the
// flag values and the registries are kept, the platform objects are left
// out.

#include "OM/GP/CriticalSection.h"
#include "OM/GP/Types.h"

#include <cstdint>
#include <map>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace OM {
namespace UIA {

class EventTarget;

namespace DETAIL {

struct FTCharBitmap {
    unsigned char* m_pPixels = nullptr;
};

class FTRenderCache {
public:
    FTRenderCache() = default;
    FTRenderCache(const FTRenderCache&) = delete;
    FTRenderCache& operator=(const FTRenderCache&) = delete;
    // Glyph pixels and records in character-code order, then the face.
    ~FTRenderCache();

    FT_Face m_face = nullptr;
    std::map<std::uint32_t, FTCharBitmap*> m_mapGlyphs;
};

struct FTFontData {
    unsigned char* m_pFontBytes = nullptr;
    std::map<std::int32_t, FTRenderCache*> m_mapRenderCaches;
};

class FreeType {
public:
    FreeType() = default;
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    ~FreeType();

    // Releases every font (render caches, font bytes, record; by id, then by
    // name) and the library; does nothing unless initialised.
    void deInit();

    bool isInitialized() const { return m_bInitialized; }

    bool m_bInitialized = false;
    FT_Library m_library = nullptr;
    std::map<std::uint32_t, FTFontData*> m_mapFontsByID;
    std::map<OM::GP::WString, FTFontData*> m_mapFontsByName;

private:
    static void releaseFonts(std::map<std::uint32_t, FTFontData*>& fonts);
    static void releaseFonts(std::map<OM::GP::WString, FTFontData*>& fonts);
    static void releaseFont(FTFontData* pFont);
};

} // namespace DETAIL

namespace GraphicsStatics {

// The event-target handle registry and its guard.
std::map<std::uint32_t, EventTarget*>& handles();
OM::GP::CriticalSection& handlesGuard();

// The clip-region workaround: -1 undecided, then 0 or 1.
std::int32_t useClipWorkaround();
// The flag for a system version in the original's packed form (one decimal
// digit per hex digit: 0x1068 for 10.6.8): 1 from 10.3.0 (above 0x102F).
std::int32_t clipWorkaroundForVersion(std::uint32_t uPackedVersion);

DETAIL::FreeType& fontEngine();

std::map<OM::GP::WString, OM::GP::WString>& symbolicFolders();

} // namespace GraphicsStatics

} // namespace UIA
} // namespace OM
