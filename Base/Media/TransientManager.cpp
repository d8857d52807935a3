#include "Base/Media/TransientManager.h"

OM::GP::FileName TransientManager::m_directory;

bool TransientManager::init(const OM::GP::FileName&)
{
    return false;
}

void TransientManager::deInit() {}

bool TransientManager::existsTransientFile(const TrackID&)
{
    return false;
}

bool TransientManager::getTransientData(const TrackID&, TransientData&, TrackID*)
{
    return false;
}

bool TransientManager::createTransientData(const TrackID&, const TransientData&)
{
    return false;
}
