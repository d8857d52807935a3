/*
 * Unit tests pin down the behaviour of the audio engine's smaller parts, each built directly
 * without a running engine. Controls hold numbered value slots with change bits, and a
 * ControlManager maps ids to registered controls. MacroControl programs and AudioDeck reach other
 * controls only through that manager, so those tests register their controls first. The turntable,
 * deck and scratch-macro tests step their objects by fixed block sizes or millisecond deltas and
 * check the speeds and phases that result. The reader tests feed WAVAudioStream from a
 * MemoryStorage over a byte vector, and the writer tests check the exact bytes AudioWavePair emits
 * for each sample format.
 */
#include "Base/Media/AudioDeck.h"
#include "Base/Media/AudioWavePair.h"
#include "Base/Media/Control.h"
#include "Base/Media/ScratchMacro.h"
#include "Base/Media/ScratchModul.h"
#include "Base/Media/WAVAudioStream.h"

#include "OM/GP/MemoryStorage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// --- controls -----------------------------------------------------------------

TEST(ControlTest, SettingAnEqualValueChangesNothing)
{
    Control c;
    c.setValue(3, ControlValue::fromFloat(1.0f));
    // The first set of slot 3 marks 0x700f for that slot, and the all-slots mask equals it because
    // no other slot has changed.
    EXPECT_EQ(c.getChangedBits(3), 0x700fu);
    EXPECT_EQ(c.getAllChangedBits(), 0x700fu);
    EXPECT_EQ(c.getChangedBits(2), 0u);

    Control d;
    d.setValue(1, ControlValue::fromFloat(0.5f));
    // The mask is snapshotted after a real change so the near-equal set that follows can be shown
    // to leave it untouched.
    const std::uint32_t before = d.getAllChangedBits();
    d.setValue(1, ControlValue::fromFloat(0.500009f)); // below 1e-05 apart
    EXPECT_EQ(d.getValue(1).asFloat(), 0.5f);
    EXPECT_EQ(d.getAllChangedBits(), before);
    d.setValue(1, ControlValue::fromFloat(0.6f));
    // The previous value is the one before the last accepted change (0.5), not the ignored
    // 0.500009.
    EXPECT_EQ(d.getPreviousValue(1).asFloat(), 0.5f);
    EXPECT_EQ(d.getValue(1).asFloat(), 0.6f);
    // Another kind with the same bits is another value.
    ControlValue asInt = d.getValue(1);
    // Only the kind differs; the stored bits are identical, yet equals must report a different
    // value.
    asInt.nKind = ControlValue::eInt;
    EXPECT_FALSE(asInt.equals(d.getValue(1)));
    // This call has no expectation; it only needs to return for a slot index past the last slot.
    d.setValue(8, ControlValue::fromInt(1)); // no such slot
}

TEST(ControlTest, StepSizesAndInteractionBits)
{
    Control c;
    // Enum values -5 to -1 map to fixed fractions, and 0 and 7 both give 1.0; before any set,
    // every standard step has unit kind 2 and the flag cleared.
    const std::pair<int, float> steps[] = {{-5, 0.5f}, {-4, 0.125f}, {-3, 0.0625f}, {-2, 0.015625f},
                                           {-1, 0.00390625f}, {0, 1.0f}, {7, 1.0f}};
    for (const auto& s : steps) {
        const ControlStepSize step = c.getStandardStepSize(static_cast<ControlAccessorBase::EStandardStepSize>(s.first));
        EXPECT_EQ(step.uUnitKind, 2u);
        EXPECT_EQ(step.fStep, s.second) << s.first;
        EXPECT_FALSE(step.bFlag);
    }
    // Setting one standard step overrides only that entry's later reads.
    c.setStandardStepSize(ControlAccessorBase::eStepSixteenth, {5, 3.0f, true});
    EXPECT_EQ(c.getStandardStepSize(ControlAccessorBase::eStepSixteenth).fStep, 3.0f);

    // Types 1 to 7 each give a fixed interaction mask, while 0 and 8 (outside that range) give an
    // empty one.
    const std::pair<int, unsigned> bits[] = {{1, 1}, {2, 14}, {3, 252}, {4, 248}, {5, 104}, {6, 252}, {7, 4}, {0, 0}, {8, 0}};
    for (const auto& b : bits) {
        c.setType(b.first);
        c.initInteractionModeBitFieldFromType();
        EXPECT_EQ(c.getInteractionBits(), b.second) << b.first;
    }
}

TEST(ControlTest, ManagerLooksIdsUpWithinItsTable)
{
    ControlManager m;
    Control a, b;
    // The id table accepts 12287 as its last id and refuses 12288, so lookups past it return null.
    EXPECT_TRUE(m.registerControl(12287, &a));
    EXPECT_FALSE(m.registerControl(12288, &b));
    EXPECT_EQ(m.getControlByID(12287), &a);
    EXPECT_EQ(m.getControlByID(12288), nullptr);
    EXPECT_EQ(m.getControlByID(0), nullptr);
    // Id 0 has nothing registered, and the largest unsigned id must also return null.
    EXPECT_EQ(m.getControlByID(0xffffffffu), nullptr);
}

// Field 1 carries the opcode; any other field is set by its index, and fields left out keep the
// Command's own defaults.
MacroControl::Command command(std::int32_t opcode, std::initializer_list<std::pair<int, std::int32_t>> fields = {})
{
    MacroControl::Command c;
    c.f[1] = opcode;
    for (const auto& f : fields)
        c.f[static_cast<std::size_t>(f.first)] = f.second;
    return c;
}

TEST(MacroControlTest, YieldsAndEnds)
{
    ControlManager m;
    MacroControl macro(&m);
    // Opcode 1 yields and opcode 0 ends: each process call runs until a yield, so the counter goes
    // 0 to 1 to 2, and the third call executes the end.
    macro.setCommands({command(1), command(1), command(0)});
    macro.start(2);
    macro.process(2);
    EXPECT_TRUE(macro.isRunning(2));
    EXPECT_EQ(macro.getProgramCounter(2), 1u);
    macro.process(2);
    EXPECT_EQ(macro.getProgramCounter(2), 2u);
    EXPECT_TRUE(macro.isRunning(2));
    macro.process(2);
    EXPECT_FALSE(macro.isRunning(2));
}

TEST(MacroControlTest, SetCopyAndJumps)
{
    ControlManager m;
    Control target, source;
    m.registerControl(10, &target);
    m.registerControl(11, &source);
    source.setValue(4, ControlValue::fromInt(42));
    MacroControl macro(&m);
    // Field 3 is the target id, field 6 the target slot (-1 meaning the slot passed to start),
    // field 8 the kind, field 9 the value or source id, field 10 the flag, and fields 12 and 15
    // carry the source slot or jump indices named in each comment.
    macro.setCommands({
        command(2, {{3, 10}, {6, -1}, {8, ControlValue::eInt}, {9, 7}, {10, 1}}), // 0: target[own] = 7
        command(5, {{3, 10}, {6, -1}, {8, ControlValue::eInt}, {9, 7}, {12, 3}}), // 1: == 7 -> 3
        command(1),                                                               // 2: (skipped)
        command(3, {{3, 10}, {6, 5}, {9, 11}, {12, -1}}),                         // 3: target[5] = source[own]
        command(4, {{3, 10}, {6, 5}, {9, 11}, {12, 4}, {15, 6}}),                 // 4: equal -> 6
        command(1),                                                               // 5: (skipped)
        command(6, {{3, 8}}),                                                     // 6: jump 8 (past the end)
    });
    // With slot 4, the program sets target[4] to 7 with flag 1, jumps over index 2, copies
    // source[4] (42) into target[5], jumps to 6 on equality and then to 8, which ends the macro
    // within this one process call.
    macro.start(4);
    macro.process(4);
    EXPECT_FALSE(macro.isRunning(4));
    EXPECT_EQ(target.getValue(4).asInt(), 7);
    EXPECT_EQ(target.getValue(4).uFlag, 1);
    EXPECT_EQ(target.getValue(5).asInt(), 42);
}

TEST(MacroControlTest, MissingControlsAreSkipped)
{
    ControlManager m;
    Control target;
    m.registerControl(10, &target);
    MacroControl macro(&m);
    macro.setCommands({
        command(3, {{3, 10}, {6, -1}, {9, 99}, {12, -1}}),         // copy from a missing control
        command(4, {{3, 99}, {6, -1}, {9, 10}, {12, -1}, {15, 3}}), // compare with a missing control
        command(3, {{3, 10}, {6, 9}, {9, 10}, {12, -1}}),           // slot 9 does not exist
        command(1),
    });
    macro.start(0);
    macro.process(0);
    // The counter reaching 4 shows execution arrived at the yield at index 3 despite three
    // commands naming control 99 or slot 9.
    EXPECT_EQ(macro.getProgramCounter(0), 4u);
    // No slot of the target was written, so its change mask stays empty.
    EXPECT_EQ(target.getAllChangedBits(), 0u);
}

// --- turntable and deck ---------------------------------------------------------

TEST(ScratchModulTest, FollowModeSlewsTowardsTheInput)
{
    ScratchModul s(22.0f); // n = 2: f = 1/11, slew step 0.5
    // Each call moves 0.5 towards the input of 2.0, so the output climbs 0.5, 1.0, 1.5 and 2.0,
    // then holds.
    const float expected[] = {0.5f, 1.0f, 1.5f, 2.0f, 2.0f};
    for (float e : expected)
        EXPECT_FLOAT_EQ(s.process(2.0f, 2), e);
    EXPECT_FLOAT_EQ(s.getSlewStep(), 0.5f);
    // After setJump the next call takes the input directly (-3.0), and the call after that slews
    // again, from -3.0 by 0.5 to -2.5.
    s.setJump();
    EXPECT_EQ(s.process(-3.0f, 2), -3.0f);
    EXPECT_FLOAT_EQ(s.process(2.0f, 2), -2.5f);
}

TEST(ScratchModulTest, RampStopsAtItsEnd)
{
    ScratchModul s(44100.0f);
    s.setMode(ScratchModul::eScratch);
    s.rampTarget(1.0f, 0.4f);
    for (int i = 0; i < 4; ++i)
        s.process(0.0f, 512);
    // The target reads its final value 1.0 at once, while the position is still ramping towards
    // it.
    EXPECT_EQ(s.getTarget(), 1.0f);
    for (int i = 0; i < 2000; ++i)
        s.process(0.0f, 512);
    // After 2000 further blocks of 512 the position sits within 1e-3 of the target, so the ramp
    // neither overshoots nor keeps moving.
    EXPECT_NEAR(s.getPosition(), 1.0f, 1e-3f);
    s.setMode(ScratchModul::eScratchAdded);
    EXPECT_NEAR(s.process(1.0f, 512), 1.0f, 1e-3f);
}

TEST(AudioDeckTest, SpeedStaysWithinRangeAndReportsDirection)
{
    ControlManager m;
    Control direction;
    m.registerControl(AudioDeck::kControlDirection, &direction);
    AudioDeck deck(1, &m);
    deck.setSpeedMode(4);
    // The jogs include both extremes, NaN and small values; every resulting speed must stay within
    // plus or minus 8.
    const float jogs[] = {20.0f, -20.0f, NAN, 0.05f, 3.0f};
    for (float j : jogs) {
        deck.setJog(j);
        const float speed = deck.calculateScalePitch(512);
        EXPECT_GE(speed, -8.0f);
        EXPECT_LE(speed, 8.0f);
    }
    deck.setJog(0.0f);
    deck.calculateScalePitch(512);
    // A zero jog reports direction -1 and a jog of 1.0 reports 1, both written to slot 1 of the
    // direction control as ints.
    EXPECT_EQ(direction.getValue(1).asInt(), -1);
    deck.setJog(1.0f);
    deck.calculateScalePitch(512);
    EXPECT_EQ(direction.getValue(1).asInt(), 1);
    EXPECT_EQ(direction.getValue(1).nKind, ControlValue::eInt);
}

TEST(AudioDeckTest, CueSearchModeReadsThreeControls)
{
    ControlManager m;
    Control play, b, a;
    m.registerControl(AudioDeck::kControlPlayMode, &play);
    m.registerControl(AudioDeck::kControlCueSearchB, &b);
    m.registerControl(AudioDeck::kControlCueSearchA, &a);
    AudioDeck deck(2, &m);
    // Cue search holds when play slot 2 is 2, B slot 0 is 1 and A slot 2 is 0, while the deck is
    // ready and not running.
    play.setValue(2, ControlValue::fromInt(2));
    b.setValue(0, ControlValue::fromInt(1));
    a.setValue(2, ControlValue::fromInt(0));
    EXPECT_TRUE(deck.isCueSearchMode());
    deck.setRunning(true);
    EXPECT_FALSE(deck.isCueSearchMode());
    deck.setRunning(false);
    deck.setReady(false);
    EXPECT_FALSE(deck.isCueSearchMode());
    // A deck built without a manager has no controls to read and reports false.
    AudioDeck lonely(0, nullptr);
    EXPECT_FALSE(lonely.isCueSearchMode());
}

// --- scratch macro --------------------------------------------------------------

TEST(ScratchMacroTest, TypeZeroWithoutRestSpeedStopsAtOnce)
{
    ScratchMacro macro;
    ScratchMacro::Settings s;
    s.nType = 0;
    s.fRestSpeed = 0.0f;
    macro.start(s);
    float speed = -1.0f;
    // Type 0 with no rest speed stops on the first step: it returns false, writes speed 0, and
    // later calls keep returning false.
    EXPECT_FALSE(macro.process(10.0f, &speed));
    EXPECT_EQ(speed, 0.0f);
    EXPECT_FALSE(macro.isRunning());
    EXPECT_FALSE(macro.process(10.0f, &speed));
}

TEST(ScratchMacroTest, TypeZeroBrakesHoldsAndStartsAgain)
{
    ScratchMacro macro;
    ScratchMacro::Settings s;
    s.nType = 0;
    s.fRestSpeed = 1.0f;
    s.fRamp = 100.0f; // D = 100 ms
    s.fTempo = 150.0f; // T16 = 100 ms
    s.nLength = 4;
    macro.start(s);
    float speed = 0.0f;
    ASSERT_TRUE(macro.process(50.0f, &speed));
    // Halfway through the 100 ms brake, the speed has fallen linearly from the rest speed of 1.0
    // to 0.5.
    EXPECT_FLOAT_EQ(speed, 0.5f);
    ASSERT_TRUE(macro.process(60.0f, &speed));
    EXPECT_EQ(speed, 0.0f);
    // At 110 ms the brake is done: speed 0 and phase 1, the hold.
    EXPECT_EQ(macro.getPhase(), 1);
    macro.release();
    // The length of 4 sixteenths gives 400 ms, so the start-up phase begins once elapsed time
    // reaches 400 minus the 100 ms ramp.
    ASSERT_TRUE(macro.process(300.0f, &speed)); // e = 310 >= 400 - 100
    EXPECT_EQ(macro.getPhase(), 2);
    ASSERT_TRUE(macro.process(50.0f, &speed));
    ASSERT_TRUE(macro.process(100.0f, &speed));
    // A further 150 ms, more than the ramp, brings phase 3, and the next step ends the macro.
    EXPECT_EQ(macro.getPhase(), 3);
    EXPECT_FALSE(macro.process(1.0f, &speed));
}

TEST(ScratchMacroTest, EveryTypeEndsAfterRelease)
{
    for (int type = 0; type < 4; ++type) {
        ScratchMacro macro;
        ScratchMacro::Settings s;
        s.nType = type;
        s.nAmplitude = 2;
        s.fRamp = 10.0f;
        s.fRestSpeed = 1.0f;
        s.nRepeats = 1;
        macro.start(s);
        macro.release();
        float speed = 0.0f;
        int steps = 0;
        // The step cap ends the loop if a type never finishes; each speed seen before the end must
        // be finite.
        while (macro.process(5.0f, &speed) && steps < 100000) {
            EXPECT_TRUE(std::isfinite(speed)) << type;
            ++steps;
        }
        EXPECT_LT(steps, 100000) << type;
    }
}

// --- sample reader and writer ---------------------------------------------------

struct WavFixture {
    std::vector<unsigned char> bytes;
    OM::GP::MemoryStorage storage;
    WavFixture(std::vector<unsigned char> b) : bytes(std::move(b))
    {
        // The storage reads the vector held in this same fixture, so the fixture must outlive any
        // stream built on it.
        storage.init(OM::GP::IStorage::eRead, bytes.data(), bytes.size());
    }
};

TEST(WAVAudioStreamTest, BlocksOf1024ThenTheRestThenNothing)
{
    WAVAudioStream::Format f;
    f.uFrameCount = 2500;
    f.uBitsPerSample = 16;
    f.uBytesPerFrame = 2;
    f.uDataStart = 4;
    f.bStereo = false;
    // Filler byte 0x11 gives non-zero samples, so zeros after the last frame can only come from
    // the reader clearing them.
    std::vector<unsigned char> data(4 + 2500 * 2 + 64, 0x11); // bytes after the audio must never be read
    WavFixture fx(data);
    WAVAudioStream s(&fx.storage, f);
    std::array<float, 1024> l{}, r{};
    EXPECT_EQ(s.fetchData(l.data(), r.data()), 1024u);
    EXPECT_EQ(s.fetchData(l.data(), r.data()), 1024u);
    l.fill(9.0f);
    r.fill(9.0f);
    // 2500 frames minus the two full blocks of 1024 leaves 452; the arrays were filled with 9.0
    // first to show the unused tail is zeroed.
    EXPECT_EQ(s.fetchData(l.data(), r.data()), 452u);
    EXPECT_NE(l[451], 0.0f);
    for (std::size_t i = 452; i < 1024; ++i) {
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
    }
    l.fill(9.0f);
    // Once the frames are used up a fetch returns 0 and still clears the buffers.
    EXPECT_EQ(s.fetchData(l.data(), r.data()), 0u);
    EXPECT_EQ(l[0], 0.0f);
}

TEST(WAVAudioStreamTest, SampleConversions)
{
    // A mono sample is copied to both channels; for example 20-bit 0x400000 in three bytes gives
    // 0.5, half the 24-bit scale.
    struct Case {
        std::uint32_t bits;
        bool bFloat;
        std::vector<unsigned char> frame; // one mono sample
        float expected;
    } const cases[] = {
        {16, false, {0x00, 0x80}, -1.0f},
        {8, false, {0x80}, 0.0f},
        {8, false, {0x00}, -1.0f},
        {24, false, {0xff, 0xff, 0x7f}, 1.0f - std::ldexp(1.0f, -23)},
        {24, false, {0x00, 0x00, 0x80}, -1.0f},
        {20, false, {0x00, 0x00, 0x40}, 0.5f},
        {32, false, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {32, true, {0x00, 0x00, 0xc0, 0x3f}, 1.5f},
    };
    for (const Case& c : cases) {
        WAVAudioStream::Format f;
        f.uFrameCount = 1;
        f.uBitsPerSample = c.bits;
        f.uBytesPerFrame = static_cast<std::uint32_t>(c.frame.size());
        f.uDataStart = 0;
        f.bStereo = false;
        f.bFloatSamples = c.bFloat;
        WavFixture fx(c.frame);
        WAVAudioStream s(&fx.storage, f);
        std::array<float, 1024> l{}, r{};
        ASSERT_EQ(s.fetchData(l.data(), r.data()), 1u) << c.bits;
        EXPECT_EQ(l[0], c.expected) << c.bits;
        EXPECT_EQ(r[0], c.expected) << c.bits;
    }
}

TEST(WAVAudioStreamTest, StereoStepsByTheFrameSizeAndStopsAtAShortFile)
{
    // 16-bit stereo in 6-byte frames (two pad bytes each); the file holds
    // only two of the three frames it claims.
    WAVAudioStream::Format f;
    f.uFrameCount = 3;
    f.uBitsPerSample = 16;
    f.uBytesPerFrame = 6;
    f.uDataStart = 0;
    f.bStereo = true;
    // Frame one holds 0x4000 (0.5) and 0xc000 (-0.5) and frame two holds 0x2000 and 0xe000 (plus
    // and minus 0.25), each followed by two pad bytes.
    WavFixture fx({0x00, 0x40, 0x00, 0xc0, 0xee, 0xee, 0x00, 0x20, 0x00, 0xe0, 0xee, 0xee});
    WAVAudioStream s(&fx.storage, f);
    std::array<float, 1024> l{}, r{};
    ASSERT_EQ(s.fetchData(l.data(), r.data()), 2u);
    EXPECT_EQ(l[0], 0.5f);
    EXPECT_EQ(r[0], -0.5f);
    EXPECT_EQ(l[1], 0.25f);
    EXPECT_EQ(r[1], -0.25f);
    // The missing third frame is never filled, so its slot keeps the zero from the initialised
    // array.
    EXPECT_EQ(l[2], 0.0f);
}

TEST(AudioWavePairTest, FormatsAndPositions)
{
    AudioWavePair pair(8);
    pair.left() = {0.0f, 1.0f, -1.0f, 0.5f, 0, 0.25f, 0, 0};
    pair.right() = {0.0f, 1.0f, -1.0f, -0.5f, 0, -0.25f, 0, 0};
    struct Case {
        AudioWavePair::eSampleFormat format;
        std::uint32_t source;
        std::vector<unsigned char> frame;
    } const cases[] = {
        {AudioWavePair::eUnsigned8, 0, {0x80, 0x80}},
        {AudioWavePair::eUnsigned8, 1, {0xff, 0xff}},
        {AudioWavePair::eSigned8, 2, {0x81, 0x81}},
        {AudioWavePair::eSigned16, 1, {0xff, 0x7f, 0xff, 0x7f}},
        {AudioWavePair::eUnsigned16, 0, {0x00, 0x80, 0x00, 0x80}},
        {AudioWavePair::eSigned24, 1, {0xff, 0xff, 0x7f, 0xff, 0xff, 0x7f}},
        {AudioWavePair::eSigned24, 2, {0x01, 0x00, 0x80, 0x01, 0x00, 0x80}},
        {AudioWavePair::eSigned32, 1, {0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f}},
        {AudioWavePair::eFloat32, 5, {0x00, 0x00, 0x80, 0x3e, 0x00, 0x00, 0x80, 0xbe}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(64, 0xaa);
        AudioWavePair::Area area;
        area.uSourceStart = c.source;
        area.uDestStart = 2;
        area.uCount = 1;
        const std::uint32_t n = pair.outDataStereoX(area, out.data(), c.format);
        ASSERT_EQ(n, c.frame.size()) << c.format;
        // A destination start of 2 frames places the output at twice the frame's byte size, and
        // the byte just before it must stay 0xaa.
        const std::size_t at = 2 * c.frame.size();
        EXPECT_EQ(std::vector<unsigned char>(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n)), c.frame)
            << c.format;
        EXPECT_EQ(out[at - 1], 0xaa) << c.format;
    }

    std::vector<unsigned char> out(64, 0xaa);
    AudioWavePair::Area area;
    area.uCount = 2;
    // Two frames in the reserved format report 16 bytes, and after that call and the one with
    // unknown format 8 (which reports 0) the buffer still holds only 0xaa.
    EXPECT_EQ(pair.outDataStereoX(area, out.data(), AudioWavePair::eReserved), 16u);
    EXPECT_EQ(pair.outDataStereoX(area, out.data(), static_cast<AudioWavePair::eSampleFormat>(8)), 0u);
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xaa));
    // Starting at sample 7 with a count of 2 runs past the eight samples, so nothing is written.
    area.uSourceStart = 7;
    EXPECT_EQ(pair.outDataStereoX(area, out.data(), AudioWavePair::eSigned16), 0u);
}

TEST(AudioWavePairTest, FarOutOfRangeSamplesDoNotOverflow)
{
    // 1e30 times any scale lies beyond every integer type. The 8- and
    // 16-bit formats take the product at the 64-bit limits and keep its low
    // bits (a cast of the product itself is undefined, and on x86 gives the
    // lowest value for both signs); the 24- and 32-bit formats write full
    // scale.
    AudioWavePair pair(1);
    pair.left() = {1e30f};
    pair.right() = {-1e30f};
    struct Case {
        AudioWavePair::eSampleFormat format;
        std::vector<unsigned char> frame;
    } const cases[] = {
        {AudioWavePair::eSigned8, {0xff, 0x00}},
        {AudioWavePair::eUnsigned8, {0x7f, 0x80}},
        {AudioWavePair::eSigned16, {0xff, 0xff, 0x00, 0x00}},
        {AudioWavePair::eUnsigned16, {0xff, 0x7f, 0x00, 0x80}},
        {AudioWavePair::eSigned24, {0xff, 0xff, 0x7f, 0x01, 0x00, 0x80}},
        {AudioWavePair::eSigned32, {0xff, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x80}},
    };
    AudioWavePair::Area area;
    area.uCount = 1;
    for (const Case& c : cases) {
        std::vector<unsigned char> out(c.frame.size(), 0xaa);
        // Each frame is left then right; the signed 24- and 32-bit negatives are the lowest value
        // plus one, 0x800001 and 0x80000001, matching the -1.0 rows above.
        EXPECT_EQ(pair.outDataStereoX(area, out.data(), c.format), c.frame.size()) << c.format;
        EXPECT_EQ(out, c.frame) << c.format;
    }
}

} // namespace
