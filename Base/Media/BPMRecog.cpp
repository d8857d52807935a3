#include "Base/Media/BPMRecog.h"

#include <cmath>
#include <cstdint>
#include <limits>

const double BPMRecog::s_fBPMRangeMin = 40.0;
const double BPMRecog::s_fBPMRangeMax = 300.0;

bool BPMRecog::recognizeBPM(const std::vector<double>&, double&, double&)
{
    return false;
}

double BPMRecog::round(double value, int decimals)
{
    const double p = std::pow(10.0, decimals);
    // nearbyint rounds in the current mode, which nothing in the program
    // changes from nearest-even. A product outside the 32-bit range (or NaN)
    // has no integer to round to; it is passed through rather than wrapped.
    const double scaled = std::nearbyint(value * p);
    if (!(scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return value;
    return static_cast<double>(static_cast<std::int32_t>(scaled)) / p;
}
