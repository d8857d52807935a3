// Cost of the private tag on the track road: encoding a typical track (every
// text, every number, an audio identity and 16 cues) into its tag, and
// decoding that tag into a track, as the tag readers do it (a fresh track
// for every decode). Reports time per tag; the budget is 5 us for the two
// together.

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void startServices()
{
    // The lambda runs once per process, on the first call from either benchmark, so the platform
    // library and the static tables are ready before any track is made. Later calls only read the
    // flag. A failed init exits at once, because no benchmark can run without it.
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour)) {
            std::fprintf(stderr, "platform library did not start\n");
            std::exit(1);
        }
        ContentEntryTrack::staticInit();
        RefCount::staticInit();
        MetadataCodec::initChunkMap();
        return true;
    }();
    (void)started;
}

SmartPtr<ContentEntryTrack> newTrack()
{
    // The static_cast holds because the entry is created with eContentEntryTypeTrack. The same
    // builder makes the encoded track and every decode target.
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    track->reset();
    track->setInt(eFileSizeKB, 8 * 1024);
    return track;
}

SmartPtr<ContentEntryTrack> typicalTrack()
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    const EContentEntryProperties texts[] = {eTitle,    eArtist,  eAlbum,    eGenre,      eLabel,
                                             eComment,  eLyrics,  eComment2, eRemixer,    eProducer,
                                             eMix,      eCatalogNo, eComposer, eContentGroup, eKey,
                                             eBeatportId, eSubGenre, eVinylTrack, eIsrc};
    // All 19 text properties get the same 30-character value.
    for (const EContentEntryProperties e : texts)
        track->setText(e, u"A typical value of some length");
    track->setInt(eBitRate, 320000);
    track->setInt(ePlayTime, 372);
    track->setInt(eRating, 80);
    track->setInt(eTrackNum, 4);
    track->setInt(eOfTracks, 12);
    track->setInt(eColor, 2);
    track->setInt(eModifiedDate, (2024 << 16) | (3 << 8) | 9);
    track->setInt(eImportDate, (2024 << 16) | (3 << 8) | 9);
    track->setFloat(eBpm, 124.0f);
    track->setFloat(eBpmQuality, 1.0f);
    track->setFloat(ePeakDb, -0.3f);
    track->setFloat(ePerceivedDb, -8.1f);
    TrackID identity;
    // Only the first byte of the identity is set; the other bytes stay as TrackID's constructor
    // leaves them.
    identity.data()[0] = 1;
    track->setAudioId(identity);
    // Every fourth cue (i = 3, 7, 11, 15) gets type 5 and length 8000; the others get type 0 and
    // length 0. Starts are 15000 apart, so cue 15 starts at 225000. Cues 0–7 take hot cues 0–7,
    // and cues 8–15 get -1.
    for (int i = 0; i < 16; ++i) {
        ContentEntryTrackCue cue;
        cue.setName(u"Cue");
        cue.setType(i % 4 == 3 ? 5 : 0);
        cue.setStart(15000.0 * i);
        cue.setLength(i % 4 == 3 ? 8000.0 : 0.0);
        cue.setHotCue(i < 8 ? i : -1);
        track->addCue(cue, false);
    }
    return track;
}

// Tags per timed iteration: enough to hide the cost of preparing fresh
// tracks for the decoder outside the timed region.
constexpr int kBatch = 256;

void report(benchmark::State& state)
{
    // kIsIterationInvariantRate multiplies by the iteration count and divides by the elapsed
    // seconds, so tags/s = 256 × iterations / seconds.
    state.counters["tags/s"] = benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate);
    // kInvert flips that rate into seconds / (iterations × 256e-6). For example, 1 ms per
    // iteration of 256 tags gives 0.001 / 0.000256 ≈ 3.9 us per tag.
    state.counters["us/tag"] = benchmark::Counter(kBatch * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

void BM_Encode(benchmark::State& state)
{
    startServices();
    // The track is built once, before the loop, so only encodeMetadata is timed; the same tag
    // vector is passed to every call.
    const SmartPtr<const ContentEntryTrack> track(typicalTrack());
    std::vector<unsigned char> tag;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            MetadataCodec::encodeMetadata(tag, track, MetadataCodec::eFlagNoAnalysisData);
            // Using the tag's data keeps the compiler from dropping the encode as a result nobody
            // reads.
            benchmark::DoNotOptimize(tag.data());
        }
    }
    // The size recorded is that of the last tag encoded.
    state.counters["bytes"] = static_cast<double>(tag.size());
    report(state);
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state)
{
    startServices();
    std::vector<unsigned char> tag;
    // The tag to decode is encoded with flags 0, not with BM_Encode's eFlagNoAnalysisData.
    MetadataCodec::encodeMetadata(tag, SmartPtr<const ContentEntryTrack>(typicalTrack()), 0);
    std::vector<SmartPtr<ContentEntryTrack>> targets;
    for (auto _ : state) {
        // Making 256 fresh targets runs with the clock stopped. Clearing the vector releases the
        // previous batch's references, and RefCount::processDelete(false) runs before the new
        // batch is made.
        state.PauseTiming();
        targets.clear();
        RefCount::processDelete(false);
        for (int i = 0; i < kBatch; ++i)
            targets.push_back(newTrack());
        state.ResumeTiming();
        for (const SmartPtr<ContentEntryTrack>& target : targets) {
            // Any nonzero return counts as failure; SkipWithError marks the run, but the loop
            // still decodes the remaining targets.
            if (MetadataCodec::decodeMetadata(tag.data(), tag.size(), target, 0) != 0)
                state.SkipWithError("decode failed");
        }
    }
    report(state);
}
BENCHMARK(BM_Decode);

} // namespace
