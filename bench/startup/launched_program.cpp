#include "launched_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kStopBound = std::chrono::seconds(5);

} // namespace

LaunchedProgram::LaunchedProgram(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int error = posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::to_string(error));
}

LaunchedProgram::~LaunchedProgram()
{
    if (!running())
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    if (running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool LaunchedProgram::running()
{
    if (m_reaped)
        return false;
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_reaped = true;
    return !m_reaped;
}

int64_t LaunchedProgram::residentKiB() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(6));
        int64_t kib = -1;
        fields >> kib;
        return kib;
    }
    return -1;
}

int64_t LaunchedProgram::settledResidentKiB(std::chrono::milliseconds quiet,
                                            std::chrono::milliseconds bound)
{
    const auto start = std::chrono::steady_clock::now();
    int64_t last = residentKiB();
    auto since = start;
    while (running()) {
        std::this_thread::sleep_for(kPoll);
        const auto now = std::chrono::steady_clock::now();
        const int64_t current = residentKiB();
        if (current != last) {
            last = current;
            since = now;
        }
        if (now - since >= quiet || now - start >= bound)
            break;
    }
    return last;
}
