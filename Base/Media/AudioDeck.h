#pragma once
// The speed step of a deck of the playback engine: from the deck's base
// speed, speed mode, jog and turntable model to the clamped speed of the
// next block, and the start/stop direction it reports through a control.

#include "Base/Media/ScratchModul.h"

#include <cstdint>

class ControlManager;

class AudioDeck {
public:
    // Control ids the deck reads and writes.
    static constexpr unsigned kControlDirection = 133;
    static constexpr unsigned kControlCueSearchA = 205;
    static constexpr unsigned kControlCueSearchB = 2580;
    static constexpr unsigned kControlPlayMode = 5129;
    static constexpr float kMaxSpeed = 8.0f;

    AudioDeck(unsigned index, ControlManager* pControls) : m_uIndex(index), m_pControls(pControls) {}
    virtual ~AudioDeck() = default;

    virtual bool isReady() const { return m_bReady; }
    virtual bool isRunning() const { return m_bRunning; }

    bool isCueSearchMode() const;
    // The deck's speed for the next block of n samples, within -8 ... 8.
    float calculateScalePitch(unsigned int n);

    void setReady(bool b) { m_bReady = b; }
    void setRunning(bool b) { m_bRunning = b; }
    void setBaseSpeed(float f) { m_fBaseSpeed = f; }
    void setReverse(bool b) { m_bReverse = b; }
    void setSpeedMode(std::int32_t n) { m_nSpeedMode = n; }
    void setJog(float f) { m_fJog = f; }
    void setSmoothing(float a) { m_fSmoothing = a; }
    float getJog() const { return m_fJog; }
    float getSmoothedChange() const { return m_fSmoothedChange; }
    ScratchModul& scratch() { return m_scratch; }

private:
    unsigned m_uIndex;
    ControlManager* m_pControls;
    bool m_bReady = true;
    bool m_bRunning = false;
    float m_fBaseSpeed = 1.0f;
    bool m_bReverse = false;
    float m_fSpeed = 0.0f;
    std::int32_t m_nSpeedMode = 0;
    float m_fJog = 0.0f;
    ScratchModul m_scratch;
    float m_fPreviousClamped = 0.0f;
    float m_fLastChange = 0.0f;
    float m_fSmoothedChange = 0.0f;
    float m_fPreviousSmoothedChange = 0.0f;
    float m_fSmoothing = 0.5f;
};
