// A service program for tests: says it is ready on the descriptor that the
// service control names, then runs until it is told to stop. With the
// argument "ignore-stop" it ignores SIGTERM. With ORV_FAKE_SERVICE_DIES=1 in
// its environment it writes "fake service started" to its output (the
// service's log) and exits with failure right after saying it is ready: a
// service that dies at once.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "ignore-stop") == 0)
            std::signal(SIGTERM, SIG_IGN);
    }
    if (const char* fd = std::getenv("ORV_SERVICE_READY_FD"); fd) {
        (void)!write(std::atoi(fd), "r", 1);
        close(std::atoi(fd));
    }
    if (const char* dies = std::getenv("ORV_FAKE_SERVICE_DIES");
        dies && std::strcmp(dies, "1") == 0) {
        std::puts("fake service started");
        return 1;
    }
    for (;;)
        pause();
}
