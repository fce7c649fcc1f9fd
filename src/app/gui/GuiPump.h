#pragma once

// Makes nsPlatform::ProcessMessages() and WaitMessages() run Qt's event processing on
// the calling (GUI) thread. Called once by the entry point after the QApplication
// exists.
void InstallGuiMessagePump();
