#pragma once
// The SAX1 parsers of the file readers, kept from one read to the next.
// Making a parser builds its scanner, buffers and tables: a few hundred
// allocations, more than a small document costs to read. A read borrows a
// parser set up once (no validation, namespaces, schemas or external DTDs,
// no entity fetched, a cap on entity expansion) and gives it back; a parser
// serves one read at a time, so reads on several threads get one each.
// The parsers are released before the XML layer stops.

#include <xercesc/parsers/SAXParser.hpp>

#include <cstddef>

class SaxParserPool {
public:
    // The collection file declares no entities at all; a file that expands
    // more than this is built to exhaust memory ("billion laughs").
    static constexpr std::size_t kMaxEntityExpansions = 10000;
    // Parsers kept while no read uses them.
    static constexpr std::size_t kMaxIdle = 4;

    struct Entry;

    // One parser for the lifetime of the lease; handed back, without
    // handlers, when the lease ends.
    class Lease {
    public:
        Lease();
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        xercesc::SAXParser& parser();

    private:
        Entry* m_pEntry;
    };

    // Releases every idle parser; called when the XML layer stops (a lease
    // must not be held then).
    static void releaseIdle();
    // Parsers made since the process started (for tests).
    static std::size_t createdCount();
};
