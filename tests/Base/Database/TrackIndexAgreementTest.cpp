// The track index against the track matcher on a collection of random
// tracks: titles and other texts in Latin with diacritics, Cyrillic, Greek,
// CJK, Turkish dotted and dotless i, combining marks, letters whose upper
// case is longer or folds elsewhere, texts of several values joined by a zero
// unit, empty texts, many of them letter-case variants of one another; BPM
// not a number, zero, negative; tracks changed and removed between rounds.
// Every random chain of terms must select the same tracks through the index
// as through each track's own matcher.
//
// The expressions leave out what the two answer differently by design:
// - a term on all fields with "does not contain" (the matcher finds nothing
//   by rule), "greater" or "less", or with a text found in a file path: the
//   matcher's all-fields term tests the file path too, the index's not;
// - a text on all fields that reads as a number, and a text-mode term on the
//   bit rate or BPM: the index reads a number from the text and searches the
//   number columns with it, the matcher compares numbers only in number mode;
// - a number-mode term on a text field: the index searches the text column
//   with the term's text, the matcher tests texts only in text mode;
// - a bit rate search value with a fraction: the index truncates it, the
//   matcher compares exactly;
// - a search value that is not a number, which the query parser never makes.

#include "CollectionMgrTestSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrackManager.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/SearchExpression.h"
#include "Base/Database/TextSearch.h"
#include "Base/Database/TrackID.h"

#include "OM/GP/String.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace collectiontest;
using OM::GP::WString;

const EContentEntryProperties kTextProperties[] = {
    eArtist, eTitle, eAlbum, eLabel, eGenre, eComment, eComment2, eLyrics, eRemixer, eProducer, eMix, eCatalogNo,
};

// Words in small letters where the script has them.
const char16_t* const kWords[] = {
    // Latin with diacritics; sharp s and the fi ligature grow when
    // upper-cased.
    u"caf\u00e9", u"stra\u00dfe", u"na\u00efve", u"\u00e9t\u00e9", u"ma\u00f1ana", u"\u0142\u00f3d\u017a",
    u"\u00e5ngstr\u00f6m", u"c\u0153ur", u"\ufb01ne", u"dub", u"house", u"techno", u"k", u"sss",
    // Cyrillic, Greek (the last grows when upper-cased), CJK.
    u"\u043d\u043e\u0447\u044c", u"\u043b\u044e\u0431\u043e\u0432\u044c", u"\u0451\u043b\u043a\u0430",
    u"\u03bf\u03b4\u03bf\u03c2", u"\u03c9\u03bc\u03ad\u03b3\u03b1", u"\u03c3\u03bf\u03c6\u03af\u03b1", u"\u0390",
    u"\u6771\u4eac", u"\u5922", u"\uc0ac\ub791", u"\u3055\u304f\u3089",
    // Turkish dotted and dotless i.
    u"istanbul", u"\u0131\u015f\u0131k", u"\u0130zmir", u"i\u0307",
    // Combining marks.
    u"e\u0301te", u"a\u0308rger", u"\u03b1\u0345", u"n\u0303",
    // Signs that fold to letters: Kelvin, Ohm, micro.
    u"\u212a", u"\u2126mega", u"\u00b5",
    // Outside the BMP: Deseret (cased), an emoji.
    u"\U00010428\U00010429", u"\U0001F525",
};

// Another letter case of a code point, or a sign that folds alike.
UChar32 variant(UChar32 c, std::mt19937& random)
{
    switch (random() % 6) {
    case 0:
        return u_toupper(c);
    case 1:
        return u_tolower(c);
    case 2:
        switch (c) {
        case 0xDF:
            return 0x1E9E;
        case 0x1E9E:
            return 0xDF;
        case u'k':
        case u'K':
            return 0x212A;
        case 0x3C9:
        case 0x3A9:
            return 0x2126;
        case 0x3C3:
            return 0x3C2;
        case 0x3C2:
            return 0x3C3;
        case u'i':
            return 0x130;
        case u'I':
            return 0x131;
        default:
            return c;
        }
    default:
        return c;
    }
}

WString caseVariant(const WString& sText, std::mt19937& random)
{
    WString out;
    for (std::size_t i = 0; i < sText.size();) {
        UChar32 c;
        U16_NEXT(sText.data(), i, sText.size(), c);
        const UChar32 v = variant(c, random);
        if (U_IS_BMP(v)) {
            out += static_cast<char16_t>(v);
        } else {
            out += static_cast<char16_t>(U16_LEAD(v));
            out += static_cast<char16_t>(U16_TRAIL(v));
        }
    }
    return out;
}

// Whether the text reads as a number, as the index reads a term's text: a
// leading number after blanks (or nothing but blanks). Any text that starts
// like one counts here.
bool startsLikeANumber(const WString& sText)
{
    const std::size_t i = sText.find_first_not_of(u" \t\n\r\f\v");
    return i == WString::npos || WString(u"0123456789+-.").find(sText[i]) != WString::npos;
}

class TrackIndexAgreementTest : public CollectionTestBase {
protected:
    void SetUp() override
    {
        m_mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
        m_pCollection = m_mgr->getContentCollection().get();
        m_pCollection->getTrackManager().setTrackIdIndexed(true);
        for (int i = 0; i < 40; ++i)
            m_bases.push_back(makeBase());
    }
    void TearDown() override
    {
        m_mgr->reset(false);
        m_mgr.reset();
        CollectionTestBase::TearDown();
    }

    std::size_t below(std::size_t n) { return std::size_t(m_random() % n); }
    bool chance(int nPercent) { return int(m_random() % 100) < nPercent; }

    // One to three words, or two such texts as the values of a tag.
    WString makeBase()
    {
        const auto words = [&] {
            WString s = kWords[below(std::size(kWords))];
            for (std::size_t n = below(3); n > 0; --n)
                s += WString(u" ") + kWords[below(std::size(kWords))];
            return s;
        };
        WString s = words();
        if (chance(15))
            s += WString(1, u'\0') + words();
        return s;
    }
    // Mostly a letter-case variant of a shared text, so that tracks share
    // values in other letter cases.
    WString makeText()
    {
        if (chance(20))
            return WString();
        return caseVariant(m_bases[below(m_bases.size())], m_random);
    }

    void fill(ContentEntryTrack& track)
    {
        for (EContentEntryProperties eProperty : kTextProperties)
            track.setText(eProperty, makeText());
        static const std::int32_t kBitRates[] = {0, 999, 128000, 128999, 129000, 192000, 320000, -5000};
        track.setInt(eBitRate, kBitRates[below(std::size(kBitRates))]);
        static const float kBpms[] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, -12.5f, 120.0f,
                                      122.5f, 125.0f, 127.5f, 127.6f, 140.25f};
        track.setFloat(eBpm, kBpms[below(std::size(kBpms))]);
        TrackID id;
        for (std::size_t i = 0; i < 8; ++i)
            id.data()[i] = static_cast<unsigned char>(m_random());
        id.data()[8] = 1;
        track.setAudioId(id);
    }

    void addTrack()
    {
        SmartPtr<ContentEntryTrack> made = track("Music:Agree:" + std::to_string(m_nNextTrack++) + ".mp3");
        fill(*made);
        ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
        m_keys.push_back(made->getPrimaryKey().getValue());
    }
    // A working copy of the stored track commits again: some fields change,
    // mostly to another letter case of what they hold.
    void changeTrack(std::uint32_t key)
    {
        const ContentEntryTrack& current = stored(key);
        SmartPtr<ContentEntryTrack> copy = newTrack();
        copy->setFileName(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(ContentEntryPrimaryKey(key)),
                          WString());
        for (EContentEntryProperties eProperty : kTextProperties) {
            WString sText = current.getText(eProperty);
            if (chance(30))
                sText = chance(70) ? caseVariant(sText, m_random) : makeText();
            copy->setText(eProperty, sText);
        }
        copy->setInt(eBitRate, current.getInt(eBitRate));
        copy->setFloat(eBpm, current.getFloat(eBpm));
        copy->setAudioId(current.getAudioId());
        ASSERT_EQ(copy->getPrimaryKey().getValue(), key);
        ASSERT_TRUE(m_pCollection->add(asEntry(copy), true, false, false));
    }
    void removeTrack(std::size_t i)
    {
        ASSERT_TRUE(m_pCollection->remove(ContentEntryPrimaryKey(m_keys[i])));
        m_keys.erase(m_keys.begin() + std::ptrdiff_t(i));
    }

    const ContentEntryTrack& stored(std::uint32_t key) const
    {
        return *asTrack(m_pCollection->contains(ContentEntryPrimaryKey(key)));
    }

    // Some text of a stored track: a field, its file path or its identity.
    WString someText(int nField)
    {
        const ContentEntryTrack& track = stored(m_keys[below(m_keys.size())]);
        if (nField == 16) {
            WString sId;
            track.getAudioId().getStringBase64(sId);
            return sId;
        }
        if (nField == 7)
            return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey()).getFull();
        return track.getText(kTextProperties[below(std::size(kTextProperties))]);
    }
    WString makePattern(int nField)
    {
        WString s = someText(nField);
        switch (below(6)) {
        case 0:
            return caseVariant(s, m_random);
        case 1:
            return WString();
        case 2:
            return makeText();
        default: {
            // A piece, in capitals as the query parser hands words over.
            OM::GP::toUpper(s);
            if (s.empty())
                return s;
            const std::size_t nFirst = below(s.size());
            return s.substr(nFirst, 1 + below(6));
        }
        }
    }

    // A term both answer alike (see the top of this file), or false.
    bool makeTerm(SearchExpression& term)
    {
        term.m_nFieldId = chance(25) ? 0 : chance(3) ? 17 : int(1 + below(16));
        term.m_eOperator = static_cast<SearchExpression::EOperator>(chance(3) ? 6 : below(6));
        const bool bNumberField = term.m_nFieldId == 2 || term.m_nFieldId == 3;
        const bool bNumber = bNumberField || (term.m_nFieldId == 0 && chance(15));
        if (bNumber) {
            term.m_eValueMode = SearchExpression::eValueNumber;
            static const float kBpms[] = {-12.5f, 0.0f, 120.0f, 122.5f, 125.0f, 127.5f, 127.6f, 130.0f, 140.25f};
            if (term.m_nFieldId == 3)
                term.m_fValue = kBpms[below(std::size(kBpms))] + (chance(30) ? float(below(11)) / 4.0f - 1.25f : 0.0f);
            else
                term.m_fValue = float(int(below(340)) - 10);
        } else {
            term.m_eValueMode = SearchExpression::eValueText;
            term.m_sValue = makePattern(term.m_nFieldId);
        }
        if (term.m_nFieldId != 0)
            return true;
        const SearchExpression::EOperator eOperator = term.m_eOperator;
        if (eOperator == SearchExpression::eNotEqual || eOperator == SearchExpression::eGreater ||
            eOperator == SearchExpression::eLess)
            return false;
        if (bNumber)
            return true;
        if (startsLikeANumber(term.m_sValue))
            return false;
        for (const std::uint32_t key : m_keys) {
            const WString& sPath =
                PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(ContentEntryPrimaryKey(key)).getFull();
            if (findInString(sPath, term.m_sValue) >= 0 ||
                OM::GP::wstrcmpc(sPath.c_str(), term.m_sValue.c_str(), false) == 0)
                return false;
        }
        return true;
    }
    std::unique_ptr<SearchExpression> makeChain()
    {
        auto first = std::make_unique<SearchExpression>();
        while (!makeTerm(*first)) {
            first = std::make_unique<SearchExpression>();
        }
        SearchExpression* pLast = first.get();
        for (std::size_t n = below(3); n > 0; --n) {
            auto next = std::make_unique<SearchExpression>();
            while (!makeTerm(*next)) {
                next = std::make_unique<SearchExpression>();
            }
            pLast->m_eJoin = static_cast<SearchExpression::EJoin>(chance(4) ? 2 : below(2));
            pLast->m_pNext = std::move(next);
            pLast = pLast->m_pNext.get();
        }
        return first;
    }

    static std::string units(const WString& sText)
    {
        std::string s;
        char buf[8];
        for (const char16_t c : sText) {
            if (c >= 0x20 && c < 0x7F) {
                s += char(c);
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
                s += buf;
            }
        }
        return s;
    }
    static std::string describe(const SearchExpression& first)
    {
        std::string s;
        for (const SearchExpression* p = &first; p; p = p->m_pNext.get()) {
            s += "[field " + std::to_string(p->m_nFieldId) + " op " + std::to_string(p->m_eOperator) + " ";
            s += p->m_eValueMode == SearchExpression::eValueNumber ? std::to_string(p->m_fValue)
                                                                  : "\"" + units(p->m_sValue) + "\"";
            s += "]";
            if (p->m_pNext)
                s += " join " + std::to_string(p->m_eJoin) + " ";
        }
        return s;
    }
    std::string describeTrack(std::uint32_t key) const
    {
        const ContentEntryTrack& track = stored(key);
        std::string s = "key " + std::to_string(key) + ":";
        for (EContentEntryProperties eProperty : kTextProperties)
            s += " \"" + units(track.getText(eProperty)) + "\"";
        s += " bitrate " + std::to_string(track.getInt(eBitRate)) + " bpm " + std::to_string(track.getFloat(eBpm));
        return s;
    }

    // Runs the chains; false after the first disagreement.
    bool agreeOn(int nChains, int nRound)
    {
        for (int n = 0; n < nChains; ++n) {
            const std::unique_ptr<SearchExpression> chain = makeChain();
            std::vector<std::uint32_t> byIndex;
            m_pCollection->getTrackManager().matchExpression(*chain, byIndex);
            std::vector<std::uint32_t> byMatcher;
            for (const std::uint32_t key : m_keys) {
                if (stored(key).matchRegularExpression(*chain))
                    byMatcher.push_back(key);
            }
            std::sort(byMatcher.begin(), byMatcher.end());
            if (byIndex == byMatcher)
                continue;
            std::string sDiffer;
            std::vector<std::uint32_t> onlyOne;
            std::set_symmetric_difference(byIndex.begin(), byIndex.end(), byMatcher.begin(), byMatcher.end(),
                                          std::back_inserter(onlyOne));
            for (const std::uint32_t key : onlyOne) {
                sDiffer += (std::binary_search(byIndex.begin(), byIndex.end(), key) ? "\n index only, "
                                                                                     : "\n matcher only, ") +
                           describeTrack(key);
            }
            ADD_FAILURE() << "round " << nRound << ", chain " << n << ": " << describe(*chain) << sDiffer;
            return false;
        }
        return true;
    }

    std::mt19937 m_random{20261215};
    std::vector<WString> m_bases;
    std::vector<std::uint32_t> m_keys;
    int m_nNextTrack = 0;
    SmartPtr<ContentCollectionMgr> m_mgr;
    ContentCollection* m_pCollection = nullptr;
};

TEST_F(TrackIndexAgreementTest, RandomChainsSelectWhatTheMatcherSelects)
{
    for (int i = 0; i < 200; ++i)
        ASSERT_NO_FATAL_FAILURE(addTrack());
    for (int nRound = 0; nRound < 12; ++nRound) {
        ASSERT_TRUE(agreeOn(800, nRound));
        // Tracks change, leave and come between the rounds.
        for (int i = 0; i < 30; ++i)
            ASSERT_NO_FATAL_FAILURE(changeTrack(m_keys[below(m_keys.size())]));
        for (int i = 0; i < 10; ++i)
            ASSERT_NO_FATAL_FAILURE(removeTrack(below(m_keys.size())));
        for (int i = 0; i < 10; ++i)
            ASSERT_NO_FATAL_FAILURE(addTrack());
    }
}

} // namespace
