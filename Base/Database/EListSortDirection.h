#pragma once
// The direction of one sort criterion of a list. Any value but 0 sorts
// descending; the collection file may carry other numbers.

enum eListSortDirection : int {
    eListSortAscending = 0,
    eListSortDescending = 1,
};
