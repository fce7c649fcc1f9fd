/*
 * Makes the standard controls of the setting dialogs, each with its object name and common
 * defaults already set. The widgets are created without a parent; they belong to the caller until
 * a layout or another widget takes them over. labelled joins a finished control with its caption
 * in one row.
 */
#include "dialogs/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>

namespace DialogControls {

QPushButton* button(const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // Push buttons in a QDialog are automatic defaults otherwise, and Enter could press whichever
    // has the focus. A dialog names its default button itself.
    b->setAutoDefault(false);
    return b;
}

QPushButton* folderButton(const QString& name) {
    auto* b = button(name, QString());
    b->setIcon(b->style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setToolTip(QStringLiteral("Please select a folder."));
    return b;
}

QRadioButton* radio(const QString& name, const QString& caption) {
    auto* r = new QRadioButton(caption);
    r->setObjectName(name);
    return r;
}

QCheckBox* check(const QString& name, const QString& caption) {
    auto* c = new QCheckBox(caption);
    c->setObjectName(name);
    return c;
}

QLineEdit* edit(const QString& name, int maxLength, bool inputMethod) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    // Switching the input method off keeps composed text, such as Japanese input, out of fields
    // meant for plain characters.
    e->setAttribute(Qt::WA_InputMethodEnabled, inputMethod);
    return e;
}

QSpinBox* integerBox(const QString& name, int min, int max) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(min, max);
    // A typed number outside the range goes to the nearest limit when editing ends, instead of
    // back to the previous value: with 1 to 100, an entry of 0 becomes 1.
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    box->setMinimumWidth(70);
    return box;
}

QComboBox* dropDownList(const QString& name) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setEditable(false);
    combo->setMinimumWidth(200);
    return combo;
}

QWidget* labelled(const QString& label, QWidget* control, QWidget* extra) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label);
    // The buddy gets the focus when the label's text has a shortcut marked with an ampersand.
    text->setBuddy(control);
    text->setMinimumWidth(90);
    layout->addWidget(text);
    // The stretch gives spare width to the control, while the label and the optional extra widget
    // keep their natural size.
    layout->addWidget(control, 1);
    if (extra) layout->addWidget(extra);
    return row;
}

}  // namespace DialogControls
