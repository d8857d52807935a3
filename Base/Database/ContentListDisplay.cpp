/*
 * Turns a row and column into a cell value: the plain list reports lookup failures and non-track
 * entries as text, numbers rows from 1 and hands other columns to the track. The history list
 * answers start time, duration and deck from its own record for the row, and passes every other
 * column to the plain list.
 */
#include "Base/Database/ContentList.h"
#include "Base/Database/ContentListHistory.h"

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/EContentListColumns.h"
#include "Base/Database/TrackDisplayText.h"
#include "Base/Utils/DurationText.h"

#include "OM/OKL/AlphaNumericalValue.h"

void ContentList::getEntryValue(int nRow, int nColumn, OM::OKL::AlphaNumericalValue& value) const
{
    const SmartPtr<const ContentEntry> entry = getEntry(nRow);
    if (!entry) {
        value.setString(u"entry not found");
        return;
    }
    if (entry->getEntryType() != eContentEntryTypeTrack) {
        value.setString(u"entry not a track");
        return;
    }
    switch (nColumn) {
    case eColumnNumber:
        value.setInt(nRow + 1);
        break;
    case eColumnNone:
    case eColumnEmpty24:
        value.setString(OM::GP::WString());
        break;
    default:
        static_cast<const ContentEntryTrack&>(*entry).getValue(nColumn, value);
        break;
    }
}

void ContentListHistory::getEntryValue(int nRow, int nColumn, OM::OKL::AlphaNumericalValue& value) const
{
    if (nColumn != eColumnStartTime && nColumn != eColumnDuration && nColumn != eColumnDeck) {
        ContentList::getEntryValue(nRow, nColumn, value);
        return;
    }
    if (!isRecord(nRow)) {
        value.setString(OM::GP::WString());
        return;
    }
    const DataExt& data = m_vecExtendedData[static_cast<std::size_t>(nRow)];
    OM::GP::WString sText;
    switch (nColumn) {
    case eColumnStartTime: {
        // A zero date adds no date text, so the cell then begins with the space before the time.
        if (data.m_nStartDate != 0)
            sText = TrackDisplayText::date(data.m_nStartDate);
        OM::GP::WString sTime;
        getStringFromTime(data.m_fStartTime, sTime, true);
        sText += u' ';
        sText += sTime;
        break;
    }
    case eColumnDuration:
        getStringFromTime(data.m_fDuration, sText, false);
        break;
    default:
        // Deck numbers 0 to 15 give letters A to P, for example 2 gives "Deck C"; any other number
        // leaves the cell empty.
        if (data.m_nDeck >= 0 && data.m_nDeck <= 15)
            sText = OM::GP::WString(u"Deck ") + static_cast<OM::GP::WChar>(u'A' + data.m_nDeck);
        break;
    }
    value.setString(sText);
}
