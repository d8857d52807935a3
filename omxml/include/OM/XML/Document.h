#pragma once
// A minimal builder for a DOM tree over the XML library: a document with a
// root element, a cursor that walks down and up, child elements with text
// and attributes, and a pretty-printed write into a byte stream, optionally
// behind a small header. The XML layer must be started (Lib::init) first.

#include <cstdint>

#include <xercesc/util/XercesDefs.hpp>

#include "OM/GP/CharSequence.h"
#include "OM/GP/Types.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace OM {
namespace GP {
class Stream;
}

namespace XML {

// A cursor on a node of a Document; it owns nothing and is valid until its
// document is released or re-created.
class Node {
public:
    Node() = default;

    // To the first child that is an element (text, comments and the like are
    // skipped); false, cursor unchanged, when there is none. The cursor must
    // stand on a node.
    bool toChild();
    // To the parent (the root element's parent is the document node); false,
    // cursor unchanged, when there is no cursor or no parent.
    bool toParent();

    // Appends an element as the last child of the cursor's element, with one
    // text node when `text` is not null (an empty text still makes one), and
    // places `child`, when given, on the new element. This cursor does not
    // move unless `child` is this Node. The cursor must stand on an element.
    void addChild(const GP::CharSequence<char>& name, const GP::WChar* text, Node* child);
    void addChild(const GP::WString& name, const GP::WChar* text, Node* child);

    // Sets the attribute on the cursor's element, replacing one of the same
    // name. The cursor must stand on an element.
    void addAttribute(const GP::CharSequence<char>& name, const GP::WChar* value);

private:
    friend class Document;

    XERCES_CPP_NAMESPACE::DOMNode* m_pNode = nullptr;
};

class Document {
public:
    // Stands for an object that owns the DOM document in place of the wrapper.
    class Owner {
    public:
        virtual ~Owner() = default;
    };

    // The binary header's tag ("XML " read as a big-endian 32-bit value) and
    // version.
    static constexpr std::uint32_t kHeaderTag = 0x584D4C20;
    static constexpr std::uint32_t kHeaderVersion = 1;

    Document() = default;
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Releases the current document and makes a new one whose root element
    // has the given name. A name that is no valid XML name makes the XML
    // library throw its DOMException, which passes to the caller.
    bool create(const GP::CharSequence<char>& rootName);

    // Places `node` on a top-level element: with index -1 the first one that
    // is an element, otherwise the child at that index, which must be an
    // element. False, node unchanged, when there is no document or no such
    // element.
    bool getRoot(Node& node, int index) const;

    // Writes the document pretty-printed as UTF-8, behind the 12-byte header
    // (tag, version, byte length, each a U32 in the stream's byte order) when
    // asked. False, and nothing written, when there is no document or the
    // serialisation failed (a text holding a unit XML 1.0 has no character
    // for, such as a control or a lone surrogate, makes it fail); false too
    // when the stream took fewer bytes than it was given. Never throws.
    [[nodiscard]] bool write(GP::Stream& stream, bool withHeader) const;

    // Decodes RFC 2045 Base64 (white space skipped) into the buffer; false,
    // buffer untouched, when the text does not decode or needs more than
    // `capacity` bytes. The caller learns no length.
    static bool base64ToBinary(const GP::WString& text, unsigned char* buffer, unsigned capacity);
    // Base64 of the bytes without line breaks; no bytes give the empty text.
    static GP::WString binaryToBase64(const unsigned char* data, unsigned length);

private:
    void release();

    XERCES_CPP_NAMESPACE::DOMDocument* m_pDocument = nullptr;
    Owner* m_pOwner = nullptr;
};

} // namespace XML
} // namespace OM
