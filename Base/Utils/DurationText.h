#pragma once
// The text of a duration as track lists, the play history and the HTML
// export show it.

#include "OM/GP/Types.h"

// Replaces the text with the duration given in seconds, truncated to whole
// seconds: "mm:ss" below an hour, "hh:mm:ss" from an hour on or when forced,
// every field at least two digits. A negative duration stands for none and
// gives "---" unless forced. Always true.
bool getStringFromTime(float fSeconds, OM::GP::WString& sText, bool bForceHours);
