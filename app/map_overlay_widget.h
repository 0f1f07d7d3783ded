#pragma once

#include "key_navigation.h"
#include "point_overlay.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <vector>

// The drawing surface over the map picture: paints the point markers and the zoom band and
// reports the pointer and the map keys in its own terms. It decides nothing about the map;
// the window does.
class MapOverlayWidget : public QWidget {
    Q_OBJECT

public:
    explicit MapOverlayWidget(QWidget* parent = nullptr);

    void setMarkers(std::vector<Marker> markers);
    // The band's corner under the pointer, held inside the area.
    QPoint bandCorner() const { return m_bandEnd; }

signals:
    void pressed(Qt::MouseButton button, QPoint position);
    // Positions are held inside the area, edges included.
    void moved(Qt::MouseButtons buttons, QPoint position);
    // A left release counts wherever it happens, since the left press captures the
    // pointer; the other buttons count inside the area only.
    void released(Qt::MouseButton button, QPoint position);
    // A right release inside the area.
    void menuRequested(QPoint position);
    // A map key pressed while the area has the keyboard focus.
    void keyStepRequested(KeyStep step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<Marker> m_markers;
    // Drawn once from the marker's hit area, so what shows is exactly what hits.
    QImage m_markerImage;
    QImage m_selectedMarkerImage;
    QPoint m_bandStart;
    QPoint m_bandEnd;
    bool m_bandVisible = false;
    bool m_focusFrameVisible = false;
};
