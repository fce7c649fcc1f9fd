#include "CliRunner.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <set>
#include <sstream>

namespace {

// The user and group "nobody" of Linux systems.
constexpr uid_t kNobody = 65534;

// morvane-cli where "nobody" can run it. The build tree may lie below a folder
// that only its owner may enter (a clone in a private folder), and a capability
// to look past that would also look past the permissions these runs test: the
// program is copied once, for the test's whole run, into a folder open to
// everyone. It needs no other file of the build tree.
QString cliForEveryone() {
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString copy = folder.path() + QStringLiteral("/morvane-cli");
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
        if (!folder.isValid() || !QFile::setPermissions(folder.path(), open) ||
            !QFile::copy(QStringLiteral(MORVANE_CLI_PATH), copy) ||
            !QFile::setPermissions(copy, open)) {
            ADD_FAILURE() << "cannot copy morvane-cli to " << folder.path().toStdString();
            return QStringLiteral(MORVANE_CLI_PATH);
        }
        return copy;
    }();
    return path;
}

}  // namespace

CliResult runCli(const std::vector<std::string>& args, int timeoutMs) {
    CliRun run;
    run.args = args;
    run.timeoutMs = timeoutMs;
    return runCli(run);
}

CliResult runCli(const CliRun& run) {
    const std::vector<std::string>& args = run.args;
    const int timeoutMs = run.timeoutMs;
    QProcess process;
    QStringList list;
    const bool asNobody = run.unprivileged && geteuid() == 0;
    const QString cli = asNobody ? cliForEveryone() : QStringLiteral(MORVANE_CLI_PATH);
    QString program = cli;
    if (!run.wrapper.empty()) {
        program = QString::fromStdString(run.wrapper.front());
        for (std::size_t i = 1; i < run.wrapper.size(); ++i)
            list << QString::fromStdString(run.wrapper[i]);
        list << cli;
    }
    for (const auto& a : args) list << QString::fromStdString(a);
    if (asNobody) {
        process.setChildProcessModifier([] {
            // In the child, between fork and exec: only async-signal-safe calls.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(126);
        });
    }
    process.start(program, list);
    CliResult result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "morvane-cli did not run to its end";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

std::string sampleDataDir() { return MORVANE_TEST_DATA_DIR; }

std::vector<LogLine> parseLog(const std::string& text) {
    std::vector<LogLine> lines;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        EXPECT_TRUE(!raw.empty() && raw.back() == '\r') << "line without CR LF: " << raw;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::vector<std::string> cols;
        std::stringstream cells(raw);
        std::string cell;
        while (std::getline(cells, cell, ',')) cols.push_back(cell);
        if (cols.size() != 9) {
            ADD_FAILURE() << "not a log line: " << raw;
            continue;
        }
        LogLine l;
        l.time = cols[0];
        l.frame = std::stoi(cols[1]);
        l.ordinal = std::stoi(cols[2]);
        l.classNo = std::stoi(cols[3]);
        l.className = cols[4];
        const int left = std::stoi(cols[5]), top = std::stoi(cols[6]);
        l.box = cv::Rect(left, top, std::stoi(cols[7]) - left, std::stoi(cols[8]) - top);
        lines.push_back(l);
    }
    return lines;
}

MatchStats matchLog(const std::vector<LogLine>& lines,
                    const std::function<std::vector<sample::SceneObject>(int)>& truth) {
    MatchStats stats;
    std::set<int> named;
    int cachedFrame = -1;
    std::vector<sample::SceneObject> shapes;
    for (const LogLine& l : lines) {
        ++stats.objects;
        if (l.frame != cachedFrame) {
            shapes = truth(l.frame);
            cachedFrame = l.frame;
        }
        // The drawn shape that this object covers best, if it covers one well.
        const sample::SceneObject* best = nullptr;
        double bestIou = 0.5;
        for (const auto& s : shapes) {
            const double inter = (l.box & s.box).area();
            const double iou = inter / (l.box.area() + s.box.area() - inter);
            if (iou > bestIou) {
                bestIou = iou;
                best = &s;
            }
        }
        if (!best) continue;
        ++stats.onShapes;
        if (l.classNo == static_cast<int>(best->shape)) {
            ++stats.matching;
            named.insert(l.classNo);
        }
    }
    stats.namedShapes.assign(named.begin(), named.end());
    return stats;
}
