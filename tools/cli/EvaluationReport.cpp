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
constexpr int kTileHeight = kTileImageHeight + 2 * kCaptionLine + 4;
constexpr int kMontageColumns = 8;
constexpr int kGap = 4;

const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kFalseLabelColour(60, 60, 235);  // red
const cv::Scalar kMissColour(0, 200, 255);        // amber

int textWidth(const std::string& text, double scale) {
    int baseline = 0;
    return cv::getTextSize(text, kFont, scale, 1, &baseline).width;
}

// Text drawn no wider than width: the font shrinks to fit.
void putFitted(cv::Mat& image, const std::string& text, cv::Point origin, int width,
               const cv::Scalar& colour, double scale = 0.4) {
    const int w = textWidth(text, scale);
    if (w > width) scale = std::max(0.25, scale * width / w);
    cv::putText(image, text, origin, kFont, scale, colour, 1, cv::LINE_AA);
}

std::string scoreText(double score) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", score);
    return text;
}

// The part of the frame around box, fitted into a tile's picture area, box outlined.
cv::Mat cropTile(const cv::Mat& frame, const cv::Rect2d& box, const cv::Scalar& colour,
                 const std::string& line1, const std::string& line2) {
    cv::Mat tile(kTileHeight, kTileWidth, CV_8UC3, cv::Scalar(48, 48, 48));
    cv::Mat bgr;
    if (frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = frame;

    const double margin = std::max({4.0, box.width / 4, box.height / 4});
    const cv::Rect2d wanted(box.x - margin, box.y - margin, box.width + 2 * margin,
                            box.height + 2 * margin);
    const cv::Rect area = cv::Rect(cv::Point(static_cast<int>(std::floor(wanted.x)),
                                             static_cast<int>(std::floor(wanted.y))),
                                   cv::Point(static_cast<int>(std::ceil(wanted.br().x)),
                                             static_cast<int>(std::ceil(wanted.br().y)))) &
                          cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (!area.empty()) {
        const double fit = std::min(static_cast<double>(kTileWidth - 8) / area.width,
                                    static_cast<double>(kTileImageHeight - 8) / area.height);
        const cv::Size size(std::max(1, static_cast<int>(area.width * fit)),
                            std::max(1, static_cast<int>(area.height * fit)));
        cv::Mat scaled;
        cv::resize(bgr(area), scaled, size, 0, 0, fit < 1.0 ? cv::INTER_AREA : cv::INTER_NEAREST);
        const cv::Point at((kTileWidth - size.width) / 2, (kTileImageHeight - size.height) / 2);
        scaled.copyTo(tile(cv::Rect(at, size)));
        const cv::Point2d from(at.x + (box.x - area.x) * fit, at.y + (box.y - area.y) * fit);
        cv::rectangle(tile,
                      cv::Rect(cv::Point(static_cast<int>(from.x), static_cast<int>(from.y)),
                               cv::Point(static_cast<int>(from.x + box.width * fit),
                                         static_cast<int>(from.y + box.height * fit))),
                      colour, 1);
    }
    putFitted(tile, line1, cv::Point(3, kTileImageHeight + kCaptionLine - 3), kTileWidth - 6,
              kWhite);
    putFitted(tile, line2, cv::Point(3, kTileImageHeight + 2 * kCaptionLine - 1), kTileWidth - 6,
              colour);
    return tile;
}

cv::Mat montage(const std::vector<cv::Mat>& tiles, const std::string& empty) {
    if (tiles.empty()) {
        cv::Mat image(40, 8 * kGap + textWidth(empty, kFontScale), CV_8UC3, cv::Scalar(48, 48, 48));
        cv::putText(image, empty, cv::Point(4 * kGap, 26), kFont, kFontScale, kWhite, 1,
                    cv::LINE_AA);
        return image;
    }
    const int columns = std::min<int>(kMontageColumns, static_cast<int>(tiles.size()));
    const int rows = (static_cast<int>(tiles.size()) + kMontageColumns - 1) / kMontageColumns;
    cv::Mat image(kGap + rows * (kTileHeight + kGap), kGap + columns * (kTileWidth + kGap), CV_8UC3,
                  kBlack);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const int r = static_cast<int>(i) / kMontageColumns;
        const int c = static_cast<int>(i) % kMontageColumns;
        tiles[i].copyTo(image(cv::Rect(kGap + c * (kTileWidth + kGap),
                                       kGap + r * (kTileHeight + kGap), kTileWidth, kTileHeight)));
    }
    return image;
}

// Each report file is replaced whole: a failed write leaves no empty or partial file.
void writeImage(const fs::path& path, const cv::Mat& image) {
    if (const int error = nsFiles::WriteImage(path.string(), image, nsFiles::Existing::Replace))
        throw std::runtime_error("cannot write the report file '" + path.string() +
                                 "': " + nsFiles::ErrorText(error));
}

}  // namespace

EvaluationReport::EvaluationReport(std::vector<std::string> classNames)
    : names(std::move(classNames)) {}

void EvaluationReport::collect(int frameNo, const cv::Mat& frame,
                               const std::vector<TruthBox>& truth,
                               const std::vector<Detection>& detections, const FrameMatch& match) {
    const auto name = [&](int classNo) { return names[static_cast<std::size_t>(classNo)]; };

    for (std::size_t d = 0; d < detections.size(); ++d) {
        if (match.detectionOutcome[d] != DetectionOutcome::FalseLabel) continue;
        const Detection& det = detections[d];
        // Keep the highest scores: a full list gives up its lowest (the later one of
        // equal scores stays out).
        auto lowest =
            std::min_element(falseLabels.begin(), falseLabels.end(),
                             [](const Tile& a, const Tile& b) { return a.score < b.score; });
        if (falseLabels.size() >= kMontageSize && det.score <= lowest->score) continue;
        Tile tile;
        tile.score = det.score;
        tile.frameNo = frameNo;
        const std::string what =
            name(det.classNo) + (match.detectionTruth[d] >= 0 ? " on reject" : "");
        tile.image =
            cropTile(frame, cv::Rect2d(det.box), kFalseLabelColour,
                     "frame " + std::to_string(frameNo) + "  " + scoreText(det.score), what);
        if (falseLabels.size() >= kMontageSize)
            *lowest = std::move(tile);
        else
            falseLabels.push_back(std::move(tile));
    }

    for (std::size_t t = 0; t < truth.size() && misses.size() < kMontageSize; ++t) {
        const TruthOutcome outcome = match.truthOutcome[t];
        if (outcome != TruthOutcome::Unknown && outcome != TruthOutcome::Missed) continue;
        Tile tile;
        tile.frameNo = frameNo;
        std::string line1 = "frame " + std::to_string(frameNo);
        std::string line2 = name(truth[t].classNo) + ": missed";
        if (outcome == TruthOutcome::Unknown) {
            tile.score = detections[static_cast<std::size_t>(match.unknownCover[t])].score;
            line1 += "  " + scoreText(tile.score);
            line2 = name(truth[t].classNo) + ": Unknown";
        }
        tile.image = cropTile(frame, truth[t].box, kMissColour, line1, line2);
        misses.push_back(std::move(tile));
    }
}

void EvaluationReport::write(const std::string& dir, const EvaluationScores& scores,
                             const std::string& dataSetName, int framesSkipped,
                             const std::string& mode) const {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir))
        throw std::runtime_error("cannot create the report folder '" + dir + "'");
    const fs::path folder(dir);

    writeImage(folder / "confusion.png", drawConfusion(scores, names));

    std::vector<Tile> worst = falseLabels;
    std::stable_sort(worst.begin(), worst.end(), [](const Tile& a, const Tile& b) {
        return a.score != b.score ? a.score > b.score : a.frameNo < b.frameNo;
    });
    std::vector<cv::Mat> tiles;
    for (const Tile& t : worst) tiles.push_back(t.image);
    writeImage(folder / "false_labels.png", montage(tiles, "no false labels"));
    tiles.clear();
    for (const Tile& t : misses) tiles.push_back(t.image);
    writeImage(folder / "misses.png", montage(tiles, "no missed or Unknown objects"));

    const fs::path summary = folder / "summary.json";
    const std::string text = summaryJson(scores, names, dataSetName, framesSkipped, mode);
    if (const int error = nsFiles::WriteFile(summary.string(), text.data(), text.size(),
                                             nsFiles::Existing::Replace))
        throw std::runtime_error("cannot write the report file '" + summary.string() +
                                 "': " + nsFiles::ErrorText(error));
}

cv::Mat drawConfusion(const EvaluationScores& scores, const std::vector<std::string>& names) {
    // Rows: truth classes (0 = reject regions) and "no object"; columns: named
    // classes, then Unknown and missed, as the printed table has them.
    std::vector<std::string> rowNames;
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
    int cellWidth = textWidth("00000", kFontScale) + 2 * pad;
    for (const std::string& n : columnNames)
        cellWidth = std::max(cellWidth, textWidth(n, kFontScale) + 2 * pad);
    int labelWidth = textWidth("truth \\ named", kFontScale) + 2 * pad;
    for (const std::string& n : rowNames)
        labelWidth = std::max(labelWidth, textWidth(n, kFontScale) + 2 * pad);

    const int rows = static_cast<int>(rowNames.size());
    const int cols = static_cast<int>(columns.size());
    cv::Mat image((rows + 1) * cellHeight + 2 * pad, labelWidth + cols * cellWidth + 2 * pad,
                  CV_8UC3, kWhite);
    const cv::Point origin(pad, pad);
    const auto cellRect = [&](int r, int c) {  // r, c from -1 for the name edges
        return cv::Rect(origin.x + (c < 0 ? 0 : labelWidth + c * cellWidth),
                        origin.y + (r + 1) * cellHeight, c < 0 ? labelWidth : cellWidth,
                        cellHeight);
    };
    const auto centred = [&](const std::string& text, const cv::Rect& cell,
                             const cv::Scalar& colour) {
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
        const int row = r == rows - 1 ? scores.noObjectRow() : r;
        int total = 0;
        for (int column : columns) total += scores.cell(row, column);
        for (int c = 0; c < cols; ++c) {
            const int column = columns[static_cast<std::size_t>(c)];
            const cv::Rect cell = cellRect(r, c);
            const bool unused = (row == 0 || row == scores.noObjectRow()) &&
                                (column == 0 || column == scores.missedColumn());
            if (unused) {
                cv::rectangle(image, cell, cv::Scalar(225, 225, 225), cv::FILLED);
                centred("-", cell, cv::Scalar(140, 140, 140));
            } else {
                const int count = scores.cell(row, column);
                const double share = total > 0 ? static_cast<double>(count) / total : 0.0;
                // White to a deep blue by the cell's share of its row.
                const cv::Scalar deep(140, 60, 20);
                const cv::Scalar shade(255 + (deep[0] - 255) * share, 255 + (deep[1] - 255) * share,
                                       255 + (deep[2] - 255) * share);
                cv::rectangle(image, cell, shade, cv::FILLED);
                centred(std::to_string(count), cell, share > 0.5 ? kWhite : kBlack);
            }
            cv::rectangle(image, cell, cv::Scalar(190, 190, 190), 1);
            if (row == column && row != 0 && row != scores.noObjectRow())
                cv::rectangle(image, cell, cv::Scalar(40, 160, 40), 2);
        }
    }
    return image;
}

}  // namespace cli
