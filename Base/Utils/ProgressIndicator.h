#pragma once
// A sink for the progress of a long operation (a folder import into a list,
// a track analysis). The application supplies implementations; the base
// library only reports to one it was handed, from the working thread.

#include "OM/GP/Types.h"

class ProgressIndicator {
public:
    virtual void setText(const OM::GP::WString& sText) = 0;
    // 0 stands for an unknown range: the indicator shows activity only.
    virtual void setRange(int nRange) = 0;
    virtual void setPosition(int nPosition) = 0;

protected:
    ~ProgressIndicator() = default;
};
