#pragma once
// The turntable model of a deck: turns a target speed into the speed of a
// platter with inertia. Mode 0 follows the input with a limited slew; modes
// 1 and 2 drive a damped platter towards a (possibly ramped) target, mode 2
// adding the platter's speed to the input.

#include <cstdint>

class ScratchModul {
public:
    enum EMode : std::int32_t { eFollow = 0, eScratch = 1, eScratchAdded = 2 };

    explicit ScratchModul(float fRateDivisor = 44100.0f) : m_fRateDivisor(fRateDivisor) {}

    // The new output speed for a block of n samples.
    float process(float fInput, unsigned int n);

    void setMode(std::int32_t nMode) { m_nMode = nMode; }
    void setJump() { m_bJump = true; }
    // Moves the target from its value to fEnd by fIncrement per call.
    void rampTarget(float fEnd, float fIncrement)
    {
        m_fTargetEnd = fEnd;
        m_fTargetIncrement = fIncrement;
    }
    void setTarget(float f) { m_fTarget = f; }
    void setOutput(float f) { m_fOutput = f; }

    float getSlewStep() const { return m_fSlewStep; }
    float getTarget() const { return m_fTarget; }
    float getPosition() const { return m_fPosition; }
    float getVelocity() const { return m_fVelocity; }
    float getOutput() const { return m_fOutput; }

private:
    float m_fRateDivisor;
    std::uint32_t m_uBlockLength = 0;
    float m_fFactor = 0.0f;
    float m_fFactor16 = 0.0f;
    float m_fSlewStep = 0.0f;
    float m_fOutputScale = 0.0f;
    float m_fCoupling = 0.0f;
    float m_fInverseScale = 0.0f;
    std::int32_t m_nMode = eFollow;
    bool m_bJump = false;
    float m_fTarget = 0.0f;
    float m_fTargetEnd = 0.0f;
    float m_fTargetIncrement = 0.0f;
    float m_fPosition = 0.0f;
    float m_fVelocity = 0.0f;
    float m_fOutput = 0.0f;
};
