#pragma once
// The modal alert with a set of buttons. This system has no window server to
// ask, so the alert is written to standard error and answered at once with
// the button that sits in the default position, as if Return had been
// pressed.

#include <cstdint>

#include "OM/GP/CharSequence.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

class Message {
public:
    enum eType : std::int32_t {
        eOK = 0,
        eOKCancel = 1,
        eYesNo = 2,
        eYesNoCancel = 3,
        eRetryCancel = 4,
        eAbortRetryIgnore = 5,
    };

    enum eButton : std::int32_t {
        eButtonOK = 0,
        eButtonCancel = 1,
        eButtonYes = 2,
        eButtonNo = 3,
        eButtonAbort = 4,
        eButtonRetry = 5,
        eButtonIgnore = 6,
        eButtonNone = 7,
    };

    // The alert's buttons in their positions 1 to 3 (eButtonNone where a
    // type has fewer), and which positions act as default and cancel (0:
    // none).
    struct Layout {
        eButton aButtons[3];
        int nDefaultPosition;
        int nCancelPosition;
    };

    // The standard alert's layout for a type and a requested default button.
    // A type of 6 or more has no layout (no buttons, no positions).
    static Layout layout(eType type, eButton defaultButton);

    // Writes the text and a line feed to standard error and returns the
    // button in the default position. A type of 6 or more shows nothing and
    // returns defaultButton.
    static eButton show(const CharSequence<WChar>& text, eType type, eButton defaultButton);
};

} // namespace GP
} // namespace OM
