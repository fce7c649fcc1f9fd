#pragma once

#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QWidget;

// Small factories for the controls of the settings dialogs: each control gets
// its object name, caption and limits in one place.
namespace DialogControls {

QPushButton* button(const QString& name, const QString& caption);
// A push button that shows a folder picture instead of a caption.
QPushButton* folderButton(const QString& name);
QRadioButton* radio(const QString& name, const QString& caption);
QCheckBox* check(const QString& name, const QString& caption);
QLineEdit* edit(const QString& name, int maxLength = 32767, bool inputMethod = true);
// Integer box; a value typed outside [min, max] is brought to the nearest limit.
QSpinBox* integerBox(const QString& name, int min, int max);
// A list to choose from; nothing can be typed into it.
QComboBox* dropDownList(const QString& name);
// A row of a form: the label names the control and is its buddy.
QWidget* labelled(const QString& label, QWidget* control, QWidget* extra = nullptr);

}  // namespace DialogControls
