/*
 * Helpers shared by the ID3v2 reader and writer, none of which keeps state between calls. They
 * name old genre numbers from a fixed table, detect AIFF files from their first bytes, and clean
 * text with limitString, which taglibtrack::cleanedText applies. They also find frames by ID,
 * parse "TDRC" dates and find or remove private frames owned by "ZENDRIX4". The owner test is
 * asZendrixBinaryFrame, so the getter, the decode test and the removal all agree on which frames
 * are this program's.
 */
#include "Base/Database/AudioFileTags/TagLibId3v2FileTag.h"

#include "Base/Database/AudioFileTags/FileIO.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <typeinfo>

namespace {

// The ID3v1 genres (0 to 79) and Winamp's extensions (80 to 147), spelt as
// the family has always shown them (TagLib's own table respells some and
// goes on past 147). The collection-file reader names old genre numbers by
// it too. The list ends here: later additions are not what an old number
// stands for.
const char* const pchID3GenreStrings[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
    "Terror", "Indie", "BritPop", "Worldbeat", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Trash Metal",
    "Anime", "Jpop", "Synthpop",
};
// Keeps the table at 148 entries, so the bound 147 in getGenreString is exactly the last index.
static_assert(sizeof(pchID3GenreStrings) / sizeof(pchID3GenreStrings[0]) == 148, "ID3v1 and Winamp genres");

// U+0308, which limitString folds into the vowel before it or drops.
constexpr OM::GP::WChar kCombiningDiaeresis = 0x0308;

// Maps A, O, U, a, o and u to their precomposed umlaut forms (u becomes U+00FC) and returns any
// other character unchanged, so a diaeresis after any other letter is simply dropped by the
// caller.
OM::GP::WChar foldDiaeresis(OM::GP::WChar c)
{
    switch (c) {
    case u'A': return 0x00C4;
    case u'O': return 0x00D6;
    case u'U': return 0x00DC;
    case u'a': return 0x00E4;
    case u'o': return 0x00F6;
    case u'u': return 0x00FC;
    default: return c;
    }
}

// Plausibility ranges for the parts of a "TDRC" date; a day up to 31 is accepted for every month.
bool isValidYear(int n) { return n >= 1001 && n <= 2999; }
bool isValidMonth(int n) { return n >= 1 && n <= 12; }
bool isValidDay(int n) { return n >= 1 && n <= 31; }

} // namespace

const char* const TagLibId3v2FileTag::kRatingOwner = "zendrix4@zendrix";

OM::GP::WString TagLibId3v2FileTag::getGenreString(int nNumber)
{
    // genreAsRead passes values up to 9999, so 148 to 9999 give the empty text here, and the
    // caller then keeps the cleaned text instead.
    if (nNumber < 0 || nNumber > 147)
        return OM::GP::WString();
    const char* p = pchID3GenreStrings[nNumber];
    // Widens each byte to one character; the table holds ASCII only.
    return OM::GP::WString(p, p + std::strlen(p));
}

bool TagLibId3v2FileTag::isAiffFile(const std::string& sPath)
{
    struct stat st;
    std::string sError;
    // Any open failure gives false; the error text is not used here.
    const int nFd = fileio::openRegularFile(sPath, O_RDONLY, st, sError);
    if (nFd < 0)
        return false;
    const bool bAiff = isAiffFile(nFd);
    ::close(nFd);
    return bAiff;
}

bool TagLibId3v2FileTag::isAiffFile(int nFd)
{
    unsigned char head[12];
    // pread at offset 0 leaves the descriptor's position alone. A file shorter than 12 bytes
    // fails, and bytes 4 to 7 (the size) are not checked.
    return ::pread(nFd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}

void TagLibId3v2FileTag::limitString(OM::GP::WString& sText)
{
    if (sText.empty())
        return;
    // Evaluated after control characters become blanks, so a text of only tabs and line breaks is
    // cleared too.
    bool bAllBlank = true;
    std::size_t i = 0;
    while (i < sText.size()) {
        if (sText[i] <= 0x1F)
            sText[i] = 0x20;
        if (sText[i] != 0x20)
            bAllBlank = false;
        // The vowel is folded before the erase, and i is not advanced, because the erase moves the
        // next character to i. For "Mu" plus U+0308 plus "ller", index 1 becomes U+00FC, and index
        // 2 is checked again as 'l'. A diaeresis at index 0 is just removed.
        if (sText[i] == kCombiningDiaeresis) {
            if (i > 0)
                sText[i - 1] = foldDiaeresis(sText[i - 1]);
            sText.erase(i, 1);
            continue;
        }
        ++i;
    }
    if (bAllBlank)
        sText.clear();
}

TagLib::String TagLibId3v2FileTag::frameText(const TagLib::ID3v2::Frame& frame)
{
    // A text frame's toString() is made anew on every call; with one field
    // that is the field itself, which is taken as it is.
    if (typeid(frame) == typeid(TagLib::ID3v2::TextIdentificationFrame)) {
        // typeid demands the exact class, so subclasses of the text frame always go through
        // toString().
        const TagLib::StringList fields = static_cast<const TagLib::ID3v2::TextIdentificationFrame&>(frame).fieldList();
        if (fields.size() == 1)
            return fields.front();
    }
    return frame.toString();
}

OM::GP::WString TagLibId3v2FileTag::genreAsRead(const TagLib::String& text)
{
    const OM::GP::WString sGenre = taglibtrack::convertToGPString(text);
    // Accepts one to four characters and rejects a leading zero unless the text is "0". So "17"
    // gives table entry 17, while "017", "(17)" and " 17" fall through to the cleaned text.
    if (!sGenre.empty() && sGenre.size() <= 4 && (sGenre.size() == 1 || sGenre[0] != u'0')) {
        int nValue = 0;
        bool bDigits = true;
        for (const OM::GP::WChar c : sGenre) {
            bDigits = bDigits && c >= u'0' && c <= u'9';
            // Non-digits also feed nValue, but the value is used only when every character was a
            // digit. Four digits cap it at 9999, so it cannot overflow.
            nValue = nValue * 10 + (c - u'0');
        }
        const OM::GP::WString sName = bDigits ? getGenreString(nValue) : OM::GP::WString();
        if (!sName.empty())
            return sName;
    }
    return taglibtrack::cleanedText(text, &limitString);
}

bool TagLibId3v2FileTag::readsAs(const TagLib::String& text, const OM::GP::WString& sValue)
{
    // An empty text or value never counts as reading the same, so an empty track value always
    // takes part in the write.
    return !text.isEmpty() && !sValue.empty() &&
           taglibtrack::holdsText(taglibtrack::cleanedText(text, &limitString), sValue);
}

int TagLibId3v2FileTag::getReleaseDate(TagLib::ID3v2::Tag* pTag, TimeStamp& date)
{
    const TagLib::ID3v2::FrameList& frames = pTag->frameList("TDRC");
    if (frames.isEmpty())
        return -1;
    for (TagLib::ID3v2::Frame* pFrame : frames) {
        const TagLib::String text = pFrame->toString();
        int aParts[3] = {0, 0, 0};
        // Splits the text at '-' into at most three fields and stops at a third '-', a 'T' or a
        // ':'. "2004-07-15T10:00" gives 2004, 7 and 15, and "2004" gives only the year.
        int nField = 0;
        TagLib::String field;
        bool bStopped = false;
        for (unsigned int i = 0; i < text.size() && !bStopped; ++i) {
            const wchar_t c = text[i];
            if (c == L'-') {
                if (nField >= 2) {
                    bStopped = true;
                } else {
                    aParts[nField] = taglibtrack::leadingInt(field);
                    field = TagLib::String();
                    ++nField;
                }
            } else if (c == L'T' || c == L':') {
                bStopped = true;
            } else {
                field += c;
            }
        }
        // The last field, ended by a stop or by the end of the text, goes into the slot currently
        // being filled.
        if (!field.isEmpty())
            aParts[nField < 2 ? nField : 2] = taglibtrack::leadingInt(field);

        const int nYear = aParts[0], nMonth = aParts[1], nDay = aParts[2];
        // A frame whose year is outside 1001 to 2999 is skipped whole, month and day included.
        if (!isValidYear(nYear))
            continue;
        // Each frame fills only what date still lacks: a valid year first, then a month, then a
        // day.
        if (!isValidYear(date.nYear))
            date = TimeStamp{nYear, 0, 0};
        if (isValidMonth(nMonth)) {
            if (!isValidMonth(date.nMonth))
                date = TimeStamp{nYear, nMonth, 0};
            if (isValidDay(nDay) && !isValidDay(date.nDay))
                date = TimeStamp{nYear, nMonth, nDay};
        }
    }
    // Returns 0 once any "TDRC" frame exists, even when no frame had a valid year.
    return 0;
}

TagLib::ID3v2::Frame* TagLibId3v2FileTag::getID3v2FrameWithID(TagLib::ID3v2::Tag* pTag, const char* pId)
{
    const TagLib::ID3v2::FrameList& frames = pTag->frameList(pId);
    if (frames.isEmpty())
        return nullptr;
    // For comments, a list holding only described comments yields null rather than its first
    // frame.
    if (std::strncmp(pId, "COMM", 4) == 0) {
        for (TagLib::ID3v2::Frame* pFrame : frames) {
            auto* pComment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(pFrame);
            if (pComment && pComment->description().isEmpty())
                return pComment;
        }
        return nullptr;
    }
    return frames.front();
}

TagLib::ID3v2::PrivateFrame* TagLibId3v2FileTag::asZendrixBinaryFrame(TagLib::ID3v2::Frame* pFrame)
{
    auto* pPrivate = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(pFrame);
    // The owner ends at its first zero byte, so the text compares whole
    // (and without a text made for the comparison).
    return pPrivate && pPrivate->owner() == "ZENDRIX4" ? pPrivate : nullptr;
}

TagLib::ID3v2::PrivateFrame* TagLibId3v2FileTag::getID3v2ZendrixBinaryFrame(TagLib::ID3v2::Tag* pTag)
{
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("PRIV")) {
        if (TagLib::ID3v2::PrivateFrame* pPrivate = asZendrixBinaryFrame(pFrame))
            return pPrivate;
    }
    return nullptr;
}

void TagLibId3v2FileTag::ripAllID3v2FramesWithID(TagLib::ID3v2::Tag* pTag, const char* pId)
{
    // The list is copied, since removeFrame with deletion changes the tag's own list during the
    // loop.
    const TagLib::ID3v2::FrameList frames = pTag->frameList(pId);
    for (TagLib::ID3v2::Frame* pFrame : frames)
        pTag->removeFrame(pFrame, true);
}

void TagLibId3v2FileTag::ripReadableZendrixBinaryFrames(TagLib::ID3v2::Tag* pTag, const ContentEntryTrack& track,
                                                        const std::vector<unsigned char>& fresh)
{
    // Copied for the same reason; only frames that pass isReadableZendrixBinaryFrame are removed
    // and deleted.
    const TagLib::ID3v2::FrameList frames = pTag->frameList("PRIV");
    for (TagLib::ID3v2::Frame* pFrame : frames) {
        if (isReadableZendrixBinaryFrame(pFrame, track, fresh))
            pTag->removeFrame(pFrame, true);
    }
}

bool TagLibId3v2FileTag::isReadableZendrixBinaryFrame(TagLib::ID3v2::Frame* pFrame, const ContentEntryTrack& track,
                                                      const std::vector<unsigned char>& fresh)
{
    const TagLib::ID3v2::PrivateFrame* pPrivate = asZendrixBinaryFrame(pFrame);
    if (!pPrivate)
        return false;
    // The raw payload after the owner text is handed to the decoder, together with the track and
    // fresh.
    const TagLib::ByteVector data = pPrivate->data();
    return taglibtrack::privateTagDecodes(reinterpret_cast<const unsigned char*>(data.data()), data.size(), track,
                                          fresh);
}
