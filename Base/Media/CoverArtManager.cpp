#include "Base/Media/CoverArtManager.h"

bool CoverArtManager::staticInit(const OM::GP::FileName& root)
{
    if (!m_pIAmTheOnlyOne)
        new CoverArtManager();
    return m_pIAmTheOnlyOne->init(root);
}

void CoverArtManager::staticDeinit()
{
    if (!m_pIAmTheOnlyOne)
        return;
    m_pIAmTheOnlyOne->m_bReady = false;
    delete m_pIAmTheOnlyOne;
    m_pIAmTheOnlyOne = nullptr;
}

CoverArtManager::CoverArtManager() : m_bReady(false)
{
    m_pIAmTheOnlyOne = this;
}

CoverArtManager::~CoverArtManager()
{
    if (m_pIAmTheOnlyOne == this)
        m_pIAmTheOnlyOne = nullptr;
}

bool CoverArtManager::init(const OM::GP::FileName&)
{
    return false;
}

bool CoverArtManager::setCoverArt(OM::GP::WString&, const OM::UIA::Picture*)
{
    return false;
}

bool CoverArtManager::setCoverArtPNG(OM::GP::WString&, OM::GP::FileName)
{
    return false;
}

bool CoverArtManager::setCoverArtJPG(OM::GP::WString&, OM::GP::FileName)
{
    return false;
}

OM::UIA::Picture* CoverArtManager::getCoverArt(const OM::GP::WString&, ECoverArtFormat, bool)
{
    return nullptr;
}

bool CoverArtManager::exists(const OM::GP::WString&)
{
    return false;
}

OM::UIA::Picture* CoverArtManager::getCopyOfDefaultPicture(int) const
{
    return nullptr;
}
