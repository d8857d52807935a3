#include "Base/Database/Serialization/SaxParserPool.h"

#include "Base/Database/Serialization/ParserMemory.h"

#include "OM/XML/Lib.h"

#include <xercesc/util/SecurityManager.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct SaxParserPool::Entry {
    // Declared first: the parser refers to it until it is destroyed.
    xercesc::SecurityManager security;
    xercesc::SAXParser parser;

    Entry() : parser(nullptr, &ParserMemory::instance(), nullptr)
    {
        security.setEntityExpansionLimit(kMaxEntityExpansions);
        parser.setValidationScheme(xercesc::SAXParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setValidationSchemaFullChecking(false);
        parser.setLoadExternalDTD(false);
        // An entity declared with a system identifier could name any file or
        // device (a FIFO would hang the read); such entities stay unresolved.
        parser.setDisableDefaultEntityResolution(true);
        parser.setSecurityManager(&security);
    }
};

namespace {

struct Pool {
    std::mutex mx;
    std::vector<std::unique_ptr<SaxParserPool::Entry>> idle;
    std::atomic<std::size_t> nCreated{0};
};

Pool& pool()
{
    static Pool* pPool = new Pool; // outlives every static destructor
    return *pPool;
}

} // namespace

SaxParserPool::Lease::Lease() : m_pEntry(nullptr)
{
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mx);
        if (!p.idle.empty()) {
            m_pEntry = p.idle.back().release();
            p.idle.pop_back();
            return;
        }
    }
    OM::XML::Lib::addStopHandler(&SaxParserPool::releaseIdle);
    m_pEntry = new Entry();
    ++p.nCreated;
}

SaxParserPool::Lease::~Lease()
{
    // The handlers belong to the read that ends here.
    m_pEntry->parser.setDocumentHandler(nullptr);
    m_pEntry->parser.setErrorHandler(nullptr);
    std::unique_ptr<Entry> entry(m_pEntry);
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mx);
    if (p.idle.size() < kMaxIdle)
        p.idle.push_back(std::move(entry));
}

xercesc::SAXParser& SaxParserPool::Lease::parser()
{
    return m_pEntry->parser;
}

void SaxParserPool::releaseIdle()
{
    std::vector<std::unique_ptr<Entry>> idle;
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mx);
        idle.swap(p.idle);
    }
}

std::size_t SaxParserPool::createdCount()
{
    return pool().nCreated.load();
}
