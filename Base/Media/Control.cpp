/*
 * Keeps per-index control values with change tracking, maps numeric ids to controls, and runs
 * small macro programs over those values. ControlValue holds an int's, bool's or float's bits in
 * one word with a kind tag and a flag byte. Control stores the current and previous value per
 * index and ORs change bits when a differing value arrives. ControlManager resolves ids through a
 * table sized to the largest id. MacroControl steps a per-index program counter through command
 * records, resolving operands through its manager.
 */
#include "Base/Media/Control.h"

#include <cmath>
#include <cstring>

OM::GP::HThread Control::s_hGuiThread;

ControlValue ControlValue::fromInt(std::int32_t n, std::uint8_t flag)
{
    ControlValue v;
    v.nKind = eInt;
    v.uBits = static_cast<std::uint32_t>(n);
    v.uFlag = flag;
    return v;
}

ControlValue ControlValue::fromFloat(float f, std::uint8_t flag)
{
    ControlValue v;
    v.nKind = eFloat;
    // The float's bits are copied, not converted.
    std::memcpy(&v.uBits, &f, sizeof f);
    v.uFlag = flag;
    return v;
}

ControlValue ControlValue::fromBool(bool b, std::uint8_t flag)
{
    ControlValue v;
    v.nKind = eBool;
    v.uBits = b ? 1u : 0u;
    v.uFlag = flag;
    return v;
}

float ControlValue::asFloat() const
{
    float f;
    std::memcpy(&f, &uBits, sizeof f);
    return f;
}

bool ControlValue::equals(const ControlValue& other) const
{
    if (nKind != other.nKind)
        return false;
    switch (nKind) {
    case eBool:
        return (uBits & 0xff) == (other.uBits & 0xff);
    case eInt:
        return uBits == other.uBits;
    case eFloat:
        return std::fabs(static_cast<double>(asFloat()) - static_cast<double>(other.asFloat())) < 1e-05;
    default:
        return uBits == other.uBits;
    }
}

// An equal value changes nothing, so previous and the change bits keep their state. Change bits
// accumulate here and are never cleared by this method.
void Control::setValue(unsigned index, const ControlValue& value)
{
    if (index >= kIndexes)
        return;
    Slot& slot = m_slots[index];
    if (slot.value.equals(value))
        return;
    slot.previous = slot.value;
    slot.value = value;
    m_changed[index] |= kChangedBits;
    m_uAllChanged |= m_changed[index];
}

ControlValue Control::getValue(unsigned index) const
{
    return index < kIndexes ? m_slots[index].value : ControlValue{};
}

ControlValue Control::getPreviousValue(unsigned index) const
{
    return index < kIndexes ? m_slots[index].previous : ControlValue{};
}

std::uint32_t Control::getChangedBits(unsigned index) const
{
    return index < kIndexes ? m_changed[index] : 0;
}

void Control::initInteractionModeBitFieldFromType()
{
    switch (m_nType) {
    case 1: m_uInteraction = 1; break;
    case 2: m_uInteraction = 14; break;
    case 3: m_uInteraction = 252; break;
    case 4: m_uInteraction = 248; break;
    case 5: m_uInteraction = 104; break;
    case 6: m_uInteraction = 252; break;
    case 7: m_uInteraction = 4; break;
    default: m_uInteraction = 0; break;
    }
}

// A step stored for the selector overrides the built-in one. Otherwise unit kind 2 is used with
// the selector's fraction, or 1 for any other selector.
ControlStepSize Control::getStandardStepSize(ControlAccessorBase::EStandardStepSize selector) const
{
    const auto it = m_mapStepSizes.find(selector);
    if (it != m_mapStepSizes.end())
        return it->second;
    ControlStepSize step;
    step.uUnitKind = 2;
    step.bFlag = false;
    switch (selector) {
    case ControlAccessorBase::eStepHalf: step.fStep = 0.5f; break;
    case ControlAccessorBase::eStepEighth: step.fStep = 0.125f; break;
    case ControlAccessorBase::eStepSixteenth: step.fStep = 0.0625f; break;
    case ControlAccessorBase::eStepSixtyFourth: step.fStep = 0.015625f; break;
    case ControlAccessorBase::eStepTwoHundredFiftySixth: step.fStep = 0.00390625f; break;
    default: step.fStep = 1.0f; break;
    }
    return step;
}

// -1 marks an id with no control.
ControlManager::ControlManager() : m_table(kMaxControlID + 1, -1) {}

bool ControlManager::registerControl(unsigned id, Control* pControl)
{
    if (id > kMaxControlID || !pControl)
        return false;
    // Registering an id again points it at the new control; the earlier one stays in the list.
    m_table[id] = static_cast<std::int32_t>(m_controls.size());
    m_controls.push_back(pControl);
    return true;
}

Control* ControlManager::getControlByID(unsigned id) const
{
    if (id > kMaxControlID)
        return nullptr;
    const std::int32_t n = m_table[id];
    if (n < 0 || static_cast<std::size_t>(n) >= m_controls.size())
        return nullptr;
    return m_controls[static_cast<std::size_t>(n)];
}

// process does nothing for an index until this marks it running; calling it again restarts the
// program.
void MacroControl::start(unsigned index)
{
    if (index >= Control::kIndexes)
        return;
    m_pc[index] = 0;
    m_running[index] = 1;
}

// An index of -1 takes the macro's own; an out-of-range index, a negative id or no manager gives
// null.
Control* MacroControl::operand(std::int32_t controlID, std::int32_t nIndex, unsigned ownIndex, unsigned& slot) const
{
    slot = nIndex == -1 ? ownIndex : static_cast<unsigned>(nIndex);
    if (!m_pManager || controlID < 0 || slot >= Control::kIndexes)
        return nullptr;
    return m_pManager->getControlByID(static_cast<unsigned>(controlID));
}

// Field positions of a command record: 1 opcode; 3 first operand's control
// id (jump target of opcode 6); 6 its index; 8 and 9 the constant's kind and
// value (opcodes 2 and 5), 9 the second operand's control id (3 and 4); 10
// the constant's flag; 12 the second operand's index (3 and 4) or the jump
// target (5); 15 the jump target (4). An index of -1 is the macro's own.
void MacroControl::process(unsigned index)
{
    // Runs commands until a yield, which leaves pc after it so the next call resumes there, or
    // until pc passes the end, which stops the program. Jump targets are stored as given.
    if (index >= Control::kIndexes || !m_running[index])
        return;
    for (;;) {
        // A reference, so jumps and steps persist across calls.
        std::uint32_t& pc = m_pc[index];
        if (pc >= m_commands.size()) {
            m_running[index] = 0;
            return;
        }
        const auto& f = m_commands[pc].f;
        bool bJumped = false;
        auto jumpTo = [&](std::int32_t target) {
            pc = static_cast<std::uint32_t>(target);
            bJumped = true;
        };
        unsigned slotA = 0;
        unsigned slotB = 0;
        switch (f[1]) {
        case eEnd:
            // Past the end, so the next iteration clears running.
            pc = static_cast<std::uint32_t>(m_commands.size()) + 1;
            bJumped = true;
            break;
        case eYield:
            ++pc;
            return;
        case eSet:
            if (Control* pA = operand(f[3], f[6], index, slotA)) {
                ControlValue v;
                v.nKind = f[8];
                v.uBits = static_cast<std::uint32_t>(f[9]);
                v.uFlag = static_cast<std::uint8_t>(f[10]);
                pA->setValue(slotA, v);
            }
            break;
        case eCopy: {
            // A missing source leaves the target alone.
            Control* pA = operand(f[3], f[6], index, slotA);
            Control* pB = operand(f[9], f[12], index, slotB);
            if (pA && pB)
                pA->setValue(slotA, pB->getValue(slotB));
            break;
        }
        case eJumpIfEqual: {
            // A missing operand compares unequal.
            Control* pA = operand(f[3], f[6], index, slotA);
            Control* pB = operand(f[9], f[12], index, slotB);
            if (pA && pB && pA->getValue(slotA).equals(pB->getValue(slotB)))
                jumpTo(f[15]);
            break;
        }
        case eJumpIfConstant: {
            Control* pA = operand(f[3], f[6], index, slotA);
            // The flag stays default; equals ignores it anyway.
            ControlValue constant;
            constant.nKind = f[8];
            constant.uBits = static_cast<std::uint32_t>(f[9]);
            if (pA && pA->getValue(slotA).equals(constant))
                jumpTo(f[12]);
            break;
        }
        case eJump:
            jumpTo(f[3]);
            break;
        default:
            break;
        }
        if (!bJumped)
            ++pc;
    }
}
