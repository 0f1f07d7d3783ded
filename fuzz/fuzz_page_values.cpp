// Reading the view variables out of an arbitrary page never crashes; the numeric
// readings fail only with the two documented arithmetic errors.

#include "draw_protocol.h"
#include "errors.h"
#include "page_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kKeys[] = {
    PageKey::startPage, PageKey::centreLat,      PageKey::centreLon,   PageKey::zoomCurrent,
    PageKey::zoomOut,   PageKey::retriever, PageKey::imageName, PageKey::west,
    PageKey::north,    PageKey::scaleLat,  PageKey::scaleLon,
};

[[noreturn]] void fail(const char* what, std::string_view key)
{
    std::fprintf(stderr, "%s for key [%.*s]\n", what, static_cast<int>(key.size()), key.data());
    std::abort();
}

// The value is a piece of the text between the key's first occurrence and the next ";".
void checkValue(std::string_view page, std::string_view key)
{
    const std::string value = pageValue(page, key);
    const size_t found = page.find(key);
    if (found == std::string_view::npos) {
        if (!value.empty())
            fail("value for an absent key", key);
        return;
    }
    std::string_view span = page.substr(found + key.size());
    span = span.substr(0, span.find(';'));
    if (span.find(value) == std::string_view::npos)
        fail("value is not taken from the variable's own text", key);
}

void checkNumbers(std::string_view page, std::string_view key)
{
    try {
        if (!std::isfinite(pageFloat(page, key)))
            fail("non-finite float", key);
    } catch (const OverflowError&) {
    }
    try {
        pageInt(page, key);
    } catch (const OverflowError&) {
    } catch (const InvalidOperationError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    for (std::string_view key : kKeys) {
        checkValue(page, key);
        checkNumbers(page, key);
    }
    return 0;
}
