/*
 * Turns the mistakes of an evaluation into a folder with a confusion table, two montages of crops
 * and a JSON summary. collect() takes the frames one by one and keeps, for each cause, a limited
 * list of tiles that are already drawn, so no frame has to be held until the end. write() then
 * arranges these tiles by cause and takes the counts from the EvaluationScores, which also cover
 * mistakes that have no tile. Lists and colours are indexed by the cause enumerators, so their
 * order must agree.
 */
#include "cli/EvaluationReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

#include "nslib/nsFiles.h"

namespace fs = std::filesystem;

namespace cli {

using namespace formats;

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.45;
constexpr int kTileWidth = 128;
constexpr int kTileImageHeight = 112;
constexpr int kCaptionLine = 15;
// The picture area, two caption lines and 4 pixels below them: 112 + 30 + 4 = 146.
constexpr int kTileHeight = kTileImageHeight + 2 * kCaptionLine + 4;
constexpr int kMontageColumns = 8;
constexpr int kGap = 4;

const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kOtherBoxColour(200, 200, 200);  // the candidate or object beside

// The colours of the causes, indexed by their enumerators (None unused).
const cv::Scalar kMissColours[kMissCauses] = {
    kWhite, cv::Scalar(0, 200, 255),  // not boxed: amber
    cv::Scalar(255, 190, 0),          // boxed but Unknown: sky blue
    cv::Scalar(230, 80, 230),         // wrong class: magenta
};
const cv::Scalar kFalseColours[kFalseCauses] = {
    kWhite, cv::Scalar(60, 60, 235),  // background: red
    cv::Scalar(80, 220, 80),          // duplicate: green
    cv::Scalar(230, 80, 230),         // wrong class: magenta
};
// Measures with the font and the thickness of 1 that the putText calls use; if these differ,
// fitting and centring go wrong.
int textWidth(const std::string& text, double scale) {
    int baseline = 0;
    return cv::getTextSize(text, kFont, scale, 1, &baseline).width;
}

// Text drawn no wider than width: the font shrinks to fit.
void putFitted(cv::Mat& image, const std::string& text, cv::Point origin, int width,
               const cv::Scalar& colour, double scale = 0.4) {
    // The scale shrinks in proportion to the excess, with 0.25 as the floor: a text 160 wide at
    // scale 0.4 gets 0.4 * 120 / 160 = 0.3 for a width of 120.
    const int w = textWidth(text, scale);
    if (w > width) scale = std::max(0.25, scale * width / w);
    cv::putText(image, text, origin, kFont, scale, colour, 1, cv::LINE_AA);
}

std::string scoreText(double score) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", score);
    return text;
}

// The part of the frame around box, fitted into a tile's picture area, box outlined
// in colour and, when given, the other box (the candidate on a missed object, the
// object under a false label) in grey.
cv::Mat cropTile(const cv::Mat& frame, const cv::Rect2d& box, const cv::Scalar& colour,
                 const std::string& line1, const std::string& line2,
                 const cv::Rect2d* other = nullptr) {
    cv::Mat tile(kTileHeight, kTileWidth, CV_8UC3, cv::Scalar(48, 48, 48));
    cv::Mat bgr;
    // The tile has three channels, and copying a picture of another type into a part of it would
    // not reach the tile. A frame that already has three channels is shared without a copy, and is
    // only read.
    if (frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = frame;

    // A quarter of the longer side is shown around the box, but at least 4 pixels: an 80x40 box
    // gets 20 on each side, a 10x10 box gets 4.
    const double margin = std::max({4.0, box.width / 4, box.height / 4});
    const cv::Rect2d wanted(box.x - margin, box.y - margin, box.width + 2 * margin,
                            box.height + 2 * margin);
    // Rounding outwards keeps the wanted part whole, and the intersection cuts off what lies
    // beyond the frame. If nothing is left, the tile carries captions only.
    const cv::Rect area = cv::Rect(cv::Point(static_cast<int>(std::floor(wanted.x)),
                                             static_cast<int>(std::floor(wanted.y))),
                                   cv::Point(static_cast<int>(std::ceil(wanted.br().x)),
                                             static_cast<int>(std::ceil(wanted.br().y)))) &
                          cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (!area.empty()) {
        // One factor for both axes keeps the proportions, and the smaller one makes both sides
        // fit. A 60x40 area gives min(120 / 60, 104 / 40) = 2 and so a 120x80 picture.
        const double fit = std::min(static_cast<double>(kTileWidth - 8) / area.width,
                                    static_cast<double>(kTileImageHeight - 8) / area.height);
        // A long, thin area could be cut to zero pixels, which resize rejects: 1200x5 has a factor
        // of 0.1, and the height of 0.5 becomes 1 here.
        const cv::Size size(std::max(1, static_cast<int>(area.width * fit)),
                            std::max(1, static_cast<int>(area.height * fit)));
        cv::Mat scaled;
        // INTER_AREA averages the pixels when shrinking; INTER_NEAREST keeps enlarged pixels as
        // sharp blocks.
        cv::resize(bgr(area), scaled, size, 0, 0, fit < 1.0 ? cv::INTER_AREA : cv::INTER_NEAREST);
        const cv::Point at((kTileWidth - size.width) / 2, (kTileImageHeight - size.height) / 2);
        scaled.copyTo(tile(cv::Rect(at, size)));
        // Converts frame coordinates to tile coordinates. With the area starting at x 20, a factor
        // of 2 and the picture at x 4, a box at x 30 starts at 4 + (30 - 20) * 2 = 24.
        const auto outline = [&](const cv::Rect2d& b, const cv::Scalar& c) {
            const cv::Point2d from(at.x + (b.x - area.x) * fit, at.y + (b.y - area.y) * fit);
            cv::rectangle(tile,
                          cv::Rect(cv::Point(static_cast<int>(from.x), static_cast<int>(from.y)),
                                   cv::Point(static_cast<int>(from.x + b.width * fit),
                                             static_cast<int>(from.y + b.height * fit))),
                          c, 1);
        };
        // Drawn first, so that the outline of the box itself stays on top where the two coincide.
        if (other) outline(*other, kOtherBoxColour);
        outline(box, colour);
        // Nothing drawn outside the picture area spills into the captions.
        tile(cv::Rect(0, kTileImageHeight, kTileWidth, kTileHeight - kTileImageHeight))
            .setTo(cv::Scalar(48, 48, 48));
    }
    // The captions have to follow the clearing above, which would wipe them out.
    putFitted(tile, line1, cv::Point(3, kTileImageHeight + kCaptionLine - 3), kTileWidth - 6,
              kWhite);
    putFitted(tile, line2, cv::Point(3, kTileImageHeight + 2 * kCaptionLine - 1), kTileWidth - 6,
              colour);
    return tile;
}

// One cause's part of a montage: a heading in the cause's colour and its crops.
struct Section {
    std::string heading;
    cv::Scalar colour;
    // Each must be kTileWidth by kTileHeight with three 8-bit channels, as cropTile makes them,
    // because montage copies them into cells of exactly that size and type.
    std::vector<cv::Mat> tiles;
};

constexpr int kHeadingHeight = 24;

// Stacks the sections, each a heading above a grid of crops. A section without crops still shows
// its heading and count, unless no section has any: then the result is a small picture with just
// the text of empty.
cv::Mat montage(const std::vector<Section>& sections, const std::string& empty) {
    std::size_t total = 0;
    for (const Section& s : sections) total += s.tiles.size();
    if (total == 0) {
        cv::Mat image(40, 8 * kGap + textWidth(empty, kFontScale), CV_8UC3, cv::Scalar(48, 48, 48));
        cv::putText(image, empty, cv::Point(4 * kGap, 26), kFont, kFontScale, kWhite, 1,
                    cv::LINE_AA);
        return image;
    }
    const auto rowsOf = [](const Section& s) {
        // Division rounded up: 8 tiles take one row, 9 take two and none take zero.
        return (static_cast<int>(s.tiles.size()) + kMontageColumns - 1) / kMontageColumns;
    };
    // Adds up the same amounts by which y advances in the drawing loop. The two must change
    // together, or a crop's cell falls outside the image and OpenCV throws.
    int height = kGap;
    for (const Section& s : sections) height += kHeadingHeight + rowsOf(s) * (kTileHeight + kGap);
    const int width = kGap + kMontageColumns * (kTileWidth + kGap);
    cv::Mat image(height, width, CV_8UC3, kBlack);
    int y = kGap;
    for (const Section& s : sections) {
        // The heading is the legend: a swatch of the colour the crops are outlined in.
        cv::rectangle(image, cv::Rect(kGap, y + 5, 14, 14), s.colour, cv::FILLED);
        putFitted(image, s.heading, cv::Point(kGap + 22, y + 17), width - kGap - 26, s.colour, 0.5);
        y += kHeadingHeight;
        for (std::size_t i = 0; i < s.tiles.size(); ++i) {
            // Tiles fill the rows from the left: index 10 lands in row 1, column 2.
            const int r = static_cast<int>(i) / kMontageColumns;
            const int c = static_cast<int>(i) % kMontageColumns;
            s.tiles[i].copyTo(
                image(cv::Rect(kGap + c * (kTileWidth + kGap), y + r * (kTileHeight + kGap),
                               kTileWidth, kTileHeight)));
        }
        y += rowsOf(s) * (kTileHeight + kGap);
    }
    return image;
}

// "background: 12, the 16 with the highest scores", "not boxed: 3".
std::string headingText(const char* cause, int count, std::size_t shown, const char* which) {
    std::string text = std::string(cause) + ": " + std::to_string(count);
    // The addition appears only when there were more mistakes than crops, as count covers the
    // whole run and shown just the tiles kept.
    if (static_cast<std::size_t>(count) > shown)
        text += ", the " + std::to_string(shown) + " " + which;
    return text;
}

// Each report file is replaced whole: a failed write leaves no empty or partial file.
void writeImage(const fs::path& path, const cv::Mat& image) {
    // Zero means success; another value is an error code that ErrorText puts into words.
    if (const int error = nsFiles::WriteImage(path.string(), image, nsFiles::Existing::Replace))
        throw std::runtime_error("cannot write the report file '" + path.string() +
                                 "': " + nsFiles::ErrorText(error));
}

}  // namespace

// Each list gets a slot for each enumerator, including the unused None, so a cause can be cast
// straight to an index.
EvaluationReport::EvaluationReport(std::vector<std::string> classNames)
    : names(std::move(classNames)), falseLabels(kFalseCauses), misses(kMissCauses) {}

// Files one frame's mistakes under their causes. The match refers to objects and detections by
// index, so truth and detections must be the very lists it was made from, in the same order.
void EvaluationReport::collect(int frameNo, const cv::Mat& frame,
                               const std::vector<TruthBox>& truth,
                               const std::vector<Detection>& detections, const FrameMatch& match) {
    const auto name = [&](int classNo) { return names[static_cast<std::size_t>(classNo)]; };

    for (std::size_t d = 0; d < detections.size(); ++d) {
        const FalseCause cause = match.falseCause[d];
        if (cause == FalseCause::None) continue;
        std::vector<Tile>& kept = falseLabels[static_cast<std::size_t>(cause)];
        const Detection& det = detections[d];
        // Keep the highest scores: a full list gives up its lowest (the later one of
        // equal scores stays out).
        auto lowest = std::min_element(kept.begin(), kept.end(), [](const Tile& a, const Tile& b) {
            return a.score < b.score;
        });
        // In an empty list lowest is the end iterator and must not be read; the size test in front
        // prevents that. Testing before the crop also saves drawing a tile that would be dropped.
        // In a full list whose lowest score is 0.62, a 0.63 goes on to replace it.
        if (kept.size() >= kTilesPerCause && det.score <= lowest->score) continue;
        Tile tile;
        tile.score = det.score;
        tile.frameNo = frameNo;
        // Index of the object under the false label, or negative if there is none.
        const int t = match.falseObject[d];
        const TruthBox* under = t >= 0 ? &truth[static_cast<std::size_t>(t)] : nullptr;
        // The caption tells what the label fell on: "bolt on nut" for a wrong class, "bolt again"
        // for a duplicate, "bolt on reject" when another cause still has a matched truth box, and
        // plain "bolt" otherwise.
        std::string what = name(det.classNo);
        if (cause == FalseCause::WrongClass && under)
            what += " on " + name(under->classNo);
        else if (cause == FalseCause::Duplicate)
            what += " again";
        else if (match.detectionTruth[d] >= 0)
            what += " on reject";
        tile.image = cropTile(frame, cv::Rect2d(det.box), kFalseColours[static_cast<int>(cause)],
                              "frame " + std::to_string(frameNo) + "  " + scoreText(det.score),
                              what, under ? &under->box : nullptr);
        // lowest is still valid, since the list has not changed since the search. Overwriting it
        // keeps the list at its limit.
        if (kept.size() >= kTilesPerCause)
            *lowest = std::move(tile);
        else
            kept.push_back(std::move(tile));
    }

    for (std::size_t t = 0; t < truth.size(); ++t) {
        const MissCause cause = match.missCause[t];
        if (cause == MissCause::None) continue;
        std::vector<Tile>& kept = misses[static_cast<std::size_t>(cause)];
        // An object without a box has no score to rank by, so the first ones stay. The heading in
        // write() calls them first in frame order, which holds as long as frames are collected in
        // that order.
        if (kept.size() >= kTilesPerCause) continue;
        Tile tile;
        tile.frameNo = frameNo;
        std::string line1 = "frame " + std::to_string(frameNo);
        std::string line2 = name(truth[t].classNo);
        // Index of the candidate that boxed the object, or negative if none did.
        const int d = match.missCandidate[t];
        const Detection* boxing = d >= 0 ? &detections[static_cast<std::size_t>(d)] : nullptr;
        if (boxing) {
            tile.score = boxing->score;
            line1 += "  " + scoreText(tile.score);
            // On a detection, class 0 means Unknown, while on a truth box it marks a reject
            // region. A boxed miss that is neither a wrong class nor Unknown gets the caption
            // "name taken".
            line2 += cause == MissCause::WrongClass ? " as " + name(boxing->classNo)
                     : boxing->classNo == 0         ? ": Unknown"
                                                    : ": name taken";
        } else {
            line2 += ": not boxed";
        }
        // cropTile takes a pointer to a Rect2d, so the converted box needs a variable that lives
        // until the call.
        const cv::Rect2d candidateBox = boxing ? cv::Rect2d(boxing->box) : cv::Rect2d();
        tile.image = cropTile(frame, truth[t].box, kMissColours[static_cast<int>(cause)], line1,
                              line2, boxing ? &candidateBox : nullptr);
        kept.push_back(std::move(tile));
    }
}

// Stops with a std::runtime_error at the first file that cannot be written; those written before
// it stay in the folder.
void EvaluationReport::write(const std::string& dir, const EvaluationScores& scores,
                             const std::string& dataSetName, int framesSkipped,
                             const std::string& mode) const {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir))
        throw std::runtime_error("cannot create the report folder '" + dir + "'");
    const fs::path folder(dir);

    writeImage(folder / "confusion.png", drawConfusion(scores, names));

    std::vector<Section> sections;
    for (FalseCause cause : kFalseCauseOrder) {
        // A copy, since this method is const and the sort reorders. The kept list itself is in no
        // order of score, because collect() overwrites entries in place.
        std::vector<Tile> worst = falseLabels[static_cast<std::size_t>(cause)];
        std::stable_sort(worst.begin(), worst.end(), [](const Tile& a, const Tile& b) {
            // Highest score first, then the earlier frame: 0.910 from frame 7 comes before 0.910
            // from frame 12. The stable sort leaves equal scores of one frame in their kept order.
            return a.score != b.score ? a.score > b.score : a.frameNo < b.frameNo;
        });
        Section section{headingText(causeName(cause), scores.falseLabels(cause), worst.size(),
                                    "with the highest scores"),
                        kFalseColours[static_cast<int>(cause)],
                        {}};
        // Copying a cv::Mat shares its pixels, so the section costs little memory.
        for (const Tile& t : worst) section.tiles.push_back(t.image);
        sections.push_back(std::move(section));
    }
    writeImage(folder / "false_labels.png", montage(sections, "no false labels"));
    // Without this, the false label sections would appear again in the picture of the misses.
    sections.clear();
    for (MissCause cause : kMissCauseOrder) {
        const std::vector<Tile>& first = misses[static_cast<std::size_t>(cause)];
        Section section{headingText(causeName(cause), scores.misses(cause), first.size(),
                                    "first in frame order"),
                        kMissColours[static_cast<int>(cause)],
                        {}};
        for (const Tile& t : first) section.tiles.push_back(t.image);
        sections.push_back(std::move(section));
    }
    writeImage(folder / "misses.png", montage(sections, "no missed or Unknown objects"));

    const fs::path summary = folder / "summary.json";
    const std::string text = summaryJson(scores, names, dataSetName, framesSkipped, mode);
    if (const int error = nsFiles::WriteFile(summary.string(), text.data(), text.size(),
                                             nsFiles::Existing::Replace))
        throw std::runtime_error("cannot write the report file '" + summary.string() +
                                 "': " + nsFiles::ErrorText(error));
}

// Draws the counts as a table, each cell shaded by its share of the row. The columns list
// translates a picture column into a column of the scores, because class 0 moves from the front to
// the place after the named classes.
cv::Mat drawConfusion(const EvaluationScores& scores, const std::vector<std::string>& names) {
    // Rows: truth classes (0 = reject regions) and "no object"; columns: named
    // classes, then Unknown and missed, as the printed table has them.
    std::vector<std::string> rowNames;
    // Three classes, the first being the reject class, give four rows (reject, two named, "no
    // object") and four columns (two named, Unknown, missed).
    for (int r = 0; r < scores.classCount(); ++r)
        rowNames.push_back(r == 0 ? names[0] + " (reject)" : names[static_cast<std::size_t>(r)]);
    rowNames.push_back("no object");
    std::vector<int> columns;
    std::vector<std::string> columnNames;
    for (int c = 1; c < scores.classCount(); ++c) {
        columns.push_back(c);
        columnNames.push_back(names[static_cast<std::size_t>(c)]);
    }
    columns.push_back(0);
    columnNames.push_back("Unknown");
    columns.push_back(scores.missedColumn());
    columnNames.push_back("missed");

    const int pad = 10;
    const int cellHeight = 30;
    // Wide enough for five digits, then widened to the longest column name so that the columns
    // stay equal.
    int cellWidth = textWidth("00000", kFontScale) + 2 * pad;
    for (const std::string& n : columnNames)
        cellWidth = std::max(cellWidth, textWidth(n, kFontScale) + 2 * pad);
    int labelWidth = textWidth("truth \\ named", kFontScale) + 2 * pad;
    for (const std::string& n : rowNames)
        labelWidth = std::max(labelWidth, textWidth(n, kFontScale) + 2 * pad);

    const int rows = static_cast<int>(rowNames.size());
    const int cols = static_cast<int>(columns.size());
    // One row more than rowNames for the column names: four rows give (4 + 1) * 30 + 20 = 170
    // pixels of height.
    cv::Mat image((rows + 1) * cellHeight + 2 * pad, labelWidth + cols * cellWidth + 2 * pad,
                  CV_8UC3, kWhite);
    const cv::Point origin(pad, pad);
    const auto cellRect = [&](int r, int c) {  // r, c from -1 for the name edges
        // Index -1 selects the name row or the name column, so cell (0, 0) starts one cell height
        // below the origin and one label width to its right.
        return cv::Rect(origin.x + (c < 0 ? 0 : labelWidth + c * cellWidth),
                        origin.y + (r + 1) * cellHeight, c < 0 ? labelWidth : cellWidth,
                        cellHeight);
    };
    const auto centred = [&](const std::string& text, const cv::Rect& cell,
                             const cv::Scalar& colour) {
        // putText takes the left end of the baseline, so half the spare width is added to x, and 5
        // pixels to y to bring the baseline below the middle.
        const int w = textWidth(text, kFontScale);
        cv::putText(image, text,
                    cv::Point(cell.x + (cell.width - w) / 2, cell.y + cell.height / 2 + 5), kFont,
                    kFontScale, colour, 1, cv::LINE_AA);
    };

    cv::putText(image, "truth \\ named", cv::Point(origin.x + pad, origin.y + cellHeight / 2 + 5),
                kFont, kFontScale, kBlack, 1, cv::LINE_AA);
    for (int c = 0; c < cols; ++c)
        centred(columnNames[static_cast<std::size_t>(c)], cellRect(-1, c), kBlack);
    for (int r = 0; r < rows; ++r) {
        const cv::Rect label = cellRect(r, -1);
        cv::putText(image, rowNames[static_cast<std::size_t>(r)],
                    cv::Point(label.x + pad, label.y + cellHeight / 2 + 5), kFont, kFontScale,
                    kBlack, 1, cv::LINE_AA);
        // The last picture row is looked up by noObjectRow(); for the others the picture row is
        // the class number.
        const int row = r == rows - 1 ? scores.noObjectRow() : r;
        int total = 0;
        for (int column : columns) total += scores.cell(row, column);
        for (int c = 0; c < cols; ++c) {
            const int column = columns[static_cast<std::size_t>(c)];
            const cv::Rect cell = cellRect(r, c);
            // In the reject and "no object" rows there is no object to be missed or left Unknown,
            // so these cells show a dash and not a count.
            const bool unused = (row == 0 || row == scores.noObjectRow()) &&
                                (column == 0 || column == scores.missedColumn());
            if (unused) {
                cv::rectangle(image, cell, cv::Scalar(225, 225, 225), cv::FILLED);
                centred("-", cell, cv::Scalar(140, 140, 140));
            } else {
                const int count = scores.cell(row, column);
                // A row without counts has a total of 0; its shares are set to 0, which leaves the
                // cells white and avoids a division by zero.
                const double share = total > 0 ? static_cast<double>(count) / total : 0.0;
                // White to a deep blue by the cell's share of its row.
                const cv::Scalar deep(140, 60, 20);
                // Each channel moves from 255 towards the deep colour: a share of 0.5 gives
                // (197.5, 157.5, 137.5). Above one half the digits turn white to stand out from
                // the darker cell.
                const cv::Scalar shade(255 + (deep[0] - 255) * share, 255 + (deep[1] - 255) * share,
                                       255 + (deep[2] - 255) * share);
                cv::rectangle(image, cell, shade, cv::FILLED);
                centred(std::to_string(count), cell, share > 0.5 ? kWhite : kBlack);
            }
            cv::rectangle(image, cell, cv::Scalar(190, 190, 190), 1);
            // Green frames mark the correct labels, where truth and name agree. Row 0 must be left
            // out, since its column 0 means Unknown and not a correct name.
            if (row == column && row != 0 && row != scores.noObjectRow())
                cv::rectangle(image, cell, cv::Scalar(40, 160, 40), 2);
        }
    }
    return image;
}

}  // namespace cli
