#pragma once
// The disk cache of track transients, one file per audio identity, below the
// folder "Transients" of the root given to init: the twin of StripeManager.
//
// The cache's store is not part of this build: init leaves the cache
// unstarted, and every operation answers as for a cache that holds nothing.

#include "Base/Database/TrackID.h"

#include "OM/GP/FileName.h"

#include <array>
#include <vector>

class TransientManager {
public:
    // The transients of one track. Array 0 holds the transient positions in
    // milliseconds, the input of tempo recognition; array 1 is stored and
    // copied alongside without being interpreted. No values means none.
    struct TransientData {
        std::array<std::vector<double>, 2> m_arrays;
    };

    TransientManager() = delete;

    // False: the cache stays unstarted and its folder is not made.
    static bool init(const OM::GP::FileName& root);
    static void deInit();

    // False: no transient file exists.
    static bool existsTransientFile(const TrackID& id);
    // False, leaving data and *pStoredId alone: no file to read.
    static bool getTransientData(const TrackID& id, TransientData& data, TrackID* pStoredId);
    // False: nothing is written.
    static bool createTransientData(const TrackID& id, const TransientData& data);

    // The cache folder; empty while the cache is unstarted.
    static OM::GP::FileName m_directory;
};
