#include "Base/Database/ContentEntryTrackCue.h"

ContentEntryTrackCue::~ContentEntryTrackCue() = default;

void ContentEntryTrackCue::reset()
{
    m_sName = u"Unnamed";
    m_nDisplayOrder = 0;
    m_nType = eCueTypeCue;
    m_dStart = 0.0;
    m_dLength = 0.0;
    m_nRepeats = kRepeatsNone;
    m_nHotCue = kHotCueNone;
}
