/*
 * Asks for the name and folder of a new learning data set and adds it to the store with a single
 * starting class. OKButtonClick carries the whole sequence: check the input, compare the name with
 * the list the caller supplied, store the record, make the folders, accept. A failure at any of
 * these steps leaves the dialog open for another try. The caller must supply the known names
 * before the show and can read the new name from the edit after it.
 */
#include "dialogs/NewLearnDataSetFrm.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogControls.h"
#include "nslib/gui/nsLib.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

using namespace DialogControls;

TNewLearnDataSetForm::TNewLearnDataSetForm(QWidget* parent) : TSettingDialog(parent) {
    setObjectName(QStringLiteral("NewLearnDataSetForm"));
    setWindowTitle(QStringLiteral("Add learning dataset"));

    dataSetNameEdit = edit(QStringLiteral("dataSetNameEdit"), 32, false);
    dataSetDirEdit = edit(QStringLiteral("dataSetDirEdit"), 255, false);
    SaveDirBtn = folderButton(QStringLiteral("SaveDirBtn"));
    OKButton = button(QStringLiteral("OKButton"), QStringLiteral("OK"));
    // Makes Enter in one of the edits act as a click on OK.
    OKButton->setDefault(true);
    CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"));

    connect(SaveDirBtn, &QPushButton::clicked, this, &TNewLearnDataSetForm::SaveDirBtnClick);
    connect(OKButton, &QPushButton::clicked, this, &TNewLearnDataSetForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout;
    top->addWidget(labelled(QStringLiteral("Learn data set name"), dataSetNameEdit));
    top->addWidget(labelled(QStringLiteral("directory"), dataSetDirEdit, SaveDirBtn));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    setFixedLayout(top);
    dataSetDirEdit->setMinimumWidth(300);
}

// The edits are cleared here and not in FormClose, because
// TLearnSettingForm::AddDataSetBitBtnClick reads the name after the dialog has closed.
void TNewLearnDataSetForm::FormShow() {
    dataSetNameEdit->clear();
    dataSetDirEdit->clear();
    restorePosition(MRVN::setNewLearnDataSetFormPosition);
}

void TNewLearnDataSetForm::FormClose() { savePosition(MRVN::saveNewLearnDataSetFormPosition); }

void TNewLearnDataSetForm::SaveDirBtnClick() {
    browseFolderInto(dataSetDirEdit);
}

// Both texts are trimmed first, so a name made of blanks counts as missing. The first problem
// found ends the handler.
void TNewLearnDataSetForm::OKButtonClick() {
    const QString name = dataSetNameEdit->text().trimmed();
    const QString directory = dataSetDirEdit->text().trimmed();
    if (name.isEmpty())
        return refuse(dataSetNameEdit, QStringLiteral("Learning dataset name is not input."));
    if (directory.isEmpty()) return refuse(dataSetDirEdit, QStringLiteral("Directory is not input."));
    if (const QString problem = storeNameProblem(name); !problem.isEmpty())
        return refuse(dataSetNameEdit, problem);
    if (const QString problem = folderNameProblem(directory); !problem.isEmpty())
        return refuse(dataSetDirEdit, problem);
    const std::string narrowName = toNarrow(name);
    // Serves both ways of finding a duplicate, the caller's list and the store, so the user gets
    // the same message and lands in the name edit each time.
    const auto refuseExisting = [this, &narrowName] {
        nsLib::ErrMsgBox(this, "Learning data set [%s] already exists.\nPlease choose another name.",
                         narrowName.c_str());
        dataSetNameEdit->setFocus();
    };
    if (dataSetNames.count(narrowName)) return refuseExisting();

    MRVN::typLearnDataSet dataSet;
    dataSet.name = narrowName;
    dataSet.directory = toNarrow(directory);
    dataSet.recognitionMode = MRVN::kNewDataSetMode;
    // The new data set starts with this class at index 0, the place that
    // TLearnSettingForm::CheckExamplesBtnClick leaves out of its comparison.
    MRVN::typClassSetting unknown;
    unknown.name = "Unknown";
    unknown.color[0] = 255;
    unknown.color[1] = 0;
    unknown.color[2] = 0;
    unknown.stringColor[0] = unknown.stringColor[1] = unknown.stringColor[2] = 0;
    dataSet.classes.push_back(unknown);
    // Another program may have added the name since the list was made: the store
    // checks it again under its lock. The folders are made once the data set is
    // stored, so that a refused save leaves none behind.
    bool exists = false;
    if (!guardedSave([&] {
            try {
                return MRVN::addLearnDataSetSetting(narrowName, dataSet);
            } catch (const MRVN::StoreConflict&) {
                // Caught inside the guarded call, so that a name conflict is told apart from other
                // failures and reported by refuseExisting.
                exists = true;
                return false;
            }
        })) {
        if (exists) refuseExisting();
        return;
    }
    // A data set whose folders cannot be made is not kept.
    if (const std::string problem = MRVN::makeDataSetFolders(dataSet); !problem.empty()) {
        // Takes back the record just stored. If it stayed, the name would be occupied by a data
        // set without its folders, and another try with the same name would be refused as a
        // duplicate.
        guardedSave([&] { return MRVN::deleteLearnDataSetSetting(narrowName); });
        nsLib::ErrMsgBox(this, "The folder of learning data set [%s] cannot be created.\n%s",
                         narrowName.c_str(), problem.c_str());
        dataSetDirEdit->setFocus();
        return;
    }
    // Reached only with the record stored and its folders made; the caller takes Accepted to mean
    // that the data set was added.
    accept();
}
