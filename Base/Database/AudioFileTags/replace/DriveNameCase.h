#pragma once
// How a drive that ignores letter case tells two names apart: both go
// through the drive's up-case table, unit for unit, and are compared as they
// come out.
//
// The table is the one exFAT format tools write (Windows, macOS, mkfs.exfat):
// ASCII, Latin-1 and Latin Extended, Greek, Cyrillic, Armenian, Georgian,
// Glagolitic, Coptic, Roman numerals, circled and full-width letters. It is
// older than Unicode's uppercase mapping and lacks some of its pairs (µ, ı, ſ
// and the title-case digraphs stay as they are). A drive is taken to hold
// this table (the kernel's exfat and exfat-fuse read the drive's own, which
// no common tool writes otherwise). A FAT drive on Linux folds ASCII letters
// only (iocharset=utf8) or those of a codepage, within what this table
// folds: a caller finds the drive's candidates by this table and lets the
// drive tell which one it takes.

#include <string>

namespace drivecase {

// The unit the table gives a UTF-16 code unit: one beyond the BMP (a
// surrogate) is left as it is.
char16_t upcase(char16_t c);

// The UTF-8 name with every character upcased by the table. Characters
// beyond the BMP and bytes that are not well-formed UTF-8 stay as they are.
std::string upcased(const std::string& sName);

// The name with its ASCII letters in lower case, which every such drive
// folds, whatever else it folds.
std::string asciiFolded(const std::string& sName);

// The name in other letters that only a folder whose names fold takes for
// it: its ASCII letters in the other case, else (a name without any) its
// capitals by the table; empty when it has no letter to change.
std::string flipped(const std::string& sName);

} // namespace drivecase
