#pragma once
// The Zendrix family's file types and groups, registered with the platform's
// file-type registry in one batch and kept here by handle. The rest of the
// system compares a file name's type with these handles instead of looking at
// extensions.

#include "Base/Utils/Singleton.h"
#include "OM/GP/FileTypeManager.h"

class ZendrixFileTypes : public OM::PAT::Singleton<ZendrixFileTypes> {
public:
    // Makes the one table and registers everything; true. Does nothing when
    // the table exists already.
    static bool staticInit();
    // Removes the batch and deletes the table; does nothing when there is no
    // table.
    static void staticDeinit();

    // Registers every group and type in one batch and stores the handles.
    bool init();

    OM::GP::FileTypeManager::RegistrationHandle m_hRegistration;
    OM::GP::FileTypeGroupHandle m_hGroupDrop = 0;
    OM::GP::FileTypeGroupHandle m_hGroupTracks = 0;
    OM::GP::FileTypeHandle m_hTypeMP3 = 0;
    OM::GP::FileTypeHandle m_hTypeMP4 = 0;
    OM::GP::FileTypeHandle m_hTypeWAV = 0;
    OM::GP::FileTypeHandle m_hTypeWMA = 0;
    OM::GP::FileTypeHandle m_hTypeAIFF = 0;
    OM::GP::FileTypeHandle m_hTypeFLAC = 0;
    OM::GP::FileTypeHandle m_hTypeOGG = 0;
    OM::GP::FileTypeHandle m_hTypeCDA = 0;
    OM::GP::FileTypeGroupHandle m_hGroupPlaylists = 0;
    OM::GP::FileTypeHandle m_hTypeQDX = 0;
    OM::GP::FileTypeHandle m_hTypeM3U = 0;
    OM::GP::FileTypeGroupHandle m_hGroupQDX = 0;
    OM::GP::FileTypeHandle m_hTypeQDM = 0;
    OM::GP::FileTypeGroupHandle m_hGroupQDM = 0;
    OM::GP::FileTypeHandle m_hTypeZCS = 0;
    OM::GP::FileTypeGroupHandle m_hGroupZCS = 0;
    OM::GP::FileTypeHandle m_hTypeSTR = 0;
    OM::GP::FileTypeHandle m_hTypeLOG = 0;
    OM::GP::FileTypeHandle m_hTypeHTML = 0;
    OM::GP::FileTypeHandle m_hTypeSWF = 0;
    OM::GP::FileTypeHandle m_hTypeXML = 0;
    OM::GP::FileTypeHandle m_hTypeZSI = 0;
    OM::GP::FileTypeGroupHandle m_hGroupZSI = 0;
    OM::GP::FileTypeHandle m_hTypeJPEG = 0;
    OM::GP::FileTypeHandle m_hTypeJPG = 0;
    OM::GP::FileTypeHandle m_hTypePNG = 0;
    OM::GP::FileTypeGroupHandle m_hGroupPictures = 0;
};
