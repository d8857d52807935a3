/*
 * Wraps a Xerces DOM for building, walking and writing XML, and converts between bytes and Base64
 * text. Node is a cursor on one DOM node: it moves to the first element child or to the parent,
 * and it appends child elements and attributes. Document holds one DOM document, or an owner
 * object that is deleted in its place. It creates a document with a root element, finds a root for
 * a Node, and serializes the document to a GP::Stream, with an optional header of tag, version and
 * byte length. The Base64 helpers work only while Lib has started the parser's platform layer.
 * Small scope guards free coder buffers and serializer objects on every return.
 */
#include "OM/XML/Document.h"

#include <cstring>
#include <limits>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/Base64.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "OM/GP/Stream.h"
#include "OM/GP/String.h"
#include "OM/XML/Lib.h"

XERCES_CPP_NAMESPACE_USE

namespace OM {
namespace XML {

namespace {

// Feature names for the implementation registry: "Core" is used to build documents and "LS" to
// serialize them.
const XMLCh kFeaturesCore[] = u"Core";
const XMLCh kFeaturesLS[] = u"LS";

// Gives null for a null node and for any non-element node, such as text or a comment; callers
// treat null as "do nothing".
DOMElement* asElement(DOMNode* node)
{
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return nullptr;
    return static_cast<DOMElement*>(node);
}

// Releases a buffer the Base64 coder allocated.
struct CoderBuffer {
    XMLByte* p = nullptr;
    ~CoderBuffer()
    {
        if (p)
            XMLPlatformUtils::fgMemoryManager->deallocate(p);
    }
};

// Calls release() on a DOM object when the scope ends, so each early return in write frees the
// serializer and its output.
template <typename T>
struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->release();
    }
};

} // namespace

// --- Node ---------------------------------------------------------------------

bool Node::toChild()
{
    if (!m_pNode)
        return false;
    // Skips text, comment and other non-element children. When there is no element child, the
    // cursor stays where it was.
    for (DOMNode* c = m_pNode->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            m_pNode = c;
            return true;
        }
    }
    return false;
}

// From the root element this moves to the document node, which is not an element, so addChild and
// addAttribute called from there do nothing.
bool Node::toParent()
{
    if (!m_pNode)
        return false;
    DOMNode* parent = m_pNode->getParentNode();
    if (!parent)
        return false;
    m_pNode = parent;
    return true;
}

void Node::addChild(const GP::CharSequence<char>& name, const GP::WChar* text, Node* child)
{
    addChild(GP::StringASCII(name), text, child);
}

void Node::addChild(const GP::WString& name, const GP::WChar* text, Node* child)
{
    // Only an element can take children. On an empty cursor or a non-element, nothing is added and
    // child is not touched.
    DOMElement* parent = asElement(m_pNode);
    if (!parent)
        return;
    DOMDocument* doc = parent->getOwnerDocument();
    DOMElement* element = doc->createElement(name.c_str());
    parent->appendChild(element);
    if (text)
        element->appendChild(doc->createTextNode(text));
    // Moves child onto the new element so the caller can keep adding below it.
    if (child)
        child->m_pNode = element;
}

void Node::addAttribute(const GP::CharSequence<char>& name, const GP::WChar* value)
{
    DOMElement* element = asElement(m_pNode);
    if (!element)
        return;
    GP::StringASCII wideName(name);
    DOMAttr* attr = element->getOwnerDocument()->createAttribute(wideName.c_str());
    attr->setValue(value ? value : u"");
    // When an attribute of the same name exists, the DOM replaces it and hands back the old one,
    // which no longer belongs to the element; it is released here.
    if (DOMAttr* replaced = element->setAttributeNode(attr))
        replaced->release();
}

// --- Document -----------------------------------------------------------------

Document::~Document()
{
    release();
}

void Document::release()
{
    // Either the owner is deleted or the document is released, never both. The fields are then
    // cleared, so a second call and the destructor do nothing.
    if (m_pOwner)
        delete m_pOwner;
    else if (m_pDocument)
        m_pDocument->release();
    m_pOwner = nullptr;
    m_pDocument = nullptr;
}

bool Document::create(const GP::CharSequence<char>& rootName)
{
    // Any earlier document goes first, so a failed create leaves this Document empty.
    release();
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kFeaturesCore);
    if (!impl)
        return false;
    GP::StringASCII wideName(rootName);
    m_pDocument = impl->createDocument(nullptr, wideName.c_str(), nullptr,
                                       XMLPlatformUtils::fgMemoryManager);
    return m_pDocument != nullptr;
}

bool Document::getRoot(Node& node, int index) const
{
    if (!m_pDocument)
        return false;
    DOMNodeList* children = m_pDocument->getChildNodes();
    XMLSize_t count = children->getLength();
    DOMNode* found = nullptr;
    // -1 finds the first element child. Any other index counts every child node, and the call
    // fails when that child is not an element. With a comment before the root, index 0 fails,
    // while index 1 and -1 both give the root.
    if (index == -1) {
        for (XMLSize_t i = 0; i < count && !found; ++i)
            found = asElement(children->item(i));
    } else if (index >= 0 && static_cast<XMLSize_t>(index) < count) {
        found = asElement(children->item(static_cast<XMLSize_t>(index)));
    }
    if (!found)
        return false;
    node.m_pNode = found;
    return true;
}

bool Document::write(GP::Stream& stream, bool withHeader) const
{
    if (!m_pDocument)
        return false;
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kFeaturesLS);
    if (!impl)
        return false;

    Released<DOMLSSerializer> serializer{impl->createLSSerializer(XMLPlatformUtils::fgMemoryManager)};
    Released<DOMLSOutput> output{impl->createLSOutput(XMLPlatformUtils::fgMemoryManager)};
    DOMConfiguration* config = serializer.p->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);

    // Serializes into memory first, so the length is known for the header and a failed
    // serialization writes nothing to the stream.
    MemBufFormatTarget target(1023);
    output.p->setByteStream(&target);
    // The serializer throws where it meets what it cannot write (a text
    // holding a control character or a lone surrogate): that is a failed
    // write like any other, and nothing has reached the stream yet.
    try {
        if (!serializer.p->write(m_pDocument, output.p))
            return false;
    } catch (const DOMException&) {
        return false;
    } catch (const XMLException&) {
        return false;
    } catch (const OutOfMemoryException&) {
        return false;
    }

    XMLSize_t length = target.getLen();
    // The header holds the length in 32 bits, so longer output fails before any byte is written.
    if (length > std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto n = static_cast<std::uint32_t>(length);

    if (withHeader) {
        if (stream.writeU32(kHeaderTag) != 4 || stream.writeU32(kHeaderVersion) != 4 ||
            stream.writeU32(n) != 4)
            return false;
    }
    // Succeeds only when every serialized byte reached the stream.
    return stream.writeRaw(target.getRawBuffer(), n) == n;
}

bool Document::base64ToBinary(const GP::WString& text, unsigned char* buffer, unsigned capacity)
{
    // The coder allocates through the parser's memory manager, which exists only while the layer
    // runs.
    if (!Lib::s_bInitialized)
        return false;
    // Base64 text is ASCII; only the low 8 bits of each unit are passed to the decoder.
    std::string narrow(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        narrow[i] = static_cast<char>(text[i] & 0xFF);

    XMLSize_t decodedLength = 0;
    CoderBuffer decoded;
    decoded.p = Base64::decode(reinterpret_cast<const XMLByte*>(narrow.c_str()), &decodedLength,
                               XMLPlatformUtils::fgMemoryManager, Base64::Conf_RFC2045);
    // A null result means the text did not decode. Output larger than capacity fails with the
    // buffer untouched.
    if (!decoded.p || decodedLength > capacity)
        return false;
    if (decodedLength > 0)
        std::memcpy(buffer, decoded.p, decodedLength);
    return true;
}

GP::WString Document::binaryToBase64(const unsigned char* data, unsigned length)
{
    GP::WString result;
    // Null data, zero length or a stopped layer give empty text.
    if (!data || length == 0 || !Lib::s_bInitialized)
        return result;
    XMLSize_t encodedLength = 0;
    CoderBuffer encoded;
    encoded.p = Base64::encode(data, length, &encodedLength, XMLPlatformUtils::fgMemoryManager);
    if (!encoded.p)
        return result;
    // An upper bound, since line breaks are dropped below.
    result.reserve(encodedLength);
    for (XMLSize_t i = 0; i < encodedLength; ++i) {
        // The coder breaks its output into lines; the text is kept on one.
        if (encoded.p[i] != '\n')
            result.push_back(static_cast<GP::WChar>(encoded.p[i]));
    }
    return result;
}

} // namespace XML
} // namespace OM
