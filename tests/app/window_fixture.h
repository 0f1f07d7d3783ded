#pragma once

#include "main_window.h"
#include "map_image_widget.h"
#include "map_overlay_widget.h"
#include "map_pages.h"
#include "scripted_http_server.h"

#include <QMessageBox>
#include <QPoint>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What an error box showed before the watcher pressed its OK button.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
};

// What a popup menu offered: the texts of its enabled items.
struct ShownMenu {
    QStringList enabled;
    QPoint position;
};

// Answers every error box the window opens, recording what it showed, and closes
// every popup menu, choosing `menuChoice` when that item is enabled. With `menuWaitsFor`
// set, a menu stays open until that holds.
class MessageBoxWatcher : public QObject {
    Q_OBJECT

public:
    MessageBoxWatcher();
    std::vector<ShownBox> boxes;
    std::vector<ShownMenu> menus;
    QString menuChoice;
    std::function<bool()> menuWaitsFor;

private:
    void poll();
    QTimer m_timer;
};

// Delivers a mouse event to the map area as the window system would, buttons included.
void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button,
               Qt::MouseButtons buttons, QPoint position);
void pressMouse(QWidget* target, Qt::MouseButton button, QPoint position);
void moveHolding(QWidget* target, Qt::MouseButtons buttons, QPoint position);
void releaseMouse(QWidget* target, Qt::MouseButton button, QPoint position);

// The window against a scripted service on loopback, with an error box watcher.
struct WindowFixture {
    WindowFixture();
    ~WindowFixture();

    // Routes the start page, the map page of `view` and its image.
    void serveMap(const PageView& view = {}, QRgb colour = qRgb(40, 120, 200));
    // Presses "Map Query" and waits until the query has ended.
    bool query();
    bool waitIdle(int timeoutMs = 10000);
    std::string base() const;

    ScriptedHttpServer server;
    std::unique_ptr<MainWindow> form;
    MessageBoxWatcher watcher;
};
