#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class PointTable;
class QAction;
class QMessageBox;
class QMimeData;
class QPlainTextEdit;
class QWidget;

// Opening and saving the point table as a file: the window's actions and their dialogs,
// dropped files, and the question before the window closes with unsaved changes.
class PointsFileCommands : public QObject {
    Q_OBJECT

public:
    // The actions join the window's actions, so their shortcuts work anywhere in it.
    PointsFileCommands(PointTable& table, QWidget* window);

    QAction* openAction() const { return m_openAction; }
    QAction* saveAction() const { return m_saveAction; }
    QAction* saveAsAction() const { return m_saveAsAction; }

    // The memo's own context menu, then the three actions.
    void extendContextMenu(QPlainTextEdit* memo);

    // Adds the file's points to the table and returns the one-line summary, which also
    // shows to the user. PointsFileError naming the file; the table unchanged.
    QString open(const QString& path);
    // Opens each in turn, as drops and the command line give them; a file that fails
    // shows its error and the others still open.
    void openFiles(const QStringList& paths);
    // PointsFileError naming the file; the current file and the modified mark unchanged.
    void saveTo(const QString& path);

    // True when the window may close: nothing unsaved, saved now, or discarded. False when
    // the user cancels, or the save failed (its error shown) or was cancelled.
    bool confirmClose();

    // The file Save writes to; empty when Save must ask for a name.
    QString fileName() const { return m_fileName; }

    // Only local files, all of a points format: anything else is refused while dragging.
    static bool acceptsDrop(const QMimeData* mime);
    // The local paths of an acceptable drop, in its order; empty for any other.
    static QStringList droppedFiles(const QMimeData* mime);

signals:
    // Points were added: the markers need repainting.
    void tableChanged();
    // What an open did, in one line.
    void summary(const QString& line);

private:
    void openWithDialog();
    // False when the user cancelled the name dialog.
    bool save();
    bool saveAs();
    // Empty when cancelled.
    QString askFileName(QFileDialog::AcceptMode mode);
    void showSummary(const QString& line);

    PointTable& m_table;
    QWidget* m_window;
    QAction* m_openAction;
    QAction* m_saveAction;
    QAction* m_saveAsAction;
    QString m_fileName;
    // Where the next dialog starts: the folder of the last file opened or saved.
    QString m_folder;
    // Summaries arriving while one shows join it rather than stack up.
    QPointer<QMessageBox> m_summaryBox;
};
