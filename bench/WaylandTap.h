#pragma once
// A relay between Wayland clients and a compositor that reads the clients' requests far enough to
// stamp every surface commit that brings a new shared-memory buffer, and to tell whether that
// buffer holds red. The stamp is taken when the commit's bytes reach the relay, before they go on:
// it is the moment the client handed the frame over, free of the compositor's repaint cycle (a
// headless output repaints at 60 Hz, so a screenshot could place a frame only to within ~17 ms).
// The relay adds no round trips; each chunk of bytes goes on as it came, with its descriptors.
//
// What it follows: wl_registry.bind of wl_compositor and wl_shm, wl_compositor.create_surface,
// wl_shm.create_pool (its descriptor), wl_shm_pool.create_buffer and resize, wl_surface.attach
// and commit, and wl_display.delete_id for ids that come free. Descriptors of other requests
// (a paste's pipe) are not told apart from a pool's: the start of a window sends none.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct TapCommit {
    double monotonicMs = 0;  // CLOCK_MONOTONIC, ms: comparable across processes
    int connection = 0;      // in the order the connections came, from 0
    int width = 0;
    int height = 0;
    bool red = false;  // some pixel is pure red (opaque where the format has alpha)
};

class WaylandTap {
public:
    // Relays the connections made to `listenPath` to the compositor's socket at `compositorPath`.
    static std::unique_ptr<WaylandTap> Listening(const std::string& listenPath, const std::string& compositorPath);
    // Relays one connection whose two ends are given (the client's and the compositor's).
    static std::unique_ptr<WaylandTap> Between(int clientFd, int compositorFd);
    ~WaylandTap();
    WaylandTap(const WaylandTap&) = delete;
    WaylandTap& operator=(const WaylandTap&) = delete;

    // Called on the relay's thread for each commit with a new buffer; set before Start().
    void OnCommit(std::function<void(const TapCommit&)> handler) { onCommit_ = std::move(handler); }
    // Once a connection's buffer has shown red its later buffers are not looked into.
    void Start();
    // Runs the relay on the calling thread until every connection has ended (Between only).
    void Run();
    std::vector<TapCommit> Commits() const;
    // When each connection was accepted, CLOCK_MONOTONIC ms.
    std::vector<double> ConnectedMs() const;

private:
    struct Connection;
    WaylandTap();
    void Loop();
    bool Pump(Connection& c, bool fromClient);
    void Parse(Connection& c, double ms);
    void ParseEvents(Connection& c);

    int listenFd_ = -1;
    std::string compositorPath_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Connection>> connections_;
    std::function<void(const TapCommit&)> onCommit_;
    mutable std::mutex mutex_;
    std::vector<TapCommit> commits_;
    std::vector<double> connectedMs_;
    std::thread thread_;
};

double MonotonicNowMs();

}  // namespace bench
