#include "body_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

CreateFileError cannotCreate(const std::string& path)
{
    return CreateFileError("Cannot create file " + path);
}

CreateFileError cannotCreate(const std::string& path, const std::string& reason)
{
    return CreateFileError("Cannot create file " + path + ": " + reason);
}

CreateFileError refusal(const std::string& path, int error)
{
    switch (error) {
    case ELOOP:
        return cannotCreate(path, "it is a symbolic link");
    case EISDIR:
        return cannotCreate(path, "it is a directory");
    // A named pipe without a reader, or a socket.
    case ENXIO:
        return cannotCreate(path, "it is not a regular file");
    default:
        return cannotCreate(path);
    }
}

} // namespace

int createBodyFile(const std::string& path)
{
    // Not truncated on opening: what turns out not to be a regular file stays untouched.
    // O_NONBLOCK keeps a named pipe from waiting for a reader; on a regular file it changes
    // nothing.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        throw refusal(path, errno);
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw regular ? cannotCreate(path) : cannotCreate(path, "it is not a regular file");
    }
    return fd;
}
