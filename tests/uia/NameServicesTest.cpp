#include "OM/UIA/NameServices.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OM/GP/DebugTrace.h"
#include "UIATestSupport.h"

using OM::UIA::AsyncNameServices;
using OM::UIA::EventData;
using OM::UIA::EventHook;
using OM::UIA::HookableEventTarget;
using OM::UIA::NameResolvedEventData;
using OM::UIA::NameServices;
using OM::UIA::NetworkAddressOS;
using OM::UIA::Str2OSAddr;

namespace {

// The kernel keeps the first 15 bytes of a thread name.
const char* const kNameServiceComm = "OM::UIA::NameSe";

std::string numericText(const NetworkAddressOS& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.getFamily() == AF_INET)
        inet_ntop(AF_INET, &address.m_in4.sin_addr, text, sizeof(text));
    else if (address.getFamily() == AF_INET6)
        inet_ntop(AF_INET6, &address.m_in6.sin6_addr, text, sizeof(text));
    return text;
}

TEST(NameServices, AddressStorageSizeFollowsTheFamily)
{
    EXPECT_EQ(16u, NameServices::getAddressStorageSize(AF_INET));
    EXPECT_EQ(28u, NameServices::getAddressStorageSize(AF_INET6));
    EXPECT_EQ(0u, NameServices::getAddressStorageSize(AF_UNIX));
    EXPECT_EQ(0u, NameServices::getAddressStorageSize(NetworkAddressOS()));
}

TEST(NameServices, Str2OSAddrConvertsLoopbackTexts)
{
    // Only texts the local resolver answers without the network.
    struct Case {
        const char* text;
        bool numericOnly;
        int status;
        int family;
        const char* address;
    } cases[] = {
        {"127.0.0.1", true, OM::UIA::eNameResolved, AF_INET, "127.0.0.1"},
        {"127.0.0.1", false, OM::UIA::eNameResolved, AF_INET, "127.0.0.1"},
        {"::1", true, OM::UIA::eNameResolved, AF_INET6, "::1"},
        // Several addresses: the IPv4 one wins.
        {"localhost", false, OM::UIA::eNameResolved, AF_INET, "127.0.0.1"},
        // A name is never looked up with the numeric-only flag.
        {"localhost", true, OM::UIA::eNameFailed, 0, ""},
        {"999.0.0.1", true, OM::UIA::eNameFailed, 0, ""},
        {"", true, OM::UIA::eNameFailed, 0, ""},
        // A name the resolver does not know (refused before any query is
        // sent: it has an empty label).
        {"no..such.host", false, OM::UIA::eNameFailed, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.numericOnly ? " numeric" : " any"));
        NetworkAddressOS address;
        EXPECT_EQ(c.status, Str2OSAddr(c.text, address, c.numericOnly));
        if (c.status == OM::UIA::eNameResolved) {
            EXPECT_EQ(c.family, address.getFamily());
            EXPECT_EQ(c.address, numericText(address));
        }
    }
}

struct Answer {
    std::uint32_t status;
    std::string text;
    std::string address;
};

// Records the answers of a service; optionally asks again from inside the
// first answer (the service's lock is recursive).
class AnswerRecorder : public EventHook {
public:
    bool onHookEvent(EventHookHandle handle, HookableEventTarget* target, unsigned int eventId,
                     EventData* data) override
    {
        if (eventId == AsyncNameServices::kEventNameResolved) {
            auto* result = static_cast<NameResolvedEventData*>(data);
            bool first;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_answers.push_back({result->m_nStatus, result->m_sText,
                                     result->m_pAddress ? numericText(*result->m_pAddress) : ""});
                first = m_answers.size() == 1;
            }
            if (first && m_pService) {
                for (const std::string& name : m_vecAskFromFirst)
                    m_pService->resolveAsync(name, false);
            }
            m_cv.notify_all();
        }
        return EventHook::onHookEvent(handle, target, eventId, data);
    }

    bool waitForCount(std::size_t count, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return m_answers.size() >= count; });
    }

    std::vector<Answer> answers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }

    AsyncNameServices* m_pService = nullptr;
    std::vector<std::string> m_vecAskFromFirst;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Answer> m_answers;
};

class NameServicesConcurrency : public ::testing::Test {
protected:
    void SetUp() override { uiatest::ensureLockPool(); }
};

TEST_F(NameServicesConcurrency, ForwardRequestsAnswerWithTheNumericAddress)
{
    struct Case {
        const char* name;
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {"127.0.0.1", OM::UIA::eNameResolved, "127.0.0.1"},
        {"localhost", OM::UIA::eNameResolved, "127.0.0.1"},
        {"::1", OM::UIA::eNameResolved, "::1"},
        // An unknown name is answered too, as a failure without text.
        {"no..such.host", OM::UIA::eNameFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerRecorder recorder;
        AsyncNameServices service;
        service.installHook(&recorder);
        EXPECT_TRUE(service.resolveAsync(c.name, false));
        ASSERT_TRUE(recorder.waitForCount(1));
        const Answer answer = recorder.answers().at(0);
        EXPECT_EQ(c.status, answer.status);
        EXPECT_EQ(c.text, answer.text);
        EXPECT_EQ(c.text, answer.address);
    }
}

// A request with the flag set is a reverse lookup: it is answered too.
TEST_F(NameServicesConcurrency, ReverseRequestsAreAnswered)
{
    struct Case {
        const char* address;
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {"127.0.0.1", OM::UIA::eNameResolved, "localhost"},
        // Reverse requests take numeric addresses only.
        {"localhost", OM::UIA::eNameFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        AnswerRecorder recorder;
        AsyncNameServices service;
        service.installHook(&recorder);
        EXPECT_TRUE(service.resolveAsync(c.address, true));
        ASSERT_TRUE(recorder.waitForCount(1));
        const Answer answer = recorder.answers().at(0);
        EXPECT_EQ(c.status, answer.status);
        EXPECT_EQ(c.text, answer.text);
    }
}

TEST_F(NameServicesConcurrency, OnlyTheNewestWaitingRequestIsResolvedAfterTheCurrentOne)
{
    AnswerRecorder recorder;
    AsyncNameServices service;
    recorder.m_pService = &service;
    // Asked while the first answer is being delivered: the service is busy,
    // so 127.0.0.2 waits and is then replaced by 127.0.0.3.
    recorder.m_vecAskFromFirst = {"127.0.0.2", "127.0.0.3"};
    service.installHook(&recorder);
    service.resolveAsync("127.0.0.1", false);
    ASSERT_TRUE(recorder.waitForCount(2));
    // Give a wrongly kept third request the time to show.
    EXPECT_FALSE(recorder.waitForCount(3, 200));
    const std::vector<Answer> answers = recorder.answers();
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ("127.0.0.1", answers[0].text);
    EXPECT_EQ("127.0.0.3", answers[1].text);
}

TEST_F(NameServicesConcurrency, QuickSuccessionEndsWithTheNewestAnswer)
{
    // Whether the first answer is dropped depends on how far the worker got;
    // either way the newest name is answered last and nothing is answered
    // twice.
    for (int round = 0; round < 20; ++round) {
        AnswerRecorder recorder;
        AsyncNameServices service;
        service.installHook(&recorder);
        service.resolveAsync("127.0.0.1", false);
        service.resolveAsync("127.0.0.2", false);
        ASSERT_TRUE(uiatest::waitUntil([&] {
            const auto answers = recorder.answers();
            return !answers.empty() && answers.back().text == "127.0.0.2";
        }));
        service.stop();
        const std::vector<Answer> answers = recorder.answers();
        ASSERT_LE(answers.size(), 2u);
        if (answers.size() == 2) {
            EXPECT_EQ("127.0.0.1", answers[0].text);
        }
    }
}

TEST_F(NameServicesConcurrency, WorkerCarriesItsNameAndEndsWithTheService)
{
    const int before = uiatest::countThreads(kNameServiceComm);
    {
        auto service = std::make_unique<AsyncNameServices>();
        EXPECT_EQ("OM::UIA::NameService", service->getName());
        EXPECT_TRUE(uiatest::waitUntil(
            [&] { return uiatest::countThreads(kNameServiceComm) == before + 1; }));
        // Destroying an idle service ends its worker at once.
    }
    EXPECT_TRUE(
        uiatest::waitUntil([&] { return uiatest::countThreads(kNameServiceComm) == before; }));
}

// Standard error goes to a file for the life of the object; what was written
// can be read meanwhile, so a test can wait for a trace line.
class StderrToFile {
public:
    StderrToFile() : m_pFile(std::tmpfile())
    {
        std::fflush(stderr);
        m_iSaved = ::dup(2);
        if (m_pFile)
            ::dup2(::fileno(m_pFile), 2);
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        ::dup2(m_iSaved, 2);
        ::close(m_iSaved);
        if (m_pFile)
            std::fclose(m_pFile);
    }
    std::string text() const
    {
        std::string out;
        if (!m_pFile)
            return out;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(::fileno(m_pFile), buffer, sizeof buffer, at)) > 0; at += n)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    // Waits until `line` has been written `times` times.
    bool waitFor(const std::string& line, int times) const
    {
        return uiatest::waitUntil([&] {
            const std::string all = text();
            int found = 0;
            for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
                ++found;
            return found >= times;
        });
    }

private:
    std::FILE* m_pFile;
    int m_iSaved = -1;
};

TEST_F(NameServicesConcurrency, WorkerTracesItsStepsWhenItsGroupsAreListed)
{
    using OM::GP::DebugTrace;
    const std::string run = "UIA::AsyncNameServices::run: ";
    const std::string idle = run + "Worker idle...\n";
    DebugTrace::s_theMode = DebugTrace::eModeListedOnly;
    DebugTrace::addGroupFilter("UIA::AsyncNameServices::run");
    DebugTrace::addGroupFilter("UIA::AsyncNameServices::resolveAsync");
    std::string traced;
    {
        StderrToFile capture;
        {
            AnswerRecorder recorder;
            AsyncNameServices service;
            service.installHook(&recorder);
            EXPECT_TRUE(capture.waitFor(idle, 1));
            service.resolveAsync("127.0.0.1", false);
            EXPECT_TRUE(recorder.waitForCount(1));
            // Idle again when it is destroyed: the worker ends at once.
            EXPECT_TRUE(capture.waitFor(idle, 2));
        }
        traced = capture.text();
    }
    DebugTrace::clearGroupFilter();
    DebugTrace::s_theMode = DebugTrace::eModeAlwaysOnOnly;

    const std::string expected = idle + "UIA::AsyncNameServices::resolveAsync: Starting resolve worker...\n" +
                                 run + "Worker processing operation...\n" + idle + run + "Worker quitting...\n";
    EXPECT_EQ(expected, traced);
}

} // namespace
