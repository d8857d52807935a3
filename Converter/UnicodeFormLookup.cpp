#include "Converter/UnicodeFormLookup.h"

#include "Base/Database/AudioFileTags/replace/FolderListings.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using OM::GP::FileName;
using OM::GP::WString;

namespace {

// The names of one folder by their composed form; a name that is not
// well-formed UTF-8 stands for itself. Null for a folder that cannot be
// listed.
using Listing = std::unordered_map<std::string, std::vector<std::string>>;

struct Composed {
    // The listing it was built from (FolderListings).
    std::uint64_t uGeneration = 0;
    std::unique_ptr<Listing> pListing;
};

struct Listings {
    // By the folder's system path, as the lookups spell it.
    std::unordered_map<std::string, Composed> folders;
};

thread_local Listings* t_pScope = nullptr;
thread_local std::size_t t_nListings = 0;

bool isAscii(const std::string& sName)
{
    return std::all_of(sName.begin(), sName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isWellFormedUtf8(const std::string& sName)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(sName.data());
    const std::int32_t n = static_cast<std::int32_t>(sName.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

// The name composed (NFC), which every canonically equivalent spelling
// shares; the name itself when it cannot be normalized.
std::string composed(const std::string& sName)
{
    // A name longer than any file system allows is no name of a folder's.
    if (isAscii(sName) || sName.size() > 4096 || !isWellFormedUtf8(sName))
        return sName;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* pNfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return sName;
    std::string sOut;
    icu::StringByteSink<std::string> sink(&sOut);
    pNfc->normalizeUTF8(0, icu::StringPiece(sName.data(), static_cast<std::int32_t>(sName.size())), sink, nullptr,
                        status);
    return U_SUCCESS(status) ? sOut : sName;
}

Composed compose(const FolderListings::Listing& listing)
{
    Composed out;
    out.uGeneration = listing.uGeneration;
    if (!listing.bOpened)
        return out;
    out.pListing = std::make_unique<Listing>();
    for (const std::string& sName : listing.names)
        (*out.pListing)[composed(sName)].push_back(sName);
    return out;
}

// The folder's names from the listing the run keeps of it (FolderListings),
// or from one made now; built again when the folder was listed since.
const Listing* listingOf(Listings& listings, const std::string& sFolder)
{
    const auto found = listings.folders.find(sFolder);
    if (found != listings.folders.end()) {
        if (const FolderListings::Shared pNewer = FolderListings::newer(sFolder, found->second.uGeneration))
            found->second = compose(*pNewer);
        return found->second.pListing.get();
    }
    bool bMade = false;
    const FolderListings::Shared pListing = FolderListings::of(sFolder, &bMade);
    if (bMade && pListing->bOpened)
        ++t_nListings;
    return listings.folders.emplace(sFolder, compose(*pListing)).first->second.pListing.get();
}

} // namespace

UnicodeFormLookup::UnicodeFormLookup() : m_bOuter(t_pScope == nullptr)
{
    if (m_bOuter)
        t_pScope = new Listings;
}

UnicodeFormLookup::~UnicodeFormLookup()
{
    if (m_bOuter) {
        delete t_pScope;
        t_pScope = nullptr;
    }
}

std::size_t UnicodeFormLookup::listingsMade()
{
    return t_nListings;
}

bool UnicodeFormLookup::find(const FileName& missing, WString& sFound)
{
    const std::string sPath = missing.getSystemPath(false);
    if (sPath.empty() || sPath[0] != '/')
        return false;
    Listings own;
    Listings& listings = t_pScope ? *t_pScope : own;
    // Names in ASCII have one spelling only and are taken as they stand;
    // the drive tells at the end whether the path they make exists.
    std::string sResolved;
    bool bChanged = false;
    for (std::size_t uStart = 1; uStart <= sPath.size();) {
        std::size_t uEnd = sPath.find('/', uStart);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        const std::string sName = sPath.substr(uStart, uEnd - uStart);
        const std::string sFolder = sResolved.empty() ? std::string("/") : sResolved;
        sResolved += '/';
        if (isAscii(sName)) {
            sResolved += sName;
        } else {
            const Listing* pListing = listingOf(listings, sFolder);
            if (!pListing)
                return false;
            const auto same = pListing->find(composed(sName));
            if (same == pListing->end())
                return false;
            const std::vector<std::string>& names = same->second;
            if (std::find(names.begin(), names.end(), sName) != names.end()) {
                sResolved += sName;
            } else if (names.size() == 1) {
                sResolved += names.front();
                bChanged = true;
            } else {
                return false;
            }
        }
        uStart = uEnd + 1;
    }
    // A listing is as old as the run: the name must still be there.
    struct stat st;
    if (!bChanged || ::lstat(sResolved.c_str(), &st) != 0)
        return false;
    sFound = FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sResolved.c_str()));
    return !sFound.empty();
}
