#pragma once

#include <QColor>
#include <QFrame>

#include "dialogs/TSettingDialog.h"

class QColorDialog;
class QLineEdit;
class QPushButton;

// A panel filled with one colour.
class TColorPanel : public QFrame {
public:
    explicit TColorPanel(const QString& name, QColor color);
    QColor color() const { return current; }
    void setColor(QColor color);

private:
    QColor current;
};

// "Class setting": the name and the two colours of one class, opened by the data
// set editor, which fills the controls before and reads them after a show. The
// text colour stays as it was at the last close, so consecutive new classes
// share it. GUI thread only.
class TClassForm : public TSettingDialog {
    Q_OBJECT
public:
    explicit TClassForm(QWidget* parent = nullptr);

    // Prepares the dialog for a new class of a data set that has `classCount`
    // classes: an empty name, a box colour of its own from a fixed set of distinct
    // colours, and black or white text, whichever reads better on it.
    void PrepareNewClass(std::size_t classCount);

    QLineEdit* ClassNameEdit;
    TColorPanel* ColorPanel;
    QPushButton* ColorButton;
    TColorPanel* StringColorPanel;
    QPushButton* StringColorButton;
    QColorDialog* ColorDialog;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void ColorButtonClick();
    void StringColorButtonClick();
    void OKButtonClick();
    void chooseColor(TColorPanel* panel);
};
