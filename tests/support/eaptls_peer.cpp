/*
 * Runs an authenticator program as a child in a network namespace and learns what it does from the
 * log file that takes its output. start() builds the command line, forks and returns once a READY
 * line shows. The query methods read the whole log afresh on each call and keep no state, so an
 * answer reflects what was written by then. In the other direction, reauthenticate() sends a
 * signal and the destructor hands the process id to stopChild.
 */
#include "tests/support/eaptls_peer.h"

#include "tests/support/run_program.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::vector<std::string> commandLine(const std::string& netns, const std::string& interface,
                                     const EapTlsPeerOptions& options) {
    // "ip netns exec" replaces itself with the program it runs, so the forked process id becomes
    // the authenticator's own and signals sent to it arrive there.
    std::vector<std::string> args = {"ip",          "netns",
                                     "exec",        netns,
                                     ORV_BIN_DIR "/eaptls_authenticator",
                                     "--interface", interface,
                                     "--cert",      options.cert.string(),
                                     "--key",       options.key.string(),
                                     "--ca",        options.ca.string(),
                                     "--fragment",  std::to_string(options.fragmentSize)};
    if (!options.priority.empty()) {
        args.push_back("--priority");
        args.push_back(options.priority);
    }
    if (options.successWithoutHandshake)
        args.push_back("--success-without-handshake");
    return args;
}

// The child's output goes to the log file; it never returns.
[[noreturn]] void runLogged(const std::vector<std::string>& args, const std::string& log) {
    // Both streams share one file offset after dup2, so neither overwrites the other. If the open
    // fails, the child keeps the parent's streams.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
    }
    // execvp needs a null-ended list and returns only on failure. _exit then ends the child
    // without running the parent's exit handlers or flushing its copied stdio buffers.
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

} // namespace

std::unique_ptr<EapTlsPeer> EapTlsPeer::start(const std::string& netns,
                                              const std::string& interface,
                                              const std::filesystem::path& dir,
                                              const EapTlsPeerOptions& options, std::string& why) {
    auto peer = std::unique_ptr<EapTlsPeer>(new EapTlsPeer);
    std::filesystem::create_directories(dir);
    peer->m_logPath = dir / "eaptls_authenticator.log";
    const auto args = commandLine(netns, interface, options);
    const pid_t pid = ::fork();
    if (pid == 0)
        runLogged(args, peer->m_logPath.string());
    if (pid < 0) {
        why = "fork failed";
        return nullptr;
    }
    // Stored before the wait, so that giving up below still ends the child through the destructor.
    peer->m_pid = pid;
    // A generous bound: loading keys and opening the socket take moments.
    for (int i = 0; i < 400; ++i) {
        if (peer->logHasLine("READY"))
            return peer;
        // This call reaps a child that has ended, so its id is cleared at once and the destructor
        // cannot act on a reused one. 400 rounds of 50 ms make at least 20 s.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            peer->m_pid = -1;
            why = "eaptls_authenticator ended at start:\n" + peer->log();
            return nullptr;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    why = "eaptls_authenticator did not report READY:\n" + peer->log();
    return nullptr;
}

EapTlsPeer::~EapTlsPeer() {
    stopChild(m_pid);
}

std::string EapTlsPeer::log() const {
    // A log that does not exist yet reads as empty text, so the queries simply find nothing.
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool EapTlsPeer::logHasLine(const std::string& start) const {
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

EapOutcome EapTlsPeer::waitForOutcome(std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The look comes before the time check, so even a zero bound reads the log once. The scan
    // starts at the top each time: after reauthenticate() the first outcome is still the one
    // returned, and countLines() is the way to see later ones.
    do {
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);) {
            // The whole line must match, so "SUCCESS WITHOUT HANDSHAKE" is no outcome here; a
            // failure line may carry its reason after the word.
            if (line == "SUCCESS")
                return EapOutcome::Success;
            if (line.rfind("FAILURE", 0) == 0)
                return EapOutcome::Failure;
        }
        std::this_thread::sleep_for(kPollInterval);
    } while (std::chrono::steady_clock::now() < deadline);
    return EapOutcome::None;
}

std::string EapTlsPeer::failureReason() const {
    std::string reason;
    std::istringstream lines(log());
    // Later lines overwrite earlier ones. The prefix with its space is 8 characters, so "FAILURE
    // bad record" gives "bad record".
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("FAILURE ", 0) == 0)
            reason = line.substr(8);
    return reason;
}

std::optional<std::uint16_t> EapTlsPeer::negotiatedSuite() const {
    std::optional<std::uint16_t> suite;
    std::istringstream lines(log());
    // Four hex digits follow the 8-character prefix: "SUITE 0xC02F" gives 0xC02F. stoul throws if
    // no hex digit is there.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SUITE 0x", 0) == 0)
            suite = static_cast<std::uint16_t>(std::stoul(line.substr(8, 4), nullptr, 16));
    return suite;
}

int EapTlsPeer::countLines(const std::string& wanted) const {
    int count = 0;
    std::istringstream lines(log());
    // Each comparison adds 0 or 1, and a line that merely begins with the text adds 0.
    for (std::string line; std::getline(lines, line);)
        count += line == wanted;
    return count;
}

void EapTlsPeer::reauthenticate() const {
    // The check matters because kill with -1 would signal every process it may reach. The call
    // does not wait; the result shows up in the log later.
    if (m_pid > 0)
        ::kill(m_pid, SIGUSR1);
}

} // namespace orv::test
