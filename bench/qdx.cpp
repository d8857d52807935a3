// The collection file on the export road: writing, and loading back, a
// collection of N tracks with five cues each (N = 10^4 and 10^5, to show that
// both scale linearly). Reports entries per second, the resident size before
// the pass, its peak during the pass (the kernel's high-water mark, reset
// just before) and the heap in use when the pass ends (glibc's count).

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/Serialization/ParseXMLWithSAX.h"
#include "Base/Database/Serialization/QdxTrackRead.h"
#include "Base/Database/Serialization/SaxSerialization.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/GP/Lib.h"
#include "OM/GP/Thread.h"
#include "OM/XML/Lib.h"

#include <benchmark/benchmark.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void startServices()
{
    // The || chain stops at the first init that fails, so later services are not started and the
    // process exits. The primary keys and track statics are set up only after all three succeed.
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour) ||
            !ZendrixFileTypes::staticInit() || !OM::XML::Lib::init(OM::XML::Lib::kVersion, OM::XML::Lib::kFlavour)) {
            std::fprintf(stderr, "services did not start\n");
            std::exit(1);
        }
        PrimaryKeyManager::getInstance()->init();
        ContentEntryTrack::staticInit();
        return true;
    }();
    (void)started;
}

double heapInUseMB()
{
    // mallinfo2's uordblks is glibc's count of bytes in allocated chunks; dividing by 1048576
    // gives MB. For example, 52428800 bytes gives 50.0.
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// A line "Name:   N kB" of /proc/self/status, in MB.
double statusMB(const char* pName)
{
    // -1 comes back when the status file cannot be opened or the name is not found, so a counter
    // showing -1 means the figure could not be read.
    std::FILE* pFile = std::fopen("/proc/self/status", "r");
    if (!pFile)
        return -1.0;
    char line[256];
    double dMB = -1.0;
    const std::size_t nName = std::strlen(pName);
    while (std::fgets(line, sizeof line, pFile)) {
        // The ':' check keeps a name from matching a longer name that begins with it. strtod skips
        // the spaces after the colon, so "VmHWM:   204800 kB" gives 204800 / 1024 = 200 MB.
        if (std::strncmp(line, pName, nName) == 0 && line[nName] == ':') {
            dMB = std::strtod(line + nName + 1, nullptr) / 1024.0;
            break;
        }
    }
    std::fclose(pFile);
    return dMB;
}

// Starts a new high-water mark of the resident size at the current size.
void resetPeakRss()
{
    // If clear_refs cannot be opened, nothing is reset and a later peak may include an older high.
    if (std::FILE* pFile = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", pFile);
        std::fclose(pFile);
    }
}

double rssMB()
{
    return statusMB("VmRSS");
}

double peakRssMB()
{
    return statusMB("VmHWM");
}

OM::GP::FileName benchFile(const char* pName)
{
    // The process id keeps concurrent runs from sharing a file, and pName keeps each benchmark's
    // file apart.
    const std::string path = "/tmp/bench_qdx_" + std::to_string(getpid()) + "_" + pName + ".qdx";
    OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
    OM::GP::FileTypeManager::determineType(name);
    return name;
}

SmartPtr<ContentCollectionMgr> makeCollection(int nTracks)
{
    // Every track goes through one beginCommit/endCommit pair that shares the same counter.
    SmartPtr<ContentCollectionMgr> mgr = ContentCollectionMgr::create(nullptr, false, OM::GP::HThread());
    OM::GP::AtomicCounter counter = mgr->beginCommit();
    for (int i = 0; i < nTracks; ++i) {
        const std::string sIndex = std::to_string(i);
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        // Each track gets its own name, such as Music:Bench:0.mp3 or Music:Bench:1.mp3. BPM cycles
        // through 120–159 by i % 40.
        track->setFileName(OM::GP::FileName(u"Music:Bench:" + OM::GP::WString(sIndex.begin(), sIndex.end()) + u".mp3"),
                           OM::GP::WString());
        track->setText(eArtist, u"Artist & Co");
        track->setText(eGenre, u"House");
        track->setFloat(eBpm, 120.0f + static_cast<float>(i % 40));
        track->setFloat(eBpmQuality, 1.0f);
        track->setInt(ePlayTime, 300);
        for (int c = 0; c < 5; ++c) {
            ContentEntryTrackCue cue;
            // The five cues start at 0.25, 1000.25, …, 4000.25, with hot cues 0–4.
            cue.setStart(1000.0 * c + 0.25);
            cue.setHotCue(c);
            track->addCue(cue, false);
        }
        mgr->commitEntry(counter, SmartPtr<const ContentEntry>(track), 0);
    }
    mgr->endCommit(counter);
    return mgr;
}

void dropCollection(SmartPtr<ContentCollectionMgr>& mgr)
{
    // The manager's own reset runs before its last reference is dropped, and processDelete(false)
    // runs last.
    mgr->reset(false);
    mgr.reset();
    RefCount::processDelete(false);
}

void BM_QdxWrite(benchmark::State& state)
{
    startServices();
    const int nTracks = static_cast<int>(state.range(0));
    SmartPtr<ContentCollectionMgr> mgr = makeCollection(nTracks);
    const OM::GP::FileName file = benchFile("write");
    // The baselines are taken after the collection is built, so heap_growth_MB counts only what
    // the saves add.
    const double dHeapBefore = heapInUseMB();
    const double dRssBefore = rssMB();
    resetPeakRss();
    for (auto _ : state) {
        // The first flag is true here and false in BM_QdxLoad; the other arguments are the same in
        // both.
        if (mgr->serialize(file, true, true, true, false, nullptr) != 0)
            state.SkipWithError("save failed");
    }
    // For example, 3 iterations at 10^4 tracks count 30000 items.
    state.SetItemsProcessed(state.iterations() * nTracks);
    state.counters["heap_growth_MB"] = heapInUseMB() - dHeapBefore;
    state.counters["rss_before_MB"] = dRssBefore;
    // The high-water mark is read after the whole loop, so it is the highest resident size since
    // the reset.
    state.counters["peak_rss_MB"] = peakRssMB();
    dropCollection(mgr);
    std::remove(file.getSystemPath(false).c_str());
}

void BM_QdxLoad(benchmark::State& state)
{
    startServices();
    const int nTracks = static_cast<int>(state.range(0));
    const OM::GP::FileName file = benchFile("load");
    {
        // The file is written by a separate collection that is dropped before any baseline is
        // taken, so its memory is not counted.
        SmartPtr<ContentCollectionMgr> source = makeCollection(nTracks);
        source->serialize(file, true, true, true, false, nullptr);
        dropCollection(source);
    }
    SmartPtr<ContentCollectionMgr> mgr = ContentCollectionMgr::create(nullptr, false, OM::GP::HThread());
    // Free heap memory is handed back to the system first, so the baselines start as low as the
    // allocator allows.
    malloc_trim(0);
    const double dHeapBefore = heapInUseMB();
    const double dRssBefore = rssMB();
    resetPeakRss();
    double dHeapLoaded = 0.0;
    for (auto _ : state) {
        if (mgr->serialize(file, false, true, true, false, nullptr) != 0)
            state.SkipWithError("load failed");
        state.PauseTiming();
        // The heap is read after each load and before the reset, with the clock stopped; only the
        // last iteration's figure is reported.
        dHeapLoaded = heapInUseMB();
        // Emptying the manager between loads is left out of the timing, and it makes each load
        // start from an empty collection.
        mgr->reset(false);
        RefCount::processDelete(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nTracks);
    state.counters["heap_loaded_MB"] = dHeapLoaded - dHeapBefore;
    state.counters["rss_before_MB"] = dRssBefore;
    state.counters["peak_rss_MB"] = peakRssMB();
    dropCollection(mgr);
    std::remove(file.getSystemPath(false).c_str());
}

// The same load split in three, each from the file's bytes in memory:
// the XML parser alone (a handler that does nothing), the parser with the
// node stack and a node per element that reads nothing (the framework's
// floor), and the whole parse side (every entry read into a new track, no
// commit). The rest of BM_QdxLoad is the commit and the file read.
std::string loadBenchBytes(int nTracks, const char* pName)
{
    const OM::GP::FileName file = benchFile(pName);
    SmartPtr<ContentCollectionMgr> source = makeCollection(nTracks);
    source->serialize(file, true, true, true, false, nullptr);
    dropCollection(source);
    std::ifstream in(file.getSystemPath(false), std::ios::binary);
    // The extra parentheses make this a variable built from two iterators rather than a function
    // declaration.
    std::string sBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is removed here, so the scan benchmarks work only from the bytes in memory.
    std::remove(file.getSystemPath(false).c_str());
    return sBytes;
}

void BM_QdxScanXerces(benchmark::State& state)
{
    startServices();
    const int nTracks = static_cast<int>(state.range(0));
    const std::string sBytes = loadBenchBytes(nTracks, "scan");
    // HandlerBase's callbacks do nothing, so only the parser itself is timed.
    xercesc::HandlerBase handler;
    for (auto _ : state) {
        // The final false leaves the buffer owned by sBytes; a new source is built for every pass.
        const xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(sBytes.data()), sBytes.size(),
                                                u"memory", false);
        ParseXMLWithSAX(source, &handler);
    }
    state.SetItemsProcessed(state.iterations() * nTracks);
}

// Takes every element below it and reads nothing.
class SkippingRoot : public SaxNodeRead {
public:
    const OM::GP::WString& getSaxNodeName() const override { return m_sName; }
    void handleSaxParseAttrs(const SaxNodeAttributes&) override {}
    // Every child, at any depth, gets a dummy node, so the whole tree is walked without reading
    // values.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override { return SaxSerialization::createDummyReadNode(name); }

private:
    OM::GP::WString m_sName = u"QDX";
};

void BM_QdxScanNodes(benchmark::State& state)
{
    startServices();
    const int nTracks = static_cast<int>(state.range(0));
    const std::string sBytes = loadBenchBytes(nTracks, "nodes");
    const auto* pData = reinterpret_cast<const std::uint8_t*>(sBytes.data());
    for (auto _ : state) {
        // A fresh root each pass keeps state from carrying over between reads.
        SkippingRoot root;
        SaxSerialization::abortableRead(pData, sBytes.size(), &root, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * nTracks);
}

// QDX > COLLECTION > ENTRY as the collection reader has them, but every
// track goes with its reader (no manager, no list); the rest is skipped.
class ParseOnlyCollection : public SaxNodeRead {
public:
    const OM::GP::WString& getSaxNodeName() const override { return m_sName; }
    void handleSaxParseAttrs(const SaxNodeAttributes&) override {}
    SaxNodeRead* handleSaxParseChild(const XMLCh*) override
    {
        // A new track is made for every child element of COLLECTION, with the default base folder.
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, m_baseFolder)));
        // An empty manager pointer means nothing is committed; the other arguments are passed as
        // shown.
        return new QdxSax::ContentEntryTrackReadWrapper(track, SmartPtr<ContentCollectionMgr>(), nullptr, 14, false);
    }

private:
    OM::GP::WString m_sName = u"COLLECTION";
    OM::GP::FileName m_baseFolder;
};

class ParseOnlyRoot : public SkippingRoot {
public:
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override
    {
        // Only the child named COLLECTION goes to the member reader, which is reused for the whole
        // read; any other child is skipped as in SkippingRoot.
        if (m_collection.getSaxNodeName() == name)
            return &m_collection;
        return SkippingRoot::handleSaxParseChild(name);
    }

private:
    ParseOnlyCollection m_collection;
};

void BM_QdxParse(benchmark::State& state)
{
    startServices();
    const int nTracks = static_cast<int>(state.range(0));
    const std::string sBytes = loadBenchBytes(nTracks, "parse");
    const auto* pData = reinterpret_cast<const std::uint8_t*>(sBytes.data());
    for (auto _ : state) {
        ParseOnlyRoot root;
        // The scope lives until the end of the pass, so it covers the whole read.
        const OM::GP::DiskLookupScope lookups; // as the collection's load has it
        SaxSerialization::abortableRead(pData, sBytes.size(), &root, nullptr);
        state.PauseTiming();
        // Releasing the tracks the read made is kept out of the timing.
        RefCount::processDelete(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nTracks);
}

// A file of a few tracks, loaded from memory again and again: the fixed cost
// of one load (parser, services, reset), which bounds how many inputs a
// fuzzer tries per second.
void BM_QdxLoadSmall(benchmark::State& state)
{
    startServices();
    const OM::GP::FileName file = benchFile("small");
    std::string sBytes;
    {
        // Arg(2) makes a collection of 2 tracks.
        SmartPtr<ContentCollectionMgr> source = makeCollection(static_cast<int>(state.range(0)));
        source->serialize(file, true, true, true, false, nullptr);
        dropCollection(source);
        std::ifstream in(file.getSystemPath(false), std::ios::binary);
        sBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    SmartPtr<ContentCollectionMgr> mgr = ContentCollectionMgr::create(nullptr, false, OM::GP::HThread());
    const auto* pData = reinterpret_cast<const std::uint8_t*>(sBytes.data());
    for (auto _ : state) {
        // Here reset and processDelete stay inside the timing, since they are part of the fixed
        // cost of one load.
        if (mgr->loadFromMemory(pData, sBytes.size(), file, false, false, nullptr) != 0)
            state.SkipWithError("load failed");
        mgr->reset(false);
        RefCount::processDelete(false);
    }
    // One item is one whole load, so items per second is loads per second.
    state.SetItemsProcessed(state.iterations());
    dropCollection(mgr);
    std::remove(file.getSystemPath(false).c_str());
}

// Each large benchmark runs at 10^4 and 10^5 tracks, so the two rates can be compared for linear
// scaling.
BENCHMARK(BM_QdxWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdxLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdxScanXerces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdxScanNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdxParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The small load is reported in microseconds, since a pass of two tracks is far below a
// millisecond.
BENCHMARK(BM_QdxLoadSmall)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
