#pragma once
// Shared pieces of the collection-file tests: typed file names, an
// independent well-formedness check, and nodes that build or record a tree.

#include "Base/Database/Serialization/SaxNode.h"

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/XML/Atom.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace omtest {

// The colon-path name of a system path, typed by its extension as a caller
// does for a file it is about to make.
inline OM::GP::FileName typedFileName(const std::string& path)
{
    OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
    OM::GP::FileTypeManager::determineType(name);
    return name;
}

// xmllint's verdict on the file: true when it is well-formed XML.
bool isWellFormedXml(const std::string& path);

inline OM::GP::WString wide(const std::string& ascii)
{
    return OM::GP::WString(ascii.begin(), ascii.end());
}

// A write node that holds its attributes and children by value.
class TreeNode : public SaxNodeWrite {
public:
    explicit TreeNode(const std::string& name) : m_sName(wide(name)) {}

    TreeNode& attr(const std::string& name, const OM::GP::WString& value)
    {
        m_attributes.push_back({wide(name), value, false, {}});
        return *this;
    }
    TreeNode& atom(const std::string& name, const OM::XML::Atom& value)
    {
        m_attributes.push_back({wide(name), OM::GP::WString(), true, value});
        return *this;
    }
    TreeNode& child(const TreeNode& node)
    {
        m_children.push_back(node);
        return *this;
    }
    // Called when the writer reaches the node's children; may throw.
    TreeNode& onChildren(std::function<void()> hook)
    {
        m_hook = std::move(hook);
        return *this;
    }

    const OM::GP::WString& getSaxNodeName() const override { return m_sName; }
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override
    {
        for (const Attribute& a : m_attributes) {
            if (a.bAtom)
                attributes.setValue(a.sName, a.atom);
            else
                attributes.setValue(a.sName, a.sValue);
        }
    }
    void putSaxNodeChildren(SaxWriter* writer) const override
    {
        if (m_hook)
            m_hook();
        for (const TreeNode& c : m_children)
            writer->putNode(&c);
    }

private:
    struct Attribute {
        OM::GP::WString sName;
        OM::GP::WString sValue;
        bool bAtom;
        OM::XML::Atom atom;
    };
    OM::GP::WString m_sName;
    std::vector<Attribute> m_attributes;
    std::vector<TreeNode> m_children;
    std::function<void()> m_hook;
};

} // namespace omtest
