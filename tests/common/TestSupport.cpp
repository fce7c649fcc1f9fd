/*
 * Swaps XDG_CONFIG_HOME around a test so that settings land in a temporary folder, and gathers
 * debug lines through a listener under a mutex, as lines may arrive from other threads.
 */
#include "common/TestSupport.h"

#include <cstdlib>

#include "nslib/nsDebug.h"
#include "settings/RegistryIni.h"

void TempStoreTest::SetUp() {
    ASSERT_TRUE(configDir.isValid());
    ASSERT_TRUE(filesDir.isValid());
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        // The flag tells an empty old value from an unset variable, so TearDown restores the one
        // and unsets the other.
        hadConfigHome = true;
        oldConfigHome = old;
    }
    ::setenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit().constData(), 1);
}

void TempStoreTest::TearDown() {
    if (hadConfigHome)
        ::setenv("XDG_CONFIG_HOME", oldConfigHome.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

std::string TempStoreTest::storeFile() const { return MRVN::storeFilePath().toStdString(); }

std::string TempStoreTest::workDir() const { return filesDir.path().toStdString(); }

DebugCapture::DebugCapture() {
    nsDebug::SetListener([this](const std::string& line) {
        std::lock_guard lock(mutex);
        captured.push_back(line);
    });
}

// The listener captures this, so it has to go before the object does.
DebugCapture::~DebugCapture() { nsDebug::SetListener({}); }

std::vector<std::string> DebugCapture::lines() const {
    std::lock_guard lock(mutex);
    return captured;
}

bool DebugCapture::contains(const std::string& text) const {
    std::lock_guard lock(mutex);
    for (const auto& line : captured)
        if (line.find(text) != std::string::npos) return true;
    return false;
}
