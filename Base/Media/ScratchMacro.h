#pragma once
// Automatic scratch patterns: a small state machine that, step by step,
// produces the playback speed of a scratch of one of four shapes, timed to
// the track's tempo. Times are milliseconds.

#include <cstdint>

class ScratchMacro {
public:
    struct Settings {
        std::int32_t nType = 0;   // 0 to 3
        std::int32_t nAmplitude = 1;
        float fRamp = 1.0f;       // milliseconds per unit of speed
        float fRestSpeed = 1.0f;
        float fTempo = 120.0f;    // beats per minute
        std::int32_t nLength = 4; // sixteenth notes
        std::int32_t nRepeats = 0;
    };

    // Starts a pattern at phase 0.
    void start(const Settings& settings);
    void release() { m_bRelease = true; }
    bool isRunning() const { return m_fElapsed >= 0.0f; }
    std::int32_t getPhase() const { return m_nPhase; }
    std::int32_t getRepeatsLeft() const { return m_nRepeatsLeft; }

    // Writes the speed of this step; true while the pattern runs.
    bool process(float dt, float* pSpeed);

private:
    bool stop();
    void finishPhase(float fDuration);
    void cycleEnd(std::int32_t nLastPhase);

    std::int32_t m_nType = 0;
    std::int32_t m_nAmplitude = 0;
    float m_fRamp = 0.0f;
    float m_fRestSpeed = 0.0f;
    float m_fElapsed = -1.0f;
    float m_fTempo = 120.0f;
    std::int32_t m_nPhase = 0;
    std::int32_t m_nLength = 0;
    std::int32_t m_nRepeats = 0;
    std::int32_t m_nRepeatsLeft = 0;
    bool m_bRelease = false;
};
