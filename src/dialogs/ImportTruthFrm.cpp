/*
 * Gathers a data set name, a label path and a list of pictures, turns them into one import request
 * and runs it behind a progress window, then reports the counts. The browse handlers just fill the
 * edits, so typed and picked paths take the same way through ImportBtnClick(). prepare() fills the
 * data set list and empties lastSummary; after that, lastSummary is set when an import returns
 * without throwing, and imported() rests on this.
 */
#include "dialogs/ImportTruthFrm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogControls.h"
#include "formats/TruthImport.h"

using namespace DialogControls;

TImportTruthForm::TImportTruthForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImportTruthForm"));
    setWindowTitle(QStringLiteral("Import labelled pictures"));

    DataSetComboBox = new QComboBox;
    DataSetComboBox->setObjectName(QStringLiteral("DataSetComboBox"));
    DataSetComboBox->setEditable(true);
    DataSetComboBox->setToolTip(
        QStringLiteral("The data set that learns the objects; a new name makes a new data set\n"
                       "with class 0 Unknown first. Missing classes are added."));
    TruthEdit = edit(QStringLiteral("TruthEdit"));
    TruthEdit->setToolTip(QStringLiteral(
        "What a labelling tool wrote: a COCO JSON file, or a folder of YOLO .txt files\n"
        "(with classes.txt, obj.names or data.yaml) or of Pascal VOC .xml files."));
    TruthFileBtn = button(QStringLiteral("TruthFileBtn"), QStringLiteral("File..."));
    TruthFolderBtn = button(QStringLiteral("TruthFolderBtn"), QStringLiteral("Folder..."));
    InputsEdit = edit(QStringLiteral("InputsEdit"));
    InputsEdit->setToolTip(QStringLiteral(
        "The labelled pictures: a folder of pictures, pictures or movies (separate them with ;)."));
    InputsBtn = folderButton(QStringLiteral("InputsBtn"));
    FolderEdit = edit(QStringLiteral("FolderEdit"));
    FolderEdit->setToolTip(QStringLiteral(
        "Where a new data set keeps its class folders; a data set that exists keeps its own."));
    FolderBtn = folderButton(QStringLiteral("FolderBtn"));
    ImportBtn = button(QStringLiteral("ImportBtn"), QStringLiteral("Import"));
    ImportBtn->setDefault(true);
    CloseBtn = button(QStringLiteral("CloseBtn"), QStringLiteral("Close"));

    connect(TruthFileBtn, &QPushButton::clicked, this, &TImportTruthForm::TruthFileBtnClick);
    connect(TruthFolderBtn, &QPushButton::clicked, this, &TImportTruthForm::TruthFolderBtnClick);
    connect(InputsBtn, &QPushButton::clicked, this, &TImportTruthForm::InputsBtnClick);
    connect(FolderBtn, &QPushButton::clicked, this, &TImportTruthForm::FolderBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TImportTruthForm::ImportBtnClick);
    // Close rejects and a finished import does not accept, so the dialog's result says nothing
    // about whether an import ran; imported() does.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);

    // A form row takes one extra widget, so the two buttons share a container. Zero margins keep
    // them level with the edit.
    auto* truthButtons = new QWidget;
    auto* truthRow = new QHBoxLayout(truthButtons);
    truthRow->setContentsMargins(0, 0, 0, 0);
    truthRow->addWidget(TruthFileBtn);
    truthRow->addWidget(TruthFolderBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(labelled(QStringLiteral("Data set"), DataSetComboBox));
    top->addWidget(labelled(QStringLiteral("Labels"), TruthEdit, truthButtons));
    top->addWidget(labelled(QStringLiteral("Pictures"), InputsEdit, InputsBtn));
    top->addWidget(labelled(QStringLiteral("New data set folder"), FolderEdit, FolderBtn));
    // This row has no parent when it is made; addLayout() below hands the row and its buttons to
    // the dialog.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ImportBtn);
    buttons->addWidget(CloseBtn);
    top->addLayout(buttons);
    TruthEdit->setMinimumWidth(320);
}

// The old entries go first, so that a second call does not list a data set twice. In an editable
// box setCurrentText() takes a text that matches no entry, so proposed may be a name that does not
// exist yet. The three path edits keep what they held.
void TImportTruthForm::prepare(const QStringList& dataSets, const QString& proposed) {
    DataSetComboBox->clear();
    DataSetComboBox->addItems(dataSets);
    DataSetComboBox->setCurrentText(proposed);
    lastSummary.clear();
}

// The edit's text is where the picker starts. A cancelled picker returns an empty string, which
// leaves the edit as it was; the other browse handlers keep to the same rule.
void TImportTruthForm::TruthFileBtnClick() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Labels: a COCO file"), TruthEdit->text(),
        QStringLiteral("COCO JSON (*.json);;All files (*)"));
    if (!file.isEmpty()) TruthEdit->setText(file);
}

void TImportTruthForm::TruthFolderBtnClick() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Labels: a YOLO or Pascal VOC folder"), TruthEdit->text());
    if (!folder.isEmpty()) TruthEdit->setText(folder);
}

// With no pictures named yet, the picker starts beside the labels: absolutePath() drops the last
// part, so both /data/set1/a.json and /data/set1/labels give /data/set1. A picked folder replaces
// the whole text, including a list separated by ";".
void TImportTruthForm::InputsBtnClick() {
    QString start = InputsEdit->text();
    if (start.isEmpty() && !TruthEdit->text().isEmpty())
        start = QFileInfo(TruthEdit->text()).absolutePath();
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("The labelled pictures"), start);
    if (!folder.isEmpty()) InputsEdit->setText(folder);
}

void TImportTruthForm::FolderBtnClick() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("The folder of the new data set"), FolderEdit->text());
    if (!folder.isEmpty()) FolderEdit->setText(folder);
}

// Missing entries, a refusal and a failure each return early and leave lastSummary as it was. The
// dialog stays open after every outcome, so that entries can be corrected or another import
// started.
void TImportTruthForm::ImportBtnClick() {
    formats::ImportRequest request;
    request.dataSetName = DataSetComboBox->currentText().trimmed().toStdString();
    request.truthPath = TruthEdit->text().trimmed().toStdString();
    request.directory = FolderEdit->text().trimmed().toStdString();
    // The text "a.png; ;b.png;" gives two inputs: SkipEmptyParts drops the empty end, and the
    // trimmed test drops the part that is just a blank.
    for (const QString& input : InputsEdit->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!input.trimmed().isEmpty()) request.inputs.push_back(input.trimmed().toStdString());
    if (request.dataSetName.empty() || request.truthPath.empty() || request.inputs.empty()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Name the data set, the labels and the pictures."));
        return;
    }

    // The range 0 to 0 shows a busy bar until a progress call brings a total. The minimum duration
    // of 0 does away with Qt's usual wait before the window appears.
    QProgressDialog progress(QStringLiteral("Importing the labelled pictures..."),
                             QStringLiteral("Stop"), 0, 0, this);
    progress.setObjectName(QStringLiteral("ImportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    formats::ImportSummary summary;
    try {
        // The call occupies the GUI thread, so Stop needs both of the last two callbacks:
        // processEvents() delivers the click to the progress window, and wasCanceled() then
        // reports it.
        summary = formats::importTruth(
            request,
            [&](int done, int total) {
                // The maximum comes before the value, which Qt checks against the range. With no
                // known total the value stays 0 and the bar stays busy, while the label still
                // counts frames.
                progress.setMaximum(total);
                progress.setValue(total > 0 ? done : 0);
                progress.setLabelText(QStringLiteral("Importing the labelled pictures: frame %1")
                                          .arg(done));
            },
            [&] { return progress.wasCanceled(); }, [] { QCoreApplication::processEvents(); });
    } catch (const formats::ImportRefused& e) {
        // The progress window goes before the message box opens, so that two modal windows do not
        // stack.
        progress.reset();
        QMessageBox::warning(this, windowTitle(),
                             QString::fromStdString(e.what()) +
                                 QStringLiteral("\n\nNothing was written."));
        return;
    } catch (const std::exception& e) {
        progress.reset();
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("The import failed: ") +
                                  QString::fromStdString(e.what()));
        return;
    }
    progress.reset();

    lastSummary = QString::fromStdString(formats::importSummaryText(summary));
    // Adds up both per-class counts of objects left out: classes with 2 + 1 and 0 + 4 give 7
    // object(s) not filed.
    int missed = 0;
    for (const formats::ImportClassCount& c : summary.classes) missed += c.noCandidate + c.offPicture;
    QString text = QStringLiteral("%1 example(s) filed into '%2'%3; %4 object(s) not filed.")
                       .arg(summary.filedCount())
                       .arg(DataSetComboBox->currentText().trimmed())
                       .arg(summary.newDataSet ? QStringLiteral(" (a new data set)") : QString())
                       .arg(missed);
    if (summary.stopped) text += QStringLiteral("\nStopped before the last picture.");
    // The box itself holds the totals; the full text, the same string that summary() returns, is
    // behind its details button.
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.setDetailedText(lastSummary);
    box.exec();
}
