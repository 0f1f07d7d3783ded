/*
 * Builds a window at fixed pixel coordinates: small helpers each create one kind of control, and
 * setupUi() calls them in turn and keeps the returned pointers as members. Qt's parent tree owns
 * all the objects, so the members are plain pointers, unset before setupUi() runs and not to be
 * deleted by hand. The order inside setupUi() matters: the font comes before the labels that
 * measure themselves with it, the map picture before the surface that covers it, and the names and
 * Tab order last, once their controls exist.
 */
#include "main_window_ui.h"

#include "map_image_widget.h"
#include "map_overlay_widget.h"
#include "map_view.h"
#include "memo_text.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The parent owns the new control and deletes it; the caller gets a borrowed pointer. Coordinates
// are relative to the parent, and a later sibling stacks above an earlier one where they overlap.
template <typename Control>
Control* placeControl(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// `width` is a minimum, not the final size: with 16 given and a caption that needs 20, the label
// becomes 20 wide. The height stays fixed.
QLabel* placeLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                   int width)
{
    constexpr int kLabelHeight = 13;
    auto* label = placeControl<QLabel>(parent, name, left, top, width, kLabelHeight);
    label->setText(QString::fromLatin1(caption));
    // Captions size themselves to their text, so no font cuts them short.
    label->resize(std::max(width, label->sizeHint().width()), kLabelHeight);
    return label;
}

// A disabled edit refuses typing and focus, yet code can still set and read its text, which is how
// PointPanel uses the point's ID and coordinates.
QLineEdit* placeEdit(QWidget* parent, const char* name, int left, int top, int width, bool enabled)
{
    constexpr int kEditHeight = 21;
    auto* edit = placeControl<QLineEdit>(parent, name, left, top, width, kEditHeight);
    edit->setEnabled(enabled);
    return edit;
}

QPlainTextEdit* placeMemo(QWidget* parent, const char* name, int left, int top, int width,
                          int height, const QString& text)
{
    auto* memo = placeControl<QPlainTextEdit>(parent, name, left, top, width, height);
    // Tab moves on to the next control; a memo never swallows it.
    memo->setTabChangesFocus(true);
    // Goes through setMemoText() so that CR LF in `text`, as in kSamplePoints, becomes the single
    // line feed that a memo breaks on.
    setMemoText(memo, text);
    return memo;
}

QPushButton* placeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                         int width)
{
    constexpr int kButtonHeight = 25;
    auto* button = placeControl<QPushButton>(parent, name, left, top, width, kButtonHeight);
    button->setText(QString::fromLatin1(caption));
    return button;
}

// The memos' first texts, as the layout gives them.
const QString kSamplePoints = QStringLiteral("Name;Lat;Long;Memo\r\n"
                                             "1Noname;47.995439;19.840025;1\r\n"
                                             "2Noname;47.781535;19.209529;2\r\n"
                                             "3Noname;47.246775;20.490224;3");

} // namespace

// Meant to run once per window, before anything reads the members: PointPanel's constructor, for
// one, already takes the texts of pointNameEdit and pointMemoEdit as its starting state.
void MainWindowUi::setupUi(QWidget* window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    // The window's own title, which scripts and users find it by; not a placeholder.
    window->setWindowTitle(QStringLiteral("Form1"));
    constexpr int kLeft = 229, kTop = 81, kClientWidth = 642, kClientHeight = 515;
    // For a top-level window these are the bounds without the frame. At 515 high, pageMemo, whose
    // top is at 520, lies below the visible part until the window is at least 601 high (520 + 81).
    window->setGeometry(kLeft, kTop, kClientWidth, kClientHeight);
    QFont face = window->font();
    face.setPixelSize(11);
    // Children inherit this font, so it must be set before the first placeLabel(), whose size hint
    // depends on it.
    window->setFont(face);
    window->setAutoFillBackground(true);

    pageAddressLabel = placeLabel(window, "pageAddressLabel", "MAP Server", 16, 16, 57);
    pageAddressEdit = placeEdit(window, "pageAddressEdit", 24, 32, 401, false);
    proxyLabel = placeLabel(window, "proxyLabel", "Proxy", 16, 64, 26);
    proxyEdit = placeEdit(window, "proxyEdit", 24, 80, 401, true);
    latitudeLabel = placeLabel(window, "latitudeLabel", "Lat", 16, 112, 16);
    longitudeLabel = placeLabel(window, "longitudeLabel", "Long", 168, 112, 24);
    zoomLabel = placeLabel(window, "zoomLabel", "Zoom", 320, 112, 27);
    latitudeEdit = placeEdit(window, "latitudeEdit", 24, 128, 121, false);
    longitudeEdit = placeEdit(window, "longitudeEdit", 176, 128, 121, false);
    zoomEdit = placeEdit(window, "zoomEdit", 328, 128, 97, false);
    queryButton = placeButton(window, "queryButton", "Map Query", 24, 160, 401);
    mapLabel = placeLabel(window, "mapLabel", "Map", 16, 192, 21);

    mapImage = placeControl<MapImageWidget>(window, "mapImage", 24, 208, kMapWidth, kMapHeight);
    // Created after mapImage to lie on top of it and receive the mouse. Both share the corner 24,
    // 208, so a pixel position in the overlay is the same position in the picture.
    mapOverlay = placeControl<MapOverlayWidget>(window, "mapOverlay", 24, 208, kOverlayWidth,
                                                kOverlayHeight);

    // "Memo1" and "MemoPOIMemo" are the memos' own first texts, shown until a page or a point
    // replaces them.
    pageMemo = placeMemo(window, "pageMemo", 16, 520, 409, 81, QStringLiteral("Memo1"));
    pointsStreamLabel = placeLabel(window, "pointsStreamLabel", "Points Stream", 432, 16, 65);
    pointsStreamMemo = placeMemo(window, "pointsStreamMemo", 448, 32, 185, 121, kSamplePoints);
    // Keeps one point on one row, however long its memo field is.
    pointsStreamMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    importButton = placeButton(window, "importButton", "Import...", 440, 160, 75);
    exportButton = placeButton(window, "exportButton", "Export...", 560, 160, 75);
    pointNameLabel = placeLabel(window, "pointNameLabel", "Point", 440, 192, 24);
    pointNameEdit = placeEdit(window, "pointNameEdit", 448, 208, 185, true);
    pointIdLabel = placeLabel(window, "pointIdLabel", "ID", 440, 232, 11);
    // Besides showing the ID, this text is where PointPanel::panelPointId() reads which point the
    // panel holds.
    pointIdEdit = placeEdit(window, "pointIdEdit", 448, 248, 121, false);
    pointLatitudeLabel = placeLabel(window, "pointLatitudeLabel", "Lat", 440, 272, 15);
    pointLatitudeEdit = placeEdit(window, "pointLatitudeEdit", 448, 288, 121, false);
    pointLongitudeLabel = placeLabel(window, "pointLongitudeLabel", "Long", 440, 312, 24);
    pointLongitudeEdit = placeEdit(window, "pointLongitudeEdit", 448, 328, 121, false);
    pointMemoLabel = placeLabel(window, "pointMemoLabel", "Memo", 440, 352, 29);
    pointMemoEdit =
        placeMemo(window, "pointMemoEdit", 448, 368, 185, 97, QStringLiteral("MemoPOIMemo"));
    applyButton = placeButton(window, "applyButton", "Apply", 448, 480, 49);
    cancelButton = placeButton(window, "cancelButton", "Cancel", 504, 480, 49);

    // Each caption names its field, for screen readers too.
    const std::pair<QLabel*, QWidget*> captions[] = {{pageAddressLabel, pageAddressEdit},
                                                     {proxyLabel, proxyEdit},
                                                     {latitudeLabel, latitudeEdit},
                                                     {longitudeLabel, longitudeEdit},
                                                     {zoomLabel, zoomEdit},
                                                     {pointsStreamLabel, pointsStreamMemo},
                                                     {pointNameLabel, pointNameEdit},
                                                     {pointIdLabel, pointIdEdit},
                                                     {pointLatitudeLabel, pointLatitudeEdit},
                                                     {pointLongitudeLabel, pointLongitudeEdit},
                                                     {pointMemoLabel, pointMemoEdit}};
    for (const auto& [label, field] : captions) {
        label->setBuddy(field);
        // Copies the caption as it is now; a caption changed later needs its field's accessible
        // name set again.
        field->setAccessibleName(label->text());
    }
    // This memo has no caption label to take a name from.
    pageMemo->setAccessibleName(QStringLiteral("Map page"));
    mapOverlay->setAccessibleName(mapLabel->text());
    mapImage->setAccessibleName(mapLabel->text());

    pointMenu = new QMenu(window);
    pointMenu->setObjectName(QStringLiteral("pointMenu"));
    // PointPanel::showMenu() compares the action that exec() returns with these three pointers, so
    // they must stay the menu's own actions.
    addPointAction = pointMenu->addAction(QStringLiteral("Add Point"));
    addPointAction->setObjectName(QStringLiteral("addPointAction"));
    editPointAction = pointMenu->addAction(QStringLiteral("Edit Point"));
    editPointAction->setObjectName(QStringLiteral("editPointAction"));
    deletePointAction = pointMenu->addAction(QStringLiteral("Delete Point"));
    deletePointAction->setObjectName(QStringLiteral("deletePointAction"));

    copyCentreAction = new QAction(QStringLiteral("Copy Centre"), mapOverlay);
    copyCentreAction->setObjectName(QStringLiteral("copyCentreAction"));
    copyCentreAction->setShortcut(QKeySequence::Copy);
    copyPointAction = new QAction(QStringLiteral("Copy Point"), mapOverlay);
    copyPointAction->setObjectName(QStringLiteral("copyPointAction"));
    copyPointAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    for (QAction* copy : {copyCentreAction, copyPointAction}) {
        // The shortcut fires only while the overlay itself has the focus, so the usual copy key
        // still copies selected text in the edits and memos.
        copy->setShortcutContext(Qt::WidgetShortcut);
        // Being the action's parent is not enough: the shortcut works only once the action is
        // added to the widget.
        mapOverlay->addAction(copy);
    }

    // Keyboard focus order of the layout.
    QWidget* const order[] = {pageAddressEdit, latitudeEdit,      longitudeEdit,      zoomEdit,
                              queryButton,     pageMemo,          mapOverlay,         proxyEdit,
                              pointMemoEdit,   pointLatitudeEdit, pointLongitudeEdit, pointIdEdit,
                              pointNameEdit,   applyButton,       cancelButton,       importButton,
                              exportButton,    pointsStreamMemo};
    // Links neighbours pairwise, 17 calls for 18 controls, each placing the second right after the
    // first, so the calls must run front to back. Tab skips a control while it is disabled: with
    // the first four entries disabled, queryButton is the first stop.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // Leaves the overlay as the map area's only focus stop, since that is where the map keys and
    // copy shortcuts are handled.
    mapImage->setFocusPolicy(Qt::NoFocus);
}
