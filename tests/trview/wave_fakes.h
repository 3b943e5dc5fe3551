/*
 * Open hands out sinks that hold a reference to the fake and write their samples and closed state
 * back into it under one mutex, so a test thread can read the results while a playback thread
 * writes. The sinks must therefore be gone before the fake is.
 */
#pragma once
// A fake sound device for the playback tests: installed as the process's
// sound output for its lifetime; records what is played and can refuse to
// open, fail writing or stall (take nothing and never finish).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <vector>

#include "trview/waveout.h"

class TFakeWaveOut : public IWaveOut {
public:
    // Keeps the output installed before, which the destructor puts back; nested fakes must end in
    // reverse order.
    TFakeWaveOut() { FOld = SetWaveOut(this); }
    ~TFakeWaveOut() override { SetWaveOut(FOld); }

    // The mutex does not cover these switches, so set them before playback starts.
    bool FailOpen = false;
    bool FailWrite = false;
    bool Stall = false;
    bool Device = true;
    int Opens = 0;
    int32_t Rate = 0;

    bool HasDevice() override { return Device; }
    std::unique_ptr<IWaveSink> Open(int32_t SampleRate) override
    {
        // Refused attempts count too, and they leave FClosed as it was.
        ++Opens;
        Rate = SampleRate;
        if (FailOpen)
            return nullptr;
        std::lock_guard<std::mutex> lock(FMutex);
        FClosed = false;
        return std::make_unique<TSink>(*this);
    }

    std::vector<int16_t> Played()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FPlayed;
    }
    bool Closed()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FClosed;
    }
    void WaitForFirstWrite()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FCond.wait(lock, [this] { return FWrites > 0; });
    }

private:
    class TSink : public IWaveSink {
    public:
        explicit TSink(TFakeWaveOut& AOut) : FOut(AOut) {}
        ~TSink() override { Close(); }
        int32_t Write(const int16_t* Data, int32_t Frames) override
        {
            std::lock_guard<std::mutex> lock(FOut.FMutex);
            // Counted before the failure and stall checks, so WaitForFirstWrite also returns when
            // nothing is accepted.
            ++FOut.FWrites;
            FOut.FCond.notify_all();
            if (FOut.FailWrite)
                return -1;
            if (FOut.Stall)
                return 0;
            FOut.FPlayed.insert(FOut.FPlayed.end(), Data, Data + Frames);
            return Frames;
        }
        // A stalled sink always reports 1000 pending, so it never looks drained.
        int32_t Pending() override { return FOut.Stall ? 1000 : 0; }
        // Sleeps 2 ms at most, whatever is asked, to keep tests quick.
        void Wait(int32_t Ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(Ms, 2))); }
        void Close() override
        {
            std::lock_guard<std::mutex> lock(FOut.FMutex);
            FOut.FClosed = true;
        }

    private:
        TFakeWaveOut& FOut;
    };

    IWaveOut* FOld = nullptr;
    std::mutex FMutex;
    std::condition_variable FCond;
    std::vector<int16_t> FPlayed;
    // True until a sink is opened, so Closed() alone does not prove that anything was played.
    bool FClosed = true;
    int FWrites = 0;
};
