#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/PrimaryKeyManager.h"

bool ContentEntryTrack::setFileName(const OM::GP::FileName& name, const OM::GP::WString& sVolumeId)
{
    if (name.empty())
        return true;

    // A track without a volume id does not take one from the removable-volume
    // registry yet, nor does a known id move the name to that volume.
    if (!sVolumeId.empty())
        m_sVolumeId = sVolumeId;

    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const ContentEntryPrimaryKey oldKey = getPrimaryKey();
    if (!oldKey.isNull() && pKeys->getFileNameFromPrimaryKey(oldKey).getFull() == name.getFull())
        return true;

    if (m_nFileSizeKB != -1) {
        m_nFileSizeKB = -1;
        markAsModified(eFileSizeKB);
    }
    setPrimaryKey(oldKey.isNull() ? pKeys->getPrimaryKeyFromFileName(name)
                                  : pKeys->changeFileNameAndGetPrimaryKey(name));
    markAsModified(eLocation);

    if (m_sTitle.empty()) {
        const OM::GP::WString& sBody = pKeys->getFileNameFromPrimaryKey(getPrimaryKey()).getNameBody();
        if (!sBody.empty()) {
            m_sTitle = sBody;
            markAsModified(eTitle);
        }
    }
    return true;
}
