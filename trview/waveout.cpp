#include "trview/waveout.h"

#include <algorithm>
#include <chrono>

#ifdef TORVIK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

#ifdef TORVIK_HAVE_ALSA
// The default PCM device, non-blocking: writes take what fits and the worker
// waits with a bounded poll, so a stalled device cannot hold it forever.
class TAlsaSink : public IWaveSink {
public:
    explicit TAlsaSink(snd_pcm_t* APcm) : FPcm(APcm) {}
    ~TAlsaSink() override { Close(); }

    int32_t Write(const int16_t* Data, int32_t Frames) override
    {
        if (!FPcm)
            return -1;
        snd_pcm_sframes_t n = snd_pcm_writei(FPcm, Data, snd_pcm_uframes_t(Frames));
        // A full buffer shows as -EAGAIN on a non-blocking stream. 0 makes the caller wait and
        // offer the same samples again.
        if (n == -EAGAIN)
            return 0;
        // After a successful recovery, for instance from an underrun, nothing of this chunk was
        // queued, so 0 makes the caller retry it.
        if (n < 0)
            n = snd_pcm_recover(FPcm, int(n), 1) < 0 ? n : 0;
        return n < 0 ? -1 : int32_t(n);
    }

    int32_t Pending() override
    {
        if (!FPcm)
            return -1;
        snd_pcm_state_t st = snd_pcm_state(FPcm);
        // A sound shorter than the start threshold has not started yet.
        if (st == SND_PCM_STATE_PREPARED) {
            snd_pcm_start(FPcm);
            st = snd_pcm_state(FPcm);
        }
        // A stream that ran out of data has played everything.
        if (st != SND_PCM_STATE_RUNNING)
            return 0;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(FPcm, &delay) < 0)
            return -1;
        // ALSA can report a negative delay after an underrun; unclamped it would read as an error.
        return int32_t(std::max<snd_pcm_sframes_t>(delay, 0));
    }

    void Wait(int32_t Ms) override
    {
        if (FPcm)
            snd_pcm_wait(FPcm, Ms);
    }

    void Close() override
    {
        if (!FPcm)
            return;
        // Dropping discards the queued samples instead of draining them, so a stop is heard at
        // once. Run closes the sink and its destructor closes it again, hence the null handle.
        snd_pcm_drop(FPcm);
        snd_pcm_close(FPcm);
        FPcm = nullptr;
    }

private:
    snd_pcm_t* FPcm;
};

class TAlsaWaveOut : public IWaveOut {
public:
    bool HasDevice() override
    {
        // -1 asks for the first card, and the index stays -1 when there is none.
        int card = -1;
        return snd_card_next(&card) == 0 && card >= 0;
    }

    std::unique_ptr<IWaveSink> Open(int32_t SampleRate) override
    {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
            return nullptr;
        // 0.5 s of latency: enough for a busy desktop, short enough to stop.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, unsigned(SampleRate), 1,
                               500000) < 0) {
            // No sink owns the handle yet, so it must be closed here.
            snd_pcm_close(pcm);
            return nullptr;
        }
        return std::make_unique<TAlsaSink>(pcm);
    }
};
#endif

class TNoWaveOut : public IWaveOut {
public:
    bool HasDevice() override { return false; }
    std::unique_ptr<IWaveSink> Open(int32_t) override { return nullptr; }
};

IWaveOut& DefaultWaveOut()
{
#ifdef TORVIK_HAVE_ALSA
    static TAlsaWaveOut out;
#else
    static TNoWaveOut out;
#endif
    return out;
}

IWaveOut* GWaveOut = nullptr;

}  // namespace

IWaveOut& WaveOut()
{
    return GWaveOut ? *GWaveOut : DefaultWaveOut();
}

IWaveOut* SetWaveOut(IWaveOut* AWaveOut)
{
    // Never null, so a caller can pass the result back later to restore the previous output.
    IWaveOut* old = GWaveOut ? GWaveOut : &DefaultWaveOut();
    GWaveOut = AWaveOut;
    return old;
}

TWavePlayer::~TWavePlayer()
{
    Stop();
}

void TWavePlayer::Start(std::unique_ptr<IWaveSink> ASink, std::vector<int16_t> ASamples, int32_t ASampleRate,
                        TDoneEvent OnDone)
{
    // Assigning to a joinable std::thread would end the program, and an old worker would still be
    // reading the members replaced below.
    Stop();
    FSink = std::move(ASink);
    FSamples = std::move(ASamples);
    FStop = false;
    // Set before the thread exists; set afterwards, it could overwrite the false of a worker that
    // has already finished.
    FRunning = true;
    FThread = std::thread([this, ASampleRate, OnDone = std::move(OnDone)] { Run(ASampleRate, OnDone); });
}

void TWavePlayer::Stop()
{
    FStop = true;
    // A worker that ended by itself is still joinable. OnDone runs on that thread, so Stop must
    // not be called from it.
    if (FThread.joinable())
        FThread.join();
    FSink.reset();
}

void TWavePlayer::Run(int32_t ASampleRate, TDoneEvent OnDone)
{
    using clock = std::chrono::steady_clock;
    const int64_t total = int64_t(FSamples.size());
    // 44100 samples at 22050 per second give 2000 ms, so the deadline lies 4000 ms ahead. An
    // unknown rate leaves just the margin.
    const int64_t lengthMs = ASampleRate > 0 ? total * 1000 / ASampleRate : 0;
    const auto deadline = clock::now() + std::chrono::milliseconds(lengthMs + TimeoutMarginMs);
    bool failed = false;
    int64_t written = 0;
    // Feed the device while it takes data.
    while (!FStop && written < total && clock::now() < deadline) {
        const int32_t chunk = int32_t(std::min<int64_t>(total - written, 4096));
        const int32_t n = FSink->Write(FSamples.data() + written, chunk);
        if (n < 0) {
            failed = true;
            break;
        }
        written += n;
        // The short wait lets the loop look at FStop and the deadline again soon.
        if (n == 0)
            FSink->Wait(50);
    }
    // Then wait until it has played what it holds.
    while (!failed && !FStop && clock::now() < deadline) {
        const int32_t pending = FSink->Pending();
        if (pending <= 0)
            break;
        // The device reports no event for its progress: poll it.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FSink->Close();
    // Cleared before OnDone, so the handler already sees Running as false. A stop or a timeout
    // reports failed as false, as only a write error sets it.
    FRunning = false;
    if (OnDone)
        OnDone(failed);
}
