/*
 * Checks TLS on SocketImplPOSIX against a certificate chain made in memory with OpenSSL: a test
 * authority and a "localhost" server certificate signed by it, generated once for the suite and
 * handed to the listener as DER bytes. The fixture builds a listener that serves that certificate
 * and can add the authority to the store of the shared SSL context, SocketImplPOSIXBase::s_pCtx,
 * so the client is able to verify the server. The tests cover which key and certificate pairs
 * setServerCertificate takes, a verified exchange in both directions, and the refusal when the
 * client cannot verify its peer, with the failed accept holding no descriptor.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OM/UIA/SocketImplPOSIX.h"
#include "SocketTestSupport.h"

using OM::UIA::Socket;
using OM::UIA::DETAIL::SocketImplPOSIX;
using OM::UIA::DETAIL::SocketImplPOSIXBase;
using uiatest::SocketRecorder;
using uiatest::StateChange;
using uiatest::waitUntil;

namespace {

using Bytes = std::vector<unsigned char>;

// Lets unique_ptr release OpenSSL keys and certificates through their own free functions.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// Adds one X.509v3 extension given in OpenSSL's configuration syntax. The context names issuer and
// subject so that values such as "hash" and "keyid" can be computed from their keys; without a
// config database only literal values work. X509_add_ext stores its own copy, so the built
// extension is freed either way, and -1 appends it last. Returns false when the value cannot be
// parsed or added.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for `key`, signed by the issuer (self-signed without one).
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        long serial, bool authority)
{
    CertPtr cert(X509_new());
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour before now until a day after, so the certificate is valid at once and for
    // the whole run.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate signs itself: its issuer name is its own subject, and
    // below it is signed with its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid") &&
             addExtension(cert.get(), signer, NID_key_usage,
                          "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost");
    }
    // X509_sign returns the signature size, so 0 or below is a failure; any failure returns an
    // empty pointer and the partial certificate is freed with it.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

Bytes derOf(X509* cert)
{
    // With a null output pointer i2d_X509 allocates the buffer itself; a negative length leaves
    // the vector empty, and OPENSSL_free accepts null.
    unsigned char* out = nullptr;
    const int length = i2d_X509(cert, &out);
    Bytes bytes(out, out + (length > 0 ? length : 0));
    OPENSSL_free(out);
    return bytes;
}

Bytes derOf(EVP_PKEY* key)
{
    // An RSA key comes out as PKCS#1 RSAPrivateKey, the form the socket takes.
    unsigned char* out = nullptr;
    const int length = i2d_PrivateKey(key, &out);
    Bytes bytes(out, out + (length > 0 ? length : 0));
    OPENSSL_free(out);
    return bytes;
}

// A test authority and a server certificate for "localhost" signed by it,
// made once for the suite.
struct Credentials {
    KeyPtr authorityKey;
    CertPtr authority;
    KeyPtr serverKey;
    CertPtr server;
    // The DER copies are what the socket is given; the objects above stay for signing and
    // trusting.
    Bytes serverKeyDer;
    Bytes serverCertDer;
};

class SocketTLSConcurrency : public ::testing::Test {
protected:
    // Builds the chain once for all tests: the authority self-signed with serial 1, the server
    // signed by it with serial 2. An ASSERT here only leaves this function, so SetUp checks the
    // server certificate again and fails each test rather than letting it use a missing one.
    static void SetUpTestSuite()
    {
        s_pCredentials = new Credentials;
        Credentials& c = *s_pCredentials;
        c.authorityKey.reset(EVP_RSA_gen(2048));
        c.serverKey.reset(EVP_RSA_gen(2048));
        ASSERT_TRUE(c.authorityKey && c.serverKey);
        c.authority = makeCertificate(c.authorityKey.get(), "Test Authority", nullptr, nullptr, 1, true);
        ASSERT_TRUE(c.authority);
        c.server = makeCertificate(c.serverKey.get(), "localhost", c.authority.get(),
                                   c.authorityKey.get(), 2, false);
        ASSERT_TRUE(c.server);
        c.serverKeyDer = derOf(c.serverKey.get());
        c.serverCertDer = derOf(c.server.get());
    }
    static void TearDownTestSuite()
    {
        // The deleters free the keys and certificates along with the Credentials.
        delete s_pCredentials;
        s_pCredentials = nullptr;
    }
    void SetUp() override
    {
        uiatest::ensureLockPool();
        ASSERT_TRUE(s_pCredentials && s_pCredentials->server);
    }

    // A TLS listener on 127.0.0.1 serving the "localhost" certificate.
    void startListener(SocketImplPOSIX& listener)
    {
        // The TLS flag is set before create and the certificate installed after it, before bind
        // and listen; port 0 lets the system choose, read back later with getPort.
        listener.setUseSSL(true);
        ASSERT_TRUE(listener.getUseSSL());
        ASSERT_TRUE(listener.create(Socket::eTCPv4));
        const Bytes& key = s_pCredentials->serverKeyDer;
        const Bytes& cert = s_pCredentials->serverCertDer;
        ASSERT_EQ(1, listener.setServerCertificate(key.data(), key.size(), cert.data(), cert.size()));
        ASSERT_TRUE(listener.bind("127.0.0.1", 0));
        ASSERT_EQ(Socket::eNoError, listener.listen());
    }

    // Adds the test authority to the certificate store of the shared SSL context, so the server
    // certificate can be verified.
    static void trustTestAuthority()
    {
        ASSERT_NE(nullptr, SocketImplPOSIXBase::s_pCtx);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(SocketImplPOSIXBase::s_pCtx),
                            s_pCredentials->authority.get());
    }

    // Shared by all tests of the suite and defined below, as a static data member must be.
    static Credentials* s_pCredentials;
};

Credentials* SocketTLSConcurrency::s_pCredentials = nullptr;

TEST_F(SocketTLSConcurrency, ServerCertificateNeedsMatchingKeyAndATLSObject)
{
    SocketImplPOSIX plain(nullptr);
    ASSERT_TRUE(plain.create(Socket::eTCPv4));
    const Bytes& key = s_pCredentials->serverKeyDer;
    const Bytes& cert = s_pCredentials->serverCertDer;
    // A socket without TLS takes no certificate and gives 0; with TLS, a key that does not match
    // the certificate and bytes that do not parse as one both give a value below 1, and only the
    // matching pair gives 1.
    EXPECT_EQ(0, plain.setServerCertificate(key.data(), key.size(), cert.data(), cert.size()));

    SocketImplPOSIX tls(nullptr);
    tls.setUseSSL(true);
    ASSERT_TRUE(tls.create(Socket::eTCPv4));
    const Bytes otherKey = derOf(s_pCredentials->authorityKey.get());
    EXPECT_LT(tls.setServerCertificate(otherKey.data(), otherKey.size(), cert.data(), cert.size()),
              1);
    const Bytes garbage(20, 0x30);
    EXPECT_LT(tls.setServerCertificate(key.data(), key.size(), garbage.data(), garbage.size()), 1);
    EXPECT_EQ(1, tls.setServerCertificate(key.data(), key.size(), cert.data(), cert.size()));
}

TEST_F(SocketTLSConcurrency, VerifiedServerCarriesDataBothWays)
{
    SocketRecorder listenerEvents;
    SocketRecorder serverEvents;
    SocketRecorder clientEvents;
    SocketImplPOSIX listener(nullptr);
    SocketImplPOSIX server(nullptr);
    SocketImplPOSIX client(nullptr);
    listener.installHook(&listenerEvents);
    server.installHook(&serverEvents);
    client.installHook(&clientEvents);
    startListener(listener);
    trustTestAuthority();

    client.setUseSSL(true);
    ASSERT_TRUE(client.create(Socket::eTCPv4));
    // The client asks for "localhost", the name the certificate lists, after the authority is
    // trusted.
    ASSERT_TRUE(client.connect("localhost", listener.getPort()));
    ASSERT_TRUE(listenerEvents.waitForEvent(Socket::eEventIncoming));
    // The accepted socket takes over TLS from the listener and is connected as soon as accept
    // returns.
    ASSERT_EQ(Socket::eNoError, listener.accept(&server));
    EXPECT_TRUE(server.getUseSSL());
    EXPECT_EQ(Socket::eConnected, server.getState());

    // The completed handshake is announced as writability.
    ASSERT_TRUE(clientEvents.waitForEvent(Socket::eEventWritable));
    EXPECT_EQ(Socket::eConnected, client.getState());

    EXPECT_EQ(8u, server.write("over tls", 8));
    std::string received;
    // The data may come out in several reads, so the loop keeps appending whatever each read
    // returns until all eight bytes are there.
    ASSERT_TRUE(waitUntil([&] {
        char buffer[32];
        received.append(buffer, client.read(buffer, sizeof(buffer)));
        return received.size() >= 8;
    }));
    EXPECT_EQ("over tls", received);

    EXPECT_EQ(5u, client.write("reply", 5));
    received.clear();
    ASSERT_TRUE(waitUntil([&] {
        char buffer[32];
        received.append(buffer, server.read(buffer, sizeof(buffer)));
        return received.size() >= 5;
    }));
    EXPECT_EQ("reply", received);

    client.close();
    server.close();
    listener.close();
}

// The client checks whom it talks to; a failed check ends the connection,
// and the listener's failed accept leaves no descriptor behind.
TEST_F(SocketTLSConcurrency, UnverifiedServerIsRefusedAndTheFailedAcceptIsReleased)
{
    // The first case trusts nothing; the second trusts the authority but connects by address,
    // which the certificate's alternative name does not list.
    struct Case {
        const char* name;
        bool trust;
        const char* host;
    } cases[] = {
        {"authority not trusted", false, "localhost"},
        {"host name not in the certificate", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketRecorder listenerEvents;
        SocketRecorder serverEvents;
        SocketRecorder clientEvents;
        SocketImplPOSIX listener(nullptr);
        SocketImplPOSIX server(nullptr);
        SocketImplPOSIX client(nullptr);
        listener.installHook(&listenerEvents);
        server.installHook(&serverEvents);
        client.installHook(&clientEvents);
        startListener(listener);
        if (c.trust)
            trustTestAuthority();

        client.setUseSSL(true);
        ASSERT_TRUE(client.create(Socket::eTCPv4));
        ASSERT_TRUE(client.connect(c.host, listener.getPort()));
        ASSERT_TRUE(listenerEvents.waitForEvent(Socket::eEventIncoming));
        const auto before = uiatest::socketLinks();
        // The client's failed check ends the handshake, so accept reports eFailed, and the server
        // socket stays closed without a single state change event.
        EXPECT_EQ(Socket::eFailed, listener.accept(&server));
        // No descriptor was added by the accept.
        for (const std::string& link : uiatest::socketLinks())
            EXPECT_EQ(1u, before.count(link)) << link;
        EXPECT_EQ(Socket::eClosed, server.getState());
        EXPECT_EQ(0, serverEvents.count(Socket::eEventStateChanged));

        // The client was connected at TCP level and ends closed with eFailed, never reporting
        // readable or writable, since writability would mean a completed handshake.
        ASSERT_TRUE(clientEvents.waitForState(Socket::eClosed));
        EXPECT_EQ((StateChange{Socket::eConnected, Socket::eClosed, Socket::eFailed}),
                  clientEvents.changes().back());
        EXPECT_EQ(0, clientEvents.count(Socket::eEventReadable));
        EXPECT_EQ(0, clientEvents.count(Socket::eEventWritable));
    }
}

} // namespace
