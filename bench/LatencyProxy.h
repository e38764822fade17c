#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A TCP relay on 127.0.0.1 that stands for a network between the program and its server:
// every piece of data is held a fixed time in each direction before it is passed on, and
// the requests are counted. A request is data from the client after the server has answered
// (a turn of the conversation), so a batch sent in one go counts once however many packets
// it takes. With BENCH_PROXY_TRACE set, the start of each request is printed to standard
// error. POSIX only: benchmarks run on the build machine.
class LatencyProxy {
public:
    // Relays to the server at upstreamPort on 127.0.0.1, holding data oneWay each way.
    LatencyProxy(std::uint16_t upstreamPort, std::chrono::microseconds oneWay);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    std::uint16_t port() const { return port_; }
    std::uint64_t requests() const { return requests_.load(); }
    std::uint64_t bytesUp() const { return bytesUp_.load(); }
    std::uint64_t bytesDown() const { return bytesDown_.load(); }
    void resetCounts();

private:
    struct Link;
    void acceptLoop();
    void traceRequest(const char* data, size_t n);

    std::uint16_t upstream_;
    std::chrono::microseconds oneWay_;
    bool trace_ = false; // BENCH_PROXY_TRACE set: each request's start goes to standard error
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> bytesUp_{0};
    std::atomic<std::uint64_t> bytesDown_{0};
    std::thread acceptor_;
    std::mutex linksMutex_;
    std::vector<std::unique_ptr<Link>> links_;
};

} // namespace bench
