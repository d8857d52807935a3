// The HTML export of a list: a page with a title, a heading and one table
// of the requested columns, one row per track.
//
// The page is XHTML that any XML reader takes: the XML declaration comes
// first, then the DOCTYPE, then the html element, whose head carries the
// style sheet. It is written whole into a new file beside the target and
// renamed over it only when every write succeeded, so a failed export
// leaves an existing page as it was.

#include "Base/Database/ContentList.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentListHistory.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/Serialization/FileReplacement.h"
#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"
#include "Base/Utils/DurationText.h"

#include "OM/GP/FileTypeManager.h"
#include "OM/GP/Format.h"
#include "OM/GP/MemoryStream.h"
#include "OM/GP/String.h"
#include "OM/XML/Document.h"

#include <boost/format.hpp>

#include <cmath>
#include <cstdio>
#include <string>

using OM::GP::WString;

namespace {

// The XHTML 1.0 Transitional DOCTYPE, placed right after the XML declaration; its closing newline
// puts the html element on a line of its own.
const char* const kDocType =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n";

// Style sheet text for the head's style element. The table.border rule reaches the export's table
// through its class attribute "border".
const char16_t* const kStyleSheet = u"\n"
                                    u"body { margin: 10px; }\n"
                                    u"body, th, td, p, div, li {\n"
                                    u"font-family: Verdana, Arial, Helvetica, sans-serif;\n"
                                    u"font-size: 11px;\n"
                                    u"}\n"
                                    u"h1 {\n"
                                    u"font-size: 18px;\n"
                                    u"font-weight: bold;\n"
                                    u"}\n"
                                    u"table.border {\n"
                                    u"border: 1px solid #666666;\n"
                                    u"border-collapse: collapse;\n"
                                    u"}\n"
                                    u"th {\n"
                                    u"font-weight: bold;\n"
                                    u"vertical-align: top;\n"
                                    u"padding: 5px;\n"
                                    u"text-align: left;\n"
                                    u"background: #990000;\n"
                                    u"border-right: 1px solid #FFFFFF;\n"
                                    u"color: #FFFFFF;\n"
                                    u"}\n"
                                    u"td {\n"
                                    u"vertical-align: top;\n"
                                    u"padding: 5px;\n"
                                    u"text-align: left;\n"
                                    u"border-top: 1px solid #666666;\n"
                                    u"border-right: 1px solid #666666;\n"
                                    u"}\n"
                                    u"td.key {\n"
                                    u"background: #CCCCCC;\n"
                                    u"font-weight: bold;\n"
                                    u"}\n";

// Formats one argument into a wide string; it is used with "%1%" for numbers and "%s" for the
// file's name body.
template <typename Arg>
WString format(const char16_t* pFormat, const Arg& arg)
{
    return OM::GP::DETAIL::BasicFormat(pFormat, arg);
}

// Widens plain ASCII text, such as snprintf results and header names, into a WString.
WString ascii(const char* p)
{
    return OM::GP::StringASCII(p);
}

// Gives nullptr for a column without a header, and writeHTML then leaves that column out of both
// the header row and every track row.
const char* headerOf(int nColumn)
{
    switch (nColumn) {
    case eColumnNumber: return "Num.";
    case eColumnTitle: return "Title";
    case eColumnArtist: return "Artist";
    case eColumnTime: return "Time";
    case eColumnBpm: return "BPM";
    case eColumnTrack: return "Track";
    case eColumnRelease: return "Release";
    case eColumnLabel: return "Label";
    case eColumnGenre: return "Genre";
    case eColumnKey: return "Key";
    case eColumnComment: return "Comment";
    case eColumnLyrics: return "Lyrics";
    case eColumnComment2: return "Comment2";
    case eColumnFile: return "File";
    case eColumnAnalyzed: return "Analyzed (Peak, Perceived)";
    case eColumnRemixer: return "Remixer";
    case eColumnProducer: return "Producer";
    case eColumnMix: return "Mix";
    case eColumnCatalogNo: return "Catalog No";
    case eColumnReleaseDate: return "Release Date";
    case eColumnBitrate: return "Bitrate";
    case eColumnRating: return "Rating";
    case eColumnPlayCount: return "Play Count";
    case eColumnLastPlayed: return "Last Played";
    case eColumnImportDate: return "Import Date";
    case eColumnStartTime: return "Start Time";
    case eColumnDuration: return "Duration";
    case eColumnDeck: return "Deck";
    default: return nullptr;
    }
}

// These three columns take their values from the history record of the row, not from the track.
bool isHistoryColumn(int nColumn)
{
    return nColumn == eColumnStartTime || nColumn == eColumnDuration || nColumn == eColumnDeck;
}

// A text of the page as XML may hold it. Tags broken or written by careless
// tools hold controls and lone surrogates, which no XML text may and the
// serializer refuses: they become '?', as in the collection file.
WString xmlText(WString s)
{
    // This works on the by-value copy, so the caller's string is not changed.
    SaxSerializationHelper::replaceNonXmlCharacters(s.data(), s.size());
    return s;
}

WString upToNul(const WString& s)
{
    // Only the part before the first NUL is kept, so "Intro" followed by a NUL and more text gives
    // "Intro"; a text without a NUL comes back whole.
    const auto nul = s.find(u'\0');
    return nul == WString::npos ? s : s.substr(0, nul);
}

WString packedDate(std::int32_t nDate)
{
    // Zero or negative means no date and gives an empty cell. Otherwise the year comes from the
    // high 16 bits, the month from the next byte and the day from the lowest byte, with no range
    // check: (12 << 16) | (3 << 8) | 4 gives "0012/03/04".
    if (nDate <= 0)
        return WString();
    char text[32];
    std::snprintf(text, sizeof text, "%04i/%02i/%02i", nDate >> 16, (nDate >> 8) & 0xff, nDate & 0xff);
    return ascii(text);
}

WString playTime(std::int32_t t)
{
    // A negative time gives an empty cell. Minutes are not capped at 59: 3725 seconds gives 62
    // minutes and 5 seconds, "62:05".
    if (t < 0)
        return WString();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", t / 60, t % 60);
    return ascii(text);
}

// Track columns are read from the track. History columns are read from the record at nPosition,
// which is the list row itself.
WString cellOf(int nColumn, int nPosition, const ContentEntryTrack& track, const ContentListHistory* pHistory)
{
    switch (nColumn) {
    // The number is the 1-based list position, and rows writeHTML skips still count, so the
    // numbers may have gaps.
    case eColumnNumber: return format(u"%1%", nPosition + 1);
    case eColumnTitle: return upToNul(track.getText(eTitle));
    case eColumnArtist: return upToNul(track.getText(eArtist));
    case eColumnTime: return playTime(track.getInt(ePlayTime));
    case eColumnBpm: {
        // The negated test also empties the cell when the quality is NaN. "%5.2f" pads to width 5,
        // so 128 gives "128.00" and 9.5 gives " 9.50".
        if (!(track.getFloat(eBpmQuality) > 0.01f))
            return WString();
        char text[64];
        std::snprintf(text, sizeof text, "%5.2f", static_cast<double>(track.getFloat(eBpm)));
        return ascii(text);
    }
    case eColumnTrack: return track.getInt(eTrackNum) > 0 ? format(u"%1%", track.getInt(eTrackNum)) : WString();
    case eColumnRelease: return upToNul(track.getText(eAlbum));
    case eColumnLabel: return upToNul(track.getText(eLabel));
    case eColumnGenre: return upToNul(track.getText(eGenre));
    case eColumnKey: return upToNul(track.getText(eKey));
    case eColumnComment: return upToNul(track.getText(eComment));
    case eColumnLyrics: return upToNul(track.getText(eLyrics));
    case eColumnComment2: return upToNul(track.getText(eComment2));
    case eColumnFile: return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey()).getFull();
    case eColumnAnalyzed: return upToNul(track.getAnalyzeString());
    case eColumnRemixer: return upToNul(track.getText(eRemixer));
    case eColumnProducer: return upToNul(track.getText(eProducer));
    case eColumnMix: return upToNul(track.getText(eMix));
    case eColumnCatalogNo: return upToNul(track.getText(eCatalogNo));
    case eColumnReleaseDate: return packedDate(track.getInt(eReleaseDate));
    // Any nonzero bitrate is printed, negative ones included; only 0 gives an empty cell.
    case eColumnBitrate: return track.getInt(eBitRate) != 0 ? format(u"%1%", track.getInt(eBitRate)) : WString();
    case eColumnRating: {
        const std::int32_t r = track.getInt(eRating);
        // Stars are the rating divided by 51, rounded up: 1 to 51 gives one star, 52 gives two,
        // and 255 gives (255 + 50) / 51 = 5. The 64-bit sum keeps the +50 from overflowing near
        // the int32 limit.
        return r > 0 ? WString(static_cast<std::size_t>((static_cast<std::int64_t>(r) + 50) / 51), u'*') : WString();
    }
    // The play count is printed even when it is zero.
    case eColumnPlayCount: return format(u"%1%", track.getInt(ePlayCount));
    case eColumnLastPlayed: return packedDate(track.getInt(eLastPlayedDate));
    case eColumnImportDate: return packedDate(track.getInt(eImportDate));
    default: break;
    }
    // Only history columns reach this point; outside a history list they are empty.
    if (!pHistory)
        return WString();
    // These defaults match an empty record. getExtendedData leaves them alone for a row without a
    // record, so such a row reads as no date, no deck and zero start and duration.
    float fStart = 0.0f, fDuration = 0.0f;
    int nDate = 0, nDeck = -1;
    pHistory->getExtendedData(nPosition, fStart, nDate, fDuration, nDeck);
    WString sText;
    switch (nColumn) {
    case eColumnStartTime: {
        // The date is written without zero padding, (12 << 16) | (3 << 8) | 4 gives "12/3/4", and
        // a year of 0, a month above 12 or a day above 31 gives "---".
        if (nDate != 0) {
            const int year = nDate >> 16, month = (nDate >> 8) & 0xff, day = nDate & 0xff;
            if (year == 0 || month > 12 || day > 31) {
                sText = u"---";
            } else {
                char text[48];
                std::snprintf(text, sizeof text, "%d/%d/%d", year, month, day);
                sText = ascii(text);
            }
        }
        WString sTime;
        getStringFromTime(fStart, sTime, false);
        // With no date, sText is empty, so the cell begins with the space before the time.
        return sText + u" " + sTime;
    }
    case eColumnDuration:
        getStringFromTime(fDuration, sText, false);
        return sText;
    case eColumnDeck:
        if (nDeck < 0)
            return WString();
        // Decks 0 to 3 are shown as A to D, so 2 gives "Deck C"; 4 and up give "Deck -".
        return WString(u"Deck ") + (nDeck <= 3 ? static_cast<char16_t>(u'A' + nDeck) : u'-');
    default:
        return WString();
    }
}

} // namespace

// Builds the whole tree first, serializes it into memory, inserts the DOCTYPE and only then opens
// the file, so any failure up to that point touches no file. It returns false at the first step
// that fails.
bool ContentList::writeHTML(OM::GP::FileName& file, const std::vector<EContentListColumns>& columns) const
{
    OM::XML::Document document;
    if (!document.create("html"))
        return false;
    OM::XML::Node root;
    if (!document.getRoot(root, -1))
        return false;
    const bool bHistory = getContentListType() == eContentListTypeHistory;
    // The list type alone decides the downcast: a list reporting the history type is treated as a
    // ContentListHistory.
    const auto* pHistory = bHistory ? static_cast<const ContentListHistory*>(this) : nullptr;
    // The history columns exist only in a play history; elsewhere they have
    // neither header nor cells, so the columns stay aligned.
    auto wanted = [&](int nColumn) { return headerOf(nColumn) && (bHistory || !isHistoryColumn(nColumn)); };

    // The title and the heading both use the target's name body, and both pass through xmlText
    // because file names may hold characters XML refuses.
    const WString sBody = file.getNameBody();
    OM::XML::Node head;
    root.addChild("head", nullptr, &head);
    head.addChild("title", xmlText(format(u"Track List %s", sBody)).c_str(), nullptr);
    OM::XML::Node meta;
    head.addChild("meta", nullptr, &meta);
    meta.addAttribute("http-equiv", u"Content-Type");
    meta.addAttribute("content", u"text/html; charset=utf-8");
    OM::XML::Node style;
    head.addChild("style", kStyleSheet, &style);
    style.addAttribute("type", u"text/css");

    OM::XML::Node body;
    root.addChild("body", nullptr, &body);
    body.addAttribute("bgcolor", u"#ffffff");
    body.addChild("h1", xmlText(format(u"Track List: %s", sBody)).c_str(), nullptr);
    OM::XML::Node table;
    body.addChild("table", nullptr, &table);
    table.addAttribute("cellpadding", u"0");
    table.addAttribute("cellspacing", u"0");
    table.addAttribute("class", u"border");
    table.addAttribute("width", u"100px");
    OM::XML::Node header;
    table.addChild("tr", nullptr, &header);
    // Columns keep the caller's order, and a column listed twice shows twice. Applying the same
    // wanted() filter to the rows keeps th and td counts equal.
    for (EContentListColumns column : columns) {
        if (wanted(column))
            header.addChild("th", ascii(headerOf(column)).c_str(), nullptr);
    }
    const int nEntries = getNumEntries();
    for (int nPosition = 0; nPosition < nEntries; ++nPosition) {
        const SmartPtr<const ContentEntry> entry = getEntry(nPosition);
        // Null entries and entries that are not tracks get no table row, but nPosition still
        // advances past them.
        if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
            continue;
        const auto& track = static_cast<const ContentEntryTrack&>(*entry);
        OM::XML::Node row;
        table.addChild("tr", nullptr, &row);
        for (EContentListColumns column : columns) {
            if (wanted(column))
                row.addChild("td", xmlText(cellOf(column, nPosition, track, pHistory)).c_str(), nullptr);
        }
    }

    // The serializer's text begins with the XML declaration; the DOCTYPE
    // goes right behind it.
    OM::GP::MemoryStream xml;
    // The page goes to memory first because the DOCTYPE has to go inside the serializer's text,
    // before anything reaches the file.
    if (!xml.getMemoryStorage().init(OM::GP::IStorage::eReadWrite, 1 << 16, 1 << 16) || !document.write(xml, false))
        return false;
    // The written length is the storage position after the write.
    const auto* pBytes = reinterpret_cast<const char*>(xml.getMemoryStorage().getBuffer());
    const std::string sXml(pBytes, static_cast<std::size_t>(xml.getMemoryStorage().getPos()));
    const std::size_t declarationEnd = sXml.find("?>");
    // Output without a leading XML declaration gives no page at all.
    if (sXml.compare(0, 5, "<?xml") != 0 || declarationEnd == std::string::npos)
        return false;
    // The split falls after "?>" and one newline, if there is one, so with the declaration
    // followed by a newline and then "<html>", the split lands just before "<html>".
    std::size_t split = declarationEnd + 2;
    if (split < sXml.size() && sXml[split] == '\n')
        ++split;
    std::string sPage = sXml.substr(0, split);
    // sPage always holds at least the declaration, so back() is valid. The newline here puts the
    // DOCTYPE on a line of its own.
    if (sPage.back() != '\n')
        sPage += '\n';
    sPage += kDocType;
    sPage.append(sXml, split, std::string::npos);

    // file is a reference, so the caller's FileName keeps the type set here.
    file.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    SaxSerializationHelper::FileReplacement replacement;
    if (!replacement.begin(file))
        return false;
    // A short write abandons the replacement, so the partial page is never committed over the
    // target.
    if (replacement.storage().write(sPage.data(), sPage.size()) != sPage.size()) {
        replacement.abandon();
        return false;
    }
    // The result is the commit's, which per the header is the rename over the target.
    return replacement.commit();
}
