#include "output/SaveImgTh.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "nslib/nsDebug.h"
#include "nslib/nsFiles.h"
#include "output/ImageNameFormat.h"
#include "platform/MessagePump.h"
#include "settings/FileNaming.h"
#include "settings/MorvaneDef.h"

SaveImgTh::SaveImgTh(bool createSuspended) {
    MRVN::typOutputSetting output;
    MRVN::loadOutputSetting(output);
    maxQueue = std::max(1, output.maxImage);
    if (!createSuspended) Start();
}

SaveImgTh::~SaveImgTh() {
    // The owner calls end() first; this only keeps a forgotten end() from leaving
    // the thread running on a destroyed object.
    isEnd = true;
    queueChanged.notify_all();
    Terminate();
    WaitFor();
}

bool SaveImgTh::Init(TypSaveType type, const std::string& format, const std::string& moviePath,
                     int fourcc, int fps, int width, int height) {
    saveType = type;
    fileNameFormat = format;
    if (type == TypSaveType::Movie) {
        try {
            return videoWriter.open(moviePath, fourcc, static_cast<double>(fps),
                                    cv::Size(width, height), true);
        } catch (const cv::Exception& e) {
            nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
            return false;
        }
    }
    std::string why;
    formatAccepted = MRVN::CheckIntFormat(fileNameFormat, 1, &why);
    if (!formatAccepted)
        nsDebug::sprintf("SaveImgTh: image name format [%s] refused, no image is written: %s",
                         fileNameFormat.c_str(), why.c_str());
    return formatAccepted;
}

bool SaveImgTh::add(int number, cv::Mat& image) {
    // The copy is made outside the lock so the writer thread is never held up by
    // it; a full queue is seen before copying and checked again when appending.
    auto hasRoom = [this] { return static_cast<int>(saveQueue.size()) < maxQueue; };
    bool room;
    {
        std::lock_guard lock(saveMutex);
        room = hasRoom();
    }
    if (room) {
        cv::Mat copy = image.clone();
        std::lock_guard lock(saveMutex);
        if (hasRoom()) {
            saveQueue.emplace_back(number, std::move(copy));
            queueChanged.notify_one();
            return true;
        }
    }
    nsDebug::sprintf("SaveImgTh: writer queue full (%d frames), frame %d not written", maxQueue,
                     number);
    return false;
}

bool SaveImgTh::end() {
    // Also waits for a thread that was started but has not yet raised running.
    if (running || (Started() && !Finished())) {
        {
            std::lock_guard lock(saveMutex);
            isEnd = true;
        }
        queueChanged.notify_all();
    }
    WaitForPumping();
    return true;
}

bool SaveImgTh::getRunning() const { return running; }

std::size_t SaveImgTh::getQueued() {
    std::lock_guard lock(saveMutex);
    return saveQueue.size();
}

void SaveImgTh::ProcMes() { nsPlatform::ProcessMessages(); }

void SaveImgTh::OnTerminate() {
    { std::lock_guard lock(saveMutex); }
    queueChanged.notify_all();
}

void SaveImgTh::Execute() {
    running = true;
    while (!Terminated()) {
        std::pair<int, cv::Mat> entry;
        bool have = false;
        {
            std::unique_lock lock(saveMutex);
            if (isEnd) break;
            if (saveQueue.empty()) {
                // Idle: sleeps until add, end or Terminate wakes it.
                queueChanged.wait(lock,
                                  [this] { return !saveQueue.empty() || isEnd || Terminated(); });
                continue;
            }
            entry = std::move(saveQueue.front());
            saveQueue.pop_front();
            have = true;
        }
        if (have) {
            writeOne(entry.first, entry.second);
            nsPlatform::SleepMs(1);
        }
    }
    nsPlatform::SleepMs(10);
    try {
        videoWriter.release();
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
    }
    running = false;
    Terminate();
}

void SaveImgTh::writeOne(int number, const cv::Mat& image) {
    // One frame that the image library cannot write is reported and skipped; the
    // writer goes on with the next.
    try {
        if (saveType == TypSaveType::Movie) {
            videoWriter.write(image);
            return;
        }
        if (!formatAccepted) return;
        std::string name;
        if (!nsImageName::formatName(fileNameFormat, number, name)) {
            if (!nameTooLongReported)
                nsDebug::sprintf("SaveImgTh: image name for frame %d longer than %d characters, "
                                 "not written",
                                 number, static_cast<int>(nsImageName::kMaxPathLength));
            nameTooLongReported = true;
            return;
        }
        // A file that cannot be written leaves nothing behind (no empty or partial
        // image); the first failure is reported, and the writer goes on.
        if (const int error = nsFiles::WriteImage(name, image, nsFiles::Existing::Replace)) {
            if (!writeFailureReported)
                nsDebug::sprintf("SaveImgTh: cannot write [%s]: %s", name.c_str(),
                                 nsFiles::ErrorText(error).c_str());
            writeFailureReported = true;
        }
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}
