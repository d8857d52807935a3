/*
 * Reads back a QDX collection file with the Xerces DOM parser so tests can check what the
 * converter exported. readQdx parses the file without validation or external DTDs, then takes from
 * each COLLECTION entry its location, its file-state attributes and its texts, and turns the first
 * playlist node into a compact tree string. diskFileState builds the same file-state keys from
 * stat of a file on disk, so a test can compare them with what the collection recorded. Xerces is
 * initialised and terminated inside each readQdx call.
 */
#include "QdxReadBack.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "OM/GP/String.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace seratotest {

namespace {

using namespace xercesc;

// A null pointer gives an empty string. The cast is only sound because XMLCh and WChar are both
// 16-bit UTF-16 units, which the assertion checks at compile time.
std::string utf8(const XMLCh* p)
{
    static_assert(sizeof(XMLCh) == sizeof(OM::GP::WChar), "the parser's text is UTF-16");
    return p ? OM::GP::wstrToUTF8(OM::GP::WString(reinterpret_cast<const OM::GP::WChar*>(p))) : std::string();
}

std::string name(const DOMNode* node)
{
    return utf8(node->getNodeName());
}

std::string attribute(const DOMElement* element, const char* pName)
{
    // transcode allocates a parser-owned copy, which must go back through XMLString::release.
    XMLCh* x = XMLString::transcode(pName);
    std::string value = utf8(element->getAttribute(x));
    XMLString::release(&x);
    return value;
}

bool hasAttribute(const DOMElement* element, const char* pName)
{
    XMLCh* x = XMLString::transcode(pName);
    const bool bHas = element->hasAttribute(x);
    XMLString::release(&x);
    return bHas;
}

// Only direct element children with that exact name are taken. A null parent yields an empty list,
// so callers can chain child(child(...)) without checking each step.
std::vector<const DOMElement*> children(const DOMNode* parent, const char* pName)
{
    std::vector<const DOMElement*> out;
    for (const DOMNode* n = parent ? parent->getFirstChild() : nullptr; n; n = n->getNextSibling())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE && name(n) == pName)
            out.push_back(static_cast<const DOMElement*>(n));
    return out;
}

const DOMElement* child(const DOMNode* parent, const char* pName)
{
    const std::vector<const DOMElement*> all = children(parent, pName);
    return all.empty() ? nullptr : all.front();
}

// The file name of a track key in the file's path notation ("/:" between
// the folders).
std::string keyFile(const std::string& key)
{
    // For example, "music/:set/:a.mp3" gives "a.mp3". A key with no "/:" is returned whole.
    const std::size_t pos = key.rfind("/:");
    return pos == std::string::npos ? key : key.substr(pos + 2);
}

// Folders become NAME{sub,sub} and playlists become NAME[file,file], nested recursively, e.g.
// "Root{Set[a.mp3]}". An entry without PRIMARYKEY leaves an empty slot between its commas.
std::string describe(const DOMElement* node)
{
    std::string text = attribute(node, "NAME");
    if (attribute(node, "TYPE") == "FOLDER") {
        text += '{';
        bool first = true;
        for (const DOMElement* sub : children(child(node, "SUBNODES"), "NODE")) {
            text += first ? "" : ",";
            text += describe(sub);
            first = false;
        }
        return text + '}';
    }
    text += '[';
    bool first = true;
    for (const DOMElement* entry : children(child(node, "PLAYLIST"), "ENTRY")) {
        text += first ? "" : ",";
        if (const DOMElement* key = child(entry, "PRIMARYKEY"))
            text += keyFile(attribute(key, "KEY"));
        first = false;
    }
    return text + ']';
}

} // namespace

QdxFile readQdx(const std::string& path)
{
    QdxFile result;
    XMLPlatformUtils::Initialize();
    {
        // The parser lives in this inner scope so that it is destroyed before Terminate, which
        // Xerces requires.
        XercesDOMParser parser;
        parser.setDoNamespaces(false);
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setLoadExternalDTD(false);
        bool bFailed = false;
        try {
            parser.parse(path.c_str());
        } catch (...) {
            bFailed = true;
        }
        const DOMDocument* doc = parser.getDocument();
        const DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
        // On an exception, a parse error or a root other than QDX, the result stays as
        // default-constructed, with bParsed untouched.
        if (!bFailed && parser.getErrorCount() == 0 && root && name(root) == "QDX") {
            result.bParsed = true;
            for (const DOMElement* entry : children(child(root, "COLLECTION"), "ENTRY")) {
                QdxTrack track;
                if (const DOMElement* location = child(entry, "LOCATION")) {
                    track.volume = attribute(location, "VOLUME");
                    track.dir = attribute(location, "DIR");
                    track.file = attribute(location, "FILE");
                }
                // Only attributes that are present are stored, so a missing attribute stays
                // distinguishable from an empty one.
                const auto take = [&](const DOMElement* element, const char* pName) {
                    if (element && hasAttribute(element, pName))
                        track.fileState[pName] = attribute(element, pName);
                };
                take(entry, "MODIFIED_DATE");
                take(entry, "MODIFIED_TIME");
                take(child(entry, "INFO"), "FILESIZE");
                for (const char* pText : {"TITLE", "ARTIST"}) {
                    if (hasAttribute(entry, pText))
                        track.texts[pText] = attribute(entry, pText);
                }
                if (const DOMElement* info = child(entry, "INFO")) {
                    for (const char* pText : {"GENRE", "COMMENT"}) {
                        if (hasAttribute(info, pText))
                            track.texts[pText] = attribute(info, pText);
                    }
                }
                if (const DOMElement* album = child(entry, "ALBUM"); album && hasAttribute(album, "TITLE"))
                    track.texts["ALBUM"] = attribute(album, "TITLE");
                result.tracks.push_back(track);
            }
            if (const DOMElement* top = child(child(root, "PLAYLISTS"), "NODE"))
                result.tree = describe(top);
        }
    }
    XMLPlatformUtils::Terminate();
    return result;
}

std::map<std::string, std::string> diskFileState(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // st_blocks counts 512-byte units whatever the file system's block size.
    const unsigned long long allocated = static_cast<unsigned long long>(st.st_blocks) * 512;
    const unsigned long long content = static_cast<unsigned long long>(st.st_size);
    struct tm day;
    ::gmtime_r(&st.st_mtim.tv_sec, &day);
    // This is seconds since midnight UTC. A stamp at exactly midnight gives 0, and then
    // MODIFIED_TIME is left out.
    const int nTime = day.tm_hour * 3600 + day.tm_min * 60 + day.tm_sec;
    std::map<std::string, std::string> state;
    // The date is year/month/day with no leading zeros.
    state["MODIFIED_DATE"] = std::to_string(day.tm_year + 1900) + "/" + std::to_string(day.tm_mon + 1) + "/" +
                             std::to_string(day.tm_mday);
    if (nTime > 0)
        state["MODIFIED_TIME"] = std::to_string(nTime);
    // The size is in KiB, rounded to nearest, taking the larger of allocated and content size. For
    // example, a 1000-byte file in 8 blocks gives (4096+512)/1024 = 4.
    state["FILESIZE"] = std::to_string((std::max(allocated, content) + 512) / 1024);
    return state;
}

} // namespace seratotest
