// weston's X server for the Wayland benchmark: runs Xwayland with the arguments weston gave, and
// relays Xwayland's Wayland connection through a WaylandTap, so that the commits of X windows'
// pictures are stamped as a native client's are. Each commit goes as one line, "ms connection
// width height red", to $XDG_RUNTIME_DIR/xwayland-tap.log. weston knows the X server is ready by
// its SIGUSR1, which goes to the parent: this process passes it on.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WaylandTap.h"

namespace {

pid_t weston = 0;

void PassOnReady(int) { kill(weston, SIGUSR1); }

}  // namespace

int main(int argc, char** argv) {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (socket == nullptr || runtime == nullptr) {
        std::fprintf(stderr, "bench_xwayland_tap: weston starts this as its X server (WAYLAND_SOCKET, XDG_RUNTIME_DIR)\n");
        return 1;
    }
    const int compositor = std::atoi(socket);
    weston = getppid();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    signal(SIGUSR1, PassOnReady);
    const pid_t server = fork();
    if (server < 0) return 1;
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Ignored at exec: Xwayland then tells its parent it is ready.
        signal(SIGUSR1, SIG_IGN);
        close(compositor);
        const int mine = dup(pair[1]);  // without close-on-exec
        setenv("WAYLAND_SOCKET", std::to_string(mine).c_str(), 1);
        std::vector<char*> args{const_cast<char*>("Xwayland")};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv("/usr/bin/Xwayland", args.data());
        _exit(127);
    }
    close(pair[1]);
    // weston blocks the signal for its own signalfd, and its children inherit the mask.
    sigset_t ready;
    sigemptyset(&ready);
    sigaddset(&ready, SIGUSR1);
    sigprocmask(SIG_UNBLOCK, &ready, nullptr);
    std::FILE* log = std::fopen((std::string(runtime) + "/xwayland-tap.log").c_str(), "a");
    if (log == nullptr) return 1;
    auto tap = bench::WaylandTap::Between(pair[0], compositor);
    tap->OnCommit([log](const bench::TapCommit& c) {
        std::fprintf(log, "%.3f %d %d %d %d\n", c.monotonicMs, c.connection, c.width, c.height, c.red ? 1 : 0);
        std::fflush(log);
    });
    tap->Run();
    int status = 0;
    waitpid(server, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
