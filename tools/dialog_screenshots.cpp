// Writes a PNG picture of each settings dialog into the folder given as the
// only argument. The dialogs read a throw-away settings store filled with a
// small example, so the user's own settings are neither read nor changed.
//   dialog_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "dialogs/ClassFrm.h"
#include "dialogs/InputSettingFrm.h"
#include "dialogs/LearnDataSetsFrm.h"
#include "dialogs/LearnSettingFrm.h"
#include "dialogs/NewLearnDataSetFrm.h"
#include "dialogs/OutputSettingFrm.h"
#include "settings/MorvaneDef.h"

namespace {

// Stores the channels in the order red, green, blue. The text colour gets one value for all three
// channels, so it is a grey level: 0 gives black text, 255 white.
MRVN::typClassSetting makeClass(const char* name, uint8_t r, uint8_t g, uint8_t b,
                                uint8_t text) {
    MRVN::typClassSetting cls;
    cls.name = name;
    cls.color[0] = r;
    cls.color[1] = g;
    cls.color[2] = b;
    cls.stringColor[0] = cls.stringColor[1] = cls.stringColor[2] = text;
    return cls;
}

// Must run after main has pointed XDG_CONFIG_HOME at the temporary folder, since it saves through
// the ordinary settings calls.
void fillExampleStore(const QString& dataRoot) {
    MRVN::typInputSetting input;
    input.lastSelection = QStringLiteral("0 0 1279 719");
    MRVN::saveInputSetting(input);
    MRVN::typOutputSetting output;
    output.outputType = 1;
    MRVN::saveOutputSetting(output);

    MRVN::typLearnDataSet vehicles;
    vehicles.directory = (dataRoot + "/vehicles").toStdString();
    vehicles.minimumProbability = 0.6;
    vehicles.classes = {makeClass("Unknown", 255, 0, 0, 0), makeClass("car", 0, 160, 255, 255),
                        makeClass("bus", 255, 200, 0, 0), makeClass("bike", 40, 180, 60, 255)};
    MRVN::saveLearnDataSetSetting("vehicles", vehicles);
    // Sets no minimum score, so this data set keeps the default of its type, and it has just the
    // one class.
    MRVN::typLearnDataSet signs;
    signs.directory = (dataRoot + "/signs").toStdString();
    signs.classes = {makeClass("Unknown", 255, 0, 0, 0)};
    MRVN::saveLearnDataSetSetting("signs", signs);

    // Loaded back after both data sets are saved, so the setting saved below differs from the
    // stored one only in the selection.
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    learn.selectDataSetName = "vehicles";
    MRVN::saveMainLearnSetting(learn);
}

// Opens the dialog, saves what it shows as a picture and closes it as cancelled, also when the
// picture could not be saved. The result tells whether the file was written.
bool shoot(TSettingDialog& dialog, const QString& file) {
    dialog.open();
    // Let the window be mapped and laid out before it is drawn.
    QElapsedTimer clock;
    clock.start();
    // main never enters the application's event loop, so the events of the dialog are handled
    // here, for at least 200 ms.
    while (clock.elapsed() < 200) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    const bool saved = dialog.grab().save(file);
    dialog.reject();
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // Declared before the application and the forms, so it is destroyed after them: the folder,
    // and the store in it, lasts as long as anything may use it.
    QTemporaryDir store;
    if (!store.isValid()) return 1;
    ::setenv("XDG_CONFIG_HOME", store.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    // The store is filled before the first form is constructed, so a form finds the example
    // whether it reads on construction or on opening.
    fillExampleStore(store.path() + "/data");

    // The &= below does not short-circuit: after a failed picture the remaining dialogs are still
    // drawn, and the exit code becomes 1.
    bool ok = true;
    TInputSettingForm input;
    ok &= shoot(input, out + "/InputSettingForm.png");
    TOutputSettingForm output;
    ok &= shoot(output, out + "/OutputSettingForm.png");
    TLearnSettingForm learn;
    ok &= shoot(learn, out + "/LearnSettingForm.png");

    MRVN::typLearnSetting setting;
    MRVN::loadLearnSetting(setting);
    // This form and the two further down are reached through the form that hands them out; main
    // does not delete them.
    TLearnDataSetsForm* editor = learn.learnDataSetsForm();
    // Shown with a short relative folder; the picture is taken and cancelled.
    MRVN::typLearnDataSet shown = setting.dataSets["vehicles"];
    shown.directory = "learning/vehicles";
    editor->setDataSet("vehicles", shown);
    ok &= shoot(*editor, out + "/LearnDataSetsForm.png");

    TClassForm* classForm = editor->classForm();
    classForm->ClassNameEdit->setText(QStringLiteral("car"));
    classForm->ColorPanel->setColor(QColor(255, 160, 0));
    classForm->StringColorPanel->setColor(Qt::white);
    ok &= shoot(*classForm, out + "/ClassForm.png");

    TNewLearnDataSetForm* newForm = learn.newLearnDataSetForm();
    ok &= shoot(*newForm, out + "/NewLearnDataSetForm.png");
    return ok ? 0 : 1;
}
