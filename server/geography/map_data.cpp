#include "map_data.h"

#include "server_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opened without blocking, so a named pipe in the file's place is refused
// rather than waited on; only a regular file is read.
std::string readWhole(const std::filesystem::path& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            throw MapDataError("missing map data file " + path.string() + ": run " + kFetchScript);
        throw MapDataError("cannot open map data file " + path.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw MapDataError("cannot read map data file " + path.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw MapDataError("map data file " + path.string() + " is not a regular file: run " + kFetchScript);
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw MapDataError("cannot read map data file " + path.string() +
                           (n < 0 ? std::string(": ") + std::strerror(errno) : std::string(": it shrank while read")));
        done += static_cast<size_t>(n);
    }
    return text;
}

template <class T, class Parse> T prepared(const std::filesystem::path& path, Parse parse)
{
    const std::string text = readWhole(path);
    try {
        return parse(text);
    } catch (const MapDataError& e) {
        throw MapDataError(path.string() + ": " + e.what() + "; run " + kFetchScript + " to reinstall it");
    }
}

} // namespace

MapData loadMapData(const std::string& dir)
{
    const std::filesystem::path root(dir);
    auto places = std::async(std::launch::async, [&] {
        return prepared<Places>(root / kPlacesFile, [](const std::string& t) { return Places::parse(t); });
    });
    WorldMap world = prepared<WorldMap>(root / kCountriesFile, [](const std::string& t) {
        return WorldMap::build(parseTopology(t));
    });
    return {std::move(world), places.get()};
}
