#include "app/gui/AppForms.h"

#include "app/gui/MainFrm.h"
#include "capture/gui/TSelectRangeForm.h"
#include "dialogs/InputSettingFrm.h"
#include "dialogs/LearnDataBuildMessageFrm.h"
#include "dialogs/LearnSettingFrm.h"
#include "dialogs/OutputSettingFrm.h"
#include "dialogs/VersionInf.h"

QDialog* InputSettingForm = nullptr;
QDialog* OutputSettingForm = nullptr;
QDialog* LearnSettingForm = nullptr;
TSelectRangeForm* SelectRangeForm = nullptr;

void CreateApplicationForms() {
    MainForm = new TMainForm;
    // The dialogs belong to the main window, so they centre on it and go with it.
    InputSettingForm = new TInputSettingForm(MainForm);
    OutputSettingForm = new TOutputSettingForm(MainForm);
    // The range selection window covers every monitor; it has no owner.
    SelectRangeForm = new TSelectRangeForm;
    LearnSettingForm = new TLearnSettingForm(MainForm);
    LearnDataBuildMessageForm = new TLearnDataBuildMessageForm(MainForm);
    AboutBox = new TAboutBox(MainForm);
}

void DestroyApplicationForms() {
    delete SelectRangeForm;
    SelectRangeForm = nullptr;
    // The dialogs are children of the main window and go with it.
    InputSettingForm = nullptr;
    OutputSettingForm = nullptr;
    LearnSettingForm = nullptr;
    LearnDataBuildMessageForm = nullptr;
    AboutBox = nullptr;
    delete MainForm;
    MainForm = nullptr;
}
