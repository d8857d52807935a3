/*
 * Maps a message type and a preferred default button to an ordered set of up to three buttons,
 * with 1-based default and cancel positions. show writes the text to stderr and returns the button
 * at the default position at once, without asking the user. Types outside eOK to eAbortRetryIgnore
 * return the given default and print nothing.
 */
#include "OM/GP/DiagnosticMessage.h"

#include <cstdio>
#include <string>

#include "OM/GP/String.h"

namespace OM {
namespace GP {

Message::Layout Message::layout(eType type, eButton defaultButton)
{
    // Positions count from 1; 0 means the layout has no such button.
    Layout l{{eButtonNone, eButtonNone, eButtonNone}, 0, 0};
    switch (type) {
    case eOK:
        l.aButtons[0] = eButtonOK;
        l.nDefaultPosition = 1;
        break;
    case eOKCancel:
    case eYesNo:
    case eRetryCancel: {
        // Rows are picked by the type's numeric value; rows 0 and 3 are empty and left unused by
        // the cases here.
        static const eButton kPairs[5][2] = {{eButtonNone, eButtonNone},
                                             {eButtonOK, eButtonCancel},
                                             {eButtonYes, eButtonNo},
                                             {eButtonNone, eButtonNone},
                                             {eButtonRetry, eButtonCancel}};
        l.aButtons[0] = kPairs[type][0];
        l.aButtons[1] = kPairs[type][1];
        // Any default other than the second button puts the default on the first: eYesNo with
        // eButtonNo gives default 2 and cancel 1.
        bool secondIsDefault = defaultButton == l.aButtons[1];
        l.nDefaultPosition = secondIsDefault ? 2 : 1;
        l.nCancelPosition = secondIsDefault ? 1 : 2;
        break;
    }
    case eYesNoCancel:
        l.aButtons[0] = eButtonYes;
        l.aButtons[1] = eButtonNo;
        l.aButtons[2] = eButtonCancel;
        if (defaultButton == eButtonNo) {
            l.nDefaultPosition = 2;
            l.nCancelPosition = 3;
        } else if (defaultButton == eButtonCancel) {
            l.nDefaultPosition = 3;
            // When Cancel is itself the default, no separate cancel position is given.
            l.nCancelPosition = 0;
        } else {
            l.nDefaultPosition = 1;
            l.nCancelPosition = 3;
        }
        break;
    case eAbortRetryIgnore:
        l.aButtons[0] = eButtonAbort;
        l.aButtons[1] = eButtonRetry;
        l.aButtons[2] = eButtonIgnore;
        if (defaultButton == eButtonAbort) {
            l.nDefaultPosition = 1;
            l.nCancelPosition = 3;
        } else if (defaultButton == eButtonIgnore) {
            l.nDefaultPosition = 3;
            l.nCancelPosition = 2;
        } else {
            l.nDefaultPosition = 2;
            l.nCancelPosition = 3;
        }
        break;
    default:
        break;
    }
    return l;
}

Message::eButton Message::show(const CharSequence<WChar>& text, eType type, eButton defaultButton)
{
    if (type < eOK || type > eAbortRetryIgnore)
        return defaultButton;
    Layout l = layout(type, defaultButton);
    std::string utf8 = wstrToUTF8(text);
    std::fprintf(stderr, "%s\n", utf8.c_str());
    std::fflush(stderr);
    // Converts the 1-based default position to an array index.
    return l.aButtons[l.nDefaultPosition - 1];
}

} // namespace GP
} // namespace OM
