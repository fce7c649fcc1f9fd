/*
 * Builds the output settings dialog and moves its values between the settings store and the
 * controls. The constructor creates the controls once. At each show FormShow loads the records
 * into members and fills the controls from them, and OkButtonClick copies the controls back into
 * those same members before saving. A value that is not read back from a control therefore goes
 * out as it was loaded. The browse buttons only put text into fields, so a chosen path reaches the
 * store through OK alone.
 */
#include "dialogs/OutputSettingFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/DialogControls.h"
#include "nslib/gui/nsLib.h"
#include "settings/MorvaneDef.h"
#include "settings/OutputLimits.h"

using namespace DialogControls;

namespace {

// Makes a save dialog that belongs to the parent and is opened again on every use, so it needs no
// deletion by the callers. AnyFile lets the user enter a name that does not exist yet, as a new
// log or movie file needs.
QFileDialog* saveDialog(QWidget* parent, const QString& name, const QString& filter) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(name);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The same dialog on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter(filter);
    return dialog;
}

}  // namespace

TOutputSettingForm::TOutputSettingForm(QWidget* parent) : TSettingDialog(parent) {
    setObjectName(QStringLiteral("OutputSettingForm"));
    setWindowTitle(QStringLiteral("OutputSetting"));

    NoneRadioButton = radio(QStringLiteral("NoneRadioButton"), QStringLiteral("None"));
    ImagesRadioButton = radio(QStringLiteral("ImagesRadioButton"), QStringLiteral("Images"));
    DirEdit = edit(QStringLiteral("DirEdit"));
    DirBtn = button(QStringLiteral("DirBtn"), QStringLiteral("Directory"));
    FileNameEdit = edit(QStringLiteral("FileNameEdit"));
    FileNameEdit->setToolTip(
        QStringLiteral("File Name is C/C++ printf format.  e.g. image%04d.png"));
    MovieFileRadioButton = radio(QStringLiteral("MovieFileRadioButton"), QStringLiteral("Movie"));
    MovieFileEdit = edit(QStringLiteral("MovieFileEdit"));
    MovieFileSelectBtn = button(QStringLiteral("MovieFileSelectBtn"), QStringLiteral("Movie File"));
    FpsNumberBox = integerBox(QStringLiteral("FpsNumberBox"), 1, 99);
    // Movies are not written through this dialog's choices yet.
    for (QWidget* w : std::initializer_list<QWidget*>{MovieFileRadioButton, MovieFileEdit,
                                                      MovieFileSelectBtn, FpsNumberBox})
        w->setEnabled(false);

    // The ids equal the stored outputType values, but FormShow and OkButtonClick test the buttons
    // themselves, so a new output type needs a branch in both besides its id here. The group's
    // exclusivity is what clears the old choice when FormShow checks another button.
    typeGroup = new QButtonGroup(this);
    typeGroup->setExclusive(true);
    typeGroup->addButton(NoneRadioButton, 0);
    typeGroup->addButton(ImagesRadioButton, 1);
    typeGroup->addButton(MovieFileRadioButton, 2);

    LogCheckBox = check(QStringLiteral("LogCheckBox"), QStringLiteral("Log File"));
    LogFileEdit = edit(QStringLiteral("LogFileEdit"));
    LogFileSelectBtn = button(QStringLiteral("LogFileSelectBtn"), QStringLiteral("Log File"));
    MaxMatNumberBox = integerBox(QStringLiteral("MaxMatNumberBox"), 1, 999);
    // In the order of MRVN::UnknownLabels.
    UnknownLabelsComboBox = dropDownList(QStringLiteral("UnknownLabelsComboBox"));
    UnknownLabelsComboBox->addItem(QStringLiteral("As the mode suggests (classic: shown, refined: hidden)"));
    UnknownLabelsComboBox->addItem(QStringLiteral("Shown"));
    UnknownLabelsComboBox->addItem(QStringLiteral("Hidden"));
    UnknownLabelsComboBox->setToolTip(QStringLiteral(
        "Whether the picture in the window marks the objects named Unknown.\n"
        "Only the picture changes: the log and the exported images stay the same."));
    LogLimitBox = integerBox(QStringLiteral("LogLimitBox"), 0, 2047);
    LogLimitBox->setToolTip(QStringLiteral(
        "When the log would grow beyond this many megabytes it is moved aside to\n"
        "<log>.1 (the older ones to .2, .3, ...) and a new log is begun. 0: no limit."));
    LogKeptBox = integerBox(QStringLiteral("LogKeptBox"), 0, 99);
    LearnOnceCheckBox = check(QStringLiteral("LearnOnceCheckBox"),
                              QStringLiteral("Learning data output: each object once while it "
                                             "stays put"));

    OkButton = button(QStringLiteral("OkButton"), QStringLiteral("OK"));
    // Enter in one of the text fields presses this button and so saves the dialog.
    OkButton->setDefault(true);
    CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"));

    MovieSaveDialog = saveDialog(this, QStringLiteral("MovieSaveDialog"),
                                 QStringLiteral("Movie files (*.avi *.mpeg *.mp4 *.wmv)"));
    LogSaveDialog = saveDialog(this, QStringLiteral("LogSaveDialog"),
                               QStringLiteral("Log file (*.log)"));
    // A name typed without an extension gets one: "run" comes back as "run.log". The movie dialog
    // sets no suffix, so there the name comes back as typed.
    LogSaveDialog->setDefaultSuffix(QStringLiteral("log"));

    connect(OkButton, &QPushButton::clicked, this, &TOutputSettingForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(DirBtn, &QPushButton::clicked, this, &TOutputSettingForm::DirBtnClick);
    connect(MovieFileSelectBtn, &QPushButton::clicked, this,
            &TOutputSettingForm::MovieFileSelectBtnClick);
    connect(LogFileSelectBtn, &QPushButton::clicked, this,
            &TOutputSettingForm::LogFileSelectBtnClick);

    // The group boxes start without a parent. They become children of the dialog, with the
    // controls laid out in them, when setFixedLayout installs the top layout; a box left out of
    // that layout would be neither shown nor deleted with the dialog.
    auto* results = new QGroupBox;
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->addWidget(NoneRadioButton);
    resultsLayout->addWidget(ImagesRadioButton);
    resultsLayout->addWidget(labelled(QStringLiteral("Directory"), DirEdit, DirBtn));
    resultsLayout->addWidget(labelled(QStringLiteral("File Name"), FileNameEdit));
    resultsLayout->addWidget(MovieFileRadioButton);
    resultsLayout->addWidget(
        labelled(QStringLiteral("Movie File"), MovieFileEdit, MovieFileSelectBtn));
    resultsLayout->addWidget(labelled(QStringLiteral("FPS"), FpsNumberBox));

    auto* log = new QGroupBox;
    auto* logLayout = new QVBoxLayout(log);
    logLayout->addWidget(LogCheckBox);
    logLayout->addWidget(labelled(QStringLiteral("Log File"), LogFileEdit, LogFileSelectBtn));
    logLayout->addWidget(labelled(QStringLiteral("Size limit (MB)"), LogLimitBox));
    logLayout->addWidget(labelled(QStringLiteral("Older log files kept"), LogKeptBox));

    auto* top = new QVBoxLayout;
    top->addWidget(results);
    top->addWidget(log);
    top->addWidget(LearnOnceCheckBox);
    top->addWidget(groupTitle(QStringLiteral("Output Buffering"),
                              QStringLiteral("OutputBufferingLabel")));
    top->addWidget(labelled(QStringLiteral("Maximum number of images"), MaxMatNumberBox));
    top->addWidget(groupTitle(QStringLiteral("Display"), QStringLiteral("DisplayLabel")));
    top->addWidget(labelled(QStringLiteral("Show Unknown labels"), UnknownLabelsComboBox));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    setFixedLayout(top);
    // The user cannot resize the window, so this minimum decides how much of a long path is
    // visible. The layout widens the whole dialog to fit it.
    DirEdit->setMinimumWidth(280);
}

// Fills every control from freshly loaded records, so edits left behind by Cancel or by a failed
// save do not reappear at the next show. A control added to the dialog needs a line here as well
// as in OkButtonClick, or it keeps its state from the previous show.
void TOutputSettingForm::FormShow() {
    MRVN::loadOutputSetting(setting);
    // A disabled radio button can still be checked from code, so a stored 2 is shown and OK saves
    // 2 again. Once the user picks another type, the movie choice cannot be clicked back; Cancel
    // and a new show bring it back. Any number other than 1 or 2 shows as None and is saved as 0.
    if (setting.outputType == 2)
        MovieFileRadioButton->setChecked(true);
    else if (setting.outputType == 1)
        ImagesRadioButton->setChecked(true);
    else
        NoneRadioButton->setChecked(true);
    DirEdit->setText(toWide(setting.outputDir));
    FileNameEdit->setText(toWide(setting.imageFileName));
    MovieFileEdit->setText(toWide(setting.movieFilePath));
    // The box clamps what it shows to 1 to 99: a stored rate of 120 appears as 99, while
    // setting.fps keeps 120 and OK writes 120.
    FpsNumberBox->setValue(setting.fps);
    LogCheckBox->setChecked(setting.useLogFile);
    LogFileEdit->setText(toWide(setting.logFileName));
    MaxMatNumberBox->setValue(setting.maxImage);
    // The enum value serves directly as the item index, so inserting or reordering items changes
    // what a stored value means.
    UnknownLabelsComboBox->setCurrentIndex(static_cast<int>(MRVN::loadUnknownLabels()));
    MRVN::loadOutputLimits(limits);
    LogLimitBox->setValue(limits.logLimitMegabytes);
    LogKeptBox->setValue(limits.logKeptFiles);
    LearnOnceCheckBox->setChecked(limits.learnImagesOncePerObject);
    restorePosition(MRVN::setOutputSettingFormPosition);
}

// Reads the controls into the records and saves them, closing the dialog only if all three saves
// succeed. After a failure it stays open with the user's input intact, so OK can be pressed again.
void TOutputSettingForm::OkButtonClick() {
    if (ImagesRadioButton->isChecked())
        setting.outputType = 1;
    else if (MovieFileRadioButton->isChecked())
        setting.outputType = 2;
    else
        setting.outputType = 0;
    // Blanks around these three texts are dropped, so " out " is stored as "out". An empty field
    // is stored as empty text.
    setting.outputDir = toNarrow(DirEdit->text().trimmed());
    setting.imageFileName = toNarrow(FileNameEdit->text().trimmed());
    setting.movieFilePath = toNarrow(MovieFileEdit->text().trimmed());
    // A log path may begin or end with blanks on purpose: it is kept as typed.
    setting.logFileName = toNarrow(LogFileEdit->text());
    // setting.fps stays as loaded: its box cannot be edited, and a stored rate
    // outside the box's range must not be changed by merely showing it.
    setting.useLogFile = LogCheckBox->isChecked();
    // Makes the box take over text that is still being edited, so that value() agrees with what
    // the user typed last. It has to come before value(), here and for the two log boxes below.
    MaxMatNumberBox->interpretText();
    setting.maxImage = MaxMatNumberBox->value();
    // A combo box reports -1 when no item is selected, for instance after FormShow passed it an
    // index that has no item. That becomes 0, the entry that follows the mode, instead of a value
    // outside the list.
    const auto unknownLabels =
        static_cast<MRVN::UnknownLabels>(std::max(0, UnknownLabelsComboBox->currentIndex()));
    LogLimitBox->interpretText();
    limits.logLimitMegabytes = LogLimitBox->value();
    LogKeptBox->interpretText();
    limits.logKeptFiles = LogKeptBox->value();
    limits.learnImagesOncePerObject = LearnOnceCheckBox->isChecked();
    // The saves run in this order and stop at the first one that returns false or throws. Records
    // written before that point stay written: if the limits fail, the output setting is already
    // stored and the Unknown choice is not attempted.
    if (!guardedSave([&] {
            return MRVN::saveOutputSetting(setting) && MRVN::saveOutputLimits(limits) &&
                   MRVN::saveUnknownLabels(unknownLabels);
        }))
        return;
    accept();
}

void TOutputSettingForm::DirBtnClick() {
    browseFolderInto(DirEdit);
}

// Cancelling the file dialog leaves the field as it was. The empty check protects first(), which
// must not be called on an empty list.
void TOutputSettingForm::MovieFileSelectBtnClick() {
    if (MovieSaveDialog->exec() == QDialog::Accepted && !MovieSaveDialog->selectedFiles().isEmpty())
        MovieFileEdit->setText(MovieSaveDialog->selectedFiles().first());
}

// Replaces the field with the full path of the chosen file. Log File stays ticked or unticked as
// it was, so choosing a file does not switch logging on.
void TOutputSettingForm::LogFileSelectBtnClick() {
    if (LogSaveDialog->exec() == QDialog::Accepted && !LogSaveDialog->selectedFiles().isEmpty())
        LogFileEdit->setText(LogSaveDialog->selectedFiles().first());
}

// Runs for OK and Cancel alike, before the dialog closes. savePosition catches a StoreError and
// reports it, so a position that cannot be saved does not keep the dialog open.
void TOutputSettingForm::FormClose() { savePosition(MRVN::saveOutputSettingFormPosition); }
