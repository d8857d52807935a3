/*
 * Defines the profiler's static lock and thread map, both left empty.
 */
#include "Base/Utils/Profiler.h"

OM::GP::CriticalSection Profiler::m_cs;
std::map<const void*, Profiler::ThreadProfileData> Profiler::m_mapThreadProfileData;
