#include "Base/Media/StripeManager.h"

OM::GP::FileName StripeManager::m_directory;

bool StripeManager::init(const OM::GP::FileName&)
{
    return false;
}

void StripeManager::deInit() {}

bool StripeManager::existsStripeFile(const TrackID&)
{
    return false;
}

bool StripeManager::getStripeData(const TrackID&, std::vector<char>& data, TrackID*)
{
    data.clear();
    data.shrink_to_fit();
    return false;
}

bool StripeManager::createStripeData(const TrackID&, const std::vector<char>&)
{
    return false;
}
