/*
 * Checks the learning settings dialog against the stored settings: the output file name and
 * folder, the lists of data sets, adding, editing and deleting sets, the recognition mode and the
 * check of example images. Tests that need data sets save them, and where it matters the chosen
 * name, before openForm, because the dialog shows what is stored when it opens. The output
 * settings, the set in use and its mode reach the store through ApplyBtn, whereas deleting a set
 * or confirming its editor changes the store at once.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DialogDriver.h"
#include "dialogs/LearnDataSetsFrm.h"
#include "dialogs/LearnSettingFrm.h"
#include "dialogs/NewLearnDataSetFrm.h"
#include "settings/MorvaneDef.h"

namespace {

class LearnSetting : public DialogTest {
protected:
    // Score and recognition mode stay at their defaults, which later tests expect to be 0.6 and
    // Classic. Saving also makes the folders: the delete test finds bravo/car on disk without a
    // step of its own to create it.
    void addDataSet(const std::string& name) {
        MRVN::typLearnDataSet set;
        set.name = name;
        set.directory = workDir() + "/" + name;
        MRVN::typClassSetting cls;
        cls.name = "car";
        set.classes.push_back(cls);
        ASSERT_TRUE(MRVN::saveLearnDataSetSetting(name, set));
    }
    // Loads first so that the other main settings are written back unchanged. The name need not
    // belong to a stored set; tests use this to store one that matches nothing.
    static void selectName(const std::string& name) {
        MRVN::typLearnSetting s;
        MRVN::loadLearnSetting(s);
        s.selectDataSetName = name;
        MRVN::saveMainLearnSetting(s);
    }
    // Returns a fresh copy of the store, so changes made to the result count only once they are
    // saved.
    static MRVN::typLearnSetting stored() {
        MRVN::typLearnSetting s;
        MRVN::loadLearnSetting(s);
        return s;
    }
    static QStringList items(QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
        return list;
    }
    // Can be called again after CancelButton; the same form object must then show the stored
    // values and not what was left in its widgets.
    void openForm() {
        form.open();
        waitActive(&form);
    }
    // Finds a widget by its object name, so a renamed widget makes a test fail at run time and not
    // at compile time.
    template <class T>
    T* get(const char* name) {
        return child<T>(&form, name);
    }
    // Both lists offer the same names, but each has its own selection. This one is what ApplyBtn
    // stores as the set in use; the other picks the set that the edit and delete buttons act on.
    QComboBox* useList() { return get<QComboBox>("UseDataSetNamesComboBox"); }
    QComboBox* manageList() { return get<QComboBox>("DataSetNamesComboBox"); }

    TLearnSettingForm form;
};

}  // namespace

TEST_F(LearnSetting, SaveChecksTheExtensionAndTheConversions) {
    // A name passes if, once trimmed, it ends in .png in either case and has exactly two integer
    // conversions. "%%" prints a percent sign and does not count, so "pct%%_%d_%i.png" has two.
    // One or three conversions are refused, and so are %s and %n, the latter even with two %d
    // beside it.
    struct Case {
        const char* name;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"learn_%04d_%02d.PNG", nullptr},
        {" shot_%d_%d.png ", nullptr},
        {"pct%%_%d_%i.png", nullptr},
        {"learn_%04d_%02d.jpg", "The file name extension is not .png."},
        {"learn_%04d_%02d", "The file name extension is not .png."},
        {"learn_%s_%02d.png", "conversions"},
        {"learn_%04d.png", "conversions"},
        {"learn_%d_%d_%d.png", "conversions"},
        {"learn_%n%d_%d.png", "conversions"},
    };
    for (const Case& c : cases) {
        selectName("none");
        openForm();
        typeInto(get<QLineEdit>("FileNameEdit"), QString::fromLatin1(c.name));
        typeInto(get<QLineEdit>("SaveLearnDirEdit"), " images ");
        auto seen = answerBox();
        click(get<QPushButton>("ApplyBtn"));
        // Accepted and refused names both bring up a box; the icon and the text tell them apart.
        ASSERT_TRUE(seen.shown()) << c.name;
        EXPECT_TRUE(form.isVisible());
        if (c.message) {
            EXPECT_EQ(*seen.icon, QMessageBox::Critical) << c.name;
            EXPECT_TRUE(seen.text->contains(QString::fromLatin1(c.message))) << c.name;
            // One refused field holds back the others: the folder "images" typed beside it is not
            // stored either.
            EXPECT_EQ(stored().saveFileName, "learn_%04d_%02d.png") << c.name;
            EXPECT_EQ(stored().saveLearnDir, "save_learning");
        } else {
            EXPECT_EQ(*seen.text, "Settings save have been finished.");
            EXPECT_EQ(*seen.icon, QMessageBox::Information);
            // Only the outer blanks are removed; the upper-case extension is stored as typed.
            EXPECT_EQ(stored().saveFileName, QString::fromLatin1(c.name).trimmed().toStdString());
            EXPECT_EQ(stored().saveLearnDir, "images");
            // Back to the default for the next case.
            MRVN::typLearnSetting s = stored();
            s.saveFileName = "learn_%04d_%02d.png";
            s.saveLearnDir = "save_learning";
            MRVN::saveMainLearnSetting(s);
        }
        click(get<QPushButton>("CancelButton"));
    }
}

TEST_F(LearnSetting, NoDataSetsGiveEmptyListsAndSaveStoresAnEmptyName) {
    openForm();
    EXPECT_EQ(form.windowTitle(), "Learn Setting");
    EXPECT_EQ(useList()->count(), 0);
    EXPECT_EQ(manageList()->count(), 0);
    // An empty combo box has no current item, and its empty text is what ApplyBtn then stores as
    // the name.
    EXPECT_EQ(useList()->currentIndex(), -1);
    auto seen = answerBox();
    click(get<QPushButton>("ApplyBtn"));
    EXPECT_EQ(*seen.text, "Settings save have been finished.");
    EXPECT_EQ(stored().selectDataSetName, "");
    click(get<QPushButton>("CancelButton"));
}

TEST_F(LearnSetting, EditAndDeleteWithoutDataSetsSaySoAndStoreNothing) {
    openForm();
    for (const char* name : {"DataSetEditBtn", "DeleteDataSetBitBtn"}) {
        auto seen = answerBox();
        click(get<QPushButton>(name));
        EXPECT_TRUE(seen.shown()) << name;
        EXPECT_TRUE(seen.text->contains("There is no learning data set")) << name;
    }
    // The edit button has to stop at the message, without opening the editor.
    EXPECT_FALSE(form.learnDataSetsForm()->isVisible());
    EXPECT_TRUE(stored().dataSets.empty());
    click(get<QPushButton>("CancelButton"));
}

TEST_F(LearnSetting, UnknownSelectedNameSelectsTheFirstAndSaveStoresIt) {
    addDataSet("bravo");
    addDataSet("Alpha");
    addDataSet("alpha");
    selectName("ALPHA");  // the names compare case-sensitively
    openForm();
    // 'A' is 65, 'a' is 97 and 'b' is 98, hence this order. "ALPHA" equals neither spelling, so
    // the first entry is selected.
    const QStringList expected{"Alpha", "alpha", "bravo"};  // byte-wise order
    EXPECT_EQ(items(useList()), expected);
    EXPECT_EQ(items(manageList()), expected);
    EXPECT_EQ(useList()->currentIndex(), 0);
    EXPECT_EQ(manageList()->currentIndex(), 0);
    auto seen = answerBox();
    click(get<QPushButton>("ApplyBtn"));
    // Saving replaces the name that matched nothing with the one shown in the list.
    EXPECT_EQ(stored().selectDataSetName, "Alpha");
    click(get<QPushButton>("CancelButton"));

    selectName("bravo");
    openForm();
    EXPECT_EQ(useList()->currentText(), "bravo");
    EXPECT_EQ(manageList()->currentText(), "bravo");
    click(get<QPushButton>("CancelButton"));
}

// The new data set is chosen for managing (Edit, Delete); the data set in use stays
// the stored one until Save.
TEST_F(LearnSetting, AddListsTheNewSetInOrderChosenForManagingAndKeepsTheSetInUse) {
    addDataSet("alpha");
    addDataSet("delta");
    selectName("delta");
    openForm();
    const std::string folder = workDir() + "/charlie";
    // Capturing by reference works because the handler runs during the click below, while folder
    // still exists.
    whenModal<TNewLearnDataSetForm>([&](TNewLearnDataSetForm* add) {
        typeInto(add->dataSetNameEdit, "charlie");
        typeInto(add->dataSetDirEdit, QString::fromStdString(folder));
        click(add->OKButton);
    });
    click(get<QPushButton>("AddDataSetBitBtn"));
    const QStringList expected{"alpha", "charlie", "delta"};
    EXPECT_EQ(items(useList()), expected);
    EXPECT_EQ(items(manageList()), expected);
    EXPECT_EQ(useList()->currentText(), "delta");
    EXPECT_EQ(manageList()->currentText(), "charlie");
    EXPECT_EQ(stored().selectDataSetName, "delta");
    // A new set starts with the class "Unknown", which has a folder of its own.
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/Unknown"));
    click(get<QPushButton>("CancelButton"));
}

TEST_F(LearnSetting, DeleteAsksAndOnYesRemovesTheSetButNotItsFolders) {
    addDataSet("alpha");
    addDataSet("bravo");
    selectName("bravo");
    openForm();
    manageList()->setCurrentIndex(1);

    // The answer No has to leave the set in place, so the same deletion can then be repeated with
    // Yes.
    auto no = answerBox(QMessageBox::No);
    click(get<QPushButton>("DeleteDataSetBitBtn"));
    EXPECT_EQ(*no.text, "Delete learning data set [bravo].\nIs it OK?");
    EXPECT_EQ(stored().dataSets.count("bravo"), 1u);

    auto yes = answerBox(QMessageBox::Yes);
    click(get<QPushButton>("DeleteDataSetBitBtn"));
    EXPECT_TRUE(yes.shown());
    EXPECT_EQ(stored().dataSets.count("bravo"), 0u);
    EXPECT_EQ(stored().dataSets.count("alpha"), 1u);
    // Deleting the set in use does not touch the stored name. Only the list falls back to "alpha",
    // as it does for a name that matches nothing.
    EXPECT_EQ(stored().selectDataSetName, "bravo");
    EXPECT_TRUE(std::filesystem::is_directory(workDir() + "/bravo/car"));
    EXPECT_EQ(items(manageList()), QStringList{"alpha"});
    EXPECT_EQ(useList()->currentText(), "alpha");
    click(get<QPushButton>("CancelButton"));
}

TEST_F(LearnSetting, EditOpensTheEditorOnTheChosenSetAndOkSavesIt) {
    addDataSet("alpha");
    addDataSet("bravo");
    openForm();
    // The names are sorted, so index 1 is "bravo". Picking the second entry shows that the editor
    // follows the list and does not just open the first set.
    manageList()->setCurrentIndex(1);
    QString shownDirectory;
    whenModal<TLearnDataSetsForm>([&](TLearnDataSetsForm* editor) {
        shownDirectory = editor->DirEdit->text();
        typeInto(editor->PEdit, "0.75");
        click(editor->OKButton);
    });
    click(get<QPushButton>("DataSetEditBtn"));
    EXPECT_EQ(shownDirectory.toStdString(), workDir() + "/bravo");
    // ApplyBtn was not clicked: the editor's own OK saves the set. "alpha" keeps its default, so
    // only the edited set has changed.
    EXPECT_DOUBLE_EQ(stored().dataSets["bravo"].minimumProbability, 0.75);
    EXPECT_DOUBLE_EQ(stored().dataSets["alpha"].minimumProbability, 0.6);
    click(get<QPushButton>("CancelButton"));
}

TEST_F(LearnSetting, CloseDropsUnsavedEditsOfTheOutputGroup) {
    openForm();
    typeInto(get<QLineEdit>("SaveLearnDirEdit"), "unsaved");
    // The box starts unchecked, so the click ticks it and leaves a change for closing to drop.
    click(get<QCheckBox>("isRebuildLeanDataCheckBox"));
    click(get<QPushButton>("CancelButton"));
    openForm();
    EXPECT_EQ(get<QLineEdit>("SaveLearnDirEdit")->text(), "save_learning");
    EXPECT_FALSE(get<QCheckBox>("isRebuildLeanDataCheckBox")->isChecked());
    EXPECT_FALSE(stored().isRebuildLeanData);
    click(get<QPushButton>("CancelButton"));
}

// The recognition mode follows the data set chosen for use and is saved with it.
TEST_F(LearnSetting, RecognitionModeIsShownAndSavedPerDataSet) {
    addDataSet("cars");
    addDataSet("trucks");
    selectName("cars");
    openForm();
    QComboBox* mode = get<QComboBox>("RecognitionModeComboBox");
    EXPECT_EQ(mode->currentIndex(), 0);
    // The set is chosen before the mode. Changing the set makes the mode box show that set's own
    // mode, so a mode picked earlier would not be a choice for "trucks".
    useList()->setCurrentIndex(useList()->findText("trucks"));
    mode->setCurrentIndex(1);
    auto seen = answerBox();
    click(get<QPushButton>("ApplyBtn"));
    EXPECT_EQ(*seen.text, "Settings save have been finished.");
    EXPECT_EQ(stored().selectDataSetName, "trucks");
    EXPECT_EQ(stored().dataSets.at("trucks").recognitionMode, MRVN::RecognitionMode::Refined);
    EXPECT_EQ(stored().dataSets.at("cars").recognitionMode, MRVN::RecognitionMode::Classic);
    // Going back to "cars" must show its own mode, index 0 for Classic, and not the Refined just
    // saved for "trucks".
    useList()->setCurrentIndex(useList()->findText("cars"));
    EXPECT_EQ(mode->currentIndex(), 0);
    click(get<QPushButton>("CancelButton"));

    openForm();
    EXPECT_EQ(useList()->currentText(), "trucks");
    EXPECT_EQ(get<QComboBox>("RecognitionModeComboBox")->currentIndex(), 1);
    click(get<QPushButton>("CancelButton"));
}

// "Check examples" names the examples that disagree with the rest of their class: a
// class taught with hollow rims and filled discs alike.
TEST_F(LearnSetting, CheckExamplesNamesTheExamplesThatDisagree) {
    addDataSet("cars");
    selectName("cars");
    const std::string dir = workDir() + "/cars/car";
    std::filesystem::create_directories(dir);
    MRVN::typLearnSetting s = stored();
    // Puts a default-constructed class in front, so "car" is the second class when the check runs.
    s.dataSets["cars"].classes.insert(s.dataSets["cars"].classes.begin(), MRVN::typClassSetting{});
    ASSERT_TRUE(MRVN::saveLearnDataSetSetting("cars", s.dataSets["cars"]));
    // Four equal filled discs form the majority, and the single rim, drawn 2 pixels thick, is the
    // odd one out. Radius 29 around (30, 30) reaches from 1 to 59 and so fits the 60 pixel image.
    for (int k = 0; k < 4; ++k) {
        cv::Mat disc = cv::Mat::zeros(60, 60, CV_8UC1);
        cv::circle(disc, {30, 30}, 29, 255, cv::FILLED);
        cv::imwrite(dir + "/filled" + std::to_string(k) + ".png", disc);
    }
    cv::Mat rim = cv::Mat::zeros(60, 60, CV_8UC1);
    cv::circle(rim, {30, 30}, 29, 255, 2);
    cv::imwrite(dir + "/rim.png", rim);
    openForm();
    auto seen = answerBox();
    click(get<QPushButton>("CheckExamplesBtn"));
    ASSERT_TRUE(seen.shown());
    EXPECT_TRUE(seen.text->contains("car: 1 example(s) disagree")) << seen.text->toStdString();
    EXPECT_TRUE(seen.text->contains("rim.png"));
    // The discs agree with one another, so none of them may be named.
    EXPECT_FALSE(seen.text->contains("filled"));
    click(get<QPushButton>("CancelButton"));
}
