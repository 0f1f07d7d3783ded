/*
 * Fetches a page and then an image over one curl handle, and decodes the image from disk into
 * four-byte pixels. run() sets the options both transfers share; fetchPage() and fetchImage() each
 * replace only the URL and the write target, so they must run one after the other. decode() then
 * reopens the file that fetchImage() has closed. A failed transfer throws, so the steps after it
 * do not run.
 */
#include "bare_query.h"

#include "errors.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kAccept = "Accept: text/html, */*";
constexpr const char* kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
constexpr long kHttpOk = 200;
constexpr int kBytesPerPixel = 4;

size_t appendToString(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// fwrite returns whole items, so the product is the bytes stored. After a short write it differs
// from what libcurl passed in, and libcurl ends the transfer with an error that perform() throws.
size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

void perform(CURL* easy, const std::string& url)
{
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK)
        throw Error(url + ": " + curl_easy_strerror(code));
    // A completed exchange counts as success for libcurl even when the server answers 404, so the
    // status needs its own check. By then the body has already gone to the write target.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != kHttpOk)
        throw Error(url + ": status " + std::to_string(status));
}

// Lives in decode(), outside the frame that a long jump abandons, so the handles can still be
// released after a fault.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
};

// Holds nothing with a destructor, since libpng long-jumps out of it on a fault.
bool readPng(PngRead& r, std::vector<std::uint8_t>& pixels, int& width, int& height)
{
    // A libpng fault in the calls below lands here a second time with a nonzero value, so this
    // must come before them.
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_init_io(r.png, r.file);
    png_read_info(r.png, r.info);
    // These conversions bring the colour types to 8-bit blue, green, red and a fourth byte, which
    // is 0xFF where the image has no alpha.
    png_set_strip_16(r.png);
    png_set_palette_to_rgb(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    // Must follow the conversions, since the row size checked below has to be the converted one.
    png_read_update_info(r.png, r.info);
    width = static_cast<int>(png_get_image_width(r.png, r.info));
    height = static_cast<int>(png_get_image_height(r.png, r.info));
    const std::size_t stride = static_cast<std::size_t>(width) * kBytesPerPixel;
    // Rows are written one stride apart, 1600 bytes for a width of 400; a longer row would run
    // past its place in the buffer.
    if (png_get_rowbytes(r.png, r.info) != stride)
        return false;
    pixels.resize(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        png_read_row(r.png, pixels.data() + stride * static_cast<std::size_t>(y), nullptr);
    png_read_end(r.png, nullptr);
    return true;
}

} // namespace

BareQuery::BareQuery(std::string pageUrl, std::string imageUrl, std::string imageFile)
    : m_pageUrl(std::move(pageUrl)), m_imageUrl(std::move(imageUrl)), m_imageFile(std::move(imageFile))
{
    m_headers = curl_slist_append(m_headers, kAccept);
    m_headers = curl_slist_append(m_headers, kUserAgent);
}

BareQuery::~BareQuery()
{
    curl_slist_free_all(m_headers);
}

void BareQuery::run()
{
    // A new handle holds no connection yet, so the page gets a fresh one.
    const std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy)
        throw Error("curl_easy_init failed");
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps the pointer and makes no copy, so the list belongs to the object and outlives
    // the handle.
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, m_headers);
    fetchPage(easy.get());
    fetchImage(easy.get());
    decode();
}

void BareQuery::fetchPage(CURL* easy)
{
    // appendToString() only appends, so a repeated run would otherwise keep the earlier page in
    // front.
    m_page.clear();
    curl_easy_setopt(easy, CURLOPT_URL, m_pageUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &m_page);
    perform(easy, m_pageUrl);
}

void BareQuery::fetchImage(CURL* easy)
{
    // Closing at the end of this scope flushes the file, which decode() relies on when it opens it
    // by name.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(m_imageFile.c_str(), "wb"),
                                                               std::fclose);
    if (!file)
        throw Error("Cannot create file " + m_imageFile);
    curl_easy_setopt(easy, CURLOPT_URL, m_imageUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file.get());
    perform(easy, m_imageUrl);
}

void BareQuery::decode()
{
    PngRead r;
    r.file = std::fopen(m_imageFile.c_str(), "rb");
    if (!r.file)
        throw Error("Cannot open file " + m_imageFile);
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (r.png)
        r.info = png_create_info_struct(r.png);
    // r.info is also null when the read struct could not be created, so this one test covers both
    // failures.
    const bool read = r.info && readPng(r, m_pixels, m_width, m_height);
    // Releasing comes before the result is tested, so a failed decode frees its structs and file
    // too.
    png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    std::fclose(r.file);
    if (!read)
        throw Error("Cannot decode " + m_imageFile);
}
