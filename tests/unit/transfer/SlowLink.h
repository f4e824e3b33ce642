#pragma once

#include <chrono>
#include <netinet/in.h>
#include <thread>

// A slow link between this process's network and a second one of its own: two TUN devices
// whose packets a thread carries across, each held for the delay (give or take the jitter,
// in order) and let through no faster than the bandwidth, as a WAN or a congested line would.
// Needs the rights to make a network namespace and TUN devices (see EnterPrivateNetwork); must
// be made inside a private network, since it adds an interface and a route.
class SlowLink {
public:
    struct Shape {
        std::chrono::microseconds delay;
        std::chrono::microseconds jitter;
        long long bytesPerSecond;
    };

    explicit SlowLink(Shape shape);
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    bool isUp() const { return m_carrier.joinable(); }
    // This side's address, as the far side reaches it.
    static in_addr nearAddress();
    // A blocking TCP/IPv4 socket on the far side of the link, or -1.
    int farSocket() const;

private:
    void carry();

    Shape m_shape;
    int m_near = -1;
    int m_far = -1;
    int m_farNetwork = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_carrier;
};
