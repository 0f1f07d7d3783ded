#pragma once

class MapImageWidget;
class MapOverlayWidget;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The window's controls at their fixed places, as a Designer form's Ui class holds them:
// MainWindow inherits it, so the window's code and its tests name the controls directly.
// It lays out and labels; what the controls do is the window's business.
struct MainWindowUi {
    // The drawing surface lies over the map image (kMapWidth x kMapHeight), three rows shorter.
    static constexpr int kOverlayWidth = 401;
    static constexpr int kOverlayHeight = 297;

    // Controls, named as their objectName.
    QLabel* pageAddressLabel;
    QLineEdit* pageAddressEdit;
    QLabel* proxyLabel;
    QLineEdit* proxyEdit;
    QLabel* latitudeLabel;
    QLabel* longitudeLabel;
    QLabel* zoomLabel;
    QLineEdit* latitudeEdit;
    QLineEdit* longitudeEdit;
    QLineEdit* zoomEdit;
    QPushButton* queryButton;
    QLabel* mapLabel;
    MapImageWidget* mapImage;
    MapOverlayWidget* mapOverlay;
    QPlainTextEdit* pageMemo;
    QLabel* pointsStreamLabel;
    QPlainTextEdit* pointsStreamMemo;
    QPushButton* importButton;
    QPushButton* exportButton;
    QLabel* pointNameLabel;
    QLineEdit* pointNameEdit;
    QLabel* pointIdLabel;
    QLineEdit* pointIdEdit;
    QLabel* pointLatitudeLabel;
    QLineEdit* pointLatitudeEdit;
    QLabel* pointLongitudeLabel;
    QLineEdit* pointLongitudeEdit;
    QLabel* pointMemoLabel;
    QPlainTextEdit* pointMemoEdit;
    QPushButton* applyButton;
    QPushButton* cancelButton;
    QMenu* pointMenu;
    QAction* addPointAction;
    QAction* editPointAction;
    QAction* deletePointAction;
    // With the map area focused.
    QAction* copyCentreAction;
    QAction* copyPointAction;

    // Gives `window` its title, size and font and creates the controls as its children:
    // places, captions, accessible names, the map area's shortcuts and the Tab order.
    void setupUi(QWidget* window);
};
