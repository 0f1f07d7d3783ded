#pragma once

#include <QFont>
#include <QFontMetricsF>

// A font with its metrics; looking fonts up is slow, so each thread keeps its own set.
struct TextStyle {
    QFont font;
    QFontMetricsF metrics;

    TextStyle(int pixelSize, bool bold);
};

struct TextStyles {
    TextStyle small;
    TextStyle town;
    TextStyle city;

    TextStyles();
};

const TextStyles& textStyles();
