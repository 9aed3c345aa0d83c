// A small program the platform tests start as a child process. The first
// argument picks what it does:
//   argv OUT CODE [ARGS...]  writes its argv to OUT (each word NUL-terminated), exits CODE
//   cwd OUT                  writes its working directory to OUT
//   getenv OUT NAME          writes the value of NAME (or "<unset>") to OUT
//   pid OUT                  writes its pid to OUT
//   fds OUT                  writes its open descriptors below 1024 to OUT, one per line
//   process OUT              writes its pid, parent, session, open descriptors below 1024
//                            and blocked and ignored signal masks to OUT, as name=value lines
//   mark N                   writes its descriptor number to each of its descriptors 0..N-1
//   wait-for FILE CODE       exits CODE once FILE exists
//   window CAPTION READY     registers a window caption, creates READY, sleeps until killed
//   debug-log ERR            sends a fixed script of debugger output (stderr to ERR)
//   debug-threads N LINES    N threads each send LINES lines in pieces
// Every output file is written under another name and renamed at the end,
// so a test that sees the file sees all of it.
#include "platform/win32/debug_log.h"
#include "platform/win32/window_registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kUsage = 64;

void writeFile(const std::string& path, const std::string& content) {
    const std::string temp = path + ".partial";
    {
        std::ofstream out(temp, std::ios::binary);
        out << content;
    }
    std::filesystem::rename(temp, path);
}

int debugLog(const char* errFile) {
    const int fd = ::open(errFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
        return kUsage;
    ::close(fd);
    OutputDebugStringA("abc");
    OutputDebugStringA("def\n");
    OutputDebugStringA("x\ny");
    OutputDebugStringA("z\n");
    orv::debugf("%s=%d\n", "answer", 42);
    OutputDebugStringA("tail"); // no newline: written when the thread ends
    return 0;
}

int debugThreads(int threads, int lines) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, lines] {
            for (int i = 0; i < lines; ++i) {
                const std::string start = "thread " + std::to_string(t);
                const std::string middle = " line " + std::to_string(i);
                OutputDebugStringA(start.c_str());
                OutputDebugStringA(middle.c_str());
                OutputDebugStringA(" end\n");
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return kUsage;
    const std::string mode = argv[1];
    if (mode == "argv" && argc >= 4) {
        std::string content;
        for (int i = 0; i < argc; ++i)
            content.append(argv[i]).push_back('\0');
        writeFile(argv[2], content);
        return std::atoi(argv[3]);
    }
    if (mode == "cwd" && argc == 3) {
        writeFile(argv[2], std::filesystem::current_path().string());
        return 0;
    }
    if (mode == "getenv" && argc == 4) {
        const char* value = std::getenv(argv[3]);
        writeFile(argv[2], value ? value : "<unset>");
        return 0;
    }
    if (mode == "pid" && argc == 3) {
        writeFile(argv[2], std::to_string(::getpid()));
        return 0;
    }
    if (mode == "fds" && argc == 3) {
        std::string content; // probed, not listed: listing would open one more
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1)
                content += std::to_string(fd) + '\n';
        writeFile(argv[2], content);
        return 0;
    }
    if (mode == "process" && argc == 3) {
        std::string content = "pid=" + std::to_string(::getpid()) +
                              "\nppid=" + std::to_string(::getppid()) +
                              "\nsid=" + std::to_string(::getsid(0)) + "\nfds=";
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1)
                content += std::to_string(fd) + ',';
        content += '\n';
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
                content +=
                    line.substr(0, 6) + '=' + line.substr(line.find_first_not_of(" \t", 7)) + '\n';
        writeFile(argv[2], content);
        return 0;
    }
    if (mode == "mark" && argc == 3) {
        for (int fd = 0; fd < std::atoi(argv[2]); ++fd) {
            const std::string mark = std::to_string(fd);
            if (::write(fd, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size()))
                return 1;
        }
        return 0;
    }
    if (mode == "wait-for" && argc == 4) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!std::filesystem::exists(argv[2])) {
            if (std::chrono::steady_clock::now() > giveUp)
                return kUsage;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::atoi(argv[3]);
    }
    if (mode == "window" && argc == 4) {
        orv::RegisteredWindow window(argv[2]);
        if (!window.registered())
            return kUsage;
        writeFile(argv[3], "ready");
        for (;;)
            ::pause();
    }
    if (mode == "debug-log" && argc == 3)
        return debugLog(argv[2]);
    if (mode == "debug-threads" && argc == 4)
        return debugThreads(std::atoi(argv[2]), std::atoi(argv[3]));
    return kUsage;
}
