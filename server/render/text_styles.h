#pragma once

#include <QFont>
#include <QFontMetricsF>

#include <string>
#include <unordered_map>

// A font with its metrics; looking fonts up is slow, so each thread keeps its own set.
struct TextStyle {
    QFont font;
    QFontMetricsF metrics;

    TextStyle(int pixelSize, bool bold);

    // Advance of a UTF-8 text: shaped once, then remembered, as the same names
    // come up view after view.
    double width(const std::string& utf8) const;

private:
    mutable std::unordered_map<std::string, double> m_widths;
};

struct TextStyles {
    TextStyle small;
    TextStyle town;
    TextStyle city;

    TextStyles();
};

const TextStyles& textStyles();
