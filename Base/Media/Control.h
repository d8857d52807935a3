#pragma once
// The playback engine's control registry: per-deck value slots with their
// previous values and changed bits, step sizes, the id-to-control table and
// the small macro interpreter that drives controls. Only these operations of
// the engine are part of this program; nothing in the converter calls them.

#include "OM/GP/Thread.h"


#include <array>
#include <cstdint>
#include <map>
#include <vector>

struct ControlAccessorBase {
    enum EStandardStepSize : std::int32_t {
        eStepHalf = -5,
        eStepEighth = -4,
        eStepSixteenth = -3,
        eStepSixtyFourth = -2,
        eStepTwoHundredFiftySixth = -1,
    };
};

struct ControlValue {
    enum EKind : std::int32_t { eBool = 0, eInt = 1, eFloat = 2 };

    std::int32_t nKind = eBool;
    // The value's 32 bits: the boolean in the low byte, the s32, or the f32.
    std::uint32_t uBits = 0;
    std::uint8_t uFlag = 0;

    static ControlValue fromInt(std::int32_t n, std::uint8_t flag = 0);
    static ControlValue fromFloat(float f, std::uint8_t flag = 0);
    static ControlValue fromBool(bool b, std::uint8_t flag = 0);
    std::int32_t asInt() const { return static_cast<std::int32_t>(uBits); }
    float asFloat() const;

    // Same kind and the same value by kind: booleans bytewise, integers
    // exactly, floats closer than 1e-05 (in double precision). The flag
    // plays no part.
    bool equals(const ControlValue& other) const;
};

struct ControlStepSize {
    std::uint32_t uUnitKind = 2;
    float fStep = 1.0f;
    bool bFlag = false;
};

class Control {
public:
    static constexpr unsigned kIndexes = 8;
    static constexpr std::uint32_t kChangedBits = 0x700f;

    // Stores the value in the slot unless it already holds an equal one;
    // the old value becomes the previous one and the changed bits are set.
    // An index outside 0..7 changes nothing.
    void setValue(unsigned index, const ControlValue& value);
    ControlValue getValue(unsigned index) const;
    ControlValue getPreviousValue(unsigned index) const;
    std::uint32_t getChangedBits(unsigned index) const;
    std::uint32_t getAllChangedBits() const { return m_uAllChanged; }

    void setType(std::int32_t nType) { m_nType = nType; }
    std::int32_t getType() const { return m_nType; }
    std::uint32_t getInteractionBits() const { return m_uInteraction; }
    void initInteractionModeBitFieldFromType();

    void setStandardStepSize(ControlAccessorBase::EStandardStepSize selector, const ControlStepSize& step)
    {
        m_mapStepSizes[selector] = step;
    }
    ControlStepSize getStandardStepSize(ControlAccessorBase::EStandardStepSize selector) const;

    // Zero-filled before main; nothing sets or reads it.
    static OM::GP::HThread s_hGuiThread;

private:
    struct Slot {
        ControlValue value;
        ControlValue previous;
    };
    std::array<Slot, kIndexes> m_slots{};
    std::array<std::uint32_t, kIndexes> m_changed{};
    std::uint32_t m_uAllChanged = 0;
    std::int32_t m_nType = 0;
    std::uint32_t m_uInteraction = 0;
    std::map<std::int32_t, ControlStepSize> m_mapStepSizes;
};

class ControlManager {
public:
    static constexpr unsigned kMaxControlID = 12287;

    ControlManager();
    // Makes the control reachable under the id; false for an id above
    // kMaxControlID or a null control. The manager does not own controls.
    bool registerControl(unsigned id, Control* pControl);
    Control* getControlByID(unsigned id) const;

private:
    std::vector<Control*> m_controls;
    std::vector<std::int32_t> m_table;
};

class MacroControl {
public:
    // Sixteen 32-bit fields; which ones a command reads depends on its
    // opcode (see the .cpp).
    struct Command {
        std::array<std::int32_t, 16> f{};
    };
    enum EOpcode : std::int32_t { eEnd = 0, eYield = 1, eSet = 2, eCopy = 3, eJumpIfEqual = 4, eJumpIfConstant = 5, eJump = 6 };

    explicit MacroControl(ControlManager* pManager) : m_pManager(pManager) {}

    void setCommands(std::vector<Command> commands) { m_commands = std::move(commands); }
    // Starts the macro of an index from its first command.
    void start(unsigned index);
    bool isRunning(unsigned index) const { return index < Control::kIndexes && m_running[index]; }
    std::uint32_t getProgramCounter(unsigned index) const { return index < Control::kIndexes ? m_pc[index] : 0; }

    // Runs the index's macro until it yields or ends.
    void process(unsigned index);

private:
    // The control and slot index of an operand; null when the control does
    // not exist or the index is outside 0..7.
    Control* operand(std::int32_t controlID, std::int32_t nIndex, unsigned ownIndex, unsigned& slot) const;

    std::array<std::uint8_t, Control::kIndexes> m_running{};
    ControlManager* m_pManager;
    std::vector<Command> m_commands;
    std::array<std::uint32_t, Control::kIndexes> m_pc{};
};
