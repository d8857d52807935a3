#pragma once
// The parser's input, read from a file through the program's own file
// storage.

#include "OM/GP/FileName.h"
#include "OM/GP/FileStorage.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

// The storage base is never opened: every stream the parser asks for opens a
// storage of its own.
class XercesInputSource : public xercesc::InputSource, public OM::GP::FileStorage {
public:
    class XercesStream : public xercesc::BinInputStream {
    public:
        XercesStream() = default;

        [[nodiscard]] bool open(const OM::GP::FileName& file);
        XMLFilePos curPos() const override;
        // What the storage's read gives: 0 at the end or after an error.
        XMLSize_t readBytes(XMLByte* const buffer, const XMLSize_t maxToRead) override;
        const XMLCh* getContentType() const override;

    private:
        OM::GP::FileStorage m_storage;
    };

    explicit XercesInputSource(const OM::GP::FileName& file);

    // A new stream over the file, or null when it cannot be read (the parser
    // reports that as a fatal error).
    xercesc::BinInputStream* makeStream() const override;

private:
    OM::GP::FileName m_fileName;
};
