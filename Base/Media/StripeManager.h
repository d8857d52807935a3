#pragma once
// The disk cache of track stripes, one file per audio identity, below the
// folder "Stripes" of the root given to init.
//
// A stripe file is a version byte 4, the identity's size (256), the
// identity, a 32-bit count n and the n stripe bytes, all little-endian.
// The stripe itself is opaque here.

#include "Base/Database/TrackID.h"

#include "OM/GP/FileName.h"

#include <vector>

class StripeManager {
public:
    StripeManager() = delete;

    // Sets the cache folder below root and makes it if missing; true when it
    // exists afterwards.
    static bool init(const OM::GP::FileName& root);
    // Cache files stay on disk.
    static void deInit();

    // The identity's stripe file; with bCreate the folders are made too.
    static bool createFileName(const TrackID& id, OM::GP::FileName& file, bool bCreate);
    static bool existsStripeFile(const TrackID& id);
    // Empties data, then reads the identity's stripe; the identity stored in
    // the file goes to *pStoredId when given. False for a null identity, a
    // missing file, another version or a file cut short (data stays empty).
    static bool getStripeData(const TrackID& id, std::vector<char>& data, TrackID* pStoredId);
    // Writes the identity's stripe file, replacing any file of that name;
    // false when any write fails, and then no file is left under the name.
    static bool createStripeData(const TrackID& id, const std::vector<char>& data);

    // The cache folder; empty while the cache is unstarted.
    static OM::GP::FileName m_directory;
};
