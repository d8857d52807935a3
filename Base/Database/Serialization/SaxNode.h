#pragma once
// The node interfaces of the collection file: every record stored in an XML
// file describes itself as a node that names its element, puts or takes its
// attributes, and names or makes the nodes of its child elements.
// SaxSerialization writes a tree of write nodes as XML text and drives read
// nodes from the events of the parser.
//
// Header only, so that records of the collection model can be nodes without
// linking the file layer.

#include "Base/Database/Serialization/WholeNumberText.h"
#include "OM/GP/Types.h"

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace OM {
namespace XML {
class Atom;
} // namespace XML
} // namespace OM

static_assert(std::is_same<XMLCh, OM::GP::WChar>::value, "the parser's characters must be UTF-16 code units");

class SaxNodeAttributes;
class SaxWriter;

class SaxNodeBase {
public:
    virtual ~SaxNodeBase() = default;
};

// The reading half. A node is called, in this order: handleSaxParseAttrs once,
// handleSaxParseChild once per child start tag (the child's whole subtree is
// read before the next call), then handleSaxParseEndElem at its end tag or
// onSaxParseAbort when the read stops early. A node made by its parent's
// handleSaxParseChild owns itself and releases itself in the last of these
// calls; the reader never deletes a node. A node whose handleSaxParseEndElem
// throws is not called again, so it releases itself before it throws.
class SaxNodeRead : public SaxNodeBase {
public:
    // Compared with the element's start and end tags, code unit by code
    // unit; must stay valid while the node lives.
    virtual const OM::GP::WString& getSaxNodeName() const = 0;
    // Only getValue may be called on the attributes.
    virtual void handleSaxParseAttrs(const SaxNodeAttributes& attributes) = 0;
    // The node that reads the child element, or null when the child is not
    // accepted (which ends the read with an error).
    virtual SaxNodeRead* handleSaxParseChild(const XMLCh* name) { return nullptr; }
    virtual void handleSaxParseEndElem() {}
    // The read stopped before this node's end tag (malformed file, a request
    // to stop, or an error thrown by another node); exceptions thrown here
    // are dropped.
    virtual void onSaxParseAbort() { handleSaxParseEndElem(); }
};

// The writing half. The node only has to live while SaxWriter::putNode runs
// on it.
class SaxNodeWrite : public SaxNodeBase {
public:
    virtual const OM::GP::WString& getSaxNodeName() const = 0;
    // Only setValue and setInt may be called; the order of the calls is the
    // order of the attributes in the start tag.
    virtual void putSaxNodeAttributes(SaxNodeAttributes& attributes) const = 0;
    // Calls writer->putNode once per child element, in document order.
    virtual void putSaxNodeChildren(SaxWriter* writer) const {}
};

// A record that reads and writes the same element names it once for both
// halves.
class SaxNode : public SaxNodeRead, public SaxNodeWrite {
public:
    const OM::GP::WString& getSaxNodeName() const override = 0;
};

class SaxNodeAttributes {
public:
    virtual ~SaxNodeAttributes() = default;

    // Appends the attribute; setting a name again is ignored, since an
    // element holds each attribute once. An Atom is stored as its text.
    virtual void setValue(const OM::GP::WString& name, const OM::XML::Atom& value) = 0;
    virtual void setValue(const OM::GP::WString& name, const OM::GP::WString& value) = 0;
    // The same from text the caller holds, such as a number formatted on the
    // stack; the value is copied before the call returns.
    virtual void setValue(const OM::GP::WString& name, std::u16string_view value)
    {
        setValue(name, OM::GP::WString(value));
    }
    // A whole number as plain decimal, '-' before a negative one; the same
    // as its text given to setValue.
    virtual void setInt(const OM::GP::WString& name, std::int64_t value)
    {
        char16_t text[SaxSerializationHelper::kWholeNumberUnits];
        char16_t* const pEnd = text + SaxSerializationHelper::kWholeNumberUnits;
        const char16_t* const pFirst = SaxSerializationHelper::writeWholeNumber(value, pEnd);
        setValue(name, std::u16string_view(pFirst, static_cast<std::size_t>(pEnd - pFirst)));
    }
    // The value of the attribute of exactly that name; false, with `out`
    // left as it was, when there is none.
    virtual bool getValue(const OM::GP::WString& name, OM::XML::Atom& out) const = 0;
    virtual bool getValue(const OM::GP::WString& name, OM::GP::WString& out) const = 0;
    // The same without a copy: the text where the attributes hold it, valid
    // as long as they are (for a read node, until its handleSaxParseAttrs
    // returns).
    virtual bool getValue(const OM::GP::WString& name, std::u16string_view& out) const = 0;
};

class SaxWriter {
public:
    virtual ~SaxWriter() = default;

    // Writes the node's element with its attributes and its whole subtree at
    // the current place of the output.
    virtual void putNode(const SaxNodeWrite* node) = 0;
};
