/*
 * Computes a deck's speed for each block and reports starting and stopping through the direction
 * control. calculateScalePitch begins from the base speed only while the deck runs or is in cue
 * search, negates it for reverse, and lets the speed mode replace or shape it before clamping. It
 * then compares the result with the previous block's clamped and smoothed values, so every call
 * depends on the one before it.
 */
#include "Base/Media/AudioDeck.h"

#include "Base/Media/Control.h"

#include <algorithm>
#include <cmath>

namespace {

// The slot's value read as an integer; a missing control reads as -1, which
// matches none of the values the deck asks for.
std::int32_t readInt(const ControlManager* pControls, unsigned id, unsigned index)
{
    const Control* pControl = pControls ? pControls->getControlByID(id) : nullptr;
    return pControl ? pControl->getValue(index).asInt() : -1;
}

} // namespace

bool AudioDeck::isCueSearchMode() const
{
    if (!isReady() || isRunning())
        return false;
    // Cue search requires play mode 2 on this deck, slot 0 of kControlCueSearchB at 1 and this
    // deck's slot of kControlCueSearchA at 0.
    return readInt(m_pControls, kControlPlayMode, m_uIndex) == 2 && readInt(m_pControls, kControlCueSearchB, 0) == 1 &&
           readInt(m_pControls, kControlCueSearchA, m_uIndex) == 0;
}

float AudioDeck::calculateScalePitch(unsigned int n)
{
    float speed = (isRunning() || isCueSearchMode()) ? m_fBaseSpeed : 0.0f;
    if (m_bReverse)
        speed = -speed;
    switch (m_nSpeedMode) {
    case 0:
    case 1:
    case 3:
        speed = m_scratch.process(speed, n);
        break;
    // Mode 2 uses a jog value once: the value is cleared, so the next block gets 0 unless a new
    // jog is set.
    case 2:
        speed = m_fJog * m_fBaseSpeed;
        m_fJog = 0.0f;
        break;
    case 4:
        speed = m_fJog;
        break;
    case 5:
        speed = m_fJog * m_fBaseSpeed;
        break;
    default:
        break;
    }
    m_fSpeed = speed;
    // NaN would pass a plain clamp unchanged; it stops the deck instead.
    const float clamped = std::isnan(speed) ? 0.0f : std::clamp(speed, -kMaxSpeed, kMaxSpeed);
    // A deck that is not ready returns its speed without updating the previous values or writing a
    // direction.
    if (!isReady())
        return clamped;

    m_fLastChange = clamped - m_fPreviousClamped;
    m_fSmoothedChange = m_fLastChange * m_fSmoothing + (1.0f - m_fSmoothing) * m_fSmoothedChange;

    int direction = 0;
    // If the previous clamped speed was 0.05 and the new one is 1.0, the speed crosses 0.1 upward
    // and 1 is written; crossing downward writes -1.
    const bool bMoving = clamped > 0.1f;
    const bool bWasMoving = m_fPreviousClamped > 0.1f;
    if (bMoving && !bWasMoving) {
        direction = 1;
    } else if (!bMoving && bWasMoving) {
        direction = -1;
    } else if ((std::fabs(m_fSmoothedChange) < 0.004f) != (std::fabs(m_fPreviousSmoothedChange) < 0.004f)) {
        direction = bMoving ? 1 : -1;
    }
    if (direction != 0 && m_pControls) {
        if (Control* pControl = m_pControls->getControlByID(kControlDirection))
            pControl->setValue(m_uIndex, ControlValue::fromInt(direction, 0));
    }
    m_fPreviousClamped = clamped;
    m_fPreviousSmoothedChange = m_fSmoothedChange;
    return clamped;
}
