// The PNG loader on arbitrary bytes either decodes an image of the declared size or
// fails with its own error.

#include "png_loader.h"

#include <QImage>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkOverhead = 12;

// A name of its own for this process; the file lives only while one input is decoded,
// since libFuzzer ends without running exit handlers.
const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_png_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::close(fd);
        ::unlink(pattern.c_str());
        return pattern;
    }();
    return path;
}

class ScratchFile {
public:
    ScratchFile(const uint8_t* data, size_t size)
    {
        std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
        if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
            std::perror("writing the scratch file");
            std::abort();
        }
    }
    ~ScratchFile() { ::unlink(scratchPath().c_str()); }

    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

uint32_t bigEndian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Width and height from the first IHDR chunk: the decoder skips ancillary chunks
// (even damaged ones) that come before it.
bool headerSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height)
{
    size_t at = kSignatureBytes;
    while (at + kChunkOverhead <= size) {
        const uint64_t length = bigEndian(data + at);
        if (std::memcmp(data + at + 4, "IHDR", 4) == 0) {
            if (length < 8 || at + 16 > size)
                return false;
            width = bigEndian(data + at + 8);
            height = bigEndian(data + at + 12);
            return true;
        }
        at += kChunkOverhead + length;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QImage image;
    try {
        const ScratchFile scratch(data, size);
        image = loadPng(scratchPath());
    } catch (const PngError& error) {
        if (error.what()[0] == '\0')
            std::abort();
        return 0;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (!headerSize(data, size, width, height) || image.format() != QImage::Format_RGB32 ||
        static_cast<uint32_t>(image.width()) != width ||
        static_cast<uint32_t>(image.height()) != height) {
        std::fprintf(stderr, "decoded image does not match its header\n");
        std::abort();
    }
    return 0;
}
