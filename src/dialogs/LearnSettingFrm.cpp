/*
 * Lets the user set where learning images are saved and which data set is in use, and manage the
 * stored data sets. The handlers share one member, setting, a copy of the stored settings from
 * which both data set lists are filled. Save checks the widgets, copies them into setting and
 * writes to the store. Adding, deleting and importing go through the store and then reload the
 * copy, while editing works on a record inside it. The lists identify data sets by name, so
 * setting must be loaded before the lists are filled or a name is looked up.
 */
#include "dialogs/LearnSettingFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "dialogs/DialogControls.h"
#include "dialogs/ImportTruthFrm.h"
#include "dialogs/LearnDataSetsFrm.h"
#include "dialogs/NewLearnDataSetFrm.h"
#include "nslib/gui/nsLib.h"
#include "recog/ExampleFiling.h"
#include "settings/FileNaming.h"
#include "settings/MorvaneDef.h"

using namespace DialogControls;

TLearnSettingForm::TLearnSettingForm(QWidget* parent) : TSettingDialog(parent) {
    setObjectName(QStringLiteral("LearnSettingForm"));
    setWindowTitle(QStringLiteral("Learn Setting"));

    SaveLearnDirEdit = edit(QStringLiteral("SaveLearnDirEdit"));
    SaveDirBtn = folderButton(QStringLiteral("SaveDirBtn"));
    FileNameEdit = edit(QStringLiteral("FileNameEdit"));
    FileNameEdit->setToolTip(
        QStringLiteral("File Name is C/C++ printf format.  e.g. learn_%04d_%02d.png"));
    isRebuildLeanDataCheckBox =
        check(QStringLiteral("isRebuildLeanDataCheckBox"), QStringLiteral("Learned data rebuild"));
    UseDataSetNamesComboBox = dropDownList(QStringLiteral("UseDataSetNamesComboBox"));
    RecognitionModeComboBox = dropDownList(QStringLiteral("RecognitionModeComboBox"));
    // The position of an entry is its meaning: showRecognitionMode and ApplyBtnClick both take
    // index 1 as Refined and index 0 as Classic. An entry inserted before Refined would change
    // which mode gets stored.
    RecognitionModeComboBox->addItem(QStringLiteral("Classic"));
    RecognitionModeComboBox->addItem(QStringLiteral("Refined (examples, silhouettes, sizes)"));
    RecognitionModeComboBox->setToolTip(QStringLiteral(
        "Classic scores objects against the sum of each class's examples.\n"
        "Refined compares them with the examples one by one, by shape and silhouette,\n"
        "within the sizes the examples show, and takes Unknown's examples as rejects.\n"
        "Its cut also looks inside windows and frames, finds objects by their colour\n"
        "against the ground around them, and joins the pieces of one object."));
    ApplyBtn = button(QStringLiteral("ApplyBtn"), QStringLiteral("Save"));
    DataSetNamesComboBox = dropDownList(QStringLiteral("DataSetNamesComboBox"));
    DataSetEditBtn = button(QStringLiteral("DataSetEditBtn"), QStringLiteral("Edit"));
    CheckExamplesBtn = button(QStringLiteral("CheckExamplesBtn"), QStringLiteral("Check examples"));
    CheckExamplesBtn->setToolTip(QStringLiteral(
        "Names the examples of each class that disagree with the rest of their class\n"
        "(their score against the others is below the data set's minimum score)."));
    AddDataSetBitBtn = button(QStringLiteral("AddDataSetBitBtn"), QStringLiteral("Add learning dataset"));
    DeleteDataSetBitBtn =
        button(QStringLiteral("DeleteDataSetBitBtn"), QStringLiteral("Delete learning dataset"));
    ImportBtn = button(QStringLiteral("ImportTruthBtn"), QStringLiteral("Import labelled pictures"));
    ImportBtn->setToolTip(QStringLiteral(
        "Teaches a data set from pictures that a labelling tool described (YOLO, COCO or\n"
        "Pascal VOC): each labelled object becomes an example of its class."));
    CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Close"));

    // The three dialogs are made once and reused for each click. Passing this form as their parent
    // leaves their deletion to Qt.
    LearnDataSetsForm = new TLearnDataSetsForm(this);
    NewLearnDataSetForm = new TNewLearnDataSetForm(this);
    ImportTruthForm = new TImportTruthForm(this);

    connect(SaveDirBtn, &QPushButton::clicked, this, &TLearnSettingForm::SaveDirBtnClick);
    connect(ApplyBtn, &QPushButton::clicked, this, &TLearnSettingForm::ApplyBtnClick);
    // Refilling the list emits this signal just as a choice by the user does, so
    // showRecognitionMode also runs in the middle of setLearnDataSetComboBox, when the list is
    // empty or half filled. It must cope with a name that is not found.
    connect(UseDataSetNamesComboBox, &QComboBox::currentIndexChanged, this,
            &TLearnSettingForm::showRecognitionMode);
    connect(DataSetEditBtn, &QPushButton::clicked, this, &TLearnSettingForm::DataSetEditBtnClick);
    connect(CheckExamplesBtn, &QPushButton::clicked, this,
            &TLearnSettingForm::CheckExamplesBtnClick);
    connect(AddDataSetBitBtn, &QPushButton::clicked, this,
            &TLearnSettingForm::AddDataSetBitBtnClick);
    connect(DeleteDataSetBitBtn, &QPushButton::clicked, this,
            &TLearnSettingForm::DeleteDataSetBitBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TLearnSettingForm::ImportBtnClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* output = new QGroupBox;
    auto* outputLayout = new QVBoxLayout(output);
    outputLayout->addWidget(groupTitle(QStringLiteral("Learning data output setting"),
                                       QStringLiteral("LearnOutputLabel")));
    outputLayout->addWidget(labelled(QStringLiteral("Save dir"), SaveLearnDirEdit, SaveDirBtn));
    outputLayout->addWidget(labelled(QStringLiteral("File Name"), FileNameEdit));
    outputLayout->addWidget(isRebuildLeanDataCheckBox);
    // What the run recognises with has a heading of its own.
    outputLayout->addWidget(
        groupTitle(QStringLiteral("Recognition"), QStringLiteral("RecognitionLabel")));
    outputLayout->addWidget(
        labelled(QStringLiteral("Using learned dataset"), UseDataSetNamesComboBox));
    outputLayout->addWidget(labelled(QStringLiteral("Mode"), RecognitionModeComboBox));
    auto* applyRow = new QHBoxLayout;
    applyRow->addStretch(1);
    applyRow->addWidget(ApplyBtn);
    outputLayout->addLayout(applyRow);

    auto* manage = new QGroupBox;
    auto* manageLayout = new QVBoxLayout(manage);
    manageLayout->addWidget(groupTitle(QStringLiteral("Manage training datasets"),
                                       QStringLiteral("ManageDataSetsLabel"), 1.25));
    manageLayout->addWidget(labelled(QStringLiteral("Learning dataset selection"),
                                     DataSetNamesComboBox, DataSetEditBtn));
    auto* manageButtons = new QHBoxLayout;
    manageButtons->addWidget(AddDataSetBitBtn);
    manageButtons->addWidget(DeleteDataSetBitBtn);
    manageButtons->addWidget(CheckExamplesBtn);
    manageButtons->addWidget(ImportBtn);
    manageButtons->addStretch(1);
    manageLayout->addLayout(manageButtons);

    auto* top = new QVBoxLayout;
    top->addWidget(output);
    top->addWidget(manage);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    setFixedLayout(top);
    SaveLearnDirEdit->setMinimumWidth(280);
}

// Each show starts from the store: dispInit overwrites whatever was typed but not saved during the
// previous show.
void TLearnSettingForm::FormShow() {
    dispInit();
    restorePosition(MRVN::setLearnSettingFormPosition);
}

void TLearnSettingForm::FormClose() { savePosition(MRVN::saveLearnSettingFormPosition); }

// The load has to come first, because the widgets and both lists are filled from setting alone.
// This also runs after the add and delete handlers, and unsaved edits of the output settings are
// then replaced by the stored values.
bool TLearnSettingForm::dispInit() {
    MRVN::loadLearnSetting(setting);
    SaveLearnDirEdit->setText(toWide(setting.saveLearnDir));
    FileNameEdit->setText(toWide(setting.saveFileName));
    isRebuildLeanDataCheckBox->setChecked(setting.isRebuildLeanData);
    setLearnDataSetComboBox();
    return true;
}

// Fills both lists in the iteration order of setting.dataSets, so a list index equals the position
// counted in the loop. With data sets A, B and C and B in use, the loop leaves selected at 1 and
// position at 3, and both lists start on B. A stored name that matches none leaves selected at 0,
// the first entry.
bool TLearnSettingForm::setLearnDataSetComboBox() {
    DataSetNamesComboBox->clear();
    UseDataSetNamesComboBox->clear();
    int selected = 0;
    int position = 0;
    for (const auto& [name, dataSet] : setting.dataSets) {
        DataSetNamesComboBox->addItem(toWide(name));
        UseDataSetNamesComboBox->addItem(toWide(name));
        if (name == setting.selectDataSetName) selected = position;
        ++position;
    }
    if (position > 0) {
        DataSetNamesComboBox->setCurrentIndex(selected);
        UseDataSetNamesComboBox->setCurrentIndex(selected);
    }
    // Needed although the index signal calls it too: when the lists were empty and stay empty, the
    // index does not change, no signal comes, and the mode box would stay enabled with no data set
    // to apply it to.
    showRecognitionMode();
    return true;
}

// Shows the mode recorded for the data set in use, replacing a mode that was picked but not saved.
// A name that is not in setting, such as the empty text of an empty list, disables the box and
// shows Classic.
void TLearnSettingForm::showRecognitionMode() {
    const auto found =
        setting.dataSets.find(toNarrow(UseDataSetNamesComboBox->currentText().trimmed()));
    const bool known = found != setting.dataSets.end();
    RecognitionModeComboBox->setEnabled(known);
    RecognitionModeComboBox->setCurrentIndex(
        known && found->second.recognitionMode == MRVN::RecognitionMode::Refined ? 1 : 0);
}

void TLearnSettingForm::SaveDirBtnClick() {
    browseFolderInto(SaveLearnDirEdit);
}

// Saves in two steps: first the directory, file name, rebuild flag and choice of data set, then
// the mode. Both checks of the file name come before setting is touched, so a refused name changes
// nothing. If the second step fails, the first stays stored and the finishing message is not
// shown.
void TLearnSettingForm::ApplyBtnClick() {
    const QString fileName = FileNameEdit->text().trimmed();
    // Everything from the last dot on is the extension: learn_%04d_%02d.PNG gives .PNG and passes,
    // as case is ignored, while a name without a dot gives an empty extension and is refused.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    if (extension.compare(QLatin1String(".png"), Qt::CaseInsensitive) != 0) {
        nsLib::ErrMsgBox(this, "The file name extension is not .png.");
        return;
    }
    // The exporter formats the name with the frame number and the candidate
    // ordinal; any other conversion would read arguments that are not there.
    // The same rule as the exporter's, plus exactly two conversions.
    if (!FileNameFormat::isLearningImageFormat(toNarrow(fileName))) {
        // The message is itself a printf format, so each per cent sign to be shown is doubled:
        // %%04d appears as %04d, and %%%% as %%.
        nsLib::ErrMsgBox(this,
                         "The file name [%s] must contain exactly two integer conversions "
                         "(such as %%04d and %%02d) and no other %% sign except %%%%.",
                         fileName.toUtf8().constData());
        return;
    }
    setting.saveLearnDir = toNarrow(SaveLearnDirEdit->text().trimmed());
    setting.saveFileName = toNarrow(fileName);
    setting.isRebuildLeanData = isRebuildLeanDataCheckBox->isChecked();
    setting.selectDataSetName = toNarrow(UseDataSetNamesComboBox->currentText().trimmed());
    if (!guardedSave([this] { return MRVN::saveMainLearnSetting(setting); })) return;
    // The mode belongs to the data set in use and is saved with its record.
    const auto found = setting.dataSets.find(setting.selectDataSetName);
    // With no data set in the list the name is not found, there is no record to hold a mode, and
    // this step is passed over.
    if (found != setting.dataSets.end()) {
        const auto mode = RecognitionModeComboBox->currentIndex() == 1
                              ? MRVN::RecognitionMode::Refined
                              : MRVN::RecognitionMode::Classic;
        if (found->second.recognitionMode != mode) {
            // Set only when saveRecognitionMode itself returns false. The message below is limited
            // to that case; any other failure of guardedSave just ends the handler.
            bool refused = false;
            if (!guardedSave([&] {
                    refused = !MRVN::saveRecognitionMode(found->first, mode);
                    return !refused;
                })) {
                if (refused)
                    nsLib::ErrMsgBox(this, "The recognition mode of learning data set [%s] "
                                     "cannot be saved.", found->first.c_str());
                return;
            }
            // The copy is updated only after the store has taken the mode. showRecognitionMode
            // then shows it when the user switches between data sets, and a second Save with the
            // same mode finds no difference and skips the write.
            found->second.recognitionMode = mode;
        }
    }
    nsLib::InfMsgBox(this, "Settings save have been finished.");
}

void TLearnSettingForm::DataSetEditBtnClick() {
    const std::string name = toNarrow(DataSetNamesComboBox->currentText());
    if (DataSetNamesComboBox->currentIndex() < 0 || name.empty()) {
        nsLib::ErrMsgBox(this, "There is no learning data set to edit.\n"
                               "Please add a learning dataset first.");
        return;
    }
    // The listed names are keys of setting.dataSets, so this finds an existing record rather than
    // making one. The editor writes an accepted edit back through the reference, which is why
    // nothing is reloaded afterwards. The record must stay in place while the editor is open, so
    // setting must not be reloaded during that time.
    MRVN::typLearnDataSet& dataSet = setting.dataSets[name];
    LearnDataSetsForm->setDataSet(name, dataSet);
    LearnDataSetsForm->ShowModal();
}

// Works on the copy in setting and changes nothing. Classes without findings add nothing to the
// report, so an empty report means agreement; a data set with no class beyond index 0 ends there
// too.
void TLearnSettingForm::CheckExamplesBtnClick() {
    const std::string name = toNarrow(DataSetNamesComboBox->currentText());
    const auto found = setting.dataSets.find(name);
    if (DataSetNamesComboBox->currentIndex() < 0 || found == setting.dataSets.end()) {
        nsLib::ErrMsgBox(this, "There is no learning data set to check.");
        return;
    }
    const MRVN::typLearnDataSet& dataSet = found->second;
    // Class 0 holds whatever is not an object and is not expected to agree.
    std::string report;
    for (std::size_t c = 1; c < dataSet.classes.size(); ++c) {
        const auto disagreeing = MRVN::FindDisagreeingExamples(dataSet, dataSet.classes[c].name);
        if (disagreeing.empty()) continue;
        report += dataSet.classes[c].name + ": " + std::to_string(disagreeing.size()) +
                  " example(s) disagree with the rest of the class:";
        // Lists at most ten files per class and counts the rest: 13 findings give ten lines and
        // then "and 3 more".
        for (std::size_t k = 0; k < disagreeing.size() && k < 10; ++k) {
            char score[16];
            std::snprintf(score, sizeof score, "%.3f", disagreeing[k].score);
            report += "\n    " + disagreeing[k].file + " (" + score + ")";
        }
        if (disagreeing.size() > 10)
            report += "\n    and " + std::to_string(disagreeing.size() - 10) + " more";
        report += "\n";
    }
    // The report is passed as an argument for %s and not as the format, so a per cent sign in a
    // class or file name is shown as it is.
    if (report.empty())
        nsLib::InfMsgBox(this, "The examples of every class of [%s] agree with each other.",
                         name.c_str());
    else
        nsLib::ErrMsgBox(this, "Examples that score below the minimum score %.3f against the "
                               "rest of their class:\n%s",
                         dataSet.minimumProbability, report.c_str());
}

void TLearnSettingForm::AddDataSetBitBtnClick() {
    std::set<std::string> names;
    for (int i = 0; i < DataSetNamesComboBox->count(); ++i)
        names.insert(toNarrow(DataSetNamesComboBox->itemText(i)));
    // With the names now listed, the dialog can refuse a duplicate before it turns to the store.
    NewLearnDataSetForm->setDataSetNames(std::move(names));
    const bool added = NewLearnDataSetForm->ShowModal() == QDialog::Accepted;
    // Runs after a cancelled dialog too, so the lists follow the store in either case.
    dispInit();
    if (!added) return;
    // The new data set is the one the user goes on with (Edit, Delete): chosen in the
    // list of data sets to manage. "Using learned dataset" keeps showing the stored
    // choice, which is what the next run uses.
    const int at =
        DataSetNamesComboBox->findText(NewLearnDataSetForm->dataSetNameEdit->text().trimmed());
    // The name can still be read after the dialog has closed, because its edits are cleared on the
    // next show. findText gives -1 if the reloaded list lacks the name, and the entry chosen by
    // dispInit then stays.
    if (at >= 0) DataSetNamesComboBox->setCurrentIndex(at);
}

void TLearnSettingForm::DeleteDataSetBitBtnClick() {
    const std::string name = toNarrow(DataSetNamesComboBox->currentText().trimmed());
    if (DataSetNamesComboBox->currentIndex() < 0 || name.empty()) {
        nsLib::ErrMsgBox(this, "There is no learning data set to delete.");
        return;
    }
    // 0 is the answer that confirms; any other result leaves the data set alone.
    if (nsLib::YesNoMsgBox(this, "Delete learning data set [%s].\nIs it OK?", name.c_str()) != 0)
        return;
    // dispInit reads the store again whatever the outcome, so the data set leaves the lists if it
    // was deleted and stays in them if not.
    guardedSave([&] { return MRVN::deleteLearnDataSetSetting(name); });
    dispInit();
}

void TLearnSettingForm::ImportBtnClick() {
    QStringList names;
    for (int i = 0; i < DataSetNamesComboBox->count(); ++i)
        names << DataSetNamesComboBox->itemText(i);
    ImportTruthForm->prepare(names, DataSetNamesComboBox->currentText());
    ImportTruthForm->exec();
    // A new data set or new classes may be in the store now, also after an import
    // that failed once it had stored them: the lists are read again whatever
    // happened, keeping the choices not yet applied where they still exist.
    const QString chosen = DataSetNamesComboBox->currentText();
    // Both choices have to be read before the reload, because refilling clears the lists.
    const QString used = UseDataSetNamesComboBox->currentText();
    const QString imported = ImportTruthForm->DataSetComboBox->currentText().trimmed();
    // dispInit is not used here: it would also overwrite the directory, the file name and the
    // rebuild box, which may hold edits not yet saved.
    MRVN::loadLearnSetting(setting);
    setLearnDataSetComboBox();
    if (UseDataSetNamesComboBox->findText(used) >= 0) UseDataSetNamesComboBox->setCurrentText(used);
    // The data set named in the import dialog takes precedence over the earlier choice if the
    // store holds it. With A chosen before and B imported, the list ends on B; if B was never
    // stored, it goes back to A.
    const bool stored = !imported.isEmpty() && DataSetNamesComboBox->findText(imported) >= 0;
    DataSetNamesComboBox->setCurrentText(stored ? imported : chosen);
}
