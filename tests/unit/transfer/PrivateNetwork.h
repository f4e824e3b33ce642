#pragma once

#include <QCoreApplication>
#include <QTest>

// Moves this process into a network namespace of its own in which only loopback is up, so
// that nothing a test does, a name lookup included, leaves the machine and no other program
// can take a port the test has just freed. Needs root or unprivileged user namespaces; must
// run before any thread is started. False when neither is available.
bool EnterPrivateNetwork();

// Gives this process a mount namespace of its own in which /etc/resolv.conf holds `resolvConf`,
// so that name lookups go to a name server the test runs. Must run after EnterPrivateNetwork()
// and before any thread is started. False when it cannot be had.
bool UsePrivateResolver(const QByteArray& resolvConf);

// The main of a test class whose constructor takes whether the network is private.
template <class Test>
int RunInPrivateNetwork(int argc, char** argv) {
    const bool isolated = EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    Test test(isolated);
    return QTest::qExec(&test, argc, argv);
}

// The same with the name server of `resolvConf`: the constructor takes whether the network is
// private and whether lookups go to that name server.
template <class Test>
int RunInPrivateNetwork(int argc, char** argv, const QByteArray& resolvConf) {
    const bool isolated = EnterPrivateNetwork();
    const bool privateResolver = isolated && UsePrivateResolver(resolvConf);
    QCoreApplication app(argc, argv);
    Test test(isolated, privateResolver);
    return QTest::qExec(&test, argc, argv);
}
