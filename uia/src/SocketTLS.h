#pragma once
// OpenSSL pieces of the sockets: the shared context and a descriptor BIO
// whose sends never raise SIGPIPE.

typedef struct bio_st BIO;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace OM {
namespace UIA {
namespace DETAIL {

// A TLS context for clients and servers: TLS 1.2 or newer, the system's
// trusted certificates loaded. Peer verification is switched on per client
// connection (verifyServer), never on the context, so that a server does not
// ask its clients for certificates. Null when OpenSSL fails.
SSL_CTX* newSocketTLSContext();

// A BIO over `descriptor` (not closed with the BIO) that sends with
// MSG_NOSIGNAL: a peer that went away gives EPIPE, not a signal that would
// end the process. Null when OpenSSL fails.
BIO* newNoSigPipeBIO(int descriptor);

// A TLS object on the context bound to the descriptor through the BIO above;
// null on failure.
SSL* newSocketSSL(SSL_CTX* ctx, int descriptor);

// Makes the object a client that checks the server's certificate chain
// against the trusted certificates and, when `host` is not empty, the
// certificate's host name or IP address against `host`; a host name also
// goes out as the server name indication. False when OpenSSL refuses.
bool verifyServer(SSL* ssl, const char* host);

} // namespace DETAIL
} // namespace UIA
} // namespace OM
