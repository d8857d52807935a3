#include "QdxReadBack.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>


namespace seratotest {

namespace {

using namespace xercesc;

std::string utf8(const XMLCh* p)
{
    if (!p)
        return std::string();
    // The attribute texts are UTF-16; only their UTF-8 form is compared.
    std::string out;
    for (const XMLCh* q = p; *q; ++q) {
        unsigned long c = *q;
        if (c >= 0xD800 && c <= 0xDBFF && q[1] >= 0xDC00 && q[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (q[1] - 0xDC00);
            ++q;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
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
