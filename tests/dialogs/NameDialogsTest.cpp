/*
 * Tests the two dialogs that take a new name: one for a class, the other for a learning data set.
 * Refused input must bring up a message and leave the dialog open, so that the user can correct
 * it. The class dialog is judged by its widgets and its result code. The data set dialog saves the
 * set and makes its folders on OK, so its tests also read the settings back and look at the disk.
 */
#include <QColorDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "DialogDriver.h"
#include "dialogs/ClassFrm.h"
#include "dialogs/NewLearnDataSetFrm.h"
#include "settings/MorvaneDef.h"

namespace {

// Reads the settings back from the store, so a test sees what a dialog really saved.
MRVN::typLearnSetting stored() {
    MRVN::typLearnSetting s;
    MRVN::loadLearnSetting(s);
    return s;
}

// Names also serve as folder names. A separator would lead into another folder, "." means the
// parent folder itself and ".." the one above it.
const char* const kBadNames[] = {"a/b", "a\\b", ".", ".."};

class ClassDialog : public DialogTest {
protected:
    void openForm() {
        form.open();
        waitActive(&form);
    }
    // Lives as long as one test, so whatever the dialog keeps between two shows can be seen by
    // opening it twice in the same test.
    TClassForm form;
};

class NewDataSetDialog : public DialogTest {
protected:
    // The names are those the dialog should treat as taken, and they are set before it opens.
    // Leaving out a stored name is how a test imitates a set added meanwhile by another program.
    void openForm(std::set<std::string> names = {}) {
        form.setDataSetNames(std::move(names));
        form.open();
        waitActive(&form);
    }
    // Fills both edits, clicks OK and returns the error text shown (empty when
    // none was shown).
    QString submit(const QString& name, const QString& directory) {
        typeInto(form.dataSetNameEdit, name);
        typeInto(form.dataSetDirEdit, directory);
        auto seen = answerBox();
        click(form.OKButton);
        // If the input was accepted no box came up, and the answer still waiting must not be left
        // for a later one.
        seen.pending.cancel();
        return seen.shown() ? *seen.text : QString();
    }
    // Only builds a path below the test's folder; nothing is created on disk.
    QString folder(const char* name) const {
        return QString::fromStdString(workDir()) + "/" + QLatin1String(name);
    }
    TNewLearnDataSetForm form;
};

}  // namespace

TEST_F(ClassDialog, EmptyNameIsRefusedAndTheDialogStaysOpen) {
    openForm();
    EXPECT_EQ(form.windowTitle(), "Class setting");
    EXPECT_EQ(form.ClassNameEdit->maxLength(), 32);
    // Three blanks count as no name, so the text has to be trimmed before it is tested.
    for (const char* name : {"", "   "}) {
        typeInto(form.ClassNameEdit, QString::fromLatin1(name));
        auto seen = answerBox();
        click(form.OKButton);
        EXPECT_EQ(*seen.text, "Class name has not been input.");
        EXPECT_TRUE(form.isVisible());
    }
    click(form.CancelButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(ClassDialog, NamesThatAddressOtherFoldersAreRefused) {
    openForm();
    for (const char* name : kBadNames) {
        typeInto(form.ClassNameEdit, QString::fromLatin1(name));
        auto seen = answerBox();
        click(form.OKButton);
        EXPECT_TRUE(seen.shown()) << name;
        EXPECT_TRUE(seen.text->contains("cannot be used")) << name;
        EXPECT_TRUE(form.isVisible());
    }
    // A dot inside a name is allowed; only "." and ".." as whole names are refused. The dialog is
    // still the one opened above, so it has to accept a good name after several refusals.
    typeInto(form.ClassNameEdit, "car.v2");
    click(form.OKButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(ClassDialog, ACommaInTheNameIsRefusedForTheLogsSake) {
    openForm();
    // The comma is refused in the middle, on its own and at the end.
    for (const char* name : {"a,b", ",", "car,"}) {
        typeInto(form.ClassNameEdit, QString::fromLatin1(name));
        auto seen = answerBox();
        click(form.OKButton);
        ASSERT_TRUE(seen.shown()) << name;
        EXPECT_TRUE(seen.text->contains("the detection log separates its fields with commas"))
            << seen.text->toStdString();
        EXPECT_TRUE(form.isVisible());
    }
    click(form.CancelButton);
}

TEST_F(ClassDialog, ColourChooserSetsThePanelAndTextColourIsKeptBetweenShows) {
    openForm();
    EXPECT_EQ(form.StringColorPanel->color(), QColor(Qt::white));
    // Filled in while the chooser is open and compared afterwards: it must start from the panel's
    // present colour.
    QColor offered;
    whenModal<QColorDialog>([&](QColorDialog* dialog) {
        offered = dialog->currentColor();
        dialog->setCurrentColor(QColor(10, 20, 30));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    click(form.StringColorButton);
    EXPECT_EQ(offered, QColor(Qt::white));
    EXPECT_EQ(form.StringColorPanel->color(), QColor(10, 20, 30));

    // A cancelled choice changes nothing.
    whenModal<QColorDialog>([](QColorDialog* dialog) {
        // A colour is picked before Escape so that there is a change for the cancelled chooser to
        // drop.
        dialog->setCurrentColor(QColor(200, 0, 0));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    click(form.ColorButton);
    EXPECT_EQ(form.ColorPanel->color(), QColor(Qt::white));
    click(form.CancelButton);

    openForm();
    // The text colour survives even though the class dialog was closed with Cancel.
    EXPECT_EQ(form.StringColorPanel->color(), QColor(10, 20, 30));
    click(form.CancelButton);
}

TEST_F(NewDataSetDialog, CreatesTheDataSetWithItsUnknownClass) {
    openForm({"alpha"});
    EXPECT_EQ(form.windowTitle(), "Add learning dataset");
    EXPECT_EQ(form.dataSetNameEdit->maxLength(), 32);
    EXPECT_EQ(form.dataSetDirEdit->maxLength(), 255);
    // An empty result means that no message appeared. Both entries carry blanks around them, and
    // the stored name and directory must come out without them.
    EXPECT_EQ(submit("  bravo ", "  " + folder("bravo") + " "), QString());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);

    const MRVN::typLearnSetting s = stored();
    ASSERT_EQ(s.dataSets.count("bravo"), 1u);
    const MRVN::typLearnDataSet& set = s.dataSets.at("bravo");
    EXPECT_EQ(set.directory, folder("bravo").toStdString());
    EXPECT_DOUBLE_EQ(set.minimumProbability, 0.6);
    EXPECT_EQ(set.recognitionMode, MRVN::RecognitionMode::Refined);  // new data sets are refined
    ASSERT_EQ(set.classes.size(), 1u);
    EXPECT_EQ(set.classes[0].name, "Unknown");
    EXPECT_EQ(set.classes[0].color[0], 255);
    EXPECT_EQ(set.classes[0].color[1], 0);
    EXPECT_EQ(set.classes[0].color[2], 0);
    // The OR of three bytes is 0 only if each of them is 0, so this one check covers black text.
    EXPECT_EQ(set.classes[0].stringColor[0] | set.classes[0].stringColor[1] |
                  set.classes[0].stringColor[2],
              0);
    EXPECT_TRUE(std::filesystem::is_directory(folder("bravo").toStdString() + "/Unknown"));
}

TEST_F(NewDataSetDialog, MissingOrUnusableInputIsRefusedAndNothingIsStored) {
    // message may be just a part of the text shown, and focused is the object name of the edit
    // that must get the focus. With both entries missing, as in the second case, the name is
    // reported first.
    struct Case {
        const char* name;
        const char* directory;
        const char* message;
        const char* focused;
    } cases[] = {
        {"", "d", "Learning dataset name is not input.", "dataSetNameEdit"},
        {"  ", "", "Learning dataset name is not input.", "dataSetNameEdit"},
        {"gamma", "  ", "Directory is not input.", "dataSetDirEdit"},
        {"a/b", "d", "cannot be used", "dataSetNameEdit"},
        {"a\\b", "d", "cannot be used", "dataSetNameEdit"},
        {".", "d", "cannot be used", "dataSetNameEdit"},
        {"..", "d", "cannot be used", "dataSetNameEdit"},
    };
    openForm();
    for (const Case& c : cases) {
        const QString shown = submit(QString::fromLatin1(c.name), QString::fromLatin1(c.directory));
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.message))) << c.name << "|" << c.directory;
        EXPECT_TRUE(form.isVisible());
        // The focus can settle after the box has closed, and for a moment no widget may have it,
        // hence the polling and the null check.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && focused->objectName() == QLatin1String(c.focused);
        })) << c.name;
    }
    // What the folder browser makes of a folder whose name is not UTF-8 (typed
    // keys cannot give the replacement character, so it is put in as the browser does).
    typeInto(form.dataSetNameEdit, "delta");
    form.dataSetDirEdit->setText(folder("caf") + QChar(QChar::ReplacementCharacter));
    auto seen = answerBox();
    click(form.OKButton);
    EXPECT_TRUE(seen.shown() && seen.text->contains("not valid UTF-8"));
    EXPECT_TRUE(form.isVisible());
    // Checked once after the whole series: none of the refused entries may have left a data set
    // behind.
    EXPECT_TRUE(stored().dataSets.empty());
    click(form.CancelButton);
}

TEST_F(NewDataSetDialog, AnExistingNameIsNotSavedOver) {
    MRVN::typLearnDataSet existing;
    existing.directory = folder("alpha").toStdString();
    // A score of 0.3 and two classes differ from what a new set gets, 0.6 and one class, so saving
    // over it would show.
    existing.minimumProbability = 0.3;
    existing.classes.resize(2);
    existing.classes[0].name = "car";
    existing.classes[1].name = "bus";
    ASSERT_TRUE(MRVN::saveLearnDataSetSetting("alpha", existing));

    openForm({"alpha"});
    const QString shown = submit("alpha", folder("other"));
    EXPECT_TRUE(shown.contains("[alpha] already exists")) << shown.toStdString();
    EXPECT_TRUE(form.isVisible());
    const MRVN::typLearnDataSet kept = stored().dataSets["alpha"];
    EXPECT_EQ(kept.directory, folder("alpha").toStdString());
    EXPECT_DOUBLE_EQ(kept.minimumProbability, 0.3);
    EXPECT_EQ(kept.classes.size(), 2u);
    click(form.CancelButton);

    // Added by another program after the dialog got its list: the store still says no.
    openForm({});
    const QString again = submit("alpha", folder("other"));
    EXPECT_TRUE(again.contains("[alpha] already exists")) << again.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(stored().dataSets["alpha"].directory, folder("alpha").toStdString());
    // The refusal has to come before the folder is made, or a rejected name would leave an empty
    // folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder("other").toStdString()));
    click(form.CancelButton);
}

TEST_F(NewDataSetDialog, EveryShowStartsWithEmptyEdits) {
    openForm();
    typeInto(form.dataSetNameEdit, "left over");
    click(form.CancelButton);
    // The same form object is shown again, so the old text would still be there if opening did not
    // clear it.
    openForm();
    EXPECT_TRUE(form.dataSetNameEdit->text().isEmpty());
    EXPECT_TRUE(form.dataSetDirEdit->text().isEmpty());
    click(form.CancelButton);
}

// A data set's folder is made with every missing parent, or the dialog says why
// not and stores nothing.
TEST_F(NewDataSetDialog, FolderIsMadeWithItsParentsOrTheDialogSaysWhyNot) {
    // A plain file where a parent folder would have to be.
    std::ofstream(folder("blocker").toStdString()) << "not a folder";
    // The first directory lacks three levels that have to be made. The second lies below a plain
    // file, where no folder can be created.
    struct Case {
        const char* name;
        const char* directory;  // below the test's folder
        bool made;
    } cases[] = {
        {"deep", "not/yet/there", true},
        {"blocked", "blocker/sets", false},
    };
    for (const Case& c : cases) {
        openForm();
        const QString directory = folder(c.directory);
        const QString shown = submit(QString::fromLatin1(c.name), directory);
        // "Unknown" is the class a new set starts with, so its folder is the deepest one to be
        // made.
        const std::string unknown = directory.toStdString() + "/Unknown";
        if (c.made) {
            EXPECT_EQ(shown, QString()) << c.name;
            EXPECT_FALSE(form.isVisible());
            EXPECT_TRUE(std::filesystem::is_directory(unknown)) << unknown;
            EXPECT_EQ(stored().dataSets.count(c.name), 1u);
        } else {
            EXPECT_TRUE(shown.contains(QStringLiteral("The folder of learning data set [%1] cannot "
                                                      "be created").arg(QLatin1String(c.name))))
                << shown.toStdString();
            EXPECT_TRUE(shown.contains(directory)) << shown.toStdString();
            EXPECT_TRUE(form.isVisible());
            // A set whose folder could not be made must not appear in the store.
            EXPECT_EQ(stored().dataSets.count(c.name), 0u);
            click(form.CancelButton);
        }
    }
}
