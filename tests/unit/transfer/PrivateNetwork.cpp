#include "PrivateNetwork.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool writeFile(const char* path, const QByteArray& text) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool enterNamespace() {
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    // Without root: a user namespace of our own, in which we may make the network one.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    return writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}

bool bringLoopbackUp() {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(control);
    return up;
}

} // namespace

bool EnterPrivateNetwork() {
    return enterNamespace() && bringLoopbackUp();
}

bool UsePrivateResolver(const QByteArray& resolvConf) {
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    // Nothing mounted here may show in the namespace this one was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    char path[] = "/tmp/lemora-resolv-XXXXXX";
    const int file = ::mkstemp(path);
    if (file < 0)
        return false;
    const bool written = ::write(file, resolvConf.constData(), resolvConf.size()) ==
                         static_cast<ssize_t>(resolvConf.size());
    ::close(file);
    // The mount holds the file; its name is not needed any more.
    const bool mounted =
        written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);
    return mounted;
}
