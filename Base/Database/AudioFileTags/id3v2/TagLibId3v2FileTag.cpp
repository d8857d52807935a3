/*
 * Static helpers of the ID3v2 tag base. A fixed table turns genre numbers 0 to 147 into names, and
 * genreAsRead uses it for texts that are plain numbers. AIFF detection looks only at a file's
 * first twelve bytes. The release date is parsed from the texts of the "TDRC" frames, with each
 * text filling only what the date still lacks.
 */
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <taglib/id3v2tag.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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
// Holding the table at 148 names keeps every number that getGenreString lets through (0 to 147) an
// index inside it.
static_assert(sizeof(pchID3GenreStrings) / sizeof(pchID3GenreStrings[0]) == 148, "ID3v1 and Winamp genres");

// A part outside these ranges counts as absent, so the zeros of a fresh TimeStamp mean no year,
// month or day.
bool isValidYear(int n) { return n >= 1001 && n <= 2999; }
bool isValidMonth(int n) { return n >= 1 && n <= 12; }
bool isValidDay(int n) { return n >= 1 && n <= 31; }

} // namespace

const char* const TagLibId3v2FileTag::kRatingOwner = "zendrix4@zendrix";

OM::GP::WString TagLibId3v2FileTag::getGenreString(int nNumber)
{
    // Numbers such as -1 or 148 give the empty text, which genreAsRead takes as no genre name.
    if (nNumber < 0 || nNumber > 147)
        return OM::GP::WString();
    const char* p = pchID3GenreStrings[nNumber];
    return OM::GP::WString(p, p + std::strlen(p));
}

bool TagLibId3v2FileTag::isAiffFile(const std::string& sPath)
{
    struct stat st;
    std::string sError;
    // A file that cannot be opened counts as not AIFF; the open's error text is dropped.
    const int nFd = fileio::openRegularFile(sPath, O_RDONLY, st, sError, fileio::DriveRead::eOncePerConversion);
    if (nFd < 0)
        return false;
    const bool bAiff = isAiffFile(nFd);
    ::close(nFd);
    return bAiff;
}

bool TagLibId3v2FileTag::isAiffFile(int nFd)
{
    unsigned char head[12];
    // A file shorter than twelve bytes, or a failed read, gives false; bytes 4 to 7, the size, are
    // not checked.
    return ::pread(nFd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}

void TagLibId3v2FileTag::limitString(OM::GP::WString& sText)
{
    taglibtrack::limitText(sText);
}

OM::GP::WString TagLibId3v2FileTag::genreAsRead(const OM::GP::WString& sGenre)
{
    // Only one to four characters without a leading zero (a lone "0" passes) are tried as a
    // number: "0" gives the first name, "017" and " 17" stay text, and "148" passes as digits but
    // has no name, so it falls through.
    if (!sGenre.empty() && sGenre.size() <= 4 && (sGenre.size() == 1 || sGenre[0] != u'0')) {
        int nValue = 0;
        bool bDigits = true;
        for (const OM::GP::WChar c : sGenre) {
            // The value keeps growing past a non-digit, but it counts only while every character
            // has been a digit.
            bDigits = bDigits && c >= u'0' && c <= u'9';
            nValue = nValue * 10 + (c - u'0');
        }
        const OM::GP::WString sName = bDigits ? getGenreString(nValue) : OM::GP::WString();
        if (!sName.empty())
            return sName;
    }
    OM::GP::WString sText = sGenre;
    limitString(sText);
    return sText;
}

int TagLibId3v2FileTag::getReleaseDate(TagLib::ID3v2::Tag* pTag, TimeStamp& date)
{
    const TagLib::ID3v2::FrameList& frames = pTag->frameList("TDRC");
    if (frames.isEmpty())
        return -1;
    std::vector<OM::GP::WString> texts;
    for (TagLib::ID3v2::Frame* pFrame : frames)
        texts.push_back(taglibtrack::convertToGPString(pFrame->toString()));
    releaseDateOf(texts, date);
    return 0;
}

void TagLibId3v2FileTag::releaseDateOf(const std::vector<OM::GP::WString>& texts, TimeStamp& date)
{
    for (const OM::GP::WString& text : texts) {
        int aParts[3] = {0, 0, 0};
        int nField = 0;
        OM::GP::WString field;
        bool bStopped = false;
        // A '-' ends the year and then the month; a 'T', a ':' or a third '-' ends the date part.
        // For example, "2019-05-17T10:00" gives 2019, 5 and, after the loop, 17.
        for (std::size_t i = 0; i < text.size() && !bStopped; ++i) {
            const OM::GP::WChar c = text[i];
            if (c == u'-') {
                if (nField >= 2) {
                    bStopped = true;
                } else {
                    aParts[nField] = taglibtrack::leadingInt(field);
                    field.clear();
                    ++nField;
                }
            } else if (c == u'T' || c == u':') {
                bStopped = true;
            } else {
                field += c;
            }
        }
        // The field still in progress when the text ends or stops is the last part read, such as
        // the month for "2019-05".
        if (!field.empty())
            aParts[nField < 2 ? nField : 2] = taglibtrack::leadingInt(field);

        const int nYear = aParts[0], nMonth = aParts[1], nDay = aParts[2];
        // A text without a valid year adds nothing, even when it has a valid month.
        if (!isValidYear(nYear))
            continue;
        if (!isValidYear(date.nYear))
            date = TimeStamp{nYear, 0, 0};
        // A text fills only a date part that is still missing, and then the whole date becomes its
        // own: "2019" then "2018-03-04" gives 2019, then 2018-03-00 at the month, then 2018-03-04
        // at the day.
        if (isValidMonth(nMonth)) {
            if (!isValidMonth(date.nMonth))
                date = TimeStamp{nYear, nMonth, 0};
            if (isValidDay(nDay) && !isValidDay(date.nDay))
                date = TimeStamp{nYear, nMonth, nDay};
        }
    }
}
