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
    // Copied only when the volume's name changes: this runs for every track
    // a library names.
    const OM::GP::FileName* pWorking = &name;
    OM::GP::FileName renamed;
    if (!sVolumeId.empty()) {
        m_sVolumeId = sVolumeId;
    } else {
        RemovableDrives::VolumeInfo info;
        if (m_sVolumeId.empty()) {
            if (RemovableDrives::getVolumeInfoFromName(name.getVolume(), info))
                m_sVolumeId = info.m_sId;
        } else if (RemovableDrives::getVolumeInfoFromId(m_sVolumeId, info) && info.m_sName != name.getVolume()) {
            renamed = name;
            renamed.setVolume(info.m_sName);
            pWorking = &renamed;
        }
    }
    const OM::GP::FileName& working = *pWorking;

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

    if (m_sTitle.empty()) {
        const OM::GP::WString& sBody = pKeys->getFileNameFromPrimaryKey(getPrimaryKey()).getNameBody();
        if (!sBody.empty()) {
            m_sTitle = sBody;
            markAsModified(eTitle);
        }
    }
    return true;
}
