#pragma once

#include <QImage>
#include <QWidget>

// Shows the map picture at its natural size from the top-left corner, opaque, clipped to
// the widget; the window's colour shows where the picture does not reach.
class MapImageWidget : public QWidget {
    Q_OBJECT

public:
    explicit MapImageWidget(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
