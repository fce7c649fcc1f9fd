/*
 * Drives the learning data set editor with simulated clicks and keys, then checks what it shows
 * and what it leaves in the stored settings. The fixture saves a three-class set named "cars" and
 * hands the same record to the form, so a test can compare three states: the widgets, the caller's
 * record and the store. OK has to bring the last two into line with the first, while Cancel must
 * leave both as they were. Answers to modal dialogs and message boxes are set up before the click
 * that brings them up.
 */
#include <QColorDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <set>

#include "DialogDriver.h"
#include "dialogs/ClassFrm.h"
#include "dialogs/LearnDataSetsFrm.h"
#include "settings/MorvaneDef.h"

namespace {

// The colour bytes run red, green, blue, so (255, 0, 0) gives a red box. The text colour is white
// for the classes made here.
MRVN::typClassSetting makeClass(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    MRVN::typClassSetting cls;
    cls.name = name;
    cls.color[0] = r;
    cls.color[1] = g;
    cls.color[2] = b;
    cls.stringColor[0] = cls.stringColor[1] = cls.stringColor[2] = 255;
    return cls;
}

// GoogleTest builds a new fixture for each test, so form and dataSet start fresh and edits made in
// one test do not show in the next.
class DataSetEditor : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dataSet.name = "cars";
        dataSet.directory = workDir() + "/cars";
        dataSet.minimumProbability = 0.5;
        dataSet.classes = {makeClass("car", 255, 0, 0), makeClass("bus", 0, 128, 0),
                           makeClass("bike", 0, 0, 255)};
        // A failed save is fatal here, and GoogleTest then skips the test body, so no test runs
        // against a store without "cars".
        ASSERT_TRUE(MRVN::saveLearnDataSetSetting("cars", dataSet));
    }
    // Loads the settings anew on each call, so the result is what was saved and not what the form
    // holds. If "cars" were missing, operator[] would give a default-constructed set instead of
    // throwing.
    MRVN::typLearnDataSet storedSet() {
        MRVN::typLearnSetting s;
        MRVN::loadLearnSetting(s);
        return s.dataSets["cars"];
    }
    // OK is expected to write the edits back into dataSet, so a second call in the same test opens
    // the form on the edited record. The delete test uses this to see the IDs renumbered.
    void openForm() {
        form.setDataSet("cars", dataSet);
        form.open();
        waitActive(&form);
    }
    QStringList column(int col) {
        QStringList texts;
        for (int i = 0; i < form.ClsListView->topLevelItemCount(); ++i)
            texts << form.ClsListView->topLevelItem(i)->text(col);
        return texts;
    }
    // The item's rectangle is in viewport coordinates, which is why the click goes to the viewport
    // and not to the tree itself. The row must exist: topLevelItem gives null for an index out of
    // range. A failed ASSERT here leaves only this helper, not the calling test.
    void selectRow(int row) {
        QTreeWidgetItem* item = form.ClsListView->topLevelItem(row);
        QTest::mouseClick(form.ClsListView->viewport(), Qt::LeftButton, {},
                          form.ClsListView->visualItemRect(item).center());
        ASSERT_EQ(form.ClsListView->currentItem(), item);
    }
    // The colour shown in the middle of a cell.
    QColor cellColor(int row, int col) {
        // Reads the painted pixels and not the item's data, so whatever draws the cell is tested
        // too. The rectangle and the grabbed image share coordinates as long as the device pixel
        // ratio is 1.
        const QModelIndex index = form.ClsListView->model()->index(row, col);
        const QImage image = form.ClsListView->viewport()->grab().toImage();
        return image.pixelColor(form.ClsListView->visualRect(index).center());
    }
    // Compares name, directory, score and the classes in order, with both colours of a class;
    // recognitionMode takes no part.
    static bool sameSet(const MRVN::typLearnDataSet& a, const MRVN::typLearnDataSet& b) {
        // The sizes are compared before the loop, which keeps b.classes[i] in range.
        if (a.name != b.name || a.directory != b.directory ||
            a.minimumProbability != b.minimumProbability || a.classes.size() != b.classes.size())
            return false;
        for (std::size_t i = 0; i < a.classes.size(); ++i) {
            const auto& x = a.classes[i];
            const auto& y = b.classes[i];
            if (x.name != y.name || std::memcmp(x.color, y.color, 3) != 0 ||
                std::memcmp(x.stringColor, y.stringColor, 3) != 0)
                return false;
        }
        return true;
    }
    // Adds a class through the class dialog with the given name and keeps the
    // dialog's colours.
    void addClass(const QString& name) {
        // Registered before the click so that the handler is waiting when the class dialog comes
        // up. It holds its own copy of the name.
        whenModal<TClassForm>([name](TClassForm* c) {
            typeInto(c->ClassNameEdit, name);
            click(c->OKButton);
        });
        click(form.AddBtn);
    }

    MRVN::typLearnDataSet dataSet;
    TLearnDataSetsForm form;
};

}  // namespace

TEST_F(DataSetEditor, ShowsTheDataSetWithCaptionsColoursAndFirstRowSelected) {
    openForm();
    EXPECT_EQ(form.windowTitle(), "Edit learning data sets");
    EXPECT_EQ(form.DirEdit->text().toStdString(), workDir() + "/cars");
    EXPECT_EQ(form.PEdit->text(), "0.50");
    EXPECT_EQ(form.PEdit->toolTip(), "0.01-1.00");
    EXPECT_EQ(column(0), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(column(1), (QStringList{"car", "bus", "bike"}));
    // 0x00BBGGRR in hexadecimal.
    EXPECT_EQ(column(2), (QStringList{"FF", "8000", "FF0000"}));
    // Leading zeros are not written: red (255, 0, 0) is 0x0000FF and reads "FF", and the bus's
    // green 128 is 0x008000 and reads "8000". White fills the three bytes and so takes six digits.
    EXPECT_EQ(column(3), (QStringList{"FFFFFF", "FFFFFF", "FFFFFF"}));
    EXPECT_EQ(form.ClsListView->currentItem(), form.ClsListView->topLevelItem(0));
    const QTreeWidgetItem* header = form.ClsListView->headerItem();
    EXPECT_EQ(header->text(0), "ID");
    EXPECT_EQ(header->text(1), "Class name");
    EXPECT_EQ(header->text(2), "Bgcolor");
    EXPECT_EQ(header->text(3), "Color");
    EXPECT_EQ(form.ClsListView->columnWidth(0), 25);
    EXPECT_EQ(form.ClsListView->columnWidth(1), 200);

    // Colour cells are filled with their colours; the selected row is blue.
    EXPECT_EQ(cellColor(0, 2), QColor(255, 0, 0));
    EXPECT_EQ(cellColor(1, 2), QColor(0, 128, 0));
    EXPECT_EQ(cellColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(cellColor(1, 3), QColor(255, 255, 255));
    // The selection's blue is looked for in the ID cell, because the colour cell of the selected
    // row has to keep its red. The sample is taken near the bottom right corner, since a pixel in
    // the middle could belong to the text.
    const QModelIndex idCell = form.ClsListView->model()->index(0, 0);
    const QRect idRect = form.ClsListView->visualRect(idCell);
    const QImage image = form.ClsListView->viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(idRect.right() - 1, idRect.bottom() - 1), QColor(Qt::blue));
    const QRect unselected = form.ClsListView->visualRect(form.ClsListView->model()->index(1, 1));
    EXPECT_EQ(image.pixelColor(unselected.right() - 1, unselected.bottom() - 1),
              QColor(Qt::white));
    click(form.CancelButton);
}

// Deleting a row does not renumber the others: "bike" keeps the caption 2 until the set is saved
// and opened again, when it becomes 1.
TEST_F(DataSetEditor, DeletingTheMiddleRowKeepsCaptionsAndSavesRenumbered) {
    openForm();
    selectRow(1);
    click(form.DeleteBtn);
    EXPECT_EQ(column(0), (QStringList{"0", "2"}));
    EXPECT_EQ(column(1), (QStringList{"car", "bike"}));
    // "bike" has moved up to row 1, but the current row becomes the one above the deleted row.
    EXPECT_EQ(form.ClsListView->currentItem(), form.ClsListView->topLevelItem(0));
    click(form.OKButton);
    EXPECT_FALSE(form.isVisible());

    const MRVN::typLearnDataSet saved = storedSet();
    ASSERT_EQ(saved.classes.size(), 2u);
    EXPECT_EQ(saved.classes[0].name, "car");
    EXPECT_EQ(saved.classes[1].name, "bike");
    // Blue shows that the bike kept its own colour; the deleted bus has 0 in this byte.
    EXPECT_EQ(saved.classes[1].color[2], 255);
    // Handed back into the caller's record as well.
    EXPECT_TRUE(sameSet(dataSet, saved));

    openForm();
    EXPECT_EQ(column(0), (QStringList{"0", "1"}));
    click(form.CancelButton);
}

TEST_F(DataSetEditor, SeveralNewClassesGetDistinctColours) {
    openForm();
    for (const char* name : {"lorry", "coach", "van", "tram"}) addClass(name);
    ASSERT_EQ(form.ClsListView->topLevelItemCount(), 7);
    // Rows 0 to 2 are the fixture's classes, so rows 3 to 6 are the new ones. The set drops
    // repeated colours, so four entries mean that no two are alike.
    std::set<QRgb> colours;
    for (int row = 3; row < 7; ++row) colours.insert(cellColor(row, 2).rgb());
    EXPECT_EQ(colours.size(), 4u) << "each new class has a colour of its own";
    click(form.CancelButton);
}

// A new class gets a box colour of its own (text white on a dark box), as "New
// class..." in the picture's menu gives it; the next classes get other colours.
TEST_F(DataSetEditor, NewClassGetsAColourOfItsOwnHeldAsColourTexts) {
    openForm();
    // The blanks around the name have to be trimmed: the list and the store are both expected to
    // hold "truck".
    addClass("  truck ");
    ASSERT_EQ(form.ClsListView->topLevelItemCount(), 4);
    QTreeWidgetItem* added = form.ClsListView->topLevelItem(3);
    EXPECT_EQ(added->text(0), "3");
    EXPECT_EQ(added->text(1), "truck");
    // The colour expected for the first new class beside red, green and blue. In the list's
    // blue-green-red notation these bytes read C88200.
    const uint8_t box[3] = {0, 130, 200};
    EXPECT_EQ(added->text(2), TLearnDataSetsForm::colorText(box));
    EXPECT_EQ(added->text(3), "FFFFFF");
    EXPECT_EQ(form.ClsListView->currentItem(), added);
    EXPECT_EQ(cellColor(3, 2), QColor(0, 130, 200));
    EXPECT_EQ(cellColor(3, 3), QColor(Qt::white));

    click(form.OKButton);
    const MRVN::typLearnDataSet saved = storedSet();
    ASSERT_EQ(saved.classes.size(), 4u);
    EXPECT_EQ(saved.classes[3].name, "truck");
    EXPECT_EQ(saved.classes[3].color[0], 0);
    EXPECT_EQ(saved.classes[3].color[1], 130);
    EXPECT_EQ(saved.classes[3].color[2], 200);
    // The AND of three bytes is 255 only if each of them is 255, so this one check covers white
    // text.
    EXPECT_EQ(saved.classes[3].stringColor[0] & saved.classes[3].stringColor[1] &
                  saved.classes[3].stringColor[2],
              255);
}

TEST_F(DataSetEditor, ScoreEditFiltersKeys) {
    openForm();
    // The typed keys are added to the start text. From an empty edit, "1x.-0" keeps the 1, drops
    // x, keeps the point, drops the minus and keeps the 0, which gives "1.0". A second point is
    // dropped as well. The value is not judged while typing, so "055" gets through.
    struct Case {
        const char* start;
        const char* typed;
        const char* result;
    } cases[] = {{"0.5", ".", "0.5"}, {"0.5", "-", "0.5"}, {"0.5", "a", "0.5"},
                 {"", "1x.-0", "1.0"}, {"0", "55", "055"}};
    for (const Case& c : cases) {
        typeInto(form.PEdit, QString::fromLatin1(c.start));
        QTest::keyClicks(form.PEdit, QString::fromLatin1(c.typed));
        EXPECT_EQ(form.PEdit->text(), c.result) << c.start << " + " << c.typed;
    }
    // Editing keys still work.
    typeInto(form.PEdit, "0.55");
    QTest::keyClick(form.PEdit, Qt::Key_Backspace);
    EXPECT_EQ(form.PEdit->text(), "0.5");
    // Four characters hold the longest form needed, such as "0.01" or "1.00".
    EXPECT_EQ(form.PEdit->maxLength(), 4);
    click(form.CancelButton);
}

TEST_F(DataSetEditor, ScoreIsCheckedWhenTheEditIsLeft) {
    openForm();
    // Both limits belong to the range: 0.01 and 1.00 pass, while 0.009 and 1.01 are refused. An
    // empty edit is refused too.
    struct Case {
        const char* text;
        bool refused;
    } cases[] = {{".001", true}, {"0.009", true}, {"1.01", true}, {"", true},
                 {"0.01", false}, {"1.00", false}, {"0.6", false}};
    for (const Case& c : cases) {
        // An accepted value lets the focus move on, so it is put back for each case; otherwise Tab
        // would not leave this edit and no check would run.
        form.PEdit->setFocus();
        ASSERT_TRUE(form.PEdit->hasFocus());
        typeInto(form.PEdit, QString::fromLatin1(c.text));
        auto seen = answerBox();
        QTest::keyClick(form.PEdit, Qt::Key_Tab);
        // An accepted value brings up no box, so the waiting answer is called off before the next
        // case sets up its own.
        seen.pending.cancel();
        EXPECT_EQ(seen.shown(), c.refused) << c.text;
        if (c.refused) {
            EXPECT_EQ(*seen.text, "Set Minimum Probability between 0.01 and 1.");
            // The focus may return only after the key event has been handled, so it is polled for
            // while events are processed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.PEdit->hasFocus(); })) << c.text;
        } else {
            EXPECT_FALSE(form.PEdit->hasFocus()) << c.text;
        }
    }
    click(form.CancelButton);
}

TEST_F(DataSetEditor, RefusedScoreStopsAClickOnOk) {
    openForm();
    // With the focus in the edit, the click on OK also leaves it. The refusal must then stop that
    // same click from saving and closing.
    form.PEdit->setFocus();
    typeInto(form.PEdit, "2");
    auto seen = answerBoxWithKey();
    click(form.OKButton);
    EXPECT_TRUE(seen.shown());
    EXPECT_TRUE(form.isVisible());
    EXPECT_DOUBLE_EQ(storedSet().minimumProbability, 0.5);
    typeInto(form.PEdit, "0.25");
    click(form.OKButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_DOUBLE_EQ(storedSet().minimumProbability, 0.25);
}

TEST_F(DataSetEditor, OkRefusesAStoredScoreOutOfRangeThatWasNeverEdited) {
    dataSet.minimumProbability = 0.0;  // what a stored text that is no number reads as
    openForm();
    // The edit is not being left here, so the check on leaving cannot catch the value and OK has
    // to check it itself.
    ASSERT_FALSE(form.PEdit->hasFocus());
    auto seen = answerBox();
    click(form.OKButton);
    EXPECT_EQ(*seen.text, "Set Minimum Probability between 0.01 and 1.");
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.PEdit->hasFocus(); }));
    // The 0.0 was set only in the record in memory; the store still has the 0.5 saved by SetUp.
    EXPECT_DOUBLE_EQ(storedSet().minimumProbability, 0.5);
    click(form.CancelButton);
}

TEST_F(DataSetEditor, CancelAfterAddDeleteAndModifyLeavesTheDataSetAsItWas) {
    const MRVN::typLearnDataSet before = dataSet;
    openForm();
    addClass("truck");
    selectRow(1);
    click(form.DeleteBtn);
    // The rows are now car, bike, truck, so row 0 is the car, and the class dialog must open with
    // its name and colour.
    selectRow(0);
    whenModal<TClassForm>([](TClassForm* c) {
        EXPECT_EQ(c->ClassNameEdit->text(), "car");
        EXPECT_EQ(c->ColorPanel->color(), QColor(255, 0, 0));
        typeInto(c->ClassNameEdit, "lorry");
        click(c->OKButton);
    });
    click(form.ModifyBtn);
    EXPECT_EQ(column(1), (QStringList{"lorry", "bike", "truck"}));
    typeInto(form.DirEdit, "elsewhere");
    click(form.CancelButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(sameSet(dataSet, before));
    EXPECT_TRUE(sameSet(storedSet(), before));
}

TEST_F(DataSetEditor, DataSetWithoutClassesShowsAnEmptyListAndSavesNoClasses) {
    dataSet.classes.clear();
    openForm();
    EXPECT_EQ(form.ClsListView->topLevelItemCount(), 0);
    click(form.DeleteBtn);  // nothing selected: nothing happens
    click(form.ModifyBtn);
    click(form.OKButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(storedSet().classes.empty());
}

TEST_F(DataSetEditor, OkSavesTheTrimmedDirectory) {
    openForm();
    const QString folder = QString::fromStdString(workDir() + "/moved");
    typeInto(form.DirEdit, "  " + folder + " ");
    click(form.OKButton);
    EXPECT_EQ(storedSet().directory, folder.toStdString());
    EXPECT_EQ(dataSet.directory, folder.toStdString());
    // OK makes the new directory and the class folders in it; "bike" is the last of the three
    // classes.
    EXPECT_TRUE(QFileInfo(folder + "/bike").isDir());
}

// A folder typed in the editor is made with every missing parent and a folder
// per class, or the editor says why not, stays open and saves nothing.
TEST_F(DataSetEditor, FolderIsMadeWithItsParentsOrTheEditorSaysWhyNot) {
    // The unnamed stream is closed at the end of this statement, so the file is on disk before the
    // editor runs. A folder cannot be made below a plain file, which makes the second case fail.
    std::ofstream(workDir() + "/blocker") << "a plain file";
    struct Case {
        std::string directory;
        bool made;
    } cases[] = {{workDir() + "/not/yet/cars", true}, {workDir() + "/blocker/cars", false}};
    for (const Case& c : cases) {
        openForm();
        typeInto(form.DirEdit, QString::fromStdString(c.directory));
        auto seen = answerBox();
        click(form.OKButton);
        seen.pending.cancel();
        if (c.made) {
            EXPECT_FALSE(seen.shown()) << seen.text->toStdString();
            EXPECT_FALSE(form.isVisible());
            EXPECT_TRUE(std::filesystem::is_directory(c.directory + "/bike")) << c.directory;
            EXPECT_EQ(storedSet().directory, c.directory);
        } else {
            ASSERT_TRUE(seen.shown());
            EXPECT_TRUE(seen.text->startsWith("The folder of learning data set [cars] cannot be "
                                              "created."))
                << seen.text->toStdString();
            EXPECT_TRUE(seen.text->contains(QString::fromStdString(c.directory)));
            EXPECT_TRUE(form.isVisible());
            // The store still holds the directory saved by the first case.
            EXPECT_NE(storedSet().directory, c.directory);
            click(form.CancelButton);
        }
    }
}
