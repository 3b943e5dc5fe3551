#pragma once
// A watch over a piece of a test that must return: when the scope it guards
// has not ended after Seconds, the test program ends with a message that
// names the piece, so a loop that never ends fails its test instead of
// holding the run until the test driver stops it. Seconds is far above
// what the piece takes on any machine (a slow one under load included).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class THangWatch {
public:
    THangWatch(std::string What, int Seconds) : FWhat(std::move(What))
    {
        FThread = std::thread([this, Seconds] {
            std::unique_lock<std::mutex> lock(FMutex);
            if (FCond.wait_for(lock, std::chrono::seconds(Seconds), [this] { return FEnded; }))
                return;
            std::fprintf(stderr, "\n%s did not return within %d s: it hangs\n", FWhat.c_str(), Seconds);
            std::fflush(stderr);
            std::_Exit(3);
        });
    }
    ~THangWatch()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FEnded = true;
        }
        FCond.notify_one();
        FThread.join();
    }
    THangWatch(const THangWatch&) = delete;
    THangWatch& operator=(const THangWatch&) = delete;

private:
    std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FEnded = false;
    std::thread FThread;
};
