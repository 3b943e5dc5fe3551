#pragma once
// Sound output of the waveform diagrams: 16-bit mono PCM played
// asynchronously. A TWavePlayer owns one sink and a worker thread that feeds
// it and waits for the sound to end; it stops at once when asked (or when
// its owner is destroyed) and gives up after a timeout when the device
// stalls. The device comes from the process-wide IWaveOut, ALSA's default
// device unless replaced (tests put a fake sink there; build machines have
// no sound card).
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One opened output stream.
class IWaveSink {
public:
    virtual ~IWaveSink() = default;
    // Queues up to Frames samples; the number taken (0 when the device's
    // buffer is full), negative on an error.
    virtual int32_t Write(const int16_t* Data, int32_t Frames) = 0;
    // Samples queued but not yet played; negative on an error.
    virtual int32_t Pending() = 0;
    // Waits at most Ms milliseconds for room or progress.
    virtual void Wait(int32_t Ms) = 0;
    // Drops what is left and closes the stream.
    virtual void Close() = 0;
};

class IWaveOut {
public:
    virtual ~IWaveOut() = default;
    // The system has a sound output device.
    virtual bool HasDevice() = 0;
    // The default device opened for 16-bit mono at the rate; nullptr when it
    // cannot be opened.
    virtual std::unique_ptr<IWaveSink> Open(int32_t SampleRate) = 0;
};

// The process-wide output (ALSA, or no device where ALSA is not built in).
IWaveOut& WaveOut();
// Replaces it (nullptr restores the default); returns the previous one.
IWaveOut* SetWaveOut(IWaveOut* AWaveOut);

class TWavePlayer {
public:
    using TDoneEvent = std::function<void(bool WriteFailed)>;

    TWavePlayer() = default;
    // Stops a running playback and waits for the worker.
    ~TWavePlayer();
    TWavePlayer(const TWavePlayer&) = delete;
    TWavePlayer& operator=(const TWavePlayer&) = delete;

    // Plays the samples on ASink from a worker thread. OnDone runs on the
    // worker when it ends (played, stopped, failed or timed out). The
    // timeout is the sound's length plus TimeoutMarginMs.
    void Start(std::unique_ptr<IWaveSink> ASink, std::vector<int16_t> ASamples, int32_t ASampleRate, TDoneEvent OnDone);
    // Ends a running playback (the sound stops at once) and joins the worker.
    void Stop();
    bool Running() const { return FRunning.load(); }

    static constexpr int32_t TimeoutMarginMs = 2000;

private:
    void Run(int32_t ASampleRate, TDoneEvent OnDone);

    std::unique_ptr<IWaveSink> FSink;
    std::vector<int16_t> FSamples;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FRunning{false};
};
