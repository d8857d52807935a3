#include "Base/Database/ContentEntryDir.h"

#include "Base/Database/PrimaryKeyManager.h"

ContentEntryDir::ContentEntryDir(IAppBase* pApplication, const SmartPtr<ContentCollection>& collection)
    : ContentEntry(pApplication, collection)
{
}

ContentEntryDir::~ContentEntryDir() = default;

bool ContentEntryDir::copyTo(const SmartPtr<ContentEntry>& target, bool bOnlyModified) const
{
    // Checked before anything is copied, so a refused target keeps its keys.
    auto* pTarget = dynamic_cast<ContentEntryDir*>(target.get());
    if (!pTarget || pTarget->getEntryType() != eContentEntryTypeDir)
        return false;
    if (!ContentEntry::copyTo(target, bOnlyModified))
        return false;
    if (pTarget->m_fileName != m_fileName)
        pTarget->setFileName(m_fileName);
    return true;
}

void ContentEntryDir::setFileName(const OM::GP::FileName& name)
{
    m_fileName = name;
    // The key stands for the path text alone, whatever the name learnt from
    // the disk.
    const OM::GP::FileName keyName(m_fileName.getFull());
    setPrimaryKey(PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(keyName));
}
