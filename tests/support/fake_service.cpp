// A service program for tests: says it is ready on the descriptor that the
// service control names, then runs until it is told to stop. With the
// argument "ignore-stop" it ignores SIGTERM.
#include <csignal>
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
    for (;;)
        pause();
}
