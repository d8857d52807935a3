/*
 * Checks static tables and objects as they stand before any code fills them. These are the
 * track-list tag and attribute names, the escape strings, an empty string table and empty
 * exclusion sets, socket pools and critical sections not yet initialised, and the frequency-scaler
 * vectors' alignment, mirrored values and a few exact entries.
 */
#include "Base/Media/AudioStreamStatics.h"
#include "Base/Media/ScaleFreqData.h"
#include "Base/Utils/StringTable.h"
#include "Base/Utils/TrackListNames.h"
#include "Base/Utils/ValueEscaping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(StaticTablesTest, TrackListNames)
{
    const std::pair<const char*, const char*> names[] = {
        {STF::Entry::sc_strRootNodeTag, "TRACKLIST"},   {STF::Entry::sc_strEntryNodeTag, "TRACK"},
        {STF::Entry::sc_strEntryTitleAttr, "TITLE"},    {STF::Entry::sc_strEntryMixAttr, "MIX"},
        {STF::Entry::sc_strEntryArtistAttr, "ARTIST"},  {STF::Entry::sc_strEntryLabelAttr, "LABEL"},
        {STF::Entry::sc_strEntryBPMAttr, "BPM"},        {STF::Entry::sc_strEntryAlbumAttr, "ALBUM"},
        {STF::Entry::sc_strEntryGenreAttr, "GENRE"},    {STF::Entry::sc_strEntryDurationAttr, "DURATION"},
        {STF::Entry::sc_strEntryCatalogNrAttr, "CATALOGNR"}, {STF::Entry::sc_strEntrySourceAttr, "SOURCE"},
        {STF::Entry::sc_strEntryDestPathAttr, "DEST"},  {STF::Entry::sc_strEntryVolumeAttr, "VOL"},
    };
    // Compares text rather than pointers, so each constant must spell exactly its expected name.
    for (const auto& n : names)
        EXPECT_STREQ(n.first, n.second);
}

TEST(StaticTablesTest, EscapingAndMessageTable)
{
    EXPECT_EQ(Value::s_sArraySeparator, u";");
    EXPECT_EQ(Value::s_theEscaper[0], u";");
    EXPECT_EQ(Value::s_theEscaper[1], u"\\s");
    EXPECT_EQ(Value::s_theEscaper[2], u"\\");
    EXPECT_EQ(Value::s_theEscaper[3], u"\\b");
    EXPECT_EQ(EscapeWhiteSpace::s_sWhiteSpace, u" ");
    EXPECT_EQ(EscapeWhiteSpace::s_sTab, u"\t");
    EXPECT_EQ(EscapeWhiteSpace::s_sEscapedWhiteSpace, u"\\w");
    EXPECT_EQ(EscapeWhiteSpace::s_sEscaper, u"\\");
    EXPECT_EQ(EscapeWhiteSpace::s_sEscapedEscaper, u"\\b");
    EXPECT_EQ(StringTable::s_sNotFound, u"???");
    // These checks hold only while nothing earlier in the same process has filled the table, the
    // pool or the sets, or set up the two critical sections.
    EXPECT_TRUE(StringTable::s_StringTable.empty());
    for (const auto& set : StringUtil::excludedChars())
        EXPECT_TRUE(set.empty());
    EXPECT_TRUE(RadioStream::s_SocketPool.empty());
    EXPECT_FALSE(MP4AudioStream::sectionOpen.isInitialized());
    EXPECT_FALSE(RadioStream::m_sPoolCS.isInitialized());
}

TEST(StaticTablesTest, FrequencyScalerVectorsAreAlignedAndSymmetric)
{
    const ScaleFreqVector* all[] = {&ScaleFreqData::s_V4A1, &ScaleFreqData::s_V4A2, &ScaleFreqData::s_V4B1,
                                    &ScaleFreqData::s_V4B2, &ScaleFreqData::s_V4C1, &ScaleFreqData::s_V4C2,
                                    &ScaleFreqData::s_V4D1, &ScaleFreqData::s_V4D2, &ScaleFreqData::s_V4E1,
                                    &ScaleFreqData::s_V4E2, &ScaleFreqData::s_V4F1};
    // Each of the eleven vectors must start on a 16-byte boundary.
    for (const ScaleFreqVector* v : all)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v) % 16, 0u);
    // A2 is A1 reversed and negated, for example A2[0] = -A1[3]. For E only the first three
    // entries mirror, so E2[0] = -E1[2].
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ScaleFreqData::s_V4A2.v[i], -ScaleFreqData::s_V4A1.v[3 - i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ScaleFreqData::s_V4E2.v[i], -ScaleFreqData::s_V4E1.v[2 - i]);
    // These are exact float comparisons: the entries must equal the literals bit for bit.
    EXPECT_EQ(ScaleFreqData::s_V4F1.v[3], 1.0f);
    EXPECT_EQ(ScaleFreqData::s_V4D2.v[3], 0.00735966209f);
    EXPECT_EQ(ScaleFreqData::s_V4C2.v[3], -0.061509572f);
}

} // namespace
