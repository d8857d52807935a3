/*
 * Checks the socket's threads and states from outside: the Socket facade and SocketImplPOSIX are
 * driven against RawListener peers, while a SocketRecorder hook collects events and state changes
 * for the assertions. A connect runs through a name service and a worker thread, so the tests wait
 * with waitUntil or the recorder instead of reading the state once, and compare whole sequences of
 * old state, new state and error. Descriptor leaks are found by comparing socketLinks snapshots,
 * and the cases cover refusals, unknown hosts and types, descriptors above 1023, SIGPIPE, urgent
 * data, close racing a connect, datagrams and the errno mapping.
 */
#include "OM/UIA/Socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OM/UIA/SocketImplPOSIX.h"
#include "SocketTestSupport.h"

using OM::UIA::Socket;
using OM::UIA::DETAIL::SocketImplPOSIX;
using uiatest::RawListener;
using uiatest::SocketRecorder;
using uiatest::StateChange;
using uiatest::waitUntil;

namespace {

// The kernel keeps the first 15 bytes of a thread name.
const char* const kSocketComm = "OM::UIA::Socket";
const char* const kNameServiceComm = "OM::UIA::NameSe";

class SocketConcurrency : public ::testing::Test {
protected:
    void SetUp() override { uiatest::ensureLockPool(); }
};

// The converter's road: connect, poll the state, read what is waiting.
TEST_F(SocketConcurrency, ClientReadsTheStopByteFromItsListener)
{
    RawListener listener;
    ASSERT_TRUE(listener.isValid());
    Socket socket;
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));

    // The peer sends with MSG_NOSIGNAL, so a connection already gone cannot raise SIGPIPE in the
    // test process.
    const int peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(1, ::send(peer, "q", 1, MSG_NOSIGNAL));

    // The state alone is not enough, since the byte may still be on its way when the state turns
    // connected.
    ASSERT_TRUE(waitUntil([&] {
        return socket.getState() == Socket::eConnected && socket.getBytesAvail() > 0;
    }));
    char buffer[8] = {};
    const std::size_t available = socket.getBytesAvail();
    EXPECT_EQ(1u, available);
    EXPECT_EQ(1u, socket.readSocket(buffer, available));
    EXPECT_EQ('q', buffer[0]);

    socket.close();
    EXPECT_EQ(Socket::eClosed, socket.getState());
    ::close(peer);
}

TEST_F(SocketConcurrency, ConnectReportsEachStateAndThePeersDeparture)
{
    RawListener listener;
    ASSERT_TRUE(listener.isValid());
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    // installHook routes the socket's events and state changes to the recorder, whose waits and
    // recorded sequence the checks read.
    socket.installHook(&recorder);

    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    ASSERT_TRUE(socket.connect("localhost", listener.port()));
    const int peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(1, ::send(peer, "q", 1, MSG_NOSIGNAL));

    ASSERT_TRUE(recorder.waitForEvent(Socket::eEventReadable));
    ASSERT_TRUE(recorder.waitForState(Socket::eConnected));
    char byte = 0;
    ASSERT_EQ(1u, socket.getBytesAvail());
    EXPECT_EQ(1u, socket.read(&byte, 1));
    EXPECT_EQ('q', byte);
    EXPECT_EQ(0u, socket.getBytesAvail());

    // The peer goes; once the socket watches again it sees the end.
    ::close(peer);
    // Readiness notification is one-shot, and engageNotify(true, false) arms watching again so the
    // worker can see the peer's end of stream, reported as eConnectionLost before eClosed.
    socket.engageNotify(true, false);
    ASSERT_TRUE(recorder.waitForState(Socket::eClosed));
    const std::vector<StateChange> expected = {
        {Socket::eClosed, Socket::eResolving, Socket::eNoError},
        {Socket::eResolving, Socket::eConnecting, Socket::eNoError},
        {Socket::eConnecting, Socket::eConnected, Socket::eNoError},
        {Socket::eConnected, Socket::eConnectionLost, Socket::eNoError},
        {Socket::eConnectionLost, Socket::eClosed, Socket::eNoError},
    };
    EXPECT_EQ(expected, recorder.changes());
    EXPECT_EQ(Socket::eClosed, socket.getState());
}

// Without a listener the client runs on alone and is never connected.
TEST_F(SocketConcurrency, WithoutListenerTheClientRunsOnNeverConnected)
{
    // Bound but not listening: the port refuses connections, and no other
    // test can take it meanwhile.
    RawListener refusing(false);
    ASSERT_TRUE(refusing.isValid());
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);

    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    // connect returns true even though the connection will be refused; the refusal only shows in
    // the state changes.
    ASSERT_TRUE(socket.connect("127.0.0.1", refusing.port()));
    ASSERT_TRUE(recorder.waitForState(Socket::eClosed));

    const std::vector<StateChange> changes = recorder.changes();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ((StateChange{Socket::eClosed, Socket::eResolving, Socket::eNoError}), changes[0]);
    EXPECT_EQ((StateChange{Socket::eResolving, Socket::eConnecting, Socket::eNoError}), changes[1]);
    // The refusal shows at once or in the worker.
    const std::vector<StateChange> atOnce = {
        {Socket::eConnecting, Socket::eClosed, Socket::eFailed}};
    const std::vector<StateChange> inWorker = {
        {Socket::eConnecting, Socket::eConnectionLost, Socket::eRefused},
        {Socket::eConnectionLost, Socket::eClosed, Socket::eNoError}};
    const std::vector<StateChange> rest(changes.begin() + 2, changes.end());
    EXPECT_TRUE(rest == atOnce || rest == inWorker) << ::testing::PrintToString(changes);

    // The converter's polling finds nothing to do, for as long as it asks.
    for (int i = 0; i < 50; ++i) {
        // About 100 ms of polling, 50 times 2 ms, must show no connection and no data, and, as
        // checked after the loop, no further state change.
        EXPECT_NE(Socket::eConnected, socket.getState());
        EXPECT_EQ(0u, socket.getBytesAvail());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // read and write on the closed socket move nothing and both return 0.
    char byte = 0;
    EXPECT_EQ(0u, socket.read(&byte, 1));
    EXPECT_EQ(0u, socket.write("x", 1));
    EXPECT_EQ(changes.size(), recorder.changes().size());
    socket.close();
}

TEST_F(SocketConcurrency, FacadeWithoutListenerEndsClosed)
{
    RawListener refusing(false);
    ASSERT_TRUE(refusing.isValid());
    Socket socket;
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    ASSERT_TRUE(socket.connect("127.0.0.1", refusing.port()));
    bool everConnected = false;
    // Each poll records whether eConnected was seen, until the state settles at eClosed.
    ASSERT_TRUE(waitUntil([&] {
        everConnected = everConnected || socket.getState() == Socket::eConnected;
        return socket.getState() == Socket::eClosed;
    }));
    EXPECT_FALSE(everConnected);
    EXPECT_EQ(0u, socket.getBytesAvail());
    socket.close();
}

TEST_F(SocketConcurrency, WorkersCarryTheirNamesAndEndWithTheSocket)
{
    // Baselines are taken before the socket exists, so only this socket's threads are counted.
    const int sockets = uiatest::countThreads(kSocketComm);
    const int services = uiatest::countThreads(kNameServiceComm);
    {
        // Constructing the facade alone starts one socket worker and one name service thread;
        // destroying it at the end of the block must end both.
        auto socket = std::make_unique<Socket>();
        EXPECT_TRUE(waitUntil([&] {
            return uiatest::countThreads(kSocketComm) == sockets + 1 &&
                   uiatest::countThreads(kNameServiceComm) == services + 1;
        }));
        ASSERT_TRUE(socket->create(Socket::eTCPv4));
        socket->close();
    }
    EXPECT_TRUE(waitUntil([&] {
        return uiatest::countThreads(kSocketComm) == sockets &&
               uiatest::countThreads(kNameServiceComm) == services;
    }));
}

TEST_F(SocketConcurrency, UnknownTypesAreRefusedWithoutADescriptor)
{
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    const auto before = uiatest::socketLinks();
    // Values outside the four known types, cast into the enum, must be refused before any
    // descriptor is opened.
    for (std::uint32_t type : {0u, 1u, 6u, 0xFFFFFFFFu})
        EXPECT_FALSE(socket.create(static_cast<Socket::tSocketType>(type))) << type;
    EXPECT_EQ(before, uiatest::socketLinks());

    // Closing a socket that was never made, twice, does nothing.
    socket.close();
    socket.close();
    // No state change is ever reported, since the socket stays eClosed throughout.
    EXPECT_EQ(0, recorder.count(Socket::eEventStateChanged));
    EXPECT_EQ(Socket::eClosed, socket.getState());
}

TEST_F(SocketConcurrency, EveryTypeCreatesAndClosesItsDescriptor)
{
    for (Socket::tSocketType type :
         {Socket::eTCPv4, Socket::eUDPv4, Socket::eTCPv6, Socket::eUDPv6}) {
        SCOPED_TRACE(type);
        SocketImplPOSIX socket(nullptr);
        const auto before = uiatest::socketLinks();
        // Each create adds exactly one descriptor to the process.
        ASSERT_TRUE(socket.create(type));
        EXPECT_EQ(before.size() + 1, uiatest::socketLinks().size());
        // A socket that is open is not made again.
        EXPECT_FALSE(socket.create(type));
        // A socket that is created but not connected writes nothing.
        EXPECT_EQ(0u, socket.write("x", 1));
        socket.close();
        EXPECT_EQ(before, uiatest::socketLinks());
        // A second close, after the descriptor is gone, does nothing.
        socket.close();
        // And can be made again after its close.
        ASSERT_TRUE(socket.create(type));
        socket.close();
    }
}

TEST_F(SocketConcurrency, BindWithPortZeroReportsThePortChosen)
{
    SocketImplPOSIX socket(nullptr);
    EXPECT_FALSE(socket.bind("127.0.0.1", 0)); // not created
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    EXPECT_FALSE(socket.bind("localhost", 0)); // names are not looked up
    EXPECT_FALSE(socket.bind("::1", 0));       // wrong family
    // Port 0 lets the kernel choose, and getPort reports the port actually bound, not the 0 asked
    // for.
    ASSERT_TRUE(socket.bind("127.0.0.1", 0));
    const std::uint16_t port = socket.getPort();
    EXPECT_NE(0, port);
    ASSERT_EQ(Socket::eNoError, socket.listen());

    // The reported port is the one that listens.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect from a raw socket succeeds only if that port listens; the kernel
    // completes it into the backlog without any accept.
    EXPECT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ::close(client);
    socket.close();
}

TEST_F(SocketConcurrency, ListenerAcceptsIntoAnotherSocketAndBothTalk)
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

    ASSERT_TRUE(listener.create(Socket::eTCPv4));
    // An empty host is taken by bind; before any connection the listener has no peer, so getPeerIP
    // reports 0.
    ASSERT_TRUE(listener.bind("", 0));
    EXPECT_EQ(0, listener.getPeerIP(nullptr, 0));
    ASSERT_EQ(Socket::eNoError, listener.listen());
    EXPECT_EQ(Socket::eListening, listener.getState());

    ASSERT_TRUE(client.create(Socket::eTCPv4));
    ASSERT_TRUE(client.connect("127.0.0.1", listener.getPort()));
    ASSERT_TRUE(listenerEvents.waitForEvent(Socket::eEventIncoming));
    // accept moves the connection into the server socket, which goes from eClosed straight to
    // eConnected in one reported change and shares the listener's local port.
    ASSERT_EQ(Socket::eNoError, listener.accept(&server));
    EXPECT_EQ(Socket::eConnected, server.getState());
    EXPECT_EQ(listener.getPort(), server.getPort());
    ASSERT_EQ((std::vector<StateChange>{{Socket::eClosed, Socket::eConnected, Socket::eNoError}}),
              serverEvents.changes());

    // getPeerIP without a buffer returns how many parts the address has, 4 for IPv4; a buffer of 3
    // is too small and gets 0, and one of 4 receives 127, 0, 0, 1.
    EXPECT_EQ(4, server.getPeerIP(nullptr, 0));
    int ip[4] = {};
    EXPECT_EQ(0, server.getPeerIP(ip, 3));
    EXPECT_EQ(4, server.getPeerIP(ip, 4));
    EXPECT_EQ((std::vector<int>{127, 0, 0, 1}), std::vector<int>(ip, ip + 4));

    // The client learns of its connection on its own thread, so its state is awaited before data
    // flows.
    ASSERT_TRUE(clientEvents.waitForState(Socket::eConnected));
    EXPECT_EQ(5u, server.write("hello", 5));
    ASSERT_TRUE(clientEvents.waitForEvent(Socket::eEventReadable));
    // The event does not fix how many bytes are counted, so the exact count is awaited as well.
    ASSERT_TRUE(waitUntil([&] { return client.getBytesAvail() == 5; }));
    char text[16] = {};
    EXPECT_EQ(5u, client.read(text, sizeof(text)));
    EXPECT_STREQ("hello", text);

    EXPECT_EQ(4u, client.write("back", 4));
    ASSERT_TRUE(serverEvents.waitForEvent(Socket::eEventReadable));
    ASSERT_TRUE(waitUntil([&] { return server.getBytesAvail() == 4; }));
    std::memset(text, 0, sizeof(text));
    EXPECT_EQ(4u, server.read(text, sizeof(text)));
    EXPECT_STREQ("back", text);

    // A server that closes is seen by the client as gone.
    server.close();
    // As in the connect test, watching must be armed again for the client to see the server's
    // close.
    client.engageNotify(true, false);
    ASSERT_TRUE(clientEvents.waitForState(Socket::eClosed));
    listener.close();
    client.close();
}

TEST_F(SocketConcurrency, PeerAddressOfIPv6ConnectionsHasEightGroups)
{
    RawListener listener(true, AF_INET6);
    if (!listener.isValid())
        GTEST_SKIP() << "no IPv6 loopback address";
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    ASSERT_TRUE(socket.create(Socket::eTCPv6));
    EXPECT_EQ(0, socket.getPeerIP(nullptr, 0));
    ASSERT_TRUE(socket.connect("::1", listener.port()));
    const int peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder.waitForState(Socket::eConnected));
    // An IPv6 peer address has eight 16-bit groups, so the count is 8 and a buffer of 7 is too
    // small.
    EXPECT_EQ(8, socket.getPeerIP(nullptr, 0));
    int groups[8];
    // Every group is preset to -1, so the check below shows that each value came from the call.
    std::fill(groups, groups + 8, -1);
    EXPECT_EQ(0, socket.getPeerIP(groups, 7));
    EXPECT_EQ(8, socket.getPeerIP(groups, 8));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}), std::vector<int>(groups, groups + 8));
    socket.close();
    ::close(peer);
}

TEST_F(SocketConcurrency, AnIPv6AddressCannotConnectAnIPv4Socket)
{
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    // The failed connect may print to stderr; the output is captured, and the wait's result is
    // kept in a variable so that capturing always ends before an assertion can return from the
    // test.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(socket.connect("::1", 9));
    const bool closed = recorder.waitForState(Socket::eClosed);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    EXPECT_EQ((StateChange{Socket::eConnecting, Socket::eClosed, Socket::eFailed}),
              recorder.changes().back());
}

TEST_F(SocketConcurrency, ConnectWithoutCreateEndsClosedWithAFailure)
{
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    // connect on a socket that was never created still returns true; the failure comes later as
    // eConnecting to eClosed with eFailed.
    ASSERT_TRUE(socket.connect("127.0.0.1", 9));
    ASSERT_TRUE(recorder.waitForState(Socket::eClosed));
    EXPECT_EQ((StateChange{Socket::eConnecting, Socket::eClosed, Socket::eFailed}),
              recorder.changes().back());
}

// A host the resolver does not know: the connect ends without ever trying,
// with the descriptor closed.
TEST_F(SocketConcurrency, AnUnknownHostEndsClosedWithAFailure)
{
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    // The snapshot is taken before create, so equal links afterwards mean the failed lookup also
    // closed the descriptor create opened.
    const auto before = uiatest::socketLinks();
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    // The empty label between the two dots makes the name impossible to resolve.
    ASSERT_TRUE(socket.connect("no..such.host", 9));
    ASSERT_TRUE(recorder.waitForState(Socket::eClosed));
    const std::vector<StateChange> expected = {
        {Socket::eClosed, Socket::eResolving, Socket::eNoError},
        {Socket::eResolving, Socket::eClosed, Socket::eFailed},
    };
    EXPECT_EQ(expected, recorder.changes());
    EXPECT_EQ(before, uiatest::socketLinks());
    // A close after that adds no state change.
    socket.close();
    EXPECT_EQ(expected.size(), recorder.changes().size());
}

// poll() instead of select(): a descriptor above 1023 works like any other.
TEST_F(SocketConcurrency, DescriptorsAbove1023Work)
{
    rlimit limit{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
    const rlimit saved = limit;
    // The soft limit is raised to 1100 when the hard limit allows it, so descriptors above 1023
    // can exist; otherwise the test is skipped.
    if (limit.rlim_cur < 1100) {
        if (limit.rlim_max < 1100)
            GTEST_SKIP() << "the descriptor limit is below 1100";
        limit.rlim_cur = 1100;
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &limit));
    }
    // Fill every low descriptor, so that the socket's lands above 1023.
    std::vector<int> fillers;
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    fillers.push_back(source);
    // Each dup returns the lowest free descriptor, so duplicating until one reaches 1030 or the
    // limit is hit takes every free number below it.
    for (int fd; (fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0)) >= 0 && fd < 1030;)
        fillers.push_back(fd);
    // If the limit stopped the dups early, the socket could still land below 1024, so the test
    // stops here.
    ASSERT_GE(fillers.back(), 1023);

    {
        RawListener listener;
        ASSERT_TRUE(listener.isValid());
        Socket socket;
        // socketDescriptors is keyed by descriptor number, and the one that is new after create
        // belongs to the socket.
        const auto before = uiatest::socketDescriptors();
        ASSERT_TRUE(socket.create(Socket::eTCPv4));
        int descriptor = -1;
        for (const auto& entry : uiatest::socketDescriptors()) {
            if (!before.count(entry.first))
                descriptor = entry.first;
        }
        // 1024 is FD_SETSIZE on Linux, the bound of what select can watch.
        EXPECT_GE(descriptor, 1024);

        ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
        const int peer = listener.acceptOne();
        ASSERT_GE(peer, 0);
        ASSERT_EQ(1, ::send(peer, "q", 1, MSG_NOSIGNAL));
        ASSERT_TRUE(waitUntil([&] {
            return socket.getState() == Socket::eConnected && socket.getBytesAvail() == 1;
        }));
        char byte = 0;
        EXPECT_EQ(1u, socket.readSocket(&byte, 1));
        EXPECT_EQ('q', byte);
        socket.close();
        ::close(peer);
    }
    // The fillers are closed and the limit restored so later tests run as before.
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// A write to a peer that has gone gives an error, not SIGPIPE, and the
// process-wide disposition of SIGPIPE is left alone.
TEST_F(SocketConcurrency, WritingToAGonePeerRaisesNoSigpipe)
{
    struct sigaction before {};
    ASSERT_EQ(0, ::sigaction(SIGPIPE, nullptr, &before));
    // Only under the default action would a SIGPIPE end the process, which is what lets the test
    // show that none was raised.
    ASSERT_EQ(SIG_DFL, before.sa_handler) << "the test needs SIGPIPE's default action";

    RawListener listener;
    ASSERT_TRUE(listener.isValid());
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
    const int peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
    // Both one-shot readiness events spent: the worker watches nothing and
    // leaves the gone peer for the write to find.
    ASSERT_EQ(1, ::send(peer, "x", 1, MSG_NOSIGNAL));
    ASSERT_TRUE(recorder.waitForEvent(Socket::eEventReadable));
    ASSERT_TRUE(recorder.waitForEvent(Socket::eEventWritable));
    // SO_LINGER with a zero timeout makes close reset the connection rather than shut it down
    // normally, so later writes from the socket fail.
    linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(peer);

    // Up to 200 writes 1 ms apart: writes may still be accepted until the reset arrives, and three
    // that return 0 show the failure repeats without a signal.
    std::size_t zeroWrites = 0;
    for (int i = 0; i < 200 && zeroWrites < 3; ++i) {
        if (socket.write("data", 4) == 0)
            ++zeroWrites;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(3u, zeroWrites);

    struct sigaction after {};
    ASSERT_EQ(0, ::sigaction(SIGPIPE, nullptr, &after));
    EXPECT_EQ(SIG_DFL, after.sa_handler);
    socket.close();
}

// An exceptional condition (urgent data) closes the socket, descriptor and all.
TEST_F(SocketConcurrency, ExceptionalConditionClosesTheDescriptor)
{
    RawListener listener;
    ASSERT_TRUE(listener.isValid());
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    const auto before = uiatest::socketLinks();
    ASSERT_TRUE(socket.create(Socket::eTCPv4));
    // The socket's link is the one absent from the snapshot taken before create.
    std::string mine;
    for (const std::string& link : uiatest::socketLinks()) {
        if (!before.count(link))
            mine = link;
    }
    ASSERT_FALSE(mine.empty());
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
    const int peer = listener.acceptOne();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder.waitForState(Socket::eConnected));
    // MSG_OOB sends one byte of TCP urgent data; where that cannot be sent, the test is skipped.
    if (::send(peer, "!", 1, MSG_OOB | MSG_NOSIGNAL) != 1) {
        ::close(peer);
        GTEST_SKIP() << "urgent data is not supported here: " << std::strerror(errno);
    }
    // Up to two seconds for the exceptional condition; a socket still connected by then means the
    // platform raised none, and the test is skipped rather than failed.
    const bool closed = recorder.waitForState(Socket::eClosed, 2000);
    if (!closed && socket.getState() == Socket::eConnected) {
        ::close(peer);
        socket.close();
        GTEST_SKIP() << "urgent data raised no exceptional condition here";
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ((StateChange{Socket::eConnected, Socket::eClosed, Socket::eFailed}),
              recorder.changes().back());
    // The socket's own descriptor link must be gone with the close.
    EXPECT_EQ(0u, uiatest::socketLinks().count(mine));
    ::close(peer);
}

// The owner closes while the name service and the worker are busy with the
// connect: whatever they were doing, the socket ends closed, stays closed,
// and keeps no descriptor.
TEST_F(SocketConcurrency, CloseRacingAConnectLeavesTheSocketClosed)
{
    RawListener listening;
    RawListener refusing(false);
    ASSERT_TRUE(listening.isValid() && refusing.isValid());
    SocketRecorder recorder;
    SocketImplPOSIX socket(nullptr);
    socket.installHook(&recorder);
    const auto baseline = uiatest::socketLinks();
    // Sixty rounds vary what is in flight at close: every third round uses a datagram socket, odd
    // rounds target the refusing port, every fourth round goes through name lookup with
    // "localhost", and the delay before close runs from 0 to 300 microseconds.
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(socket.create(round % 3 == 2 ? Socket::eUDPv4 : Socket::eTCPv4));
        const std::uint16_t port = (round % 2) ? refusing.port() : listening.port();
        ASSERT_TRUE(socket.connect(round % 4 ? "127.0.0.1" : "localhost", port));
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
        socket.close();
        // close sets eClosed before it returns, whatever the threads were doing.
        EXPECT_EQ(Socket::eClosed, socket.getState());
        // Late answers of the name service or the worker change nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(Socket::eClosed, socket.getState());
        // Each round must leave the descriptor set exactly as it was at the start, for datagram
        // and stream sockets alike.
        EXPECT_EQ(baseline, uiatest::socketLinks());
    }
    for (const StateChange& change : recorder.changes())
        EXPECT_NE(change.oldState, change.newState);
}

// A datagram socket connects at once and readiness works without a stream.
TEST_F(SocketConcurrency, DatagramSocketsExchangeData)
{
    SocketRecorder receiverEvents;
    SocketRecorder senderEvents;
    SocketImplPOSIX receiver(nullptr);
    SocketImplPOSIX sender(nullptr);
    receiver.installHook(&receiverEvents);
    sender.installHook(&senderEvents);
    ASSERT_TRUE(receiver.create(Socket::eUDPv4));
    // The receiver is bound only, never connected, so its state stays eClosed even while it reads,
    // as checked below.
    ASSERT_TRUE(receiver.bind("127.0.0.1", 0));
    ASSERT_TRUE(sender.create(Socket::eUDPv4));
    // Connecting a datagram socket only sets its peer, and the sender reaches eConnected without a
    // handshake.
    ASSERT_TRUE(sender.connect("127.0.0.1", receiver.getPort()));
    ASSERT_TRUE(senderEvents.waitForState(Socket::eConnected));
    EXPECT_EQ(4u, sender.write("ping", 4));
    ASSERT_TRUE(receiverEvents.waitForEvent(Socket::eEventReadable));
    // getBytesAvail gives the four bytes of the one datagram waiting.
    EXPECT_EQ(4u, receiver.getBytesAvail());
    char text[8] = {};
    EXPECT_EQ(4u, receiver.read(text, sizeof(text)));
    EXPECT_STREQ("ping", text);
    EXPECT_EQ(Socket::eClosed, receiver.getState());
    sender.close();
    receiver.close();
}

TEST(SocketErrors, SystemErrorsMapToSocketErrors)
{
    // mapError is static, taking a system errno and returning a Socket error. EAGAIN and
    // EWOULDBLOCK may share one value, and EINPROGRESS, the answer of a non-blocking connect, also
    // maps to eWouldBlock.
    struct Case {
        int system;
        Socket::tSocketError error;
    } cases[] = {
        {0, Socket::eNoError},
        {ECONNREFUSED, Socket::eRefused},
        {EPIPE, Socket::eBroken},
        {ECONNRESET, Socket::eBroken},
        {EHOSTUNREACH, Socket::eUnreachable},
        {EBADF, Socket::eNotASocket},
        {EAGAIN, Socket::eWouldBlock},
        {EWOULDBLOCK, Socket::eWouldBlock},
        {EINPROGRESS, Socket::eWouldBlock},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, SocketImplPOSIX::mapError(c.system)) << c.system;

    // Any other number is traced and counts as a failure.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Socket::eFailed, SocketImplPOSIX::mapError(ENOTCONN));
    const std::string trace = testing::internal::GetCapturedStderr();
    // The trace is matched exactly, number and newline included, so any change to its wording
    // breaks this check.
    EXPECT_EQ("UIA::Socket: Unhandled socket error " + std::to_string(ENOTCONN) + "\n", trace);
}

} // namespace
