#pragma once

class QDialog;
class TSelectRangeForm;

// The windows of the program, created once by CreateApplicationForms and reused
// until DestroyApplicationForms. GUI thread only.
// The settings dialogs are used only through QDialog: each loads its record when
// shown and saves it itself.
extern QDialog* InputSettingForm;
extern QDialog* OutputSettingForm;
extern QDialog* LearnSettingForm;
extern TSelectRangeForm* SelectRangeForm;

// Creates the main window and every dialog, in this order: main window, input
// settings, output settings, range selection, learn settings (which owns the
// data set editor, the class dialog and the new data set dialog), learned-data
// progress window, about box. Needs the QApplication.
void CreateApplicationForms();
// Deletes them again (the main window last); the main window ends a run first.
void DestroyApplicationForms();
