#pragma once
// The backup dialog: the source drive's files with their filter on the left, ">" and ">>"
// in the middle, the destination drive and the files copied in this run on the right. What
// it does is its model's (rss_backup.h).

#include "pages/rss_backup.h"

#include <QDialog>
#include <QStyledItemDelegate>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace pages {

class TRSSBackUpDlg : public QDialog {
    Q_OBJECT
public:
    TRSSBackUpDlg(QWidget* parent, int rss, int sourceDrive, const QStringList& files, const QStringList& extensions,
                  const QStringList& drives);
    ~TRSSBackUpDlg() override;
    TRSSBackUpModel& Model() { return model_; }
    QListWidget* SourceFileList() const { return source_; }
    QListWidget* DestFileList() const { return dest_; }
    QPushButton* BackUpBtn() const { return one_; }
    QPushButton* BackUpAllBtn() const { return all_; }
    QLabel* StatusLbl() const { return status_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Update();

    TRSSBackUpModel model_;
    bool updating_ = false;
    QLabel* sourceDisk_;
    QListWidget* source_;
    QComboBox* ext_;
    QPushButton* one_;
    QPushButton* all_;
    QComboBox* destDisk_;
    QListWidget* dest_;
    QLabel* status_;
};

// Draws one drive entry: the rectangle filled, the drive's picture (RAM for drive 0, a card
// for drives 1 and 2, none for the others) 2 pixels from the left, the text 6 pixels after
// it, or 2 pixels from the edge without one.
void DrawRSSDiskItem(QPainter& painter, const QString& text, const QRect& rect, bool selected, const QPalette& palette);

// The item delegate of the drive lists (the page's drive list and the dialog's destinations).
class TRSSDiskItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Shows the dialog modally; nothing for the time unit, an invalid number or no drives.
void ExecuteRSSBackUp(QWidget* parent, int rss, int sourceDrive, const QStringList& files, const QStringList& extensions,
                      const QStringList& drives);

}  // namespace pages
