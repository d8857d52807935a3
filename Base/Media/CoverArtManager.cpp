/*
 * Runs the process-wide cover-art cache. staticInit creates the single instance and init makes it
 * ready. setCoverArt then resizes a picture to the large format, derives the id from 512 samples
 * of that resize, writes the cache files and keeps all three formats in memory. getCoverArt serves
 * a picture from memory, or else reads its file. Every store raises a per-id store number through
 * noteStore, and findExtracted and rememberExtracted compare these numbers to tell whether a
 * remembered id still holds the same pixels. One recursive critical section, taken through Lock,
 * guards the maps, the queue and the counters.
 */
#include "Base/Media/CoverArtManager.h"

#include "Base/Media/CacheFolders.h"
#include "Base/Media/ImageResizeEngine.h"
#include "Base/Media/MD5.h"

#include "OM/UIA/Picture.h"

#include <new>

using OM::GP::FileName;
using OM::GP::WString;
using OM::UIA::Picture;

namespace {

// This is a scoped guard for m_cs. Entering and leaving are skipped when the section was never
// initialised, matching the constructor's tolerance of a failed init.
class Lock {
public:
    // A lock without its record (no library started) guards nothing: such
    // a cache is never ready, so nothing else runs alongside.
    explicit Lock(OM::GP::CriticalSection& cs) : m_cs(cs)
    {
        if (m_cs.isInitialized())
            m_cs.enter();
    }
    ~Lock()
    {
        if (m_cs.isInitialized())
            m_cs.leave();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    OM::GP::CriticalSection& m_cs;
};

// The number of pixels sampled for an id, which is also the byte length that gets hashed.
constexpr int kSamples = 512;

} // namespace

bool CoverArtManager::staticInit(const FileName& root)
{
    // The constructor registers itself in m_pIAmTheOnlyOne, so the result of new need not be kept.
    // A second call reuses the instance and runs init again.
    if (!m_pIAmTheOnlyOne)
        new CoverArtManager();
    return m_pIAmTheOnlyOne->init(root);
}

void CoverArtManager::staticDeinit()
{
    if (!m_pIAmTheOnlyOne)
        return;
    // Readiness is cleared before deletion, so a caller checking isReady sees the cache as
    // unusable.
    m_pIAmTheOnlyOne->m_bReady = false;
    delete m_pIAmTheOnlyOne;
    m_pIAmTheOnlyOne = nullptr;
}

CoverArtManager::CoverArtManager()
{
    // The lock takes its record from the platform library's pool; without
    // a started library the cache cannot lock and never becomes ready.
    try {
        // A bad_alloc leaves the section uninitialised; init then returns false.
        m_cs.init();
    } catch (const std::bad_alloc&) {
    }
    m_pIAmTheOnlyOne = this;
}

CoverArtManager::~CoverArtManager()
{
    // The maps are emptied while the section is held and before deInit, so their pictures are
    // destroyed under the lock.
    if (m_cs.isInitialized()) {
        {
            Lock lock(m_cs);
            m_mapCache.clear();
            m_mapExtracted.clear();
            m_mapLastStore.clear();
        }
        m_cs.deInit();
    }
    // Only this instance's own registration is cleared.
    if (m_pIAmTheOnlyOne == this)
        m_pIAmTheOnlyOne = nullptr;
}

bool CoverArtManager::init(const FileName& root)
{
    if (!m_cs.isInitialized())
        return false;
    m_nWidth[eFormatLarge] = 186;
    m_nHeight[eFormatLarge] = 125;
    m_nWidth[eFormatMedium] = 75;
    m_nHeight[eFormatMedium] = 75;
    m_nWidth[eFormatSmall] = 56;
    m_nHeight[eFormatSmall] = 56;
    // An empty root keeps pictures in memory only, and m_directory then stays empty.
    m_bHasFolder = !root.empty();
    if (m_bHasFolder) {
        m_directory.setFull(CacheFolders::below(root, u"Coverart"));
        if (!CacheFolders::ensure(m_directory)) {
            // The directory is cleared, so getCollectionDir returns empty, and m_bReady stays
            // false.
            m_directory.clear();
            return false;
        }
    }
    m_bReady = true;
    return true;
}

bool CoverArtManager::isCoverArtId(const WString& sId)
{
    if (sId.size() != std::size_t(kIdLength) || sId[3] != FileName::DIR_SEPARATOR)
        return false;
    unsigned folder = 0;
    for (int i = 0; i < 3; ++i) {
        if (sId[i] < u'0' || sId[i] > u'9')
            return false;
        folder = folder * 10 + unsigned(sId[i] - u'0');
    }
    // For example, digest text starting "BD" gives the values 1 and 3, so the folder is 1 | 3<<5 =
    // 97 and the id must begin "097".
    unsigned values[28];
    for (int i = 0; i < 28; ++i) {
        const char16_t c = sId[4 + i];
        if (c >= u'A' && c <= u'Z')
            values[i] = unsigned(c - u'A');
        else if (c >= u'0' && c <= u'5')
            values[i] = 26 + unsigned(c - u'0');
        else
            return false;
        // The seventh character of a word holds its top two bits only.
        if (i % 7 == 6 && values[i] > 3)
            return false;
    }
    // The sub-folder is the digest's low seven bits, which the first two
    // characters also carry.
    return folder == (values[0] | (values[1] & 3) << 5);
}

bool CoverArtManager::MD5ID2Text(const std::uint32_t* pDigest, WString& sText) const
{
    if (!m_bReady || !pDigest)
        return false;
    sText = CacheNames::digestText(pDigest);
    return true;
}

bool CoverArtManager::createIDAndDirectories(const Picture* pPicture, WString& sId, bool bCreateDirectories)
{
    if (!m_bReady || !pPicture || pPicture->m_nWidth < 1 || pPicture->m_nHeight < 1 || !pPicture->m_pPixels)
        return false;
    // The sampling positions are computed in 32-bit float, as the ids of
    // existing caches were.
    const float n = static_cast<float>(std::int64_t(pPicture->m_nWidth) * pPicture->m_nHeight);
    const std::int64_t nPixels = static_cast<std::int64_t>(n);
    // The step is n/512, which spreads the samples over the whole picture. For 186 x 125, n =
    // 23250 and the step is about 45.41, so sample 1 is pixel 45 and sample 511 is pixel 23204.
    const float step = n * 0.001953125f;
    char samples[kSamples];
    const auto* pBytes = reinterpret_cast<const unsigned char*>(pPicture->m_pPixels);
    const std::int64_t nReal = std::int64_t(pPicture->m_nWidth) * pPicture->m_nHeight;
    for (int i = 0; i < kSamples; ++i) {
        std::int64_t k = static_cast<std::int64_t>(static_cast<float>(i) * step);
        if (k >= nPixels)
            k = nPixels - 1;
        if (k < 0)
            k = 0;
        // A float pixel count can round above the real one for huge
        // pictures; never read past the pixels.
        if (k >= nReal)
            k = nReal - 1;
        const unsigned char* p = pBytes + std::size_t(k) * 4;
        // Each byte is read as signed, and the four are averaged with truncation toward zero. Four
        // 0xFF bytes are -1 each, summing to -4 and giving -1, stored as 0xFF. Four 0x80 bytes
        // give -128, stored as 0x80.
        const int sum = static_cast<signed char>(p[0]) + static_cast<signed char>(p[1]) +
                        static_cast<signed char>(p[2]) + static_cast<signed char>(p[3]);
        samples[i] = static_cast<char>(static_cast<unsigned char>(sum / 4));
    }
    std::uint32_t digest[4];
    MD5().transformByteArray(samples, kSamples, digest);
    // With bCreateDirectories set, both the cover-art folder and the id's sub-folder must exist
    // before an id is returned; on failure sId is left unchanged.
    if (bCreateDirectories && (!CacheFolders::ensure(m_directory) ||
                               !CacheFolders::ensure(FileName(CacheFolders::subFolderPath(m_directory, digest)))))
        return false;
    sId = CacheNames::subFolder(digest) + FileName::DIR_SEPARATOR + CacheNames::digestText(digest);
    return true;
}

bool CoverArtManager::setCoverArt(WString& sId, const Picture* pPicture)
{
    if (!m_bReady || !pPicture || pPicture->m_nWidth < 1 || pPicture->m_nHeight < 1 || !pPicture->m_pPixels)
        return false;
    // The id comes from the large resize, not from the original, so sources that resize to the
    // same large picture share one id.
    const Lanczos3ImageProcessingFilter filter;
    const ImageResizeEngine engine(&filter);
    std::unique_ptr<Picture> p0(
        engine.resizePicture(pPicture, m_nWidth[eFormatLarge], m_nHeight[eFormatLarge], 0));
    if (!p0)
        return false;
    WString sNewId;
    if (!createIDAndDirectories(p0.get(), sNewId, m_bHasFolder))
        return false;
    // sId is set before any file is written, so a later write failure still reports the id.
    sId = sNewId;

    bool bResult = true;
    if (m_bHasFolder)
        bResult = writePictureToCoverArtDir(sId, p0.get(), eFormatLarge);
    // The picture is cached even when its file write failed; release hands ownership to
    // putToCache.
    putToCache(sId, p0.release(), eFormatLarge);

    const ECoverArtFormat order[2] = {eFormatSmall, eFormatMedium};
    const int flags[2] = {ImageResizeEngine::kResizeFixedCanvas,
                          ImageResizeEngine::kResizeFixedCanvas | ImageResizeEngine::kResizeFillWidth};
    for (int i = 0; i < 2; ++i) {
        const ECoverArtFormat eFormat = order[i];
        // Small and medium are resized from the original picture, not from the large one. A failed
        // resize makes the result false, but the other format is still tried.
        std::unique_ptr<Picture> p(engine.resizePicture(pPicture, m_nWidth[eFormat], m_nHeight[eFormat], flags[i]));
        if (!p) {
            bResult = false;
            continue;
        }
        if (m_bHasFolder)
            bResult = writePictureToCoverArtDir(sId, p.get(), eFormat) && bResult;
        putToCache(sId, p.release(), eFormat);
    }
    return bResult;
}

bool CoverArtManager::putToCache(const WString& sId, Picture* pPicture, ECoverArtFormat eFormat)
{
    // Ownership is taken at once, so the picture is destroyed on every path that does not cache
    // it. That includes an out-of-range format, which still reports true.
    std::unique_ptr<Picture> owned(pPicture);
    if (eFormat < 0 || eFormat >= kNumFormats)
        return true;
    Lock lock(m_cs);
    // The counter counts stores, not ids, so one setCoverArt pushes three queue entries. Past 5000
    // the back entry is popped and its id's whole entry, all formats, is erased; the counter stays
    // at 5000.
    if (++m_nQueued > kMaxQueued) {
        m_nQueued = kMaxQueued;
        const WString sOldest = m_lstQueue.back();
        m_lstQueue.pop_back();
        m_mapCache.erase(sOldest);
    }
    // A picture stored again replaces the one before, which is destroyed:
    // a picture handed out with keep lasts only until the next store.
    m_mapCache[sId].pictures[eFormat] = std::move(owned);
    // This runs under the same lock; m_cs is recursive, so the nested Lock in noteStore is
    // allowed.
    noteStore(sId);
    m_lstQueue.push_front(sId);
    return true;
}

bool CoverArtManager::getFromCache(const WString& sId, Picture** ppPicture, ECoverArtFormat eFormat)
{
    Lock lock(m_cs);
    const auto it = m_mapCache.find(sId);
    if (it == m_mapCache.end()) {
        *ppPicture = nullptr;
        return false;
    }
    if (eFormat < 0 || eFormat >= kNumFormats || !it->second.pictures[eFormat])
        return false;
    *ppPicture = it->second.pictures[eFormat].get();
    return true;
}

std::size_t CoverArtManager::cachedIdCount()
{
    Lock lock(m_cs);
    return m_mapCache.size();
}

Picture* CoverArtManager::getCoverArt(const WString& sId, ECoverArtFormat eFormat, bool bKeep)
{
    if (!m_bReady)
        return nullptr;
    // Bad ids and bad formats give the default picture, which is null here.
    if (!isCoverArtId(sId) || eFormat < 0 || eFormat >= kNumFormats)
        return getCopyOfDefaultPicture(eFormat);
    {
        // Held while the copy is made, so no store can destroy the source.
        Lock lock(m_cs);
        Picture* pCached = nullptr;
        // getFromCache takes the lock again, which the recursive section allows.
        if (getFromCache(sId, &pCached, eFormat) && pCached) {
            // With bKeep the cache's own pointer is returned. It lives until a later store
            // replaces or evicts it.
            if (bKeep)
                return pCached;
            std::unique_ptr<Picture> copy(new Picture());
            copy->setAlphaChannel(pCached->hasAlphaChannel());
            // A failed grab returns null rather than the default picture.
            if (!pCached->grabPicture(0, 0, pCached->m_nWidth, pCached->m_nHeight, *copy))
                return nullptr;
            return copy.release();
        }
    }
    Picture* pRead = readPictureFile(sId, eFormat);
    if (!pRead)
        return getCopyOfDefaultPicture(eFormat);
    // With bKeep the file's picture moves into the cache. putToCache's noteStore counts this as a
    // store, so an extraction remembered for this id is no longer found.
    if (bKeep)
        putToCache(sId, pRead, eFormat);
    return pRead;
}

bool CoverArtManager::exists(const WString& sId)
{
    if (!m_bReady || !isCoverArtId(sId))
        return false;
    {
        Lock lock(m_cs);
        Picture* pCached = nullptr;
        if (getFromCache(sId, &pCached, eFormatLarge) && pCached)
            return true;
    }
    if (!m_bHasFolder)
        return false;
    // Only the large file's first byte is checked; the other formats and the pixels are not read.
    return fileVersion(getFinalFileName(sId, eFormatLarge)) == kFileVersion;
}

Picture* CoverArtManager::getCopyOfDefaultPicture(int) const
{
    return nullptr;
}

void CoverArtManager::noteStore(const WString& sId)
{
    Lock lock(m_cs);
    // Bounded like the picture cache; forgetting an id only makes its bytes
    // decode again.
    if (m_mapLastStore.size() >= std::size_t(kMaxQueued) && m_mapLastStore.find(sId) == m_mapLastStore.end())
        m_mapLastStore.clear();
    // The count is incremented first, so store numbers start at 1 and only grow. A clear above
    // leaves every remembered extraction unmatched until its id is stored again.
    m_mapLastStore[sId] = ++m_nStores;
}

bool CoverArtManager::findExtracted(std::size_t size, const std::uint32_t* pDigest, WString& sId)
{
    Lock lock(m_cs);
    // The key is the byte size plus the four digest words, and both must match.
    const auto it = m_mapExtracted.find({size, {pDigest[0], pDigest[1], pDigest[2], pDigest[3]}});
    if (it == m_mapExtracted.end())
        return false;
    const auto last = m_mapLastStore.find(it->second.sId);
    // Any store under the id after rememberExtracted raised its number, so a mismatch means the
    // pixels may differ.
    if (last == m_mapLastStore.end() || last->second != it->second.nStore)
        return false;
    sId = it->second.sId;
    return true;
}

void CoverArtManager::rememberExtracted(std::size_t size, const std::uint32_t* pDigest, const WString& sId)
{
    Lock lock(m_cs);
    const auto last = m_mapLastStore.find(sId);
    // An id with no store number is not remembered, since findExtracted could never match it.
    if (last == m_mapLastStore.end())
        return;
    // Bounded like the picture cache: a library of more distinct pictures
    // than this only decodes some of them again.
    if (m_mapExtracted.size() >= std::size_t(kMaxQueued))
        m_mapExtracted.clear();
    // The id's current store number is recorded. extractCoverArt calls this right after
    // setCoverArt succeeds, so it is the last number that store gave.
    m_mapExtracted[{size, {pDigest[0], pDigest[1], pDigest[2], pDigest[3]}}] = {sId, last->second};
}
