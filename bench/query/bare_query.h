#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

// The least any client does for one map query: the page and the image fetched with
// plain libcurl (a fresh connection for the page, which the image may reuse), the image
// written into a file, and that file decoded with libpng. Nothing else.
class BareQuery {
public:
    BareQuery(std::string pageUrl, std::string imageUrl, std::string imageFile);
    ~BareQuery();

    BareQuery(const BareQuery&) = delete;
    BareQuery& operator=(const BareQuery&) = delete;

    // Throws Error when a transfer or the decoding fails.
    void run();

    const std::string& page() const { return m_page; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void fetchPage(CURL* easy);
    void fetchImage(CURL* easy);
    void decode();

    std::string m_pageUrl;
    std::string m_imageUrl;
    std::string m_imageFile;
    curl_slist* m_headers = nullptr;
    std::string m_page;
    std::vector<std::uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
};
