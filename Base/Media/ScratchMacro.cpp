/*
 * Produces a playback speed curve, one step per process call, for four macro types, each a
 * sequence of timed phases. start loads the settings and rewinds to phase 0. process adds dt to
 * the phase's elapsed time, writes the speed, and moves to the next phase when the phase length is
 * passed, carrying the overshoot. A negative elapsed time marks the macro as stopped. From then on
 * process writes the rest speed and returns false until start is called again.
 */
#include "Base/Media/ScratchMacro.h"

void ScratchMacro::start(const Settings& s)
{
    m_nType = s.nType;
    m_nAmplitude = s.nAmplitude;
    m_fRamp = s.fRamp;
    m_fRestSpeed = s.fRestSpeed;
    m_fTempo = s.fTempo;
    m_nLength = s.nLength;
    m_nRepeats = s.nRepeats;
    m_nRepeatsLeft = s.nRepeats;
    m_nPhase = 0;
    m_fElapsed = 0.0f;
    m_bRelease = false;
}

// Returns false so a case can end process with return stop().
bool ScratchMacro::stop()
{
    m_fElapsed = -1.0f;
    return false;
}

// Keeps the overshoot: for a length of 10 and an elapsed time of 12, the next phase starts at 2.
void ScratchMacro::finishPhase(float fDuration)
{
    m_fElapsed -= fDuration;
    m_nPhase += 1;
}

// Restarts the cycle while repeats remain. When they are used up and m_bRelease is set, it jumps
// past the last phase, so the next process call reaches a default case and stops. Otherwise the
// repeat count reloads and the cycle runs again.
void ScratchMacro::cycleEnd(std::int32_t nLastPhase)
{
    m_fElapsed = 0.0f;
    if (m_nRepeatsLeft > 0) {
        m_nRepeatsLeft -= 1;
        m_nPhase = 0;
    } else if (m_bRelease) {
        m_nPhase = nLastPhase + 1;
    } else {
        m_nRepeatsLeft = m_nRepeats;
        m_nPhase = 0;
    }
}

bool ScratchMacro::process(float dt, float* pSpeed)
{
    const float S = m_fRestSpeed;
    const float R = m_fRamp;
    const float A = static_cast<float>(m_nAmplitude);
    // The integer product of the amplitude with itself, without overflow.
    const float AA = static_cast<float>(static_cast<std::int64_t>(m_nAmplitude) * m_nAmplitude);
    // At a tempo of 120 this is 125.
    const float T16 = 15000.0f / m_fTempo;
    const float N = static_cast<float>(m_nLength);
    const float K = static_cast<float>(m_nRepeats);

    *pSpeed = S;
    // Stopped macros keep returning the rest speed and false.
    if (m_fElapsed < 0.0f)
        return false;
    const float eBefore = m_fElapsed;
    m_fElapsed += dt;
    const float e = m_fElapsed;
    // Where a phase ends inside this step: u before the end, v after it.
    auto blend = [&](float D, float x, float y) { return ((dt + D - e) * x + (e - D) * y) / dt; };

    switch (m_nType) {
    case 0:
        switch (m_nPhase) {
        case 0: {
            const float D = S * R;
            // A rest speed of 0 would make D zero and the ramp a division by zero.
            if (S == 0.0f)
                return stop();
            if (e < D) {
                *pSpeed = 1.0f - e * S / D;
            } else {
                *pSpeed = 0.0f;
                finishPhase(D);
            }
            break;
        }
        case 1: {
            // Without release, reaching D raises m_nRepeatsLeft, and that extends D by T16 · N.
            // For T16 · N = 500 and R · S = 50, D grows from 950 to 1450.
            const float D = T16 * N * static_cast<float>(m_nRepeatsLeft + 1) - R * S;
            if (e < D) {
                *pSpeed = 0.0f;
            } else if (m_bRelease) {
                finishPhase(D);
            } else {
                m_nRepeatsLeft += 1;
            }
            break;
        }
        case 2: {
            const float D = R * S;
            if (e < D)
                *pSpeed = e * S / D;
            else
                finishPhase(D);
            break;
        }
        default:
            // Reached after phase 2 completes, which ends type 0.
            return stop();
        }
        break;
    case 1:
        switch (m_nPhase) {
        case 0: {
            const float D = (A + S) * R;
            if (e < D) {
                *pSpeed = S - e * (A + S) / D;
            } else {
                const float u = dt + D - e;
                const float v = e - D;
                *pSpeed = ((S - (e - dt) * (A + S) / D) * v + u * (-A)) / dt;
                finishPhase(D);
            }
            break;
        }
        case 1: {
            const float D = ((T16 * N - S * R) / (AA * 0.5f + S * A) - R) * A;
            if (e < D) {
                *pSpeed = e * A / D - A;
            } else {
                const float v = e - D;
                *pSpeed = v * ((e - dt) * A / D - A) / dt;
                finishPhase(D);
            }
            break;
        }
        case 2: {
            const float D = R * S;
            if (e < D) {
                *pSpeed = e / D;
            } else {
                // A zero-length ramp leaves the rest speed already written.
                if (D > 0.0f) {
                    const float u = dt + D - e;
                    const float v = e - D;
                    *pSpeed = ((u * S) + v * (e - dt) / D) / dt;
                }
                cycleEnd(2);
            }
            break;
        }
        default:
            return stop();
        }
        break;
    case 2:
        switch (m_nPhase) {
        case 0: {
            const float D = (A + S) * R;
            const float value = S - (A + S) * eBefore / D;
            *pSpeed = value;
            if (e > D) {
                *pSpeed = blend(D, -A, value);
                finishPhase(D);
            }
            break;
        }
        case 1:
        case 3: {
            // Phases 1 and 3 hold the speed at -A and +A for the same length.
            const float D = T16 * N / (2.0f * (K + 1.0f)) - 2.0f * R * A;
            *pSpeed = m_nPhase == 1 ? -A : A;
            if (e > D)
                finishPhase(D);
            break;
        }
        case 2: {
            const float D = 2.0f * R * A;
            const float value = 2.0f * A * eBefore / D - A;
            *pSpeed = value;
            if (e > D) {
                *pSpeed = blend(D, A, value);
                finishPhase(D);
            }
            break;
        }
        case 4: {
            const float D = (A - S) * R;
            // A non-positive length means no ramp, so the speed is the rest speed and the division
            // is avoided.
            const float value = D <= 0.0f ? S : (S - A) * eBefore / D + A;
            *pSpeed = value;
            if (e > D) {
                *pSpeed = blend(D, S, value);
                cycleEnd(4);
            }
            break;
        }
        default:
            return stop();
        }
        break;
    case 3:
        if (m_nPhase != 0)
            return stop();
        {
            const float D = T16 * N;
            *pSpeed = S;
            if (e > D) {
                // With release, phase 1 is reached and the next call stops; otherwise the single
                // phase loops with the overshoot kept.
                if (m_bRelease)
                    m_nPhase += 1;
                else
                    m_fElapsed -= D;
            }
        }
        break;
    default:
        // An unknown type writes the rest speed and keeps running.
        break;
    }
    return m_fElapsed >= 0.0f;
}
