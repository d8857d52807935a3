#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RemovableDrives.h"

#include <optional>

// Whatever setFileName comes to set, clearLocation below takes back.
bool ContentEntryTrack::setFileName(const OM::GP::FileName& name, const OM::GP::WString& sVolumeId)
{
    if (name.empty())
        return true;

    // A file on a removable volume is known by the volume's id as well: a
    // track without one learns it from the volume the name lies on, and a
    // track with one follows its volume to the name it is mounted under now,
    // so a renamed disk does not make its tracks go missing. Only that
    // renaming copies the name: it is set twice per track on the commit road.
    std::optional<OM::GP::FileName> renamed;
    if (!sVolumeId.empty()) {
        setVolumeId(sVolumeId);
    } else {
        RemovableDrives::VolumeInfo info;
        if (getVolumeId().empty()) {
            if (RemovableDrives::getVolumeInfoFromName(name.getVolume(), info))
                setVolumeId(info.m_sId);
        } else if (RemovableDrives::getVolumeInfoFromId(getVolumeId(), info) && info.m_sName != name.getVolume()) {
            renamed.emplace(name);
            renamed->setVolume(info.m_sName);
        }
    }
    const OM::GP::FileName& working = renamed ? *renamed : name;

    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const ContentEntryPrimaryKey oldKey = getPrimaryKey();
    if (!oldKey.isNull() && !working.empty()) {
        // A track copy hands over the registry's own name of the key.
        const OM::GP::FileName& current = pKeys->getFileNameFromPrimaryKey(oldKey);
        if (&current == &working || OM::GP::sameUnits(current.getFull(), working.getFull()))
            return true;
    }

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

void ContentEntryTrack::clearLocation()
{
    setPrimaryKey(ContentEntryPrimaryKey(0));
    setVolumeId(OM::GP::WString());
    m_nFileSizeKB = -1;
    setText(eTitle, OM::GP::WString());
    resetModifiedFlags();
}
