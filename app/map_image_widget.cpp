/*
 * Keeps one picture and repaints the widget from it, background first.
 */
#include "map_image_widget.h"

#include <QPainter>

MapImageWidget::MapImageWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapImageWidget::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    update();
}

void MapImageWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from clearing the widget, so this fill must cover all of it.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_picture);
}
