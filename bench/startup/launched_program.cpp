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

std::optional<ResidentMemory> residentMemoryOf(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!rollup)
        return std::nullopt;
    int64_t resident = -1;
    int64_t anonymous = -1;
    std::string line;
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string key;
        int64_t kib = -1;
        fields >> key >> kib;
        if (key == "Rss:")
            resident = kib;
        else if (key == "Anonymous:")
            anonymous = kib;
    }
    if (resident < 0 || anonymous < 0)
        return std::nullopt;
    return ResidentMemory{resident, resident - anonymous};
}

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

std::vector<pid_t> LaunchedProgram::children() const
{
    std::ifstream list("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/children");
    std::vector<pid_t> pids;
    pid_t pid = 0;
    while (list >> pid)
        pids.push_back(pid);
    return pids;
}

int64_t LaunchedProgram::familyResidentKiB() const
{
    int64_t total = residentKiB();
    if (total < 0)
        return -1;
    for (const pid_t child : children())
        if (const auto memory = residentMemoryOf(child))
            total += memory->residentKiB;
    return total;
}

int64_t LaunchedProgram::settledResidentKiB(std::chrono::milliseconds quiet,
                                            std::chrono::milliseconds bound)
{
    const auto start = std::chrono::steady_clock::now();
    int64_t last = familyResidentKiB();
    auto since = start;
    while (running()) {
        std::this_thread::sleep_for(kPoll);
        const auto now = std::chrono::steady_clock::now();
        const int64_t current = familyResidentKiB();
        if (current != last) {
            last = current;
            since = now;
        }
        if (now - since >= quiet || now - start >= bound)
            break;
    }
    return last;
}
