#pragma once
// Locks and the socket pool of the MP4 and radio audio streams, which are
// not part of this program. The locks are constructed but never given a
// record: nothing takes them.

#include "OM/GP/CriticalSection.h"

#include <list>

class MP4AudioStream {
public:
    static OM::GP::CriticalSection sectionOpen;
};

class RadioStream {
public:
    struct PooledSocket {
        int nDescriptor = -1;
    };
    static std::list<PooledSocket> s_SocketPool;
    static OM::GP::CriticalSection m_sPoolCS;
};
