/*
 * Builds the OpenSSL objects of the socket layer: a shared context, and per-connection TLS objects
 * whose single BIO keeps the socket descriptor in its data pointer and sends with MSG_NOSIGNAL.
 * newSocketSSL gets that BIO from newNoSigPipeBIO, which uses a BIO method built once per process.
 * verifyServer is then applied to client objects to turn on the peer check and set the expected
 * host.
 */
#include "SocketTLS.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace OM {
namespace UIA {
namespace DETAIL {
namespace {

int descriptorOf(BIO* bio)
{
    // The descriptor is carried as an integer cast through intptr_t, so the BIO owns no memory and
    // closes nothing.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

bool retryable(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS ||
           error == EALREADY;
}

int bioWrite(BIO* bio, const char* data, int length)
{
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(descriptorOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    // Only temporary errors set the retry flag, so SSL_read and SSL_write report want-read or
    // want-write on a non-blocking socket; EPIPE and other errors come back as a plain failure.
    if (n < 0 && retryable(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int length)
{
    BIO_clear_retry_flags(bio);
    ssize_t n = ::recv(descriptorOf(bio), data, static_cast<size_t>(length), 0);
    if (n < 0 && retryable(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

int bioPuts(BIO* bio, const char* text)
{
    int length = 0;
    // Counts up to the terminator, as strlen would.
    while (text[length])
        ++length;
    return bioWrite(bio, text, length);
}

long bioCtrl(BIO* bio, int command, long, void* ptr)
{
    switch (command) {
    // Both the out pointer, when given, and the return value hand back the descriptor.
    case BIO_C_GET_FD:
        if (ptr)
            *static_cast<int*>(ptr) = descriptorOf(bio);
        return descriptorOf(bio);
    // Each write goes straight to send, so a flush has nothing to do and reports success.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

int bioCreate(BIO* bio)
{
    // A fresh BIO holds -1 until newNoSigPipeBIO stores the real descriptor.
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* noSigPipeMethod()
{
    // Made once and kept for the life of the process, as OpenSSL's own
    // methods are.
    static BIO_METHOD* s_pMethod = [] {
        // If BIO_meth_new fails, the null is kept and every later call gets null too.
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "OM socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_puts(m, bioPuts);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return s_pMethod;
}

bool isIPAddress(const char* host)
{
    // in6_addr is the larger address size, so one buffer serves both parses; "::1" passes the
    // second, a host name neither.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buffer) == 1 || inet_pton(AF_INET6, host, buffer) == 1;
}

} // namespace

SSL_CTX* newSocketTLSContext()
{
    OPENSSL_init_ssl(0, nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Without a trust store every server would fail verification; a machine
    // without one simply has no server that passes.
    SSL_CTX_set_default_verify_paths(ctx);
    // A missing trust store can leave errors on the queue; clearing them keeps later calls from
    // reading them as their own.
    ERR_clear_error();
    return ctx;
}

BIO* newNoSigPipeBIO(int descriptor)
{
    BIO_METHOD* method = noSigPipeMethod();
    if (!method)
        return nullptr;
    BIO* bio = BIO_new(method);
    if (bio)
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(descriptor)));
    return bio;
}

SSL* newSocketSSL(SSL_CTX* ctx, int descriptor)
{
    if (!ctx || descriptor < 0)
        return nullptr;
    SSL* ssl = SSL_new(ctx);
    if (!ssl)
        return nullptr;
    BIO* bio = newNoSigPipeBIO(descriptor);
    if (!bio) {
        SSL_free(ssl);
        return nullptr;
    }
    // One BIO serves both directions: SSL_set_bio then takes over its one
    // reference.
    SSL_set_bio(ssl, bio, bio);
    return ssl;
}

bool verifyServer(SSL* ssl, const char* host)
{
    // With no callback, the handshake fails when the chain does not verify.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    if (!host || !*host)
        return true;
    // SSL_set1_host takes an IP address literal as an address to match
    // against the certificate's IP entries.
    if (SSL_set1_host(ssl, host) != 1)
        return false;
    // The server name indication is sent only for host names, never for address literals.
    if (!isIPAddress(host) && SSL_set_tlsext_host_name(ssl, host) != 1)
        return false;
    return true;
}

} // namespace DETAIL
} // namespace UIA
} // namespace OM
