/*
 * Drives the application window against canned HTTP answers and feeds it clicks and mouse events.
 * A test calls serveMap to set the routes, then query, which clicks the button and runs the event
 * loop until the window is idle. Meanwhile a 10 ms timer looks for popup menus and message boxes,
 * answers them and stores what they showed for later assertions.
 */
#include "window_fixture.h"

#include "service_address.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

MessageBoxWatcher::MessageBoxWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::poll);
    // The timer also fires inside the nested event loop of a modal box or menu, where the code
    // that opened it is blocked.
    m_timer.start(10);
}

void MessageBoxWatcher::poll()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu && (!menuWaitsFor || menuWaitsFor())) {
        ShownMenu shown{{}, menu->pos()};
        QAction* choice = nullptr;
        for (QAction* action : menu->actions()) {
            if (!action->isEnabled())
                continue;
            shown.enabled << action->text();
            if (action->text() == menuChoice)
                choice = action;
        }
        // Recorded before acting, since Return can run the chosen action's handler at once.
        menus.push_back(shown);
        if (choice) {
            menu->setActiveAction(choice);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible())
            continue;
        ShownBox shown{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* button : box->buttons())
            shown.buttons << button->text();
        boxes.push_back(shown);
        // A question without OK is answered as Escape answers it.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
}

WindowFixture::WindowFixture()
{
    form = std::make_unique<MainWindow>(parseServiceBase(base()));
    form->show();
}

WindowFixture::~WindowFixture()
{
    // Members die in reverse order, watcher first; resetting here destroys the window while
    // watcher and server still exist.
    form.reset();
}

std::string WindowFixture::base() const
{
    return "http://" + server.authority();
}

void WindowFixture::serveMap(const PageView& view, QRgb colour)
{
    server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    server.route("/map", ScriptedResponse::ok(mapPage(view)));
    server.route("/image.png", ScriptedResponse::ok(pngBytes(400, 300, colour), "image/png"));
}

bool WindowFixture::waitIdle(int timeoutMs)
{
    // True means idle, not successful: a click that starts no query also ends the wait at once.
    return QTest::qWaitFor([this] { return !form->isQueryRunning(); }, timeoutMs);
}

bool WindowFixture::query()
{
    form->queryButton->click();
    return waitIdle();
}

void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button,
               Qt::MouseButtons buttons, QPoint position)
{
    QMouseEvent event(type, QPointF(position), QPointF(target->mapToGlobal(position)), button,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void pressMouse(QWidget* target, Qt::MouseButton button, QPoint position)
{
    sendMouse(target, QEvent::MouseButtonPress, button, button, position);
}

void moveHolding(QWidget* target, Qt::MouseButtons buttons, QPoint position)
{
    sendMouse(target, QEvent::MouseMove, Qt::NoButton, buttons, position);
}

void releaseMouse(QWidget* target, Qt::MouseButton button, QPoint position)
{
    // Qt reports the buttons still held after the event, so the released one is left out here but
    // included for a press.
    sendMouse(target, QEvent::MouseButtonRelease, button, Qt::NoButton, position);
}
