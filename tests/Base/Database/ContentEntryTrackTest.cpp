/*
 * Tests for the track entry: its defaults, its modified bits and tags-in-sync flag, typed access
 * by property number, equality, full and only-modified copyTo, file names and what they give, the
 * three ways of resetting, key notes, verify, the data-group queries and the analysis text. The
 * table kProperties gives each of the property numbers a kind, the default of a new track, whether
 * marking it puts the tags out of step, and whether isEqual compares it. The helpers set a
 * non-default value per kind, compare one property per kind, and list the modified bits as a
 * string such as "6 28 ". Most tests therefore loop over the table rather than naming properties
 * one by one.
 */
#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/TrackID.h"
#include "Base/Utils/RemovableDrives.h"

#include <gtest/gtest.h>

#include "OM/GP/Format.h"

#include <boost/format.hpp>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace entrytest;
using OM::GP::FileName;
using OM::GP::WString;

using ContentEntryTrackTest = EntryTestBase;

// Kind picks the typed getter and setter a property uses. None and Location have no typed setter,
// so the helpers skip them; the location comes only from a file name.
enum class Kind { None, Text, Int, Flags, Float, AudioId, Location, Cues };

// Every property: its field kind, the default of a new track, whether it is
// written into the tags and whether track comparison looks at it.
struct Property {
    // This number is both the row's index in kProperties and the property's enum value.
    int nNumber;
    Kind eKind;
    // The default is checked only for Int properties: 0 or -1.
    int nDefault;
    // This must match ContentEntryTrack::s_vecIsPropertyWrittenInFileTag for the same number.
    bool bTagWritten;
    bool bCompared;
};

// Rows follow the property numbers in order, one row per property.
const Property kProperties[] = {
    {0, Kind::None, 0, false, false},      {1, Kind::Int, 0, false, false},       {2, Kind::Int, 0, false, false},
    {3, Kind::Flags, 0, false, false},     {4, Kind::AudioId, 0, true, true},     {5, Kind::Location, 0, true, true},
    {6, Kind::Text, 0, true, true},        {7, Kind::Text, 0, true, true},        {8, Kind::Text, 0, true, true},
    {9, Kind::Text, 0, true, true},        {10, Kind::Text, 0, true, true},       {11, Kind::Text, 0, true, true},
    {12, Kind::Text, 0, true, true},       {13, Kind::Text, 0, true, true},       {14, Kind::Text, 0, true, true},
    {15, Kind::Text, 0, true, true},       {16, Kind::Text, 0, true, true},       {17, Kind::Text, 0, true, true},
    {18, Kind::Text, 0, true, true},       {19, Kind::Text, 0, true, true},       {20, Kind::Text, 0, true, true},
    {21, Kind::Text, 0, true, true},       {22, Kind::Int, 0, true, true},        {23, Kind::Float, 0, false, false},
    {24, Kind::Float, 0, true, true},      {25, Kind::Float, 0, true, true},      {26, Kind::Float, 0, true, true},
    {27, Kind::Float, 0, true, true},      {28, Kind::Int, -1, true, true},       {29, Kind::Int, 0, false, true},
    {30, Kind::Int, -1, true, true},       {31, Kind::Int, 0, true, true},        {32, Kind::Int, 0, true, true},
    {33, Kind::Int, 0, true, true},        {34, Kind::Int, 0, false, true},       {35, Kind::Int, 0, true, true},
    {36, Kind::Int, 0, false, false},      {37, Kind::Flags, 0, false, false},    {38, Kind::Int, -1, true, true},
    {39, Kind::Int, -1, false, false},     {40, Kind::Int, -1, false, false},     {41, Kind::Text, 0, false, false},
    {42, Kind::Text, 0, false, false},     {43, Kind::Int, -1, false, false},     {44, Kind::Text, 0, false, false},
    {45, Kind::Text, 0, false, false},     {46, Kind::Int, 0, false, false},      {47, Kind::Cues, 0, true, true},
};
// A property added to the enum breaks the build until its row is added here.
static_assert(sizeof(kProperties) / sizeof(kProperties[0]) == kContentEntryPropertyCount, "one row per property");

// A plain cast, so tests can also pass numbers outside the enum, such as 48 and -1.
EContentEntryProperties prop(int nNumber)
{
    return static_cast<EContentEntryProperties>(nNumber);
}

// A value of the property that no default has, different per property.
void setDistinctValue(ContentEntryTrack& track, const Property& p)
{
    // Values are chosen so that none equals a default (0, -1, empty) and no two properties share
    // one. Text N becomes "text N", Int N becomes 1000 + N, and Float N becomes N + 0.5; property
    // 22, for example, gets 1022.
    switch (p.eKind) {
    case Kind::Text: track.setText(prop(p.nNumber), w("text " + std::to_string(p.nNumber))); break;
    case Kind::Int: track.setInt(prop(p.nNumber), 1000 + p.nNumber); break;
    case Kind::Flags: {
        // Flags N starts at 0x100 + N, so property 3 gets 0x103.
        std::uint32_t nValue = 0x100u + static_cast<unsigned>(p.nNumber);
        // With the cache-tested bits set the stripe/transient bits are taken
        // as remembered, so rebuilding the analysis text leaves them alone.
        if (prop(p.nNumber) == eStateFlags)
            nValue |= eStateStripeChecked | eStateTransientsChecked;
        track.setFlags(prop(p.nNumber), nValue);
        break;
    }
    case Kind::Float: track.setFloat(prop(p.nNumber), static_cast<float>(p.nNumber) + 0.5f); break;
    case Kind::AudioId: {
        // A default id is null; setting one byte makes it a non-null id that differs from the
        // default.
        TrackID id;
        id.data()[17] = 0x5a;
        track.setAudioId(id);
        break;
    }
    case Kind::Cues: {
        // One cue is enough: cue lists are compared here only by their size.
        ContentEntryTrackCue cue;
        cue.setStart(1500.0);
        cue.setName(u"Drop");
        track.addCue(cue, true);
        break;
    }
    // These two kinds are left as the track already has them.
    case Kind::None:
    case Kind::Location: break;
    }
}

// Cue lists count as the same when they have as many cues. None and Location always count as the
// same. The final false is reached only for a kind outside the enum.
bool sameValue(const ContentEntryTrack& a, const ContentEntryTrack& b, const Property& p)
{
    switch (p.eKind) {
    case Kind::Text: return a.getText(prop(p.nNumber)) == b.getText(prop(p.nNumber));
    case Kind::Int: return a.getInt(prop(p.nNumber)) == b.getInt(prop(p.nNumber));
    case Kind::Flags: return a.getFlags(prop(p.nNumber)) == b.getFlags(prop(p.nNumber));
    case Kind::Float: return a.getFloat(prop(p.nNumber)) == b.getFloat(prop(p.nNumber));
    case Kind::AudioId: return a.getAudioId() == b.getAudioId();
    case Kind::Cues: return a.getCues().size() == b.getCues().size();
    case Kind::None:
    case Kind::Location: return true;
    }
    return false;
}

// Numbers come out in increasing order, each followed by a space, and the string is empty when no
// bit is set; a track with only title and play time marked gives "6 28 ".
std::string modifiedBits(const ContentEntryTrack& track)
{
    std::string bits;
    for (int p = 0; p < kContentEntryPropertyCount; ++p) {
        if (track.isModified(prop(p)))
            bits += std::to_string(p) + " ";
    }
    return bits;
}

// A new track has a null key, tags not in step, no modified bits, no cues and a null audio id. Its
// analysis text is "No". Each typed property holds the default from the table.
TEST_F(ContentEntryTrackTest, NewTrackHasTheDefaults)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    EXPECT_TRUE(track->getPrimaryKey().isNull());
    EXPECT_FALSE(track->getTagsInSync());
    EXPECT_EQ(modifiedBits(*track), "");
    EXPECT_TRUE(track->getCues().empty());
    EXPECT_TRUE(track->getAudioId().isNull());
    EXPECT_EQ(track->getAnalyzeString(), u"No");
    EXPECT_FALSE(track->isAudioCDTrack());
    for (const Property& p : kProperties) {
        switch (p.eKind) {
        case Kind::Text: EXPECT_TRUE(track->getText(prop(p.nNumber)).empty()) << p.nNumber; break;
        case Kind::Int: EXPECT_EQ(track->getInt(prop(p.nNumber)), p.nDefault) << p.nNumber; break;
        case Kind::Flags: EXPECT_EQ(track->getFlags(prop(p.nNumber)), 0u) << p.nNumber; break;
        case Kind::Float: EXPECT_EQ(track->getFloat(prop(p.nNumber)), 0.0f) << p.nNumber; break;
        default: break;
        }
    }
}

// Each property is marked on its own track, whose tags were first put in step so that a clearing
// can be seen. Marking sets exactly that bit and clears tags-in-sync only for a property written
// to the tags. The static table must have 48 entries that agree with the bTagWritten column.
TEST_F(ContentEntryTrackTest, TagWrittenPropertiesPutTheTagsOutOfStep)
{
    for (const Property& p : kProperties) {
        SmartPtr<ContentEntryTrack> track = newTrack();
        track->setTagsInSync(true);
        track->markAsModified(prop(p.nNumber));
        EXPECT_EQ(track->getTagsInSync(), !p.bTagWritten) << p.nNumber;
        EXPECT_EQ(modifiedBits(*track), std::to_string(p.nNumber) + " ");
        ASSERT_EQ(ContentEntryTrack::s_vecIsPropertyWrittenInFileTag.size(), 48u);
        EXPECT_EQ(ContentEntryTrack::s_vecIsPropertyWrittenInFileTag[static_cast<std::size_t>(p.nNumber)],
                  p.bTagWritten)
            << p.nNumber;
    }
}

// Numbers one past the last property and below zero are ignored. They set no bit, read back as
// unmodified, and leave the tags in step.
TEST_F(ContentEntryTrackTest, PropertyNumbersOutsideTheRangeAreIgnored)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    track->setTagsInSync(true);
    track->markAsModified(prop(48));
    track->markAsModified(prop(-1));
    EXPECT_FALSE(track->isModified(prop(48)));
    EXPECT_FALSE(track->isModified(prop(-1)));
    EXPECT_EQ(modifiedBits(*track), "");
    EXPECT_TRUE(track->getTagsInSync());
}

// A getter asked for a property of another kind returns empty, 0 or 0.0. A setter asked for one
// returns false and marks nothing.
TEST_F(ContentEntryTrackTest, TypedAccessRefusesAPropertyOfAnotherKind)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    EXPECT_TRUE(track->getText(eBpm).empty());
    EXPECT_EQ(track->getInt(eTitle), 0);
    EXPECT_EQ(track->getFloat(ePlayTime), 0.0f);
    EXPECT_EQ(track->getFlags(eBpm), 0u);
    EXPECT_FALSE(track->setText(eBpm, u"x"));
    EXPECT_FALSE(track->setInt(eTitle, 5));
    EXPECT_FALSE(track->setFloat(eCues, 1.0f));
    EXPECT_FALSE(track->setFlags(eRating, 1u));
    EXPECT_EQ(modifiedBits(*track), "");

    // A setter marks only a change.
    EXPECT_FALSE(track->setInt(ePlayTime, -1));
    EXPECT_TRUE(track->setInt(ePlayTime, 245));
    EXPECT_FALSE(track->setText(eTitle, WString()));
    EXPECT_TRUE(track->setText(eTitle, u"Intro"));
    EXPECT_EQ(modifiedBits(*track), "6 28 ");
}

// For each property with a typed setter, b differs from a new track in that property alone.
// isEqual must report a difference exactly when the table says the property is compared, in both
// directions, and also through the base-pointer overload.
TEST_F(ContentEntryTrackTest, ComparisonLooksAtTheListedPropertiesOnly)
{
    for (const Property& p : kProperties) {
        if (p.eKind == Kind::None || p.eKind == Kind::Location)
            continue;
        SmartPtr<ContentEntryTrack> a = newTrack();
        SmartPtr<ContentEntryTrack> b = newTrack();
        setDistinctValue(*b, p);
        EXPECT_EQ(a->isEqual(b), !p.bCompared) << p.nNumber;
        EXPECT_EQ(b->isEqual(a), !p.bCompared) << p.nNumber;
        EXPECT_EQ(a->isEqual(SmartPtr<const ContentEntry>(b)), !p.bCompared) << p.nNumber;
    }
}

// Equality rests on the key, then on the cues, as the steps below show; a null pointer of either
// type is never equal.
TEST_F(ContentEntryTrackTest, ComparisonOfKeysIdentityAndCues)
{
    SmartPtr<ContentEntryTrack> a = newTrack();
    SmartPtr<ContentEntryTrack> b = newTrack();
    EXPECT_TRUE(a->isEqual(a));
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(SmartPtr<const ContentEntryTrack>()));
    EXPECT_FALSE(a->isEqual(SmartPtr<const ContentEntry>()));

    b->setPrimaryKey(ContentEntryPrimaryKey(9));
    // A key on one side only already breaks equality; once both hold 9 they match again.
    EXPECT_FALSE(a->isEqual(b));
    a->setPrimaryKey(ContentEntryPrimaryKey(9));
    EXPECT_TRUE(a->isEqual(b));

    // A directory with the same key is never equal to a track.
    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    dir->setPrimaryKey(ContentEntryPrimaryKey(9));
    EXPECT_FALSE(a->isEqual(dir));

    ContentEntryTrackCue cue;
    cue.setStart(1000.0);
    a->addCue(cue, false);
    b->addCue(cue, false);
    EXPECT_TRUE(a->isEqual(b));

    // Lambdas without captures convert to plain function pointers, so each change can sit in a
    // constant table.
    struct CueChange {
        const char* pWhat;
        void (*change)(ContentEntryTrackCue&);
    };
    const CueChange changes[] = {
        {"name", [](ContentEntryTrackCue& c) { c.setName(u"Other"); }},
        {"display order", [](ContentEntryTrackCue& c) { c.setDisplayOrder(2); }},
        {"type", [](ContentEntryTrackCue& c) { c.setType(ContentEntryTrackCue::eCueTypeLoop); }},
        {"start", [](ContentEntryTrackCue& c) { c.setStart(1000.5); }},
        {"length", [](ContentEntryTrackCue& c) { c.setLength(4000.0); }},
        {"repeats", [](ContentEntryTrackCue& c) { c.setRepeats(3); }},
        {"hot cue", [](ContentEntryTrackCue& c) { c.setHotCue(0); }},
    };
    for (const CueChange& change : changes) {
        SmartPtr<ContentEntryTrack> c = newTrack();
        c->setPrimaryKey(ContentEntryPrimaryKey(9));
        // Each case starts from the shared cue and changes one field. The track also holds key 9,
        // so that field is its only difference from a.
        ContentEntryTrackCue changed(cue);
        change.change(changed);
        c->addCue(changed, false);
        EXPECT_FALSE(a->isEqual(c)) << change.pWhat;
    }
}

// For floats, a NaN on either side counts as equal, and copyTo marks the property only where the
// values count as different. 0.0 and -0.0 compare equal as floats, so that case marks nothing. The
// value itself is still copied, NaN included.
TEST_F(ContentEntryTrackTest, NaNOnEitherSideCountsAsEqual)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float fTarget;
        float fSource;
        bool bMarked;
    };
    const Case cases[] = {
        {120.0f, fNaN, false},
        {fNaN, 120.0f, false},
        {fNaN, fNaN, false},
        {120.0f, 121.0f, true},
        {0.0f, -0.0f, false},
    };
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> source = newTrack();
        SmartPtr<ContentEntryTrack> target = newTrack();
        source->setFloat(eBpm, c.fSource);
        target->setFloat(eBpm, c.fTarget);
        // Bits are cleared so that only the bit copyTo sets is seen.
        target->resetModifiedFlags();

        EXPECT_EQ(source->isEqual(target), !c.bMarked) << c.fTarget << " " << c.fSource;
        ASSERT_TRUE(source->copyTo(target, false));
        EXPECT_EQ(target->isModified(eBpm), c.bMarked) << c.fTarget << " " << c.fSource;
        // The value itself is copied either way.
        if (std::isnan(c.fSource))
            EXPECT_TRUE(std::isnan(target->getFloat(eBpm)));
        else
            EXPECT_EQ(target->getFloat(eBpm), c.fSource);
    }

    SmartPtr<ContentEntryTrack> a = newTrack();
    SmartPtr<ContentEntryTrack> b = newTrack();
    ContentEntryTrackCue cue;
    cue.setStart(2000.0);
    a->addCue(cue, false);
    // The NaN rule holds for a cue's start too: 2000 against NaN still counts as equal.
    cue.setStart(std::numeric_limits<double>::quiet_NaN());
    b->addCue(cue, false);
    EXPECT_TRUE(a->isEqual(b));
}

// A full copy carries the key, the checkout key and tags-in-sync, and leaves every property equal
// to the source. It marks every property with a value except the artist, which the target already
// held. The location is not marked, and neither is property 0.
TEST_F(ContentEntryTrackTest, FullCopyTakesEveryPropertyAndMarksWhatChanged)
{
    SmartPtr<ContentEntryTrack> source = newTrack();
    for (const Property& p : kProperties)
        setDistinctValue(*source, p);
    source->setPrimaryKey(ContentEntryPrimaryKey(21));
    source->setCheckoutPrimaryKey();
    source->setTagsInSync(true);
    // Already equal on the target: copied without a mark.
    SmartPtr<ContentEntryTrack> target = newTrack();
    // The artist is put on the target first so that one property is copied without a mark.
    target->setText(eArtist, source->getText(eArtist));
    target->resetModifiedFlags();

    ASSERT_TRUE(source->copyTo(target, false));
    EXPECT_EQ(target->getPrimaryKey(), ContentEntryPrimaryKey(21));
    EXPECT_EQ(target->getCheckoutPrimaryKey(), ContentEntryPrimaryKey(21));
    EXPECT_TRUE(target->getTagsInSync());
    std::string expectedBits;
    for (const Property& p : kProperties) {
        EXPECT_TRUE(sameValue(*source, *target, p)) << p.nNumber;
        // The expected bits are built from the table, so a row added later is covered without
        // editing this test.
        const bool bMarked = p.eKind != Kind::None && p.eKind != Kind::Location && p.nNumber != eArtist;
        if (bMarked)
            expectedBits += std::to_string(p.nNumber) + " ";
    }
    EXPECT_EQ(modifiedBits(*target), expectedBits);
    EXPECT_TRUE(source->isEqual(target));

    // Once more: only the cue list is marked, equal or not.
    target->resetModifiedFlags();
    ASSERT_TRUE(source->copyTo(target, false));
    EXPECT_EQ(modifiedBits(*target), "47 ");
}

// Texts other than title, artist, album and genre take room only once set: a
// copy must take them, and take them away, whichever side has any.
TEST_F(ContentEntryTrackTest, FullCopyTakesTheRareTextsOfEitherSide)
{
    struct Case {
        const char16_t* pSource;
        const char16_t* pTarget;
        bool bMarked;
    };
    // Each pairing of an empty and a set comment is tried. After the copy the target holds the
    // source's comment, and the bit is marked only when the two differed.
    const Case cases[] = {
        {u"", u"", false},
        {u"Warm up", u"", true},
        {u"", u"Warm up", true},
        {u"Warm up", u"Warm up", false},
        {u"Warm up", u"Peak", true},
    };
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> source = newTrack();
        SmartPtr<ContentEntryTrack> target = newTrack();
        source->setText(eComment, c.pSource);
        target->setText(eComment, c.pTarget);
        target->resetModifiedFlags();
        ASSERT_TRUE(source->copyTo(target, false));
        EXPECT_EQ(target->getText(eComment), source->getText(eComment)) << narrow(c.pSource);
        EXPECT_EQ(target->isModified(eComment), c.bMarked) << narrow(c.pSource) << "/" << narrow(c.pTarget);
        // A rare text that neither side set stays empty after the copy.
        EXPECT_TRUE(target->getText(eIsrc).empty());
    }
}

// With only-modified set, copyTo takes just the source's marked properties, together with the key
// and tags-in-sync. The target here keeps its defaults: no artist, play time -1 and no cues. Once
// bit 0 (eWholeEntry) is marked, the same call takes everything.
TEST_F(ContentEntryTrackTest, OnlyModifiedCopyTakesTheMarkedPropertiesOrAllWithBitZero)
{
    SmartPtr<ContentEntryTrack> source = newTrack();
    for (const Property& p : kProperties)
        setDistinctValue(*source, p);
    source->setPrimaryKey(ContentEntryPrimaryKey(4));
    // Bits are cleared after filling, so the title becomes the only marked property.
    source->resetModifiedFlags();
    source->setText(eTitle, u"Only this");
    source->setTagsInSync(true);

    SmartPtr<ContentEntryTrack> target = newTrack();
    ASSERT_TRUE(source->copyTo(target, true));
    EXPECT_EQ(target->getText(eTitle), u"Only this");
    EXPECT_EQ(target->getPrimaryKey(), ContentEntryPrimaryKey(4));
    EXPECT_TRUE(target->getTagsInSync());
    // The target marks just what it took.
    EXPECT_EQ(modifiedBits(*target), "6 ");
    EXPECT_TRUE(target->getText(eArtist).empty());
    EXPECT_EQ(target->getInt(ePlayTime), -1);
    EXPECT_TRUE(target->getCues().empty());

    source->markAsModified(eWholeEntry);
    ASSERT_TRUE(source->copyTo(target, true));
    for (const Property& p : kProperties)
        EXPECT_TRUE(sameValue(*source, *target, p)) << p.nNumber;
    EXPECT_TRUE(source->isEqual(target));
}

// A null target and a directory target are both refused; the directory keeps its keys of 3.
TEST_F(ContentEntryTrackTest, RefusedTargetIsLeftAsItWas)
{
    SmartPtr<ContentEntryTrack> source = newTrack();
    source->setPrimaryKey(ContentEntryPrimaryKey(12));
    source->setCheckoutPrimaryKey();

    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    dir->setPrimaryKey(ContentEntryPrimaryKey(3));
    dir->setCheckoutPrimaryKey();

    EXPECT_FALSE(source->copyTo(SmartPtr<ContentEntry>(), false));
    EXPECT_FALSE(source->copyTo(dir, false));
    EXPECT_EQ(dir->getPrimaryKey(), ContentEntryPrimaryKey(3));
    EXPECT_EQ(dir->getCheckoutPrimaryKey(), ContentEntryPrimaryKey(3));
}

// setFileName gives the key that PrimaryKeyManager maps the path to, and a title of the name
// without its extension. A copy carries the key, the volume id and the location name.
TEST_F(ContentEntryTrackTest, CopyCarriesTheLocation)
{
    const FileName name(u"Vol:Music:Song.mp3");
    SmartPtr<ContentEntryTrack> source = newTrack(name);
    ASSERT_TRUE(source->setFileName(name, u"VOL-1"));
    const ContentEntryPrimaryKey key = keyOf(u"Vol:Music:Song.mp3");
    EXPECT_EQ(source->getPrimaryKey(), key);
    EXPECT_EQ(source->getText(eTitle), u"Song");

    SmartPtr<ContentEntry> copy = source->copy();
    ASSERT_TRUE(copy);
    auto* pCopy = static_cast<ContentEntryTrack*>(copy.get());
    EXPECT_EQ(pCopy->getPrimaryKey(), key);
    EXPECT_EQ(pCopy->getVolumeId(), u"VOL-1");
    EXPECT_EQ(pCopy->getLocationFileName().getFull(), u"Vol:Music:Song.mp3");
    EXPECT_EQ(pCopy->getText(eTitle), u"Song");
    EXPECT_TRUE(copy->isEqual(source));
}

// Texts most tracks leave empty take room only once set; a caller may still
// hold a text while it sets others, as with a plain member.
TEST_F(ContentEntryTrackTest, TextsStayPutWhileOtherTextsAreSet)
{
    // For each text property, a reference to its value is taken. Every other text, the volume id
    // and the relative directory are then set. The reference must still point at the same string,
    // with its content unchanged, and every text must read back its own value.
    for (const Property& held : kProperties) {
        if (held.eKind != Kind::Text)
            continue;
        SmartPtr<ContentEntryTrack> track = newTrack();
        setDistinctValue(*track, held);
        const WString& sHeld = track->getText(prop(held.nNumber));
        for (const Property& p : kProperties) {
            if (p.eKind == Kind::Text && p.nNumber != held.nNumber)
                setDistinctValue(*track, p);
        }
        track->setVolumeId(u"VOL-9");
        track->setRelativeDirectory(u":Sets:Friday:");
        // The address is compared, not just the text, to prove the string was not moved.
        EXPECT_EQ(&sHeld, &track->getText(prop(held.nNumber))) << held.nNumber;
        EXPECT_EQ(sHeld, w("text " + std::to_string(held.nNumber))) << held.nNumber;
        for (const Property& p : kProperties) {
            if (p.eKind == Kind::Text) {
                EXPECT_EQ(track->getText(prop(p.nNumber)), w("text " + std::to_string(p.nNumber))) << p.nNumber;
            }
        }
        EXPECT_EQ(track->getVolumeId(), u"VOL-9");
        EXPECT_EQ(track->getRelativeDirectory(), u":Sets:Friday:");

        // Emptied and set again in place.
        EXPECT_TRUE(track->setText(prop(held.nNumber), WString()));
        EXPECT_TRUE(sHeld.empty());
        EXPECT_FALSE(track->setText(prop(held.nNumber), WString()));
        // The source text is another property's value on the same track, so setText is passed a
        // reference into the track it writes. The ISRC is used unless it is the held text itself,
        // in which case the title is used.
        const EContentEntryProperties eOther = held.nNumber == eIsrc ? eTitle : eIsrc;
        EXPECT_TRUE(track->setText(prop(held.nNumber), track->getText(eOther)));
        EXPECT_EQ(&sHeld, &track->getText(prop(held.nNumber)));
        EXPECT_EQ(sHeld, w("text " + std::to_string(eOther)));
    }
}

// The kept chunks of the private tag go with the cue list; a copy from a
// track without any leaves the target without any.
TEST_F(ContentEntryTrackTest, UnknownChunksTravelWithTheCueList)
{
    // The non-const getter gives writable access, and operator[] creates chunk 7 with entry 9 in
    // it. The const reference reads the map without creating anything.
    SmartPtr<ContentEntryTrack> source = newTrack();
    SmartPtr<ContentEntryTrack> target = newTrack();
    const ContentEntryTrack& constSource = *source;
    EXPECT_TRUE(constSource.getUnknownChunks().empty());
    source->getUnknownChunks()[7][9] = {'a', 'b'};

    // A full copy takes the source's chunks.
    ASSERT_TRUE(source->copyTo(target, false));
    const ContentEntryTrack& constTarget = *target;
    ASSERT_EQ(constTarget.getUnknownChunks().size(), 1u);
    EXPECT_EQ(constTarget.getUnknownChunks().at(7).at(9), (std::vector<char>{'a', 'b'}));

    // Only the cue list's bit carries them in an only-modified copy.
    source->getUnknownChunks().clear();
    source->resetModifiedFlags();
    source->setText(eTitle, u"Other");
    ASSERT_TRUE(source->copyTo(target, true));
    EXPECT_EQ(constTarget.getUnknownChunks().size(), 1u);
    source->markAsModified(eCues);
    ASSERT_TRUE(source->copyTo(target, true));
    EXPECT_TRUE(constTarget.getUnknownChunks().empty());
}

// A collection file reader makes all its tracks with its folder: they hold
// one copy of it, and so do their copies; any other name is held as given.
TEST_F(ContentEntryTrackTest, TracksMadeWithOneNameShareItsCopy)
{
    // Two tracks made with the same folder name hold the very same FileName object, compared by
    // address, and so does a copy of one of them.
    const FileName folder(u"Vol:Music:Sets:");
    SmartPtr<ContentEntryTrack> a = newTrack(folder);
    SmartPtr<ContentEntryTrack> b = newTrack(folder);
    EXPECT_EQ(&a->getLocationFileName(), &b->getLocationFileName());
    SmartPtr<ContentEntry> copy = a->copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(&static_cast<ContentEntryTrack*>(copy.get())->getLocationFileName(), &a->getLocationFileName());

    FileName typed(u"Vol:Music:Sets:");
    // This name has the same text as the folder but a type one higher, so it must not be mistaken
    // for the shared one.
    typed.setType(folder.getType() + 1);
    const FileName other(u"Vol:Music:Other:Song.mp3");
    SmartPtr<ContentEntryTrack> c = newTrack(other);
    SmartPtr<ContentEntryTrack> d = newTrack(typed);
    SmartPtr<ContentEntryTrack> e = newTrack(FileName());
    // Whether shared or not, each held name must match the name the track was given in full text,
    // body, type and kind.
    for (const auto& [track, name] : {std::pair{a, folder}, {b, folder}, {c, other}, {d, typed}, {e, FileName()}}) {
        const FileName& held = track->getLocationFileName();
        EXPECT_EQ(held.getFull(), name.getFull());
        EXPECT_EQ(held.getNameBody(), name.getNameBody());
        EXPECT_EQ(held.getType(), name.getType());
        EXPECT_EQ(held.getKind(), name.getKind());
    }
    // The three holders of the shared name are dropped and the deletion queue is drained. d must
    // still hold its own type afterwards.
    a.reset();
    b.reset();
    copy.reset();
    RefCount::processDelete(false);
    EXPECT_EQ(d->getLocationFileName().getType(), typed.getType());
}

// An empty name returns true but gives no key and marks nothing. A real name gives the key, the
// title from the name and a file size of -1, marking bits 5, 6 and 39. The same name again changes
// nothing. A name that differs only in its last unit gives a new key and marks only bit 5, with
// the title still "Intro".
TEST_F(ContentEntryTrackTest, SetFileNameGivesKeyAndTitleOnce)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    EXPECT_TRUE(track->setFileName(FileName(), WString()));
    EXPECT_TRUE(track->getPrimaryKey().isNull());
    EXPECT_EQ(modifiedBits(*track), "");

    // A known size is set first, so that the name's reset to -1 can be seen.
    track->setInt(eFileSizeKB, 5120);
    track->resetModifiedFlags();
    const FileName name(u"Vol:Music:Intro.mp3");
    EXPECT_TRUE(track->setFileName(name, WString()));
    EXPECT_EQ(track->getPrimaryKey(), keyOf(u"Vol:Music:Intro.mp3"));
    EXPECT_EQ(track->getText(eTitle), u"Intro");
    EXPECT_EQ(track->getInt(eFileSizeKB), -1);
    EXPECT_EQ(modifiedBits(*track), "5 6 39 ");

    track->resetModifiedFlags();
    const ContentEntryPrimaryKey key = track->getPrimaryKey();
    EXPECT_TRUE(track->setFileName(name, WString()));
    EXPECT_EQ(track->getPrimaryKey(), key);
    EXPECT_EQ(modifiedBits(*track), "");

    // A name as long as the old one that differs only in its last unit is
    // another name.
    EXPECT_TRUE(track->setFileName(FileName(u"Vol:Music:Intro.mp4"), WString()));
    EXPECT_EQ(track->getPrimaryKey(), keyOf(u"Vol:Music:Intro.mp4"));
    // The manager maps the new key back to the new path, so the key was not reused from the old
    // name.
    EXPECT_EQ(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track->getPrimaryKey()).getFull(),
              u"Vol:Music:Intro.mp4");
    EXPECT_EQ(modifiedBits(*track), "5 ");
}

// One track carries name after name (as a database import does): after
// each, clearLocation leaves it as a new track, whatever the name gave it.
TEST_F(ContentEntryTrackTest, ClearLocationTakesBackWhatSetFileNameGave)
{
    struct Case {
        const char* pName;
        const char16_t* pPath;
        const char16_t* pGivenId;
        int nSizeBefore;
        const char16_t* pTitle;
        const char16_t* pVolumeId;
    };
    // Titles drop only what follows the last dot, so "Live.At.Home.flac" gives "Live.At.Home"; a
    // name with no dot keeps its whole last part. The last two cases cover a volume id given by
    // the caller and a size known before the name.
    const Case cases[] = {
        {"plain", u"Vol:Music:Intro.mp3", u"", -1, u"Intro", u""},
        {"no extension", u"Vol:Music:Outro", u"", -1, u"Outro", u""},
        {"two dots", u"Vol:Music:Live.At.Home.flac", u"", -1, u"Live.At.Home", u""},
        {"removable volume", u"Stick B:Sets:Peak.mp3", u"", -1, u"Peak", u"STICK-1"},
        {"volume id given", u"Vol:Music:Given.mp3", u"VOL-7", -1, u"Given", u"VOL-7"},
        {"size known before", u"Vol:Music:Sized.wav", u"", 5120, u"Sized", u""},
    };
    // A registered removable volume gives a path on it the volume id "STICK-1" even when the
    // caller passes none.
    RemovableDrives::init(nullptr);
    ASSERT_TRUE(RemovableDrives::addVolume({u"Stick B", u"STICK-1"}));
    // fresh is never changed, so it stands for a new track throughout the loop.
    const SmartPtr<ContentEntryTrack> fresh = newTrack();
    SmartPtr<ContentEntryTrack> track = newTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Each case sets its own file size first, -1 or 5120, so clearLocation must bring the size
        // back to the new track's value whatever it was.
        track->setInt(eFileSizeKB, c.nSizeBefore);
        ASSERT_TRUE(track->setFileName(FileName(c.pPath), c.pGivenId));
        // What the name gave, so that taking it back is seen.
        EXPECT_EQ(track->getPrimaryKey(), keyOf(c.pPath));
        EXPECT_EQ(track->getText(eTitle), c.pTitle);
        EXPECT_EQ(track->getVolumeId(), c.pVolumeId);
        EXPECT_FALSE(track->isEqual(fresh));

        // clearLocation must take back the key, title, volume id, file size and modified bits that
        // the name gave, leaving a track equal both ways to a new one.
        track->clearLocation();
        EXPECT_TRUE(track->isEqual(fresh));
        EXPECT_TRUE(fresh->isEqual(track));
        EXPECT_EQ(modifiedBits(*track), modifiedBits(*fresh));
        EXPECT_EQ(track->getPrimaryKey(), fresh->getPrimaryKey());
        EXPECT_EQ(track->getVolumeId(), fresh->getVolumeId());
        EXPECT_EQ(track->getInt(eFileSizeKB), fresh->getInt(eFileSizeKB));
        EXPECT_EQ(track->getText(eTitle), fresh->getText(eTitle));
    }
    EXPECT_EQ(modifiedBits(*fresh), "");
    // The volume is removed again, so later tests do not see it.
    EXPECT_TRUE(RemovableDrives::removeVolume(u"STICK-1"));
    RemovableDrives::deInit();
}

// reset keeps the texts but sets the rating to -1. It clears the state flags, the key, the cues
// and all modified bits, and it takes the tags out of step.
TEST_F(ContentEntryTrackTest, ResetKeepsTextsAndDropsCuesAndBits)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    track->setText(eTitle, u"Kept");
    track->setInt(eRating, 80);
    track->setFlags(eStateFlags, eStateReadable);
    track->setPrimaryKey(ContentEntryPrimaryKey(6));
    ContentEntryTrackCue cue;
    track->addCue(cue, true);
    track->setTagsInSync(true);

    track->reset();
    EXPECT_EQ(track->getText(eTitle), u"Kept");
    EXPECT_EQ(track->getInt(eRating), -1);
    EXPECT_EQ(track->getFlags(eStateFlags), 0u);
    EXPECT_TRUE(track->getPrimaryKey().isNull());
    EXPECT_TRUE(track->getCues().empty());
    EXPECT_EQ(modifiedBits(*track), "");
    EXPECT_FALSE(track->getTagsInSync());
}

// A track that carried a file through a whole conversion (every property,
// cues, kept chunks, identity, location, volume id, checkout) is a new track
// again after resetToNew, and can carry the next file the same way.
TEST_F(ContentEntryTrackTest, ResetToNewGivesBackANewTrack)
{
    // The track is made with a location, as a reader makes it. It then takes two files in turn,
    // each filling every property, the chunks, the checkout key, tags-in-sync and a modified time.
    // After each file, resetToNew must give back a track that matches a new one on every query
    // below.
    const SmartPtr<ContentEntryTrack> fresh = newTrack();
    // Made with a location, as a collection file reader makes its tracks.
    SmartPtr<ContentEntryTrack> track = newTrack(FileName(u"Vol:Reader:"));
    const char16_t* const paths[] = {u"Vol:Music:First.mp3", u"Vol:Music:Second.mp3"};
    for (int nFile = 0; nFile < 2; ++nFile) {
        SCOPED_TRACE(nFile);
        ASSERT_TRUE(track->setFileName(FileName(paths[nFile]), u"VOL-1"));
        for (const Property& p : kProperties)
            setDistinctValue(*track, p);
        track->getUnknownChunks()[7][9] = {'a', 'b'};
        track->setCheckoutPrimaryKey();
        track->setTagsInSync(true);
        track->setModifiedNanoseconds(5);
        // These preconditions show that the track really differs from a new one before the reset.
        ASSERT_FALSE(track->isEqual(fresh));
        ASSERT_FALSE(track->getCheckoutPrimaryKey().isNull());

        track->resetToNew();
        EXPECT_TRUE(track->isEqual(fresh));
        EXPECT_TRUE(fresh->isEqual(track));
        EXPECT_EQ(modifiedBits(*track), modifiedBits(*fresh));
        for (const Property& p : kProperties)
            EXPECT_TRUE(sameValue(*track, *fresh, p)) << "property " << p.nNumber;
        EXPECT_EQ(track->getPrimaryKey(), fresh->getPrimaryKey());
        EXPECT_EQ(track->getCheckoutPrimaryKey(), fresh->getCheckoutPrimaryKey());
        EXPECT_EQ(track->getVolumeId(), fresh->getVolumeId());
        EXPECT_EQ(track->getLocationFileName().getFull(), fresh->getLocationFileName().getFull());
        const ContentEntryTrack& constTrack = *track;
        EXPECT_TRUE(constTrack.getUnknownChunks().empty());
        EXPECT_EQ(track->getTagsInSync(), fresh->getTagsInSync());
        EXPECT_EQ(track->getModifiedNanoseconds(), fresh->getModifiedNanoseconds());
        EXPECT_EQ(track->getAnalyzeString(), fresh->getAnalyzeString());
        EXPECT_EQ(track->isAudioCDTrack(), fresh->isAudioCDTrack());
        EXPECT_EQ(track->getText(eKey), fresh->getText(eKey));
    }
    EXPECT_EQ(modifiedBits(*fresh), "");
}

// The letter C..B gives its note 0..11, a sharp adds 1 and a flat takes 1, with a trailing "m"
// ignored. Cb wraps down to 11, but B# gives 12 with no wrap up. A lower-case letter, H and the
// empty string give -1.
TEST_F(ContentEntryTrackTest, KeyNote)
{
    struct Case {
        const char16_t* pKey;
        int nNote;
    };
    const Case cases[] = {
        {u"C", 0},  {u"C#", 1}, {u"Db", 1}, {u"Cb", 11}, {u"B#", 12}, {u"Am", 9},
        {u"Gb", 6}, {u"A#m", 10}, {u"H", -1}, {u"c", -1}, {u"", -1},
    };
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> track = newTrack();
        track->setText(eKey, c.pKey);
        EXPECT_EQ(track->getKeyNote(), c.nNote) << narrow(c.pKey);
    }
}

// On a new track, verify returns true and marks nothing. With the verified bit set, verify clears
// it, keeps the readable bit, and marks only bit 3.
TEST_F(ContentEntryTrackTest, VerifyClearsTheVerifiedBit)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    EXPECT_TRUE(track->verify());
    EXPECT_EQ(modifiedBits(*track), "");

    track->setFlags(eStateFlags, eStateVerified | eStateReadable);
    track->resetModifiedFlags();
    EXPECT_TRUE(track->isVerified());
    EXPECT_TRUE(track->isReadable());
    EXPECT_TRUE(track->verify());
    EXPECT_FALSE(track->isVerified());
    EXPECT_TRUE(track->isReadable());
    EXPECT_EQ(modifiedBits(*track), "3 ");
}

// Each data-group query is false on a new track, and one change to a single property makes it
// true. Play time 0 and colour 0 count as info data, while, below, track number 0 does not count
// as album data. isAnalyzed needs both the stripe and the transients bits, and the stripe alone is
// not enough.
TEST_F(ContentEntryTrackTest, DataGroupsTellWhatTheTrackCarries)
{
    SmartPtr<ContentEntryTrack> fresh = newTrack();
    EXPECT_FALSE(fresh->hasLocationData());
    EXPECT_FALSE(fresh->hasAlbumData());
    EXPECT_FALSE(fresh->hasTempoData());
    EXPECT_FALSE(fresh->hasLoudnessData());
    EXPECT_FALSE(fresh->hasInfoData());
    EXPECT_FALSE(fresh->isAnalyzed());

    struct Case {
        const char* pWhat;
        void (*change)(ContentEntryTrack&);
        // A pointer to a const noexcept member, so each case names the query it checks.
        bool (ContentEntryTrack::*query)() const noexcept;
    };
    const Case cases[] = {
        {"key", [](ContentEntryTrack& t) { t.setPrimaryKey(ContentEntryPrimaryKey(1)); },
         &ContentEntryTrack::hasLocationData},
        {"album", [](ContentEntryTrack& t) { t.setText(eAlbum, u"LP"); }, &ContentEntryTrack::hasAlbumData},
        {"track 1", [](ContentEntryTrack& t) { t.setInt(eTrackNum, 1); }, &ContentEntryTrack::hasAlbumData},
        {"of tracks", [](ContentEntryTrack& t) { t.setInt(eOfTracks, 12); }, &ContentEntryTrack::hasAlbumData},
        {"bpm", [](ContentEntryTrack& t) { t.setFloat(eBpm, 128.0f); }, &ContentEntryTrack::hasTempoData},
        {"quality", [](ContentEntryTrack& t) { t.setFloat(eBpmQuality, 0.5f); }, &ContentEntryTrack::hasTempoData},
        {"peak", [](ContentEntryTrack& t) { t.setFloat(ePeakDb, -0.5f); }, &ContentEntryTrack::hasLoudnessData},
        {"play time 0", [](ContentEntryTrack& t) { t.setInt(ePlayTime, 0); }, &ContentEntryTrack::hasInfoData},
        {"isrc", [](ContentEntryTrack& t) { t.setText(eIsrc, u"GBAYE0000001"); }, &ContentEntryTrack::hasInfoData},
        {"colour 0", [](ContentEntryTrack& t) { t.setInt(eColor, 0); }, &ContentEntryTrack::hasInfoData},
        {"analysed", [](ContentEntryTrack& t) { t.setFlags(eStateFlags, eStateHasStripe | eStateHasTransients); },
         &ContentEntryTrack::isAnalyzed},
    };
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> track = newTrack();
        c.change(*track);
        EXPECT_TRUE(((*track).*c.query)()) << c.pWhat;
    }
    SmartPtr<ContentEntryTrack> track = newTrack();
    track->setInt(eTrackNum, 0);
    track->setFlags(eStateFlags, eStateHasStripe);
    EXPECT_FALSE(track->hasAlbumData());
    EXPECT_FALSE(track->isAnalyzed());
}

TEST_F(ContentEntryTrackTest, AnalysisTextIgnoresTheUsersLocale)
{
    // The current numeric locale is saved and put back at the end. If "de_DE.UTF-8" is missing,
    // setlocale fails and the test runs under the old locale.
    const char* pOld = std::setlocale(LC_NUMERIC, nullptr);
    const std::string sOld = pOld ? pOld : "C";
    // Decimal comma, when the machine has the locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    SmartPtr<ContentEntryTrack> track = newTrack();
    EXPECT_EQ(track->getAnalyzeString(), u"No");
    // A non-null audio id alone makes the gain part appear, giving "Gain (+0.0 dB)" with no stripe
    // or transients.
    TrackID id;
    id.data()[0] = 1;
    track->setAudioId(id);
    track->rebuildAnalyzeString();
    EXPECT_EQ(narrow(track->getAnalyzeString()), "Gain (+0.0 dB)");
    track->setFloat(ePerceivedDb, -3.5f);
    // The has bits come with their checked bits, so the stripe and transients are listed.
    track->setFlags(eStateFlags, eStateHasStripe | eStateHasTransients | eStateStripeChecked |
                                     eStateTransientsChecked);
    track->rebuildAnalyzeString();
    EXPECT_EQ(narrow(track->getAnalyzeString()), "Stripe, Transients, Gain (-3.5 dB)");

    // A copy rebuilds its own text when it takes the loudness.
    SmartPtr<ContentEntryTrack> target = newTrack();
    target->setAudioId(id);
    ASSERT_TRUE(track->copyTo(target, false));
    EXPECT_EQ(narrow(target->getAnalyzeString()), "Stripe, Transients, Gain (-3.5 dB)");

    std::setlocale(LC_NUMERIC, sOld.c_str());
}

// The level is written as the number locale's "%+4.1f" would write it,
// rounding ties of the exact binary value alike.
TEST_F(ContentEntryTrackTest, AnalysisTextLevelMatchesTheFormat)
{
    // Each level is checked against boost::format using the library's own locale. The values
    // include ties, tiny negatives such as -1e-9, very large values, infinity and NaN.
    TrackID id;
    id.data()[0] = 1;
    SmartPtr<ContentEntryTrack> track = newTrack();
    track->setAudioId(id);
    track->setFlags(eStateFlags, eStateStripeChecked | eStateTransientsChecked);
    const float values[] = {0.0f,  -0.0f,  0.25f, -0.25f, 0.05f,   -0.05f, 0.75f,  12.35f,
                            -9.95f, 99.96f, 1e6f,  -1e-9f, 1e30f,   -3.5f,  0.949f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float f : values) {
        track->setFloat(ePerceivedDb, f);
        track->rebuildAnalyzeString();
        // A fresh format object per value, since a boost format takes its arguments once.
        boost::basic_format<OM::GP::WChar> gain(u"Gain (%+4.1f dB)", OM::GP::Format::getLocale());
        gain % f;
        EXPECT_EQ(narrow(track->getAnalyzeString()), narrow(gain.str())) << f;
    }
}

} // namespace
