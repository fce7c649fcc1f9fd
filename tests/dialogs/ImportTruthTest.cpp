// "Import labelled pictures" from Learn Setting: a labelled set in YOLO becomes a new
// data set that the dialog lists; a refused import says why and writes nothing.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DialogDriver.h"
#include "dialogs/ImportTruthFrm.h"
#include "dialogs/LearnSettingFrm.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

// Builds a small labelled set on disk in the test's work folder and offers a snapshot of the
// files, so the test can compare the disk before and after an import. Labels and pictures share a
// stem, such as pic_0, and sit in separate folders.
class ImportTruth : public DialogTest {
protected:
    // Pictures of white squares and discs on black, with their YOLO labels.
    void writeLabelledPictures() {
        fs::create_directories(workDir() + "/pics");
        fs::create_directories(workDir() + "/labels");
        // A label refers to a class by its position in this list, counted from 0, so Square is 1
        // and Disc is 2, the numbers written below.
        std::ofstream(workDir() + "/labels/classes.txt") << "Unknown\nSquare\nDisc\n";
        const cv::Size size(320, 240);
        for (int i = 0; i < 3; ++i) {
            cv::Mat picture(size, CV_8UC3, cv::Scalar(0, 0, 0));
            const cv::Rect square(30 + 20 * i, 40, 60 + 5 * i, 60 + 5 * i);
            const cv::Rect disc(190, 90 + 10 * i, 71, 71);
            cv::rectangle(picture, square, cv::Scalar(255, 255, 255), cv::FILLED);
            // For i = 0 the corners (190, 90) and (261, 161) give the centre (225, 125), and a
            // radius of 35 covers columns 190 to 260, exactly the 71 pixels of the labelled box.
            cv::circle(picture, (disc.tl() + disc.br()) / 2, 35, cv::Scalar(255, 255, 255),
                       cv::FILLED);
            const std::string stem = "pic_" + std::to_string(i);
            cv::imwrite(workDir() + "/pics/" + stem + ".png", picture);
            std::ofstream labels(workDir() + "/labels/" + stem + ".txt");
            // A label line holds the class, then the box centre and size as fractions of the
            // picture. The first square, 60 by 60 at (30, 40), becomes 1 0.1875 0.291667 0.1875
            // 0.25, since its centre is (60, 70) in 320 by 240.
            for (const auto& [cls, box] : {std::pair{1, square}, std::pair{2, disc}})
                labels << cls << " " << (box.x + box.width / 2.0) / size.width << " "
                       << (box.y + box.height / 2.0) / size.height << " "
                       << static_cast<double>(box.width) / size.width << " "
                       << static_cast<double>(box.height) / size.height << "\n";
        }
    }
    // Maps the paths under the work and settings folders to file sizes, with 0 for anything that
    // is not a regular file, so comparing two maps shows entries added, removed or resized.
    std::map<std::string, std::uintmax_t> tree() const {
        std::map<std::string, std::uintmax_t> out;
        for (const std::string& folder : {workDir(), configDir.path().toStdString()})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                out[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
        return out;
    }

    TLearnSettingForm form;
};

}  // namespace

// The refused case runs first, so the accepted one also shows that the refusal left no data set
// called shapes behind and the name is still free.
TEST_F(ImportTruth, LabelledPicturesBecomeANewDataSetOrAreRefusedWithNothingWritten) {
    writeLabelledPictures();
    const struct {
        const char* what;
        std::string folder;  // of the new data set
        bool accepted;
    } cases[] = {
        {"the labels' own folder as the data set folder", workDir() + "/labels", false},
        {"a folder of its own", workDir() + "/shapes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = tree();
        form.open();
        waitActive(&form);
        SeenBox seen;
        bool closed = false;
        // This is registered before the click on ImportTruthBtn because that click does not return
        // until the modal form has closed. The by-reference captures stay valid for the same
        // reason.
        auto dialog = whenModal<TImportTruthForm>([&](TImportTruthForm* importForm) {
            typeInto(importForm->DataSetComboBox->lineEdit(), "shapes");
            typeInto(importForm->TruthEdit, QString::fromStdString(workDir() + "/labels"));
            typeInto(importForm->InputsEdit, QString::fromStdString(workDir() + "/pics"));
            typeInto(importForm->FolderEdit, QString::fromStdString(c.folder));
            // The import runs within the click; its outcome comes in a message box.
            seen = answerBox(QMessageBox::Ok, 120000);
            click(importForm->ImportBtn);
            click(importForm->CloseBtn);
            closed = true;
        });
        click(child<QPushButton>(&form, "ImportTruthBtn"));
        ASSERT_TRUE(dialog.ran());
        ASSERT_TRUE(closed);
        ASSERT_TRUE(seen.shown());
        MRVN::typLearnSetting stored;
        MRVN::loadLearnSetting(stored);
        const QComboBox* list = child<QComboBox>(&form, "DataSetNamesComboBox");
        if (!c.accepted) {
            EXPECT_EQ(*seen.icon, QMessageBox::Warning);
            EXPECT_TRUE(seen.text->contains("overlap")) << seen.text->toStdString();
            EXPECT_TRUE(seen.text->contains("Nothing was written."));
            EXPECT_EQ(stored.dataSets.count("shapes"), 0u);
            EXPECT_EQ(tree(), before);
            EXPECT_FALSE(form.importTruthForm()->imported());
        } else {
            EXPECT_EQ(*seen.icon, QMessageBox::Information);
            // Three pictures with two shapes in each make the 6 examples.
            EXPECT_TRUE(seen.text->contains("6 example(s) filed into 'shapes' (a new data set)"))
                << seen.text->toStdString();
            ASSERT_EQ(stored.dataSets.count("shapes"), 1u);
            const MRVN::typLearnDataSet& set = stored.dataSets.at("shapes");
            ASSERT_EQ(set.classes.size(), 3u);
            EXPECT_EQ(set.classes[0].name, "Unknown");
            EXPECT_EQ(set.directory, c.folder);
            for (const char* cls : {"Square", "Disc"}) {
                int examples = 0;
                // The comparison adds 1 for a png and 0 for other files, such as the .mrvn file
                // checked below.
                for (const auto& entry : fs::directory_iterator(c.folder + "/" + cls))
                    examples += entry.path().extension() == ".png";
                EXPECT_EQ(examples, 3) << cls;
                EXPECT_TRUE(fs::is_regular_file(c.folder + "/" + cls + "/" + cls + ".mrvn"));
            }
            EXPECT_TRUE(form.importTruthForm()->summary().contains(
                "total: 6 filed, 0 without a candidate, 0 off the picture"))
                << form.importTruthForm()->summary().toStdString();
            // The dialog lists the new data set and shows it.
            EXPECT_EQ(list->currentText(), "shapes");
        }
        click(child<QPushButton>(&form, "CancelButton"));
    }
}
