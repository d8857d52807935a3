#include "Converter/App.h"

#include "OM/UIA/Socket.h"

#include <vector>

void App::initSocket()
{
    m_pSocket = new OM::UIA::Socket();
    if (!m_pSocket->create(OM::UIA::Socket::eTCPv4))
        return;
    // Asynchronous: without a listener the socket just never connects.
    m_pSocket->connect("127.0.0.1", kStopRequestPort);
}

bool App::checkIfUserInterrupted()
{
    if (m_bStopRequested)
        return true;
    if (!m_pSocket || m_pSocket->getState() != OM::UIA::Socket::eConnected)
        return false;
    const std::size_t nAvail = m_pSocket->getBytesAvail();
    if (nAvail == 0)
        return false;
    // Everything waiting is consumed; only its first byte has a meaning.
    std::vector<unsigned char> bytes(nAvail, 0);
    if (m_pSocket->readSocket(bytes.data(), bytes.size()) == 0)
        return false;
    if (bytes[0] != 'q')
        return false;
    m_bStopRequested = true;
    return true;
}
