#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

// Points XDG_CONFIG_HOME at a fresh temporary folder for the fixture's lifetime,
// so the real settings store is used without touching the user's own.
class TempStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The settings file of this test's store.
    std::string storeFile() const;
    // A fresh folder for files of the test.
    std::string workDir() const;

    QTemporaryDir configDir;
    QTemporaryDir filesDir;

private:
    std::string oldConfigHome;
    bool hadConfigHome = false;
};

// Collects the debug lines printed while it lives.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};
