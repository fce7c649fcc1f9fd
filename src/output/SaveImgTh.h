#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <utility>

#include "platform/ThreadBase.h"

// The result writer of a run: writes the annotated frames of the drawing thread
// as a numbered image sequence or into one movie.
//
//   constructed (suspended) --Init--> Start --> writing / idle (10 ms polls)
//        --end()--> isEnd: leaves at its next turn, queued frames are dropped,
//                   the movie is finished --> running false --> deleted by owner
//
// Threads: Init, end, Start on the GUI thread; add on the drawing thread (inside
// its drawing step); Execute on the writer's own thread. saveMutex guards only
// the queue and is held just to append or take an entry; the disk write runs
// outside it on the writer's own copy, so add never waits for the disk.
class SaveImgTh : public nsPlatform::ThreadBase {
public:
    enum class TypSaveType { Images = 0, Movie = 1 };

    // Loads the output setting's maxImage from the store as the queue bound, so
    // a disk slower than the drawing does not make the queue eat the memory.
    // Created suspended: Start() runs it.
    explicit SaveImgTh(bool createSuspended = true);
    ~SaveImgTh() override;

    // type, file name format (folder, "/", the user's imageFileName), movie path,
    // codec code, frames per second, frame width, frame height.
    // Movie: opens the movie and returns whether it opened.
    // Images: returns false (and the writer writes nothing; one debug line says
    // why) when MRVN::CheckIntFormat refuses the name format with one conversion.
    // The whole format is checked, so a "%" in the folder name must be written "%%".
    bool Init(TypSaveType type, const std::string& fileNameFormat, const std::string& moviePath,
              int fourcc, int fps, int width, int height);

    // Queues a deep copy of the image. False (nothing queued, one debug line)
    // when maxQueue frames are already waiting. Drawing thread.
    bool add(int number, cv::Mat& image);

    // Stops the writer: frames still queued are dropped, the movie is finished.
    // Waits, pumping the GUI thread's messages, until the thread has ended.
    bool end();
    bool getRunning() const;
    // Pumps the GUI thread's messages; does nothing on any other thread.
    void ProcMes();

    int getMaxQueue() const { return maxQueue; }
    // Frames waiting to be written; after end(), the frames it dropped. Any thread.
    std::size_t getQueued();

protected:
    void Execute() override;
    // Wakes the idle body, so that Terminate() ends it at once.
    void OnTerminate() override;

private:
    void writeOne(int number, const cv::Mat& image);

    std::deque<std::pair<int, cv::Mat>> saveQueue;
    std::mutex saveMutex;
    std::condition_variable queueChanged;  // wakes the idle wait on add and end
    std::string fileNameFormat;
    bool formatAccepted = false;
    bool nameTooLongReported = false;
    bool writeFailureReported = false;
    TypSaveType saveType = TypSaveType::Images;
    cv::VideoWriter videoWriter;
    int maxQueue = 1;
    std::atomic<bool> running{false};
    std::atomic<bool> isEnd{false};
};
