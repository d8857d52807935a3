#pragma once
// The cover-art cache: pictures kept by text id in three formats (0 fitted
// inside 186 x 125, 1 75 x 75 with the width filled, 2 56 x 56 fitted), in
// memory and as files below the folder "Coverart" of the root given to init.
// One instance per process, made by staticInit and held in
// OM::PAT::Singleton<CoverArtManager>.
//
// An id is "NNN:" and the 28-character digest text of 512 samples of the
// format-0 picture, so equal pictures share one id and one set of files.
// Ids also come from files (the collection file, private tags); only ids of
// exactly the form made here are ever turned into a path.

#include "Base/Utils/Singleton.h"

#include "OM/GP/CriticalSection.h"
#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace OM {
namespace UIA {
class Picture;
}
} // namespace OM

class CoverArtManager : public OM::PAT::Singleton<CoverArtManager> {
public:
    enum ECoverArtFormat : int {
        eFormatLarge = 0, // fitted inside 186 x 125
        eFormatMedium = 1, // 75 x 75
        eFormatSmall = 2, // 56 x 56
    };
    static constexpr int kNumFormats = 3;
    static constexpr std::uint8_t kFileVersion = 8;
    static constexpr int kMaxQueued = 5000;
    static constexpr int kIdLength = 32;

    struct CacheEntry {
        std::unique_ptr<OM::UIA::Picture> pictures[kNumFormats];
    };

    // Makes the instance when there is none and starts it; the result of
    // init.
    static bool staticInit(const OM::GP::FileName& root);
    // Destroys the instance; nothing when there is none.
    static void staticDeinit();

    // True for an id of the cache's own form: a sub-folder "000" to "127",
    // ':' and 28 characters of the digest alphabet whose every seventh is A
    // to D, the sub-folder agreeing with the first two characters. Anything
    // else (the empty id included) names no cover art.
    static bool isCoverArtId(const OM::GP::WString& sId);

    // Registers itself as the instance; not ready.
    CoverArtManager();
    ~CoverArtManager();
    CoverArtManager(const CoverArtManager&) = delete;
    CoverArtManager& operator=(const CoverArtManager&) = delete;

    // With an empty root the cache keeps pictures in memory only. False (not
    // ready) when the folder "Coverart" cannot be made.
    bool init(const OM::GP::FileName& root);
    bool isReady() const noexcept { return m_bReady; }

    // Stores the picture in the three formats and sets sId. False when not
    // ready, for an empty picture, or when the id's sub-folder cannot be
    // made (sId unchanged), and when a cache file could not be written
    // completely (sId set, pictures cached). The caller keeps the picture.
    bool setCoverArt(OM::GP::WString& sId, const OM::UIA::Picture* pPicture);
    // Decode the file, then setCoverArt.
    bool setCoverArtPNG(OM::GP::WString& sId, OM::GP::FileName file);
    bool setCoverArtJPG(OM::GP::WString& sId, OM::GP::FileName file);
    // The picture, or null. With bKeep the picture belongs to the cache
    // (until a later store evicts or replaces it); without, the caller owns a
    // copy.
    OM::UIA::Picture* getCoverArt(const OM::GP::WString& sId, ECoverArtFormat eFormat, bool bKeep);
    // The id's format-0 picture is in memory, or its file begins with the
    // byte 8.
    bool exists(const OM::GP::WString& sId);
    // The cover-art folder; empty when not ready or kept in memory only.
    OM::GP::FileName getCollectionDir() const { return m_directory; }
    bool hasFolder() const noexcept { return m_bHasFolder; }
    // Null: the program has no default pictures.
    OM::UIA::Picture* getCopyOfDefaultPicture(int nFormat) const;

    // The 28-character text of a digest; false (text unchanged) when not
    // ready or without a digest.
    bool MD5ID2Text(const std::uint32_t* pDigest, OM::GP::WString& sText) const;

    // Embedded pictures already turned into an id in this run, keyed by
    // their size and the digest of their bytes: the tracks of an album carry
    // the same bytes, and decoding is the costly step. Different pictures
    // can share an id (saturated colours all sample alike), so a remembered
    // id is found only while nothing has stored other pixels under it since
    // rememberExtracted, which is called right after the bytes were stored.
    bool findExtracted(std::size_t size, const std::uint32_t* pDigest, OM::GP::WString& sId);
    void rememberExtracted(std::size_t size, const std::uint32_t* pDigest, const OM::GP::WString& sId);

    // Internal steps, public for their tests.
    bool createIDAndDirectories(const OM::UIA::Picture* pPicture, OM::GP::WString& sId, bool bCreateDirectories);
    OM::GP::FileName getFinalFileName(const OM::GP::WString& sId, int nFormat) const;
    bool writePictureToCoverArtDir(const OM::GP::WString& sId, const OM::UIA::Picture* pPicture, int nFormat);
    bool getFromCache(const OM::GP::WString& sId, OM::UIA::Picture** ppPicture, ECoverArtFormat eFormat);
    bool putToCache(const OM::GP::WString& sId, OM::UIA::Picture* pPicture, ECoverArtFormat eFormat);
    std::size_t cachedIdCount();
    // How many pictures setCoverArtPNG and setCoverArtJPG decoded.
    std::size_t decodedCount() const noexcept { return m_nDecoded; }

private:
    OM::UIA::Picture* readPictureFile(const OM::GP::WString& sId, int nFormat) const;
    // The first byte of a cache file; -1 when it cannot be read.
    static int fileVersion(const OM::GP::FileName& file);
    bool storeDecoded(OM::GP::WString& sId, OM::GP::FileName& file, bool bPNG);
    // Counts a change of the pictures or files under an id.
    void noteStore(const OM::GP::WString& sId);

    // Recursive; guards the memory cache, the queue, the count, the store
    // numbers and the extraction memo.
    mutable OM::GP::CriticalSection m_cs;
    std::map<OM::GP::WString, CacheEntry> m_mapCache;
    // Newest at the front.
    std::deque<OM::GP::WString> m_lstQueue;
    int m_nQueued = 0;
    std::size_t m_nDecoded = 0;
    bool m_bReady = false;
    int m_nWidth[kNumFormats] = {};
    int m_nHeight[kNumFormats] = {};
    bool m_bHasFolder = false;
    OM::GP::FileName m_directory;
    // The number of the last store under each id, from a count that never
    // goes back: an id without one is treated as changed.
    std::uint64_t m_nStores = 0;
    std::map<OM::GP::WString, std::uint64_t> m_mapLastStore;
    struct Extracted {
        OM::GP::WString sId;
        std::uint64_t nStore;
    };
    using ExtractKey = std::pair<std::size_t, std::array<std::uint32_t, 4>>;
    std::map<ExtractKey, Extracted> m_mapExtracted;
};
