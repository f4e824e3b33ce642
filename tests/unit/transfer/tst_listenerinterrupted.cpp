// The system may interrupt accepting with EINTR. The request is still waiting then: the
// listener must take it at once, not treat the interruption as a refusal, which would pause
// accepting and report an error. This executable stands in for the system's accept4(), so
// that an interruption happens when the test asks for one.

#include "Printing.h"
#include "transfer/Listener.h"

#include <QSignalSpy>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using transfer::Listener;

namespace {

// How many of the next calls are interrupted, and how many were.
std::atomic<int> interruptionsAsked{0};
std::atomic<int> interruptionsMade{0};

using Accept4 = int (*)(int, sockaddr*, socklen_t*, int);

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are reserved.
extern "C" int accept4(int descriptor, sockaddr* address, socklen_t* length, int flags) {
    if (interruptionsAsked > 0) {
        --interruptionsAsked;
        ++interruptionsMade;
        errno = EINTR;
        return -1;
    }
    static const auto system = reinterpret_cast<Accept4>(::dlsym(RTLD_NEXT, "accept4"));
    return system(descriptor, address, length, flags);
}

class TestListenerInterrupted : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void interruptedAcceptTakesTheRequestAtOnce_data() {
        QTest::addColumn<int>("interruptions");
        QTest::newRow("once") << 1;
        QTest::newRow("three times running") << 3;
    }
    void interruptedAcceptTakesTheRequestAtOnce() {
        QFETCH(int, interruptions);
        Listener listener;
        listener.setPort(0);
        QCOMPARE(listener.listen(), std::nullopt);
        QSignalSpy texts(&listener, &Listener::textReceived);
        QSignalSpy acceptFailures(&listener, &Listener::acceptFailed);

        interruptionsMade = 0;
        interruptionsAsked = interruptions;
        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(peer >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.localPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::send(peer, "text", 4, MSG_NOSIGNAL), 4);
        ::close(peer);

        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 1, 20000);
        QCOMPARE(texts.at(0).at(0).toByteArray(), QByteArray("text"));
        QCOMPARE(interruptionsMade.load(), interruptions);
        QCOMPARE(acceptFailures.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestListenerInterrupted)
#include "tst_listenerinterrupted.moc"
