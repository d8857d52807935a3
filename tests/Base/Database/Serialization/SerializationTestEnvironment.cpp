// Starts the services the collection-file tests need once for the whole
// executable: the platform library, the family's file types (so that ".qdx"
// names carry a type) and the XML layer.

#include "SerializationTestSupport.h"

#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/Lib.h"
#include "OM/XML/Lib.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace omtest {

bool isWellFormedXml(const std::string& path)
{
    // The temporary folders the tests write into hold no quote character.
    // --huge lifts libxml2's own limits (depth 256 among them), which are no
    // part of well-formedness: a deep playlist tree nests further.
    const std::string command = "xmllint --huge --noout '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace omtest

namespace {

class SerializationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!OM::GP::Lib::s_bInitialized) {
            ASSERT_TRUE(OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour));
            m_bGP = true;
        }
        ASSERT_TRUE(ZendrixFileTypes::staticInit());
        m_bTypes = true;
        if (!OM::XML::Lib::s_bInitialized) {
            ASSERT_TRUE(OM::XML::Lib::init(OM::XML::Lib::kVersion, OM::XML::Lib::kFlavour));
            m_bXML = true;
        }
    }
    void TearDown() override
    {
        if (m_bXML)
            OM::XML::Lib::deInit();
        if (m_bTypes)
            ZendrixFileTypes::staticDeinit();
        if (m_bGP)
            OM::GP::Lib::deInit();
    }

private:
    bool m_bGP = false;
    bool m_bTypes = false;
    bool m_bXML = false;
};

const ::testing::Environment* const s_pEnvironment = ::testing::AddGlobalTestEnvironment(new SerializationEnvironment);

} // namespace
