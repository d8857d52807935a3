#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RemovableDrives.h"

bool ContentEntryTrack::setFileName(const OM::GP::FileName& name, const OM::GP::WString& sVolumeId)
{
    if (name.empty())
        return true;

    // A file on a removable volume is known by the volume's id as well: a
    // track without one learns it from the volume the name lies on, and a
    // track with one follows its volume to the name it is mounted under now,
    // so a renamed disk does not make its tracks go missing.
    OM::GP::FileName working(name);
    if (!sVolumeId.empty()) {
        setVolumeId(sVolumeId);
    } else {
        RemovableDrives::VolumeInfo info;
        if (getVolumeId().empty()) {
            if (RemovableDrives::getVolumeInfoFromName(working.getVolume(), info))
                setVolumeId(info.m_sId);
        } else if (RemovableDrives::getVolumeInfoFromId(getVolumeId(), info) && info.m_sName != working.getVolume()) {
            working.setVolume(info.m_sName);
        }
    }

    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const ContentEntryPrimaryKey oldKey = getPrimaryKey();
    if (!oldKey.isNull() && !working.empty() && pKeys->getFileNameFromPrimaryKey(oldKey).getFull() == working.getFull())
        return true;

    if (m_nFileSizeKB != -1) {
        m_nFileSizeKB = -1;
        markAsModified(eFileSizeKB);
    }
    // Keyed by the reconciled name: the name as given may still carry the
    // volume's old name.
    setPrimaryKey(oldKey.isNull() ? pKeys->getPrimaryKeyFromFileName(working)
                                  : pKeys->changeFileNameAndGetPrimaryKey(working));
    markAsModified(eLocation);

    if (getText(eTitle).empty())
        setText(eTitle, pKeys->getFileNameFromPrimaryKey(getPrimaryKey()).getNameBody());
    return true;
}
