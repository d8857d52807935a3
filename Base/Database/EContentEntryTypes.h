#pragma once
// The kinds of collection entries. Only track and directory ever stand in an
// entry; 0 is what a text that names no kind translates to.

enum EContentEntryTypes : int {
    eContentEntryTypeNone = 0,
    eContentEntryTypeTrack = 1,
    eContentEntryTypeDir = 2,
};
