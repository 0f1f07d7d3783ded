#include "page_memo.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Longer lines show their start: laying out a line of a megabyte takes the memo about a
// second, and again at every repaint.
constexpr std::size_t kLongestShownLine = 4096;
// Each line costs the memo about 140 bytes and 8 microseconds on top of its text: a page of
// 16 MiB of empty lines would take 2 GiB and minutes.
constexpr std::size_t kMostShownLines = 262144;
// Each piece takes the event loop a few milliseconds: lines cost the memo more than bytes.
constexpr qsizetype kPieceChars = 16 * 1024;
constexpr std::size_t kPieceLines = 256;

} // namespace

PageMemo::PageMemo(QPlainTextEdit* memo) : QObject(memo), memo_(memo)
{
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    pieces_.setInterval(0);
    connect(&pieces_, &QTimer::timeout, this, &PageMemo::addPiece);
}

void PageMemo::showPage(std::string page)
{
    pieces_.stop();
    page_ = std::move(page);
    next_ = 0;
    lines_ = 0;
    nextCr_ = page_.find('\r');
    nextLf_ = page_.find('\n');
    // The page replaces the memo's text; only what is typed afterwards can be undone.
    memo_->document()->setUndoRedoEnabled(false);
    memo_->setPlainText(nextPiece());
    if (next_ == page_.size())
        finish();
    else
        pieces_.start();
}

std::size_t PageMemo::lineEnd(std::size_t from)
{
    if (nextCr_ < from)
        nextCr_ = page_.find('\r', from);
    if (nextLf_ < from)
        nextLf_ = page_.find('\n', from);
    return std::min({nextCr_, nextLf_, page_.size()});
}

QString PageMemo::nextPiece()
{
    QString piece;
    const std::size_t pieceEnd = lines_ + kPieceLines;
    while (next_ < page_.size() && lines_ < pieceEnd && piece.size() < kPieceChars) {
        if (lines_ == kMostShownLines) {
            piece += QStringLiteral("\u2026 (page cut after %1 lines, at byte %2 of %3)")
                         .arg(lines_)
                         .arg(next_)
                         .arg(page_.size());
            next_ = page_.size();
            break;
        }
        const std::size_t end = lineEnd(next_);
        const std::size_t length = end - next_;
        const std::size_t shown = std::min(length, kLongestShownLine);
        piece += QLatin1String(page_.data() + next_, static_cast<qsizetype>(shown));
        if (shown < length)
            piece += QStringLiteral(" \u2026 (line cut at %1 of %2 bytes)").arg(shown).arg(length);
        ++lines_;
        next_ = end;
        if (next_ == page_.size())
            break;
        // CR LF, a lone CR and a lone LF each end a line.
        next_ += page_.compare(next_, 2, "\r\n") == 0 ? 2 : 1;
        piece += u'\n';
    }
    return piece;
}

void PageMemo::addPiece()
{
    QTextCursor end(memo_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(nextPiece());
    if (next_ == page_.size())
        finish();
}

void PageMemo::finish()
{
    pieces_.stop();
    std::string().swap(page_);
    memo_->document()->setUndoRedoEnabled(true);
    emit shown();
}
