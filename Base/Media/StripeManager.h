#pragma once
// The disk cache of track stripes, one file per audio identity, below the
// folder "Stripes" of the root given to init.
//
// The cache's store (file naming by digest, reading and writing of stripe
// files) is not part of this build: init leaves the cache unstarted, and
// every operation answers as for a cache that holds nothing.

#include "Base/Database/TrackID.h"

#include "OM/GP/FileName.h"

#include <vector>

class StripeManager {
public:
    StripeManager() = delete;

    // False: the cache stays unstarted and its folder is not made.
    static bool init(const OM::GP::FileName& root);
    // Cache files stay on disk.
    static void deInit();

    // False: no stripe file exists.
    static bool existsStripeFile(const TrackID& id);
    // Empties data and answers false; *pStoredId is left alone.
    static bool getStripeData(const TrackID& id, std::vector<char>& data, TrackID* pStoredId);
    // False: nothing is written.
    static bool createStripeData(const TrackID& id, const std::vector<char>& data);

    // The cache folder; empty while the cache is unstarted.
    static OM::GP::FileName m_directory;
};
