/*
 * Feeds the XML parser from a file. Each stream the parser asks for through makeStream opens its
 * own read storage over the stored file name, and reports positions and bytes straight from that
 * storage.
 */
#include "Base/Database/Serialization/XercesInputSource.h"

#include <memory>

bool XercesInputSource::XercesStream::open(const OM::GP::FileName& file)
{
    m_storage.open(file, OM::GP::IStorage::eRead);
    const OM::GP::IStorage::eState state = m_storage.getState();
    // A file already at its end on opening, such as an empty one, still counts as opened; the
    // parser then reads no bytes.
    return state == OM::GP::IStorage::eOpen || state == OM::GP::IStorage::eAtEnd;
}

XMLFilePos XercesInputSource::XercesStream::curPos() const
{
    const std::int64_t pos = m_storage.getPos();
    return pos < 0 ? 0 : static_cast<XMLFilePos>(pos);
}

XMLSize_t XercesInputSource::XercesStream::readBytes(XMLByte* const buffer, const XMLSize_t maxToRead)
{
    return m_storage.read(buffer, maxToRead);
}

const XMLCh* XercesInputSource::XercesStream::getContentType() const
{
    return nullptr;
}

XercesInputSource::XercesInputSource(const OM::GP::FileName& file) : m_fileName(file)
{
    // Only a label for the parser's messages: nothing is resolved against
    // it, since no external entity is loaded.
    setSystemId(file.getFull().c_str());
}

xercesc::BinInputStream* XercesInputSource::makeStream() const
{
    std::unique_ptr<XercesStream> stream(new XercesStream());
    if (!stream->open(m_fileName))
        return nullptr;
    return stream.release();
}
