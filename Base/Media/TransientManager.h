#pragma once
// The disk cache of track transients, one file per audio identity, below the
// folder "Transients" of the root given to init: the twin of StripeManager.
//
// A transient file is the stripe file's header followed by a transient
// block: a version byte 1, the number of arrays (2), then per array a 32-bit
// count and its 64-bit float values, all little-endian. The private tag
// carries the same block.

#include "Base/Database/TrackID.h"

#include "OM/GP/BoundedReader.h"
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

    static bool init(const OM::GP::FileName& root);
    static void deInit();

    static bool createFileName(const TrackID& id, OM::GP::FileName& file, bool bCreate);
    static bool existsTransientFile(const TrackID& id);
    // Reads the identity's transients. False, leaving data alone, for a null
    // identity, a missing file, another version or a damaged block.
    static bool getTransientData(const TrackID& id, TransientData& data, TrackID* pStoredId);
    // Writes the identity's transient file, replacing any file of that name;
    // false when any write fails, and then no file is left under the name.
    static bool createTransientData(const TrackID& id, const TransientData& data);

    // The transient block, appended to out.
    static void serializeTransientData(std::vector<unsigned char>& out, const TransientData& data);
    // Reads a transient block. A block of another version, or one whose
    // counts exceed what remains, gives false and leaves data alone. A block
    // naming more than two arrays is read no further than its second; an
    // array the block does not reach keeps its values.
    static bool serializeTransientData(OM::GP::BoundedReader& in, TransientData& data);

    // The cache folder; empty while the cache is unstarted.
    static OM::GP::FileName m_directory;
};
