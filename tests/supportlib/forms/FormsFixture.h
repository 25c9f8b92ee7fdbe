// The setting of the library's window tests: a fresh library state, a test
// bundle, a temporary root for the key store and data folder, scripted
// message boxes and a recording shell.
#pragma once

#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace km::qm::test {

class FormsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the bundle from these entries and loads it.
    void useBundle(const std::map<std::string, std::string>& entries);

    km::test::TempRoot root;
    km::test::ScriptedMessages messages;
    km::test::RecordingShell shell;
};

// Runs `action` once a modal window with this object name is up (polling
// the event loop), so a test can answer a dialog that exec() is running.
void whenModal(const char* objectName, std::function<void(QWidget&)> action);

// Lets the event loop run until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace km::qm::test
