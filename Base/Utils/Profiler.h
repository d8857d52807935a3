#pragma once
// The data of a per-thread timing profiler: one profile per thread, each a
// map from section name to the samples taken in it. Nothing records into it
// or reports from it yet; the static data exists, empty, for the life of the
// process.

#include "OM/GP/CriticalSection.h"

#include <map>
#include <set>
#include <vector>

class Profiler {
public:
    // One profiled section. Names are compared by address: sections are
    // named by string literals.
    struct Item {
        std::set<const char*> m_setNames;
        std::vector<double> m_vecSamples;
    };

    // The profile of one thread: its own item and its sections.
    struct ThreadProfileData : Item {
        std::map<const char*, Item> m_mapItems;
    };

    // Guards the map below; constructed, never initialised while nothing
    // records.
    static OM::GP::CriticalSection m_cs;
    // By thread identity.
    static std::map<const void*, ThreadProfileData> m_mapThreadProfileData;
};
