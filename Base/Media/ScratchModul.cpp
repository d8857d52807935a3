/*
 * Advances the platter model by one audio block. The block length sets the step constants, and the
 * target then moves one ramp step. Modes 1 and 2 then move a damped platter towards the target;
 * mode 0 slews the output towards the input.
 */
#include "Base/Media/ScratchModul.h"

#include <algorithm>
#include <cmath>

namespace {
// The platter's damping, the single-precision value with bits 0xBFAB851E.
constexpr float kDamping = -1.3399999f;
constexpr float kTiny = 1e-12f;
} // namespace

float ScratchModul::process(float fInput, unsigned int n)
{
    // The constants are recomputed only when the block length changes. For example, n = 441 with
    // the default divisor 44100 gives a factor of 0.01, a slew step of 0.055, a coupling of 0.6283
    // and an output scale of 0.15.
    if (n != m_uBlockLength) {
        m_uBlockLength = n;
        m_fFactor = static_cast<float>(n) / m_fRateDivisor;
        m_fFactor16 = m_fFactor * 16.666668f;
        m_fSlewStep = m_fFactor * 5.5f;
        m_fOutputScale = 0.0015f / m_fFactor;
        m_fCoupling = m_fFactor * 62.83f;
        m_fInverseScale = 8.0f / m_fOutputScale;
    }

    m_fTarget += m_fTargetIncrement;
    // The product turns positive once the target has passed its end in the ramp's direction. For
    // example, a target of 0.9 with increment 0.2 and end 1.0 becomes 1.1; then (0.1)(0.2) > 0, so
    // the target clamps to 1.0 and the ramp stops.
    if ((m_fTarget - m_fTargetEnd) * m_fTargetIncrement > 0.0f) {
        m_fTarget = m_fTargetEnd;
        m_fTargetIncrement = 0.0f;
    }

    if (m_nMode != eFollow) {
        // The velocity is updated first, and the position then moves by the new velocity.
        m_fVelocity = ((m_fTarget - m_fPosition) * m_fCoupling + m_fVelocity * kDamping) * m_fCoupling + m_fVelocity;
        // Tiny values snap to zero, so the platter comes to an exact rest.
        if (std::fabs(m_fVelocity) < kTiny)
            m_fVelocity = 0.0f;
        m_fPosition += m_fVelocity;
        if (std::fabs(m_fPosition) < kTiny)
            m_fPosition = 0.0f;
        m_fOutput = m_fVelocity * m_fOutputScale;
        if (m_nMode == eScratchAdded)
            m_fOutput = fInput + m_fOutput;
        return m_fOutput;
    }

    if (m_bJump) {
        m_fOutput = fInput;
        m_bJump = false;
        return m_fOutput;
    }
    // With a step of 0.055 and an output of 1.0, an input of 2.0 gives 1.055, while an input of
    // 0.5 gives max(0.945, 0.5) = 0.945.
    if (fInput > m_fOutput + m_fSlewStep)
        m_fOutput += m_fSlewStep;
    else
        m_fOutput = std::max(m_fOutput - m_fSlewStep, fInput);
    return m_fOutput;
}
