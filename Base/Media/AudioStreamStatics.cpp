/*
 * Defines the static locks and the socket pool that the headers declare.
 */
#include "Base/Media/AudioStreamStatics.h"

OM::GP::CriticalSection MP4AudioStream::sectionOpen;
std::list<RadioStream::PooledSocket> RadioStream::s_SocketPool;
OM::GP::CriticalSection RadioStream::m_sPoolCS;
