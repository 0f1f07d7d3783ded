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

    // Throws Exception when a transfer or the decoding fails.
    void run();

    const std::string& page() const { return page_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void fetchPage(CURL* easy);
    void fetchImage(CURL* easy);
    void decode();

    std::string pageUrl_;
    std::string imageUrl_;
    std::string imageFile_;
    curl_slist* headers_ = nullptr;
    std::string page_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
};
