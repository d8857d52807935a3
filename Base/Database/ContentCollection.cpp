#include "Base/Database/ContentCollection.h"

#include "Base/Database/ContentCollectionMgr.h"

SmartPtr<ContentCollection> ContentCollection::create(IAppBase* pApplication, ContentCollectionMgr* pMgr)
{
    return SmartPtr<ContentCollection>(new ContentCollection(pApplication, pMgr));
}

ContentCollection::ContentCollection(IAppBase* pApplication, ContentCollectionMgr* pMgr) noexcept
    : m_pApplication(pApplication), m_pContentCollectionMgr(pMgr)
{
}

ContentCollection::~ContentCollection() = default;

SmartPtr<ContentCollectionMgr> ContentCollection::getContentCollectionMgr() const
{
    return SmartPtr<ContentCollectionMgr>(m_pContentCollectionMgr);
}
