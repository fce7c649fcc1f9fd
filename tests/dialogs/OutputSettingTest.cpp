/*
 * Drives the output settings dialog through its own widgets and checks what reaches the stored
 * settings. A test opens the form, types or clicks, closes it with OK or Cancel and then loads the
 * settings afresh. The form object outlives one opening, so showing it again has to refill the
 * widgets from the store.
 */
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "DialogDriver.h"
#include "dialogs/OutputSettingFrm.h"
#include "settings/MorvaneDef.h"

namespace {

class OutputSetting : public DialogTest {
protected:
    static MRVN::typOutputSetting stored() {
        MRVN::typOutputSetting s;
        MRVN::loadOutputSetting(s);
        return s;
    }
    static void store(int type, int fps) {
        MRVN::typOutputSetting s;
        s.outputType = type;
        s.fps = fps;
        MRVN::saveOutputSetting(s);
    }
    void openForm() {
        // open() returns at once, so the helper waits for the window to be active before a test
        // sends it clicks or keys.
        form.open();
        waitActive(&form);
    }
    template <class T>
    T* get(const char* name) {
        // T may be a base class: asking for QWidget reaches an edit, a button and a spin box with
        // one call.
        return child<T>(&form, name);
    }

    TOutputSettingForm form;
};

}  // namespace

// The dialog shows type 2 but does not let the user choose it. OK must write 2 back rather than
// fall to one of the enabled choices.
TEST_F(OutputSetting, StoredMovieTypeShowsDisabledMovieCheckedAndOkKeepsIt) {
    store(2, 30);
    openForm();
    EXPECT_EQ(form.windowTitle(), "OutputSetting");
    auto* movie = get<QRadioButton>("MovieFileRadioButton");
    EXPECT_TRUE(movie->isChecked());
    EXPECT_FALSE(movie->isEnabled());
    for (const char* name : {"MovieFileEdit", "MovieFileSelectBtn", "FpsNumberBox"})
        EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(get<QSpinBox>("FpsNumberBox")->value(), 30);
    click(get<QPushButton>("OkButton"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(stored().outputType, 2);
    EXPECT_EQ(stored().fps, 30);
}

TEST_F(OutputSetting, OkStoresTheChosenTypeAndTheRateAsLoaded) {
    // A rate outside the box's range is stored unchanged: the box cannot be edited.
    struct Case {
        int storedType;
        const char* clicked;
        int expectedType;
        int fps;
    } cases[] = {{0, "ImagesRadioButton", 1, 30}, {1, "NoneRadioButton", 0, 120},
                 {2, "ImagesRadioButton", 1, 5}, {2, "NoneRadioButton", 0, 30}};
    for (const Case& c : cases) {
        // Each pass seeds the store again, because the OK of the pass before left its own type
        // there. In the second case type 1 and rate 120 go in, None is clicked, and type 0 with
        // rate 120 must come out.
        store(c.storedType, c.fps);
        openForm();
        click(get<QRadioButton>(c.clicked));
        click(get<QPushButton>("OkButton"));
        EXPECT_EQ(stored().outputType, c.expectedType) << c.clicked;
        EXPECT_EQ(stored().fps, c.fps);
    }
}

TEST_F(OutputSetting, LogPathKeepsBlanksOtherTextsAreTrimmed) {
    openForm();
    typeInto(get<QLineEdit>("DirEdit"), "  out dir  ");
    typeInto(get<QLineEdit>("FileNameEdit"), " frame_%04d.png ");
    typeInto(get<QLineEdit>("LogFileEdit"), "  my run.log ");
    typeInto(get<QSpinBox>("MaxMatNumberBox"), "64");
    click(get<QPushButton>("OkButton"));
    const MRVN::typOutputSetting s = stored();
    EXPECT_EQ(s.outputDir, "out dir");
    EXPECT_EQ(s.imageFileName, "frame_%04d.png");
    EXPECT_EQ(s.logFileName, "  my run.log ");
    EXPECT_EQ(s.maxImage, 64);
}

TEST_F(OutputSetting, UntickingTheLogKeepsItsPathForLater) {
    openForm();
    typeInto(get<QLineEdit>("LogFileEdit"), "keep.log");
    click(get<QCheckBox>("LogCheckBox"));  // stored default is ticked
    click(get<QPushButton>("OkButton"));
    EXPECT_FALSE(stored().useLogFile);
    EXPECT_EQ(stored().logFileName, "keep.log");

    // At this point the log is switched off, yet the path field is filled and can still be edited.
    openForm();
    EXPECT_EQ(get<QLineEdit>("LogFileEdit")->text(), "keep.log");
    EXPECT_TRUE(get<QLineEdit>("LogFileEdit")->isEnabled());
    click(get<QCheckBox>("LogCheckBox"));
    click(get<QPushButton>("OkButton"));
    EXPECT_TRUE(stored().useLogFile);
    EXPECT_EQ(stored().logFileName, "keep.log");
}

TEST_F(OutputSetting, CancelStoresNothing) {
    openForm();
    click(get<QRadioButton>("ImagesRadioButton"));
    typeInto(get<QLineEdit>("DirEdit"), "elsewhere");
    click(get<QPushButton>("CancelButton"));
    EXPECT_FALSE(form.isVisible());
    // The test stores nothing itself, so these are the values the store held before the form was
    // opened.
    EXPECT_EQ(stored().outputType, 0);
    EXPECT_EQ(stored().outputDir, "sample_out");
}

TEST_F(OutputSetting, LogChooserOffersLogFilesAndAddsTheExtension) {
    openForm();
    const QString folder = QString::fromStdString(workDir());
    QStringList filters;
    QString suffix;
    // Registered before the click, because the results are read straight after it. The filters and
    // the suffix are copied while the chooser is open.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        // An empty folder: typing the name opens no completion popup.
        dialog->setDirectory(folder);
        // This is the object name inside Qt's own file dialog; a native chooser has no such child
        // and would fail the assertion below.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, QStringLiteral("run"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    click(get<QPushButton>("LogFileSelectBtn"));
    EXPECT_EQ(filters, QStringList{"Log file (*.log)"});
    EXPECT_EQ(suffix, "log");
    EXPECT_EQ(get<QLineEdit>("LogFileEdit")->text(), folder + "/run.log");

    auto* movies = form.findChild<QFileDialog*>(QStringLiteral("MovieSaveDialog"));
    ASSERT_NE(movies, nullptr);
    EXPECT_EQ(movies->nameFilters(), QStringList{"Movie files (*.avi *.mpeg *.mp4 *.wmv)"});
    click(get<QPushButton>("CancelButton"));
}
