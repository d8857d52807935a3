#pragma once
// The substring test of track searches, shared by the track matcher and the
// text columns of the track index so that both give the same answers.

#include "OM/GP/Types.h"

// Position of the pattern in the text, or -1. The text is compared in upper
// case (the full Unicode mapping, so "straße" holds "STRASSE") and the
// pattern as given: the query parser hands its words over in capitals. An
// empty pattern is found at 0 in any text but the empty one, where nothing
// is found. The position counts units of the upper-cased text, which is the
// text's own position unless a mapping before it changed the length.
int findInString(const OM::GP::WString& sText, const OM::GP::WString& sPattern);
