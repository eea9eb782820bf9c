#pragma once
// A slow network link between X clients and a local X server: a proxy that listens on a display
// of its own and forwards every chunk of bytes to the real server and back, each one held for
// half the round-trip time in each direction, in order and whole. On the way it reads the X11
// protocol far enough to log every request, reply, error and event with the times they passed,
// so that the round trips a client waited for can be counted and named afterwards (FindWaits).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using LinkClock = std::chrono::steady_clock;

struct XRequest {
    std::uint32_t seq = 0;
    int major = 0;
    int minor = 0;
    // "InternAtom", "RANDR GetMonitors", "XKEYBOARD minor 9"; detail is what names its object,
    // such as an atom's, extension's or font's name.
    std::string name;
    std::string detail;
};

// One message from the server: the setup reply, a reply or an error to request `seq`, or an event.
struct XMessage {
    enum Kind { Setup, Reply, Error, Event };
    Kind kind = Event;
    std::uint32_t seq = 0;
    std::string name;    // the event's or error's name; for replies the request's
    std::string detail;  // for replies and errors, the request's
};

// Bytes the client wrote, as the proxy read them and when it had passed them all on.
struct ClientChunk {
    LinkClock::time_point readAt;
    LinkClock::time_point forwardedAt;
    int requestsCompleted = 0;  // requests whose last byte is in this chunk
};

// Bytes the server wrote, as the proxy read them and when it had handed them all to the client.
struct ServerChunk {
    LinkClock::time_point readAt;
    LinkClock::time_point deliveredAt;
    std::vector<XMessage> messages;  // those that begin in this chunk
};

struct ConnectionLog {
    std::vector<ClientChunk> sent;
    std::vector<ServerChunk> heard;
    std::vector<XRequest> requests;  // requests[i].seq == i + 1
    bool parseFailed = false;
};

// A pause of the client that only the server could end. Between two consecutive chunks the client
// sent, the proxy handed it bytes that the server wrote after it had been given all the client had
// sent so far, and the client spoke again only after those. Such a pause lasts at least one round
// trip, whatever the client did meanwhile.
struct Wait {
    LinkClock::time_point from;  // the proxy read the client's last bytes before the pause
    LinkClock::time_point to;    // it read the first bytes after it
    LinkClock::time_point resumedForwardedAt;
    std::string lastRequest;  // the client's last request before the pause
    std::string heard;        // what reached the client in the pause: replies first, then events
};

std::vector<Wait> FindWaits(const ConnectionLog& log);

// Checks the counting on a client whose waits are known, through a link of its own to the server
// at serverDisplay: three atoms asked for one at a time, five together and a sync, each one wait
// of at least the round trip. Empty when the link counts and names them so; otherwise what it saw.
std::string CheckCountOnKnownClient(const std::string& serverDisplay, std::chrono::milliseconds roundTrip);
// Requests whose last byte had reached the server by `until`.
int RequestsForwardedBy(const ConnectionLog& log, LinkClock::time_point until);

class SlowLink {
public:
    // serverDisplay is ":N" of a server on this machine's /tmp/.X11-unix. Listens on a display
    // number of its own, claimed with the lock file X servers use.
    SlowLink(const std::string& serverDisplay, std::chrono::microseconds roundTrip);
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // ":N", for the clients' DISPLAY.
    const std::string& display() const;
    // What passed so far, one log per client connection in the order they were accepted.
    std::vector<ConnectionLog> Logs() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bench
