/*
 * Presents an INI file as a tree of sections and values addressed by slash-separated key paths.
 * Opening a store object reads the whole file into a snapshot, which later reads use. Writes and
 * erasures alter that snapshot and are also queued; Commit() replays the queue onto a fresh copy
 * of the file under a lock and replaces the file. Sub-key objects share snapshot and queue with
 * their parent, so a commit through one of them writes the changes of both.
 */
#include "settings/RegistryIni.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "settings/IniFile.h"

namespace MRVN {

namespace {

// A file that cannot be opened gives an empty IniFile, so reads fall back to their defaults.
IniFile readIni(const QString& path) {
    IniFile ini;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) ini.parse(file.readAll());
    return ini;
}

// Why a lock file cannot be made in the folder, when the lock itself only says "not
// for lack of a competitor": a probe file is made and written the same way, and the
// system's reason for its failure is the answer.
QString lockFileProblem(const QString& lockPath) {
    const QByteArray probe = QFile::encodeName(lockPath + QStringLiteral(".probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const char text[] = "probe\n";
        if (::write(fd, text, sizeof text - 1) < 0) error = errno;
        // The first failure is kept: an error of close counts only when the write went well.
        if (::close(fd) != 0 && error == 0) error = errno;
        ::unlink(probe.constData());
    }
    if (error == 0) return QStringLiteral("its lock file cannot be made");
    return QStringLiteral("its lock file cannot be made: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

// The file's content as this store object (and its sub-key objects) sees it, and
// the changes to replay onto the file's current content at Commit().
struct TRegistryIniFile::Shared {
    QString path;
    IniFile ini;
    std::vector<std::function<void(IniFile&)>> changes;
    QStringList absentSections;  // full key paths that must not exist at Commit()

    // Applied at once so that later reads see the change, and kept for Commit(). The operation
    // runs a second time on another IniFile, so it must capture its data by value and use only its
    // argument.
    void change(std::function<void(IniFile&)> op) {
        op(ini);
        changes.push_back(std::move(op));
    }
};

QString storeFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable and an empty one both lead to the home folder.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Ardwyn/Morvane.ini");
}

TRegistryIniFile::TRegistryIniFile(const QString& keyPath) : shared(std::make_shared<Shared>()) {
    shared->path = storeFilePath();
    shared->ini = readIni(shared->path);
    QString path = keyPath;
    path.replace(u'\\', u'/');
    // The prefix is empty or ends in a slash: "A\B" becomes "A/B/", so key() can simply append
    // section and name.
    prefix = path.isEmpty() ? QString() : path + u'/';
}

TRegistryIniFile::TRegistryIniFile(const TRegistryIniFile& parent, const QString& subKey)
    : prefix(parent.prefix + subKey + u'/'), shared(parent.shared) {}

// Changes not committed are dropped with the last object sharing them.
TRegistryIniFile::~TRegistryIniFile() = default;

QString TRegistryIniFile::key(const QString& section, const QString& name) const {
    return prefix + section + u'/' + name;
}

QString TRegistryIniFile::ReadString(const QString& section, const QString& name,
                                     const QString& def) const {
    return shared->ini.value(key(section, name)).value_or(def);
}

void TRegistryIniFile::WriteString(const QString& section, const QString& name,
                                   const QString& value) {
    const QString k = key(section, name);
    shared->change([k, value](IniFile& ini) { ini.setValue(k, value); });
}

// The whole text must be a decimal int, apart from outer blanks: " 12 " gives 12, while "12x" or
// an overflowing number gives the default.
int TRegistryIniFile::ReadInteger(const QString& section, const QString& name, int def) const {
    const auto v = shared->ini.value(key(section, name));
    if (!v) return def;
    bool ok = false;
    const int value = v->trimmed().toInt(&ok, 10);
    return ok ? value : def;
}

void TRegistryIniFile::WriteInteger(const QString& section, const QString& name, int value) {
    WriteString(section, name, QString::number(value));
}

// Any nonzero integer is true; a word such as "true" is no integer and gives the default.
bool TRegistryIniFile::ReadBool(const QString& section, const QString& name, bool def) const {
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteBool(const QString& section, const QString& name, bool value) {
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegistryIniFile::ValueExists(const QString& section, const QString& name) const {
    return shared->ini.value(key(section, name)).has_value();
}

QStringList TRegistryIniFile::ReadSections() const {
    QStringList out;
    for (const QString& g : shared->ini.childGroups(prefix.isEmpty() ? QString() : prefix.chopped(1)))
        out << g;
    return out;
}

void TRegistryIniFile::EraseSection(const QString& section) {
    if (section.isEmpty()) return;  // would erase the whole key
    const QString k = prefix + section;
    shared->change([k](IniFile& ini) { ini.remove(k); });
}

// The sections are listed when the operation runs, so the replay in Commit() also removes those
// another process added since this store was opened.
void TRegistryIniFile::EraseAllSections() {
    const QString group = prefix.isEmpty() ? QString() : prefix.chopped(1);
    if (group.isEmpty()) return;  // would erase the whole store
    shared->change([group](IniFile& ini) {
        for (const QString& section : ini.childGroups(group)) ini.remove(group + u'/' + section);
    });
}

// Only noted here; the check is made in Commit(), under the lock.
void TRegistryIniFile::RequireNoSection(const QString& section) {
    if (!section.isEmpty()) shared->absentSections << prefix + section;
}

void TRegistryIniFile::DeleteKey(const QString& section, const QString& name) {
    if (section.isEmpty() || name.isEmpty()) return;
    const QString k = key(section, name);
    shared->change([k](IniFile& ini) { ini.remove(k); });
}

void TRegistryIniFile::Commit() {
    if (shared->changes.empty() && shared->absentSections.isEmpty()) return;
    const QString& path = shared->path;
    // Always throws, so the code after a call to it is not reached.
    const auto fail = [&path](const QString& why) {
        throw StoreError(QStringLiteral("The settings file %1 cannot be written: %2")
                             .arg(path, why)
                             .toStdString());
    };
    std::error_code folderError;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    std::filesystem::create_directories(folder.toStdString(), folderError);
    if (folderError)
        fail(QStringLiteral("its folder cannot be made: %1")
                 .arg(QString::fromStdString(folderError.message())));

    // Another Morvane process may save at the same time: replay our changes onto
    // the file's current content under a lock.
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock file older than ten seconds may be taken over as stale; otherwise the wait for it
    // ends after two seconds.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(2000)) {
        if (lock.error() == QLockFile::LockFailedError)
            fail(QStringLiteral("it is locked by another program"));
        fail(lockFileProblem(lock.fileName()));
    }

    // Must be read after the lock is held, or a save finished in between would be overwritten.
    IniFile current = readIni(path);
    for (const QString& section : shared->absentSections) {
        // Splits "A/B/C" into group "A/B" and name "C"; without a slash the group is empty and the
        // name is the whole text.
        const qsizetype slash = section.lastIndexOf(u'/');
        const QString group = slash < 0 ? QString() : section.left(slash);
        const QString name = section.mid(slash + 1);
        for (const QString& existing : current.childGroups(group))
            if (existing == name)
                throw StoreConflict(
                    QStringLiteral("[%1] already exists").arg(name).toStdString());
    }
    // Runs after the existence check, since the changes may create the very section that had to be
    // absent. Their order counts: an erasure followed by writes replaces a section.
    for (const auto& op : shared->changes) op(current);

    // The text goes to a temporary file that takes the old one's place in commit(), so a failure
    // before that leaves the old content intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    const QByteArray text = current.serialize();
    if (file.write(text) != text.size()) fail(file.errorString());
    if (!file.commit()) fail(file.errorString());

    // Reached only on success; after an exception the queue remains and a later Commit() tries it
    // again. The snapshot now also holds what other processes had saved.
    shared->ini = std::move(current);
    shared->changes.clear();
    shared->absentSections.clear();
}

}  // namespace MRVN
