#include "text_styles.h"

namespace {

constexpr int kSmallTextPx = 10;
constexpr int kTownTextPx = 11;
constexpr int kCityTextPx = 12;
constexpr const char* kFontFamily = "DejaVu Sans";

QFont makeFont(int pixelSize, bool bold)
{
    QFont f(kFontFamily);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace

TextStyle::TextStyle(int pixelSize, bool bold) : font(makeFont(pixelSize, bold)), metrics(font) {}

TextStyles::TextStyles()
    : small(kSmallTextPx, false), town(kTownTextPx, false), city(kCityTextPx, true)
{
}

const TextStyles& textStyles()
{
    thread_local const TextStyles styles;
    return styles;
}
