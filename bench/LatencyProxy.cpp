#include "LatencyProxy.h"

#include <QtGlobal>
#include <cstdio>

#include <arpa/inet.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

// One direction of one connection: a reader stamps each piece as it arrives, a writer
// passes it on when its time has come, so pieces in flight overlap as on a real line.
class Pipe {
public:
    Pipe(int from, int to, std::chrono::microseconds delay,
         std::function<void(const char*, size_t)> onData)
        : from_(from), to_(to), delay_(delay), onData_(std::move(onData)) {
        reader_ = std::thread([this] { readLoop(); });
        writer_ = std::thread([this] { writeLoop(); });
    }
    ~Pipe() {
        reader_.join();
        writer_.join();
    }

private:
    void readLoop() {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                closed_ = true;
                ready_.notify_all();
                return;
            }
            onData_(buffer.data(), size_t(n));
            queue_.push_back({Clock::now() + delay_, std::string(buffer.data(), size_t(n))});
            ready_.notify_all();
        }
    }
    void writeLoop() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
            if (queue_.empty()) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            const auto due = queue_.front().due;
            lock.unlock();
            std::this_thread::sleep_until(due);
            lock.lock();
            std::string data = std::move(queue_.front().data);
            queue_.pop_front();
            lock.unlock();
            if (!writeAll(to_, data.data(), data.size())) {
                ::shutdown(from_, SHUT_RD);
                return;
            }
        }
    }

    struct Piece {
        Clock::time_point due;
        std::string data;
    };
    int from_;
    int to_;
    std::chrono::microseconds delay_;
    std::function<void(const char*, size_t)> onData_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> queue_;
    bool closed_ = false;
    std::thread reader_;
    std::thread writer_;
};

struct LatencyProxy::Link {
    Link(int client, int server) : client(client), server(server) {}
    ~Link() {
        up.reset();
        down.reset();
        ::close(client);
        ::close(server);
    }
    int client;
    int server;
    std::atomic<bool> answered{true}; // the server spoke since the client last did
    std::unique_ptr<Pipe> up;
    std::unique_ptr<Pipe> down;
};

LatencyProxy::LatencyProxy(std::uint16_t upstreamPort, std::chrono::microseconds oneWay)
    : upstream_(upstreamPort), oneWay_(oneWay),
      trace_(!qEnvironmentVariableIsEmpty("BENCH_PROXY_TRACE")) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        throw std::runtime_error("latency proxy: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LatencyProxy::~LatencyProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(linksMutex_);
    for (auto& link : links_) {
        ::shutdown(link->client, SHUT_RDWR);
        ::shutdown(link->server, SHUT_RDWR);
    }
    links_.clear();
}

void LatencyProxy::resetCounts() {
    requests_ = 0;
    bytesUp_ = 0;
    bytesDown_ = 0;
}

// The printable start of a request on standard error: which statements cost a turn.
void LatencyProxy::traceRequest(const char* data, size_t n) {
    std::string text;
    for (size_t i = 0; i < n && text.size() < 160; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        text += c >= 32 && c < 127 ? char(c) : (c == '\n' ? ' ' : '.');
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    std::fprintf(stderr, "%lld ms request %llu (%zu bytes): %s\n", static_cast<long long>(ms),
                 static_cast<unsigned long long>(requests_.load()), n, text.c_str());
}

void LatencyProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int server = connectTo(upstream_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        auto link = std::make_unique<Link>(client, server);
        Link* l = link.get();
        l->up =
            std::make_unique<Pipe>(client, server, oneWay_, [this, l](const char* data, size_t n) {
                bytesUp_ += n;
                if (l->answered.exchange(false)) {
                    ++requests_;
                    if (trace_) {
                        traceRequest(data, n);
                    }
                }
            });
        l->down = std::make_unique<Pipe>(server, client, oneWay_, [this, l](const char*, size_t n) {
            bytesDown_ += n;
            l->answered = true;
        });
        std::lock_guard lock(linksMutex_);
        links_.push_back(std::move(link));
    }
}

} // namespace bench
