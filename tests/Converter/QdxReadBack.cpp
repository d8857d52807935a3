#include "QdxReadBack.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "OM/GP/String.h"

namespace seratotest {

namespace {

using namespace xercesc;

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
    XMLCh* x = XMLString::transcode(pName);
    std::string value = utf8(element->getAttribute(x));
    XMLString::release(&x);
    return value;
}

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
    const std::size_t pos = key.rfind("/:");
    return pos == std::string::npos ? key : key.substr(pos + 2);
}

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
        if (!bFailed && parser.getErrorCount() == 0 && root && name(root) == "QDX") {
            result.bParsed = true;
            for (const DOMElement* entry : children(child(root, "COLLECTION"), "ENTRY")) {
                QdxTrack track;
                if (const DOMElement* location = child(entry, "LOCATION")) {
                    track.volume = attribute(location, "VOLUME");
                    track.dir = attribute(location, "DIR");
                    track.file = attribute(location, "FILE");
                }
                result.tracks.push_back(track);
            }
            if (const DOMElement* top = child(child(root, "PLAYLISTS"), "NODE"))
                result.tree = describe(top);
        }
    }
    XMLPlatformUtils::Terminate();
    return result;
}

} // namespace seratotest
