/*
 * Compares two rows of a content list. compareEntry reads each row's display value and, on a tie,
 * moves along a fixed chain of related columns that ends in the row order. operator() walks the
 * sort criteria in order and turns the first unequal result into a less-than for that criterion's
 * direction.
 */
#include "Base/Database/Sorter.h"

#include "Base/Database/EContentListColumns.h"

#include "OM/OKL/AlphaNumericalValue.h"

namespace {

enum ECompare : unsigned {
    eBefore = 0,
    eEqual = 1,
    eAfter = 2,
};

} // namespace

unsigned Sorter::compareEntry(int nRow1, int nRow2, int nColumn) const
{
    // Each tie hands over to another column until the row order decides; the
    // chain is short and ends, so a loop stands for the recursion.
    for (;;) {
        OM::OKL::AlphaNumericalValue value1;
        OM::OKL::AlphaNumericalValue value2;
        m_list.getEntryValue(nRow1, nColumn, value1);
        m_list.getEntryValue(nRow2, nColumn, value2);
        if (value1 < value2)
            return eBefore;
        if (value2 < value1)
            return eAfter;
        // Example: two rows with the same artist go on to the release date, then the release, then
        // the track column, which is handled by the default branch, where row order decides.
        switch (nColumn) {
        case eColumnNone:
        case eColumnNumber:
            return eEqual;
        case eColumnArtist:
        case eColumnLabel:
        case eColumnRemixer:
            nColumn = eColumnReleaseDate;
            break;
        case eColumnReleaseDate:
            nColumn = eColumnRelease;
            break;
        case eColumnRelease:
            nColumn = eColumnTrack;
            break;
        case eColumnGenre:
            nColumn = eColumnLabel;
            break;
        default:
            if (nRow1 == nRow2)
                return eEqual;
            return nRow1 < nRow2 ? eBefore : eAfter;
        }
    }
}

bool Sorter::operator()(int nRow1, int nRow2) const
{
    for (const auto& criterion : m_criteria) {
        const unsigned nResult = compareEntry(nRow1, nRow2, static_cast<int>(criterion.first));
        if (nResult == eEqual)
            continue;
        // Descending counts eAfter as before, so equal rows give false both ways.
        return criterion.second == eListSortAscending ? nResult == eBefore : nResult == eAfter;
    }
    return false;
}
