#pragma once
// Starts the XML library for a test unless something else already did, and
// stops it again with the object.

#include "OM/XML/Lib.h"

#include <stdexcept>

namespace omtest {

class XmlLibraryScope {
public:
    XmlLibraryScope()
    {
        if (!OM::XML::Lib::s_bInitialized) {
            m_bStarted = OM::XML::Lib::init(OM::XML::Lib::kVersion, OM::XML::Lib::kFlavour);
            if (!m_bStarted)
                throw std::runtime_error("XML library did not start");
        }
    }
    ~XmlLibraryScope()
    {
        if (m_bStarted)
            OM::XML::Lib::deInit();
    }
    XmlLibraryScope(const XmlLibraryScope&) = delete;
    XmlLibraryScope& operator=(const XmlLibraryScope&) = delete;

private:
    bool m_bStarted = false;
};

} // namespace omtest
