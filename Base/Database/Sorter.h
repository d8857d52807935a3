#pragma once
// Orders the rows of a list by the display values of its columns
// (ContentList::getEntryValue), as a list view sorts.

#include "Base/Database/ContentList.h"

class Sorter {
public:
    // Both must outlive the sorter.
    Sorter(const ContentList& list, const ContentList::SortCriteria& criteria) : m_list(list), m_criteria(criteria)
    {
    }

    // 0 when row1 comes before row2 in the column, 1 when they are equal, 2
    // when row1 comes after. Equal values fall through to related columns:
    // artist, label and remixer to the release date, the release date to the
    // album title, the album title to the track number, the genre to the
    // label; at last the row order decides, so only a row compared with
    // itself is equal (and columns 0 and 1, which are always equal).
    unsigned compareEntry(int nRow1, int nRow2, int nColumn) const;

    // Whether row1 goes before row2 under the criteria, the first one first:
    // a criterion that finds them equal hands over to the next. For a stable
    // sort of row indices.
    bool operator()(int nRow1, int nRow2) const;

private:
    const ContentList& m_list;
    const ContentList::SortCriteria& m_criteria;
};
