// The stripe, transient and artwork chunks between a track's caches and its
// private tag.

#include "PrivateTagTestSupport.h"

#include "../../../Media/MediaTestSupport.h"

#include "Base/Media/CoverArtManager.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "OM/UIA/Picture.h"

#include <TempDir.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace privtagtest;
using OM::GP::WString;
using OM::UIA::Picture;
using mediatest::gradient;

namespace {

// Chunk ids for the identity and title chunks, which the tests below build by hand next to the
// codec's own ids.
const std::uint32_t kIdAudio = makeChunkId("AUID");
const std::uint32_t kIdTitle = makeChunkId("TIT2");

// Builds an identity whose bytes step by 13 from the seed and wrap in unsigned char. Seed 5 gives
// 5, 18, 31, 44 and so on, so each seed used here names a different track.
TrackID identity(unsigned char seed)
{
    TrackID id;
    for (std::size_t i = 0; i < TrackID::size(); ++i)
        id.data()[i] = static_cast<unsigned char>(seed + i * 13);
    return id;
}

// The identity chunk's payload as these tests build it: a 32-bit count of TrackID::size(), then
// that many id bytes.
Bytes audioIdPayload(const TrackID& id)
{
    Bytes out;
    putU32(out, static_cast<std::uint32_t>(TrackID::size()));
    out.insert(out.end(), id.data(), id.data() + TrackID::size());
    return out;
}

// Wraps putText's output as a whole payload, for hand-built title chunks.
Bytes titlePayload(const WString& s)
{
    Bytes out;
    putText(out, s);
    return out;
}

// A stripe payload is a 32-bit byte count followed by the bytes. An empty stripe gives just four
// zero bytes, as EmptyAnalysisDataStillMakesItsChunks expects.
Bytes stripePayload(const Bytes& stripe)
{
    Bytes out;
    putU32(out, static_cast<std::uint32_t>(stripe.size()));
    out.insert(out.end(), stripe.begin(), stripe.end());
    return out;
}

// A transient payload is one version byte, an array count of 2, then each array's 32-bit length
// and its doubles. Its size is 13 + 8 × values, so arrays of 4 and 2 values give 61 bytes.
Bytes transientPayload(const std::vector<double>& a0, const std::vector<double>& a1, std::uint8_t nVersion = 1)
{
    Bytes out{nVersion};
    putU32(out, 2);
    for (const std::vector<double>* p : {&a0, &a1}) {
        putU32(out, static_cast<std::uint32_t>(p->size()));
        for (const double d : *p)
            putF64(out, d);
    }
    return out;
}

// An artwork payload is the format byte, width, height, id text, then raw pixels with no count of
// their own. Their length has to follow from width and height, so a 4 × 4 picture needs 64 bytes,
// and the 63-byte case below fails.
Bytes artworkPayload(std::uint8_t nFormat, std::uint32_t w, std::uint32_t h, const WString& sId,
                     const Bytes& pixels)
{
    Bytes out{nFormat};
    putU32(out, w);
    putU32(out, h);
    putText(out, sId);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// The payload of the child `nId` of "DATA"; false when there is none.
bool dataChild(const Bytes& tag, std::uint32_t nId, Bytes& payload, std::uint32_t* pClaimed = nullptr)
{
    // Root header, then " HDR" whole, then "DATA".
    std::size_t at = 12;
    // Each chunk has a 12-byte header of id, body size and child count. This walk hops whole
    // siblings at the root's level until it meets DATA or no header fits.
    while (at + 12 <= tag.size() && readU32(tag, at) != MetadataCodec::kIdData)
        at += 12 + readU32(tag, at + 4);
    // No DATA header fits in the tag.
    if (at + 12 > tag.size())
        return false;
    if (pClaimed)
        *pClaimed = readU32(tag, at + 8);
    // end bounds the search to DATA's own body, so an id matched in a later sibling is never
    // taken.
    const std::size_t end = at + 12 + readU32(tag, at + 4);
    for (at += 12; at + 12 <= end; at += 12 + readU32(tag, at + 4)) {
        if (readU32(tag, at) == nId) {
            // The payload is the child's body from behind its 12-byte header, for its stated size;
            // any children of that child lie inside it.
            payload.assign(tag.begin() + static_cast<std::ptrdiff_t>(at + 12),
                           tag.begin() + static_cast<std::ptrdiff_t>(at + 12 + readU32(tag, at + 4)));
            return true;
        }
    }
    return false;
}

Bytes pixelBytes(const Picture& p)
{
    // Four bytes a pixel. The first factor is cast to size_t, so the whole product is computed in
    // size_t.
    const auto* b = reinterpret_cast<const unsigned char*>(p.pixels());
    return Bytes(b, b + std::size_t(p.width()) * p.height() * 4);
}

// True when stat finds the path. The tests use it to check that cache files exist and that no file
// was made outside the test folder.
bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The caches of a converter run, in a folder of the test's own: stripes and
// transients below <temp>/Temp, cover art below <temp>/Temp_.
class Caches {
public:
    // Creates the Temp folder and starts the stripe and transient managers in it. Either failure
    // throws, so SetUp fails the test instead of running it without caches.
    Caches() : m_cover(true)
    {
        m_sRoot = m_dir.file("Temp");
        if (::mkdir(m_sRoot.c_str(), 0700) != 0)
            throw std::runtime_error("no cache root");
        if (!StripeManager::init(mediatest::folderName(m_sRoot)) ||
            !TransientManager::init(mediatest::folderName(m_sRoot)))
            throw std::runtime_error("caches did not start");
    }
    // The managers keep their folder in static m_directory members, which every Caches shares.
    // Clearing both leaves them naming no folder once this instance and its temporary folder go
    // away.
    ~Caches()
    {
        StripeManager::m_directory.clear();
        TransientManager::m_directory.clear();
    }
    // Not copyable: a copy would clear the managers' shared static folders a second time when it
    // is destroyed.
    Caches(const Caches&) = delete;
    Caches& operator=(const Caches&) = delete;

    CoverArtManager& cover() { return m_cover.cache(); }
    std::string coverFile(const WString& sId, int nFormat) const { return m_cover.fileOf(sId, nFormat); }
    const std::string& root() const { return m_sRoot; }

private:
    // Declared first, so the temporary folder is made before every other member and removed after
    // them.
    omtest::TempDir m_dir;
    std::string m_sRoot;
    mediatest::StartedCache m_cover;
};

class MetadataCodecMediaTest : public PrivateTagTestBase {
protected:
    // Each test starts with empty caches in a folder of its own.
    void SetUp() override { m_pCaches = std::make_unique<Caches>(); }
    // The caches are stopped before the base class tears down.
    void TearDown() override
    {
        m_pCaches.reset();
        PrivateTagTestBase::TearDown();
    }
    // Stops the caches and starts empty ones elsewhere, as the next run of
    // the program would find them.
    void freshCaches()
    {
        // The reset comes first because the old destructor clears the managers' static folders. If
        // the new Caches were built before the old one was dropped, that clear would undo the new
        // init.
        m_pCaches.reset();
        m_pCaches = std::make_unique<Caches>();
    }
    Caches& caches() { return *m_pCaches; }

    // A fresh track carrying id, so that encode finds the cache entries stored under it.
    static SmartPtr<ContentEntryTrack> trackWith(const TrackID& id)
    {
        SmartPtr<ContentEntryTrack> track = freshTrack();
        track->setAudioId(id);
        return track;
    }

    std::unique_ptr<Caches> m_pCaches;
};

} // namespace

TEST_F(MetadataCodecMediaTest, StripeAndTransientsRoundTripThroughATrack)
{
    const TrackID id = identity(5);
    // The stripe bytes include 0x00, 0x7f, 0x80 and 0xff, the ends of both halves of a char, so
    // any sign or truncation slip shows in the comparison.
    const std::vector<char> stripe = {'\x00', '\x7f', '\x80', '\xff', 's', 't'};
    TransientManager::TransientData transients;
    transients.m_arrays[0] = {0.0, 500.0, 1000.25, -3.5};
    // Infinity and a tiny value must come back as bit-for-bit equal doubles.
    transients.m_arrays[1] = {std::numeric_limits<double>::infinity(), 1e-300};
    ASSERT_TRUE(StripeManager::createStripeData(id, stripe));
    ASSERT_TRUE(TransientManager::createTransientData(id, transients));

    SmartPtr<ContentEntryTrack> source = trackWith(id);
    const Bytes bytes = encode(source);
    Bytes payload;
    ASSERT_TRUE(dataChild(bytes, MetadataCodec::kIdStripe, payload));
    EXPECT_EQ(payload, stripePayload(Bytes(stripe.begin(), stripe.end())));
    ASSERT_TRUE(dataChild(bytes, MetadataCodec::kIdTransients, payload));
    EXPECT_EQ(payload, transientPayload(transients.m_arrays[0], transients.m_arrays[1]));
    // With 4 + 2 values the payload is 13 + 8 × 6 = 61 bytes.
    EXPECT_EQ(payload.size(), 13u + 8 * 6);

    // Carried without the analysis data, neither chunk is written.
    const Bytes without = encode(source, MetadataCodec::eFlagNoAnalysisData);
    EXPECT_FALSE(dataChild(without, MetadataCodec::kIdStripe, payload));
    EXPECT_FALSE(dataChild(without, MetadataCodec::kIdTransients, payload));

    // Read on another machine, the tag fills its caches again.
    freshCaches();
    // Proves the new cache starts empty, so what is read below can only have come from the decode.
    ASSERT_FALSE(StripeManager::existsStripeFile(id));
    SmartPtr<ContentEntryTrack> target = freshTrack();
    std::string sError;
    ASSERT_EQ(decode(bytes, target, &sError), 0) << sError;
    EXPECT_EQ(target->getAudioId(), id);
    std::vector<char> readStripe;
    ASSERT_TRUE(StripeManager::getStripeData(id, readStripe, nullptr));
    EXPECT_EQ(readStripe, stripe);
    TransientManager::TransientData readTransients;
    ASSERT_TRUE(TransientManager::getTransientData(id, readTransients, nullptr));
    EXPECT_EQ(readTransients.m_arrays[0], transients.m_arrays[0]);
    EXPECT_EQ(readTransients.m_arrays[1], transients.m_arrays[1]);
    // The decoded track re-encodes to the same bytes, with stripe and transients read back from
    // the refilled caches.
    EXPECT_EQ(encode(target), bytes);

    // Read without the analysis data, the caches are left alone.
    freshCaches();
    ASSERT_EQ(decode(bytes, freshTrack(), &sError, MetadataCodec::eFlagNoAnalysisData), 0) << sError;
    EXPECT_FALSE(StripeManager::existsStripeFile(id));
    EXPECT_FALSE(TransientManager::existsTransientFile(id));
}

TEST_F(MetadataCodecMediaTest, EmptyAnalysisDataStillMakesItsChunks)
{
    const TrackID id = identity(8);
    ASSERT_TRUE(StripeManager::createStripeData(id, {}));
    ASSERT_TRUE(TransientManager::createTransientData(id, {}));
    const Bytes bytes = encode(trackWith(id));
    Bytes payload;
    ASSERT_TRUE(dataChild(bytes, MetadataCodec::kIdStripe, payload));
    // Only the zero count.
    EXPECT_EQ(payload, Bytes(4, 0));
    ASSERT_TRUE(dataChild(bytes, MetadataCodec::kIdTransients, payload));
    // Version 1, array count 2 and two zero lengths: 13 bytes.
    EXPECT_EQ(payload, (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    freshCaches();
    ASSERT_EQ(decode(bytes, freshTrack()), 0);
    // The vector starts non-empty, so the check below proves the read cleared it rather than
    // leaving it alone.
    std::vector<char> stripe = {'x'};
    EXPECT_TRUE(StripeManager::getStripeData(id, stripe, nullptr));
    EXPECT_TRUE(stripe.empty());
    EXPECT_TRUE(TransientManager::existsTransientFile(id));
}

TEST_F(MetadataCodecMediaTest, NothingIsCarriedWithoutAnIdentity)
{
    // Cache files exist for this id; identity(3) below has none.
    const TrackID id = identity(2);
    ASSERT_TRUE(StripeManager::createStripeData(id, {'a'}));
    ASSERT_TRUE(TransientManager::createTransientData(id, {}));
    Bytes payload;

    // A track without identity writes neither chunk, whatever the caches hold.
    const Bytes none = encode(freshTrack());
    EXPECT_FALSE(dataChild(none, MetadataCodec::kIdStripe, payload));
    EXPECT_FALSE(dataChild(none, MetadataCodec::kIdTransients, payload));
    // An identity without cache files writes neither either.
    const Bytes uncached = encode(trackWith(identity(3)));
    EXPECT_FALSE(dataChild(uncached, MetadataCodec::kIdStripe, payload));
    EXPECT_FALSE(dataChild(uncached, MetadataCodec::kIdTransients, payload));

    // Chunks met before the identity store nothing; the identity still comes.
    freshCaches();
    // The stripe and transient chunks precede AUID, so when they are decoded the track has no
    // identity yet.
    const Bytes early = tag({chunk(MetadataCodec::kIdStripe, stripePayload({'z'})),
                             chunk(MetadataCodec::kIdTransients, transientPayload({1.0}, {})),
                             chunk(kIdAudio, audioIdPayload(id))});
    SmartPtr<ContentEntryTrack> track = freshTrack();
    std::string sError;
    ASSERT_EQ(decode(early, track, &sError), 0) << sError;
    EXPECT_EQ(track->getAudioId(), id);
    EXPECT_FALSE(StripeManager::existsStripeFile(id));
    EXPECT_FALSE(TransientManager::existsTransientFile(id));
}

TEST_F(MetadataCodecMediaTest, TransientsOfAnotherBlockVersionAreSkippedAlone)
{
    const TrackID id = identity(4);
    // Version 1 is what transientPayload writes by default; 0, 2 and 255 are the other block
    // versions tried.
    for (const std::uint8_t nVersion : {0, 2, 255}) {
        const Bytes bytes = tag({chunk(kIdAudio, audioIdPayload(id)),
                                 chunk(kIdTitle, titlePayload(u"Kept")),
                                 chunk(MetadataCodec::kIdStripe, stripePayload({'s'})),
                                 chunk(MetadataCodec::kIdTransients, transientPayload({1.0}, {2.0}, nVersion))});
        // With flags 1 the stripe is not stored either, as the check below expects.
        for (const int nFlags : {0, 1}) {
            SmartPtr<ContentEntryTrack> track = freshTrack();
            std::string sError;
            ASSERT_EQ(decode(bytes, track, &sError, nFlags), 0)
                << "version " << int(nVersion) << " flags " << nFlags << ": " << sError;
            // The title still decodes, so an unknown block version skips only its own chunk and
            // does not fail the tag.
            EXPECT_EQ(track->getText(eTitle), u"Kept");
            EXPECT_FALSE(TransientManager::existsTransientFile(id));
            EXPECT_EQ(StripeManager::existsStripeFile(id), nFlags == 0) << "the other chunks still count";
            // Empty caches for the next pass, so each existence check sees only that pass's
            // decode.
            freshCaches();
        }
    }
}

TEST_F(MetadataCodecMediaTest, CorruptChunksFailTheTagWithoutTouchingTheCaches)
{
    const TrackID id = identity(6);
    Bytes truncatedArray = transientPayload({1.0, 2.0}, {});
    // The 29 bytes cut by 11 leave 18: the version, the array count, the first length, the first
    // double and one byte of the second.
    truncatedArray.resize(truncatedArray.size() - 11);
    Bytes hugeArray{1};
    putU32(hugeArray, 2);
    // This length asks for 2^29 doubles, 4 GiB, with a single double behind it.
    putU32(hugeArray, 0x20000000u);
    putF64(hugeArray, 1.0);
    Bytes hugeSecondArray{1};
    putU32(hugeSecondArray, 2);
    putU32(hugeSecondArray, 0);
    // The first array is empty, and the second claims 0xFFFFFFFF values with none following.
    putU32(hugeSecondArray, 0xFFFFFFFFu);
    Bytes shortStripe;
    // Claims 10 bytes but carries 3.
    putU32(shortStripe, 10);
    shortStripe.insert(shortStripe.end(), {'a', 'b', 'c'});
    Bytes hugeStripe;
    // A count near the 32-bit maximum, with one byte behind it.
    putU32(hugeStripe, 0xFFFFFFF0u);
    hugeStripe.push_back('x');
    Bytes shortId = artworkPayload(8, 0, 0, u"013/NM4G3XDQMJORTBHO4GBSC234O0RD", {});
    // Offset 9 lies behind the format byte and the two 32-bit sizes, so this overwrites the id's
    // count with a length far past the payload.
    setU32(shortId, 9, 0x7FFFFFFFu);
    const struct {
        const char* pWhat;
        std::uint32_t nId;
        Bytes payload;
        // Marks the stripe and transient rows, which are decoded a second time with
        // eFlagNoAnalysisData below. Artwork rows are left out of that second decode.
        bool bAnalysis;
    } cases[] = {
        {"stripe count beyond the payload", MetadataCodec::kIdStripe, shortStripe, true},
        {"stripe count near 4 GB", MetadataCodec::kIdStripe, hugeStripe, true},
        {"stripe without its count", MetadataCodec::kIdStripe, Bytes{1, 0}, true},
        {"empty stripe payload", MetadataCodec::kIdStripe, Bytes{}, true},
        {"transients cut inside an array", MetadataCodec::kIdTransients, truncatedArray, true},
        {"transient count near 2^29", MetadataCodec::kIdTransients, hugeArray, true},
        {"second transient count near 4 G", MetadataCodec::kIdTransients, hugeSecondArray, true},
        {"transients without the array count", MetadataCodec::kIdTransients, Bytes{1, 2, 0}, true},
        {"empty transient payload", MetadataCodec::kIdTransients, Bytes{}, true},
        {"artwork of 4 G x 4 G pixels", MetadataCodec::kIdArtwork,
         artworkPayload(8, 0xFFFFFFFFu, 0xFFFFFFFFu, u"013/NM4G3XDQMJORTBHO4GBSC234O0RD", Bytes(64, 1)), false},
        {"artwork pixels cut short", MetadataCodec::kIdArtwork,
         artworkPayload(8, 4, 4, u"013/NM4G3XDQMJORTBHO4GBSC234O0RD", Bytes(63, 1)), false},
        {"artwork id longer than the payload", MetadataCodec::kIdArtwork, shortId, false},
        {"artwork without its size", MetadataCodec::kIdArtwork, Bytes{8, 1, 0}, false},
        {"empty artwork payload", MetadataCodec::kIdArtwork, Bytes{}, false},
    };
    // Every frame around the damaged payload is sound and the checksum is
    // right: only the payload's own counts are wrong.
    for (const auto& c : cases) {
        // The identity chunk precedes the damaged one, so a sound stripe or transient payload here
        // would have been stored. The checks below show that nothing was.
        const Bytes bytes =
            tag({chunk(kIdAudio, audioIdPayload(id)), chunk(kIdTitle, titlePayload(u"T")), chunk(c.nId, c.payload)});
        SmartPtr<ContentEntryTrack> track = freshTrack();
        std::string sError;
        // Result 1 with a message, and no cache file or cover entry made before the damage was
        // found.
        EXPECT_EQ(decode(bytes, track, &sError), 1) << c.pWhat;
        EXPECT_FALSE(sError.empty()) << c.pWhat;
        EXPECT_FALSE(StripeManager::existsStripeFile(id)) << c.pWhat;
        EXPECT_FALSE(TransientManager::existsTransientFile(id)) << c.pWhat;
        EXPECT_EQ(caches().cover().cachedIdCount(), 0u) << c.pWhat;
        // Left out, the analysis chunks are not even looked at.
        if (c.bAnalysis) {
            EXPECT_EQ(decode(bytes, freshTrack(), &sError, MetadataCodec::eFlagNoAnalysisData), 0)
                << c.pWhat << ": " << sError;
        }
    }
}

namespace {

// The same id in three spellings, which differ only in the separator at index 3. The cache's own
// form uses ':'.
const WString kColonId = u"013:NM4G3XDQMJORTBHO4GBSC234O0RD";
const WString kSlashId = u"013/NM4G3XDQMJORTBHO4GBSC234O0RD";
const WString kBackslashId = u"013\\NM4G3XDQMJORTBHO4GBSC234O0RD";

} // namespace

TEST_F(MetadataCodecMediaTest, ArtworkIdFormsInTheTagAndInTheCache)
{
    // Format 8 separates with '/', format 7 with a backslash; both read as
    // the cache's own ':' form. Width 0 stores no picture.
    for (const auto& form : {std::make_pair(std::uint8_t(8), kSlashId), std::make_pair(std::uint8_t(7), kBackslashId),
                             std::make_pair(std::uint8_t(9), kSlashId)}) {
        SmartPtr<ContentEntryTrack> track = freshTrack();
        std::string sError;
        ASSERT_EQ(decode(tag({chunk(MetadataCodec::kIdArtwork, artworkPayload(form.first, 0, 7, form.second, {}))}),
                         track, &sError),
                  0)
            << sError;
        // Every form, format 9 included, reads back as kColonId.
        EXPECT_EQ(track->getText(eCoverArtId), kColonId) << "format " << int(form.first);
        // The decoded id counts as a change to the track.
        EXPECT_TRUE(track->isModified(eCoverArtId));
        // With width 0 nothing reaches the cover cache.
        EXPECT_EQ(caches().cover().cachedIdCount(), 0u);
    }

    // Formats up to 6 are not read at all.
    SmartPtr<ContentEntryTrack> track = freshTrack();
    // The earlier value and the cleared flags let the checks below prove the format-6 chunk was
    // skipped.
    track->setText(eCoverArtId, u"001:EARLIER");
    track->resetModifiedFlags();
    ASSERT_EQ(decode(tag({chunk(MetadataCodec::kIdArtwork, artworkPayload(6, 0, 0, kSlashId, {}))}), track), 0);
    EXPECT_EQ(track->getText(eCoverArtId), u"001:EARLIER");
    EXPECT_FALSE(track->isModified(eCoverArtId));
}

TEST_F(MetadataCodecMediaTest, ArtworkRoundTripsThroughATrack)
{
    const std::unique_ptr<Picture> original = gradient(300, 200, 7);
    WString sId;
    ASSERT_TRUE(caches().cover().setCoverArt(sId, original.get()));
    // The large form is what the tag carries. The expected payload below takes its width, height
    // and pixels, not the original's 300 × 200.
    const std::unique_ptr<Picture> large(caches().cover().getCoverArt(sId, CoverArtManager::eFormatLarge, false));
    ASSERT_TRUE(large);

    SmartPtr<ContentEntryTrack> source = freshTrack();
    source->setText(eCoverArtId, sId);
    const Bytes bytes = encode(source);
    Bytes payload;
    ASSERT_TRUE(dataChild(bytes, MetadataCodec::kIdArtwork, payload));
    WString sInTag = sId;
    // In the tag the separator at index 3 is '/', where the cache id has ':'.
    sInTag[3] = u'/';
    EXPECT_EQ(payload, artworkPayload(8, std::uint32_t(large->width()), std::uint32_t(large->height()), sInTag,
                                      pixelBytes(*large)));
    // "ARTW" is the first child of "DATA".
    EXPECT_EQ(readU32(bytes, 12 + 12 + readU32(bytes, 16) + 12), MetadataCodec::kIdArtwork);

    // The next run's empty cache takes the picture from the tag; the id the
    // cache computes is the one the tag named.
    freshCaches();
    SmartPtr<ContentEntryTrack> target = freshTrack();
    std::string sError;
    ASSERT_EQ(decode(bytes, target, &sError), 0) << sError;
    EXPECT_EQ(target->getText(eCoverArtId), sId);
    ASSERT_TRUE(caches().cover().exists(sId));
    // Files for formats 0 and 2 are written for the stored picture.
    EXPECT_TRUE(exists(caches().coverFile(sId, 0)));
    EXPECT_TRUE(exists(caches().coverFile(sId, 2)));
    const std::unique_ptr<Picture> stored(caches().cover().getCoverArt(sId, CoverArtManager::eFormatLarge, false));
    ASSERT_TRUE(stored);
    EXPECT_EQ(pixelBytes(*stored), pixelBytes(*large));
    // Re-encoding matches, so the pixels come back from the new cache unchanged.
    EXPECT_EQ(encode(target), bytes);

    // Without artwork flag handling the chunk is neither written nor read.
    Bytes none;
    EXPECT_FALSE(dataChild(encode(source, MetadataCodec::eFlagNoArtwork), MetadataCodec::kIdArtwork, none));
    SmartPtr<ContentEntryTrack> skipped = freshTrack();
    ASSERT_EQ(decode(bytes, skipped, &sError, MetadataCodec::eFlagNoArtwork), 0) << sError;
    EXPECT_TRUE(skipped->getText(eCoverArtId).empty());
}

TEST_F(MetadataCodecMediaTest, ACachedPictureIsNotStoredAgain)
{
    const std::unique_ptr<Picture> original = gradient(186, 125, 3);
    WString sId;
    ASSERT_TRUE(caches().cover().setCoverArt(sId, original.get()));
    const std::unique_ptr<Picture> before(caches().cover().getCoverArt(sId, CoverArtManager::eFormatLarge, false));
    ASSERT_TRUE(before);

    // Other pixels under the cached id: only the track's id changes.
    WString sInTag = sId;
    sInTag[3] = u'/';
    // A 2 × 2 picture of 16 bytes, all 0x55, named by the id already cached.
    const Bytes bytes = tag({chunk(MetadataCodec::kIdArtwork, artworkPayload(8, 2, 2, sInTag, Bytes(16, 0x55)))});
    SmartPtr<ContentEntryTrack> track = freshTrack();
    ASSERT_EQ(decode(bytes, track), 0);
    EXPECT_EQ(track->getText(eCoverArtId), sId);
    const std::unique_ptr<Picture> after(caches().cover().getCoverArt(sId, CoverArtManager::eFormatLarge, false));
    ASSERT_TRUE(after);
    EXPECT_EQ(pixelBytes(*after), pixelBytes(*before));
    // No second entry was made for the other pixels.
    EXPECT_EQ(caches().cover().cachedIdCount(), 1u);
}

TEST_F(MetadataCodecMediaTest, ArtworkIdsOfAnotherFormNeverNameAFile)
{
    const std::unique_ptr<Picture> picture = gradient(10, 10, 9);
    const Bytes pixels = pixelBytes(*picture);
    // Ids the codec must not take as they stand: two climb out of the folder, and the rest break
    // the id's form or are empty.
    const WString badIds[] = {
        u"../../../../tmp/escape",
        u"013/../../../../../tmp/escape00",
        u"013/nm4g3xdqmjortbho4gbsc234o0rd", // lower case
        u"014/NM4G3XDQMJORTBHO4GBSC234O0RD", // sub-folder disagrees with the digest
        u"013/NM4G3XZQMJORTBHO4GBSC234O0RD", // seventh character beyond D
        u"",
    };
    for (const WString& sBad : badIds) {
        // Without pixels the track keeps its id.
        SmartPtr<ContentEntryTrack> track = freshTrack();
        // The id is set and the flags cleared, so an unchanged id and a clear flag show the bad id
        // was ignored.
        track->setText(eCoverArtId, kColonId);
        track->resetModifiedFlags();
        std::string sError;
        ASSERT_EQ(decode(tag({chunk(MetadataCodec::kIdArtwork, artworkPayload(8, 0, 0, sBad, {}))}), track, &sError),
                  0)
            << sError;
        EXPECT_EQ(track->getText(eCoverArtId), kColonId);
        EXPECT_FALSE(track->isModified(eCoverArtId));

        // With pixels the picture is stored under the id the cache makes.
        SmartPtr<ContentEntryTrack> withPixels = freshTrack();
        ASSERT_EQ(decode(tag({chunk(MetadataCodec::kIdArtwork, artworkPayload(8, 10, 10, sBad, pixels))}),
                         withPixels, &sError),
                  0)
            << sError;
        const WString& sTaken = withPixels->getText(eCoverArtId);
        // Whatever the tag said, the id taken is well formed and names an entry in the cache.
        EXPECT_TRUE(CoverArtManager::isCoverArtId(sTaken)) << mediatest::narrow(sTaken);
        EXPECT_TRUE(caches().cover().exists(sTaken));
    }
    // No file was made from the climbing ids.
    EXPECT_FALSE(exists("/tmp/escape"));
    EXPECT_FALSE(exists("/tmp/escape00"));
    // Every row carried the same pixels, so one cache entry serves them all.
    EXPECT_EQ(caches().cover().cachedIdCount(), 1u) << "one picture, one id";
}

TEST_F(MetadataCodecMediaTest, ATrackWhosePictureIsGoneWritesNoArtwork)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    Bytes payload;
    // kColonId is well formed but names no picture in this test's empty cache.
    track->setText(eCoverArtId, kColonId);
    EXPECT_FALSE(dataChild(encode(track), MetadataCodec::kIdArtwork, payload));
    // A text that is no cover art id at all.
    track->setText(eCoverArtId, u"not an id");
    EXPECT_FALSE(dataChild(encode(track), MetadataCodec::kIdArtwork, payload));
}
