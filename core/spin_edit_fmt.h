#pragma once
// The formatted spin edit: an edit line with up and down arrows for a floating-point value
// with limits, an increment and a display format, a thin widget over TSpinEditFmtModel.

#include <QLineEdit>

#include "core/spin_fmt.h"

class QToolButton;

namespace core {

class TSpinEditFmt : public QLineEdit {
    Q_OBJECT
public:
    explicit TSpinEditFmt(QWidget* parent = nullptr);

    // The number shown: the text read (MinValue when it reads as none).
    double Value() const;
    // Clamped and formatted into the text.
    void SetValue(double v);
    double MinValue() const { return model_.MinValue; }
    void SetMinValue(double v) { model_.MinValue = v; }
    double MaxValue() const { return model_.MaxValue; }
    void SetMaxValue(double v) { model_.MaxValue = v; }
    double Increment() const { return model_.Increment; }
    void SetIncrement(double v) { model_.Increment = v; }
    const QString& FmtStr() const { return model_.FmtStr; }
    void SetFmtStr(const QString& s) { model_.FmtStr = s; }
    // Also the width and precision of the default pattern; typing stops at this many
    // characters (0: no limit), a value written is never cut.
    int MaxLength() const { return model_.MaxLength; }
    void SetMaxLength(int n) { model_.MaxLength = n; }
    bool EditorEnabled() const { return model_.EditorEnabled; }
    void SetEditorEnabled(bool on) { model_.EditorEnabled = on; }
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool on) { autoSelect_ = on; }
    const TSpinEditFmtModel& Model() const { return model_; }

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

    virtual bool IsValidChar(QChar key);
    virtual void UpClick();
    virtual void DownClick();

    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void Sync();
    TSpinEditFmtModel model_;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    bool autoSelect_ = true;
};

}  // namespace core
