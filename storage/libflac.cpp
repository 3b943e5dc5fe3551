/*
 * Binds libFLAC's C functions at run time and wraps its stream decoder for mono 16-bit data. The
 * first LoadLibFlac call that gets past the disable switch fills one process-wide function table
 * under a mutex, and LibFlac hands out a pointer to it. A decoder object registers itself as
 * client pointer; DecodeUntilEOS then lets libFLAC drive the static callbacks, ReadCB pulling
 * compressed bytes and WriteCB appending samples. The callbacks leave their outcome in FFailed and
 * FFull, from which DecodeUntilEOS forms its result.
 */
#include "storage/libflac.h"

#include <algorithm>

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/delaydll.h"
#include "base/streams.h"

namespace {

struct TLibState {
    bool Tried = false;
    bool Loaded = false;
    TLibFlac Lib;
    QStringList Info;
};

// Guards the loading and the information lines; the function table is read without it, as it no
// longer changes after the first attempt.
QMutex gLibMutex;
std::atomic<bool> gDisabled{false};

TLibState& State()
{
    static TLibState s;
    return s;
}

// The pointer type is deduced from the field passed in, so a name paired with the wrong field
// still compiles and shows only when called.
template <class F>
void Resolve(F& fn, const char* name)
{
    fn = reinterpret_cast<F>(GetDllProc(QString::fromLatin1(LibFlacName), name));
}

bool LoadOnce(TLibState& s)
{
    const QString name = QString::fromLatin1(LibFlacName);
    if (!LoadDll(name))
        return false;
    TLibFlac& l = s.Lib;
    Resolve(l.EncoderNew, "FLAC__stream_encoder_new");
    Resolve(l.EncoderDelete, "FLAC__stream_encoder_delete");
    Resolve(l.EncoderSetChannels, "FLAC__stream_encoder_set_channels");
    Resolve(l.EncoderSetBitsPerSample, "FLAC__stream_encoder_set_bits_per_sample");
    Resolve(l.EncoderSetCompressionLevel, "FLAC__stream_encoder_set_compression_level");
    Resolve(l.EncoderSetApodization, "FLAC__stream_encoder_set_apodization");
    Resolve(l.EncoderSetBlocksize, "FLAC__stream_encoder_set_blocksize");
    Resolve(l.EncoderSetTotalSamplesEstimate, "FLAC__stream_encoder_set_total_samples_estimate");
    Resolve(l.EncoderInitStream, "FLAC__stream_encoder_init_stream");
    Resolve(l.EncoderProcess, "FLAC__stream_encoder_process");
    Resolve(l.EncoderFinish, "FLAC__stream_encoder_finish");
    Resolve(l.DecoderNew, "FLAC__stream_decoder_new");
    Resolve(l.DecoderDelete, "FLAC__stream_decoder_delete");
    Resolve(l.DecoderInitStream, "FLAC__stream_decoder_init_stream");
    Resolve(l.DecoderProcessUntilEndOfStream, "FLAC__stream_decoder_process_until_end_of_stream");
    Resolve(l.DecoderFinish, "FLAC__stream_decoder_finish");
    // The version is an exported variable holding a pointer to the text.
    const char* const* version = nullptr;
    Resolve(version, "FLAC__VERSION_STRING");
    // A null here leaves Version empty but does not fail the load.
    if (version && *version)
        l.Version = QString::fromLatin1(*version);
    l.Path = GetDllPath(name);
    s.Info << QStringLiteral("-") << QStringLiteral("libFLAC ") + l.Version
           << QStringLiteral("Full path: ") + l.Path;
    return true;
}

}  // namespace

bool LoadLibFlac()
{
    // Tested before the lock and the load, so while the switch is set no first attempt is made or
    // used up.
    if (gDisabled.load())
        return false;
    QMutexLocker lock(&gLibMutex);
    TLibState& s = State();
    if (!s.Tried) {
        // Set before the attempt, so a failure is final too: a library installed later is found
        // only by a new process.
        s.Tried = true;
        try {
            s.Loaded = LoadOnce(s);
        } catch (...) {
            s.Loaded = false;
        }
        if (!s.Loaded) {
            // A failure half way may leave some entry points set; the table goes back to all null.
            s.Lib = TLibFlac();
            s.Info.clear();
        }
    }
    return s.Loaded;
}

const TLibFlac* LibFlac()
{
    // The table is a function-local static, so a decoder created earlier keeps working after
    // SetLibFlacDisabled(true).
    return LoadLibFlac() ? &State().Lib : nullptr;
}

QStringList LibFlacInfo()
{
    if (!LoadLibFlac())
        return {};
    // Locked only after LoadLibFlac has returned: it takes the same non-recursive mutex, and
    // holding it across that call would deadlock.
    QMutexLocker lock(&gLibMutex);
    return State().Info;
}

void SetLibFlacDisabled(bool Disabled)
{
    gDisabled.store(Disabled);
}

// ---------------------------------------------------------------------------

TFlacStream16bit1ChDecoder::TFlacStream16bit1ChDecoder(TStream& ASource, TMemoryStream& ADest, int64_t MaxBytes)
    : FLib(LibFlac()), freader(ASource), fwriter(ADest), FMaxBytes(MaxBytes)
{
    // The byte limit and the "no sample yet" test both count from here, so ADest may already hold
    // data; nothing else may move its position while decoding runs.
    FStart = fwriter.GetPosition();
    if (!FLib)
        return;
    fdecoder = FLib->DecoderNew();
    if (!fdecoder)
        return;
    // If this fails, fdecoder stays set for the destructor to free, and FInitOK keeps
    // DecodeUntilEOS from running it.
    FInitOK = FLib->DecoderInitStream(fdecoder, &ReadCB, nullptr, nullptr, nullptr, nullptr, &WriteCB, nullptr,
                                      &ErrorCB, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
}

TFlacStream16bit1ChDecoder::~TFlacStream16bit1ChDecoder()
{
    if (fdecoder) {
        FLib->DecoderFinish(fdecoder);
        FLib->DecoderDelete(fdecoder);
    }
}

bool TFlacStream16bit1ChDecoder::DecodeUntilEOS()
{
    if (!FInitOK)
        return false;
    // Stopping at the output limit aborts the decoder; that is no failure.
    const bool ok = FLib->DecoderProcessUntilEndOfStream(fdecoder) != 0 || FFull;
    return ok && !FFailed;
}

FLAC__StreamDecoderReadStatus TFlacStream16bit1ChDecoder::ReadCB(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                                 size_t* bytes, void* client)
{
    auto* self = static_cast<TFlacStream16bit1ChDecoder*>(client);
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    int64_t got = 0;
    // An exception must not unwind through libFLAC's C frames, so it becomes FFailed plus an
    // abort; WriteCB does the same.
    try {
        got = self->freader.Read(buffer, static_cast<int64_t>(*bytes));
    } catch (...) {
        self->FFailed = true;
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(got < 0 ? 0 : got);
    // Bytes delivered go with "continue"; the end is told by an empty read.
    return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus TFlacStream16bit1ChDecoder::WriteCB(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                   const FLAC__int32* const buffer[], void* client)
{
    auto* self = static_cast<TFlacStream16bit1ChDecoder*>(client);
    // Only mono 16-bit streams are ours; anything else would be garbled.
    if (frame->header.bits_per_sample != 16 || frame->header.channels != 1) {
        self->FFailed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint32_t n = frame->header.blocksize;
    if (self->FMaxBytes >= 0) {
        // Only what fits below the limit is kept; then decoding stops.
        const int64_t room = (self->FMaxBytes - (self->fwriter.GetPosition() - self->FStart)) / 2;
        // With MaxBytes 10000 and blocks of 4096 samples, the first frame has room for 5000 and
        // writes 8192 bytes; the second has room for 904, writes 1808 and stops. An exact fit also
        // counts as full, and an odd limit loses its last byte.
        if (room <= static_cast<int64_t>(n)) {
            n = static_cast<uint32_t>(std::max<int64_t>(room, 0));
            self->FFull = true;
        }
    }
    const int64_t bytes = static_cast<int64_t>(n) * 2;
    try {
        std::vector<uint8_t> out(static_cast<size_t>(bytes));
        const FLAC__int32* s = buffer[0];
        for (uint32_t i = 0; i < n; ++i) {
            // Keeps the low 16 bits in two's complement and writes them low byte first on any
            // host: -2 becomes 0xFFFE, stored as FE FF.
            const auto v = static_cast<uint16_t>(static_cast<uint32_t>(s[i]) & 0xFFFFu);
            out[2 * i] = static_cast<uint8_t>(v & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        self->fwriter.WriteBuffer(out.data(), bytes);
    } catch (...) {
        // FFailed outweighs an FFull set above, so a failed write at the limit is still reported
        // as a failure.
        self->FFailed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return self->FFull ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void TFlacStream16bit1ChDecoder::ErrorCB(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    // After samples were decoded an error is ignored, as the blob format has
    // it: stray bytes behind the last frame, or a damaged frame after good
    // ones, leave the samples before it good. An error before any sample
    // means the blob is no stream of ours (or damaged from its start), which
    // must not pass as a silent set.
    auto* self = static_cast<TFlacStream16bit1ChDecoder*>(client);
    if (self->fwriter.GetPosition() == self->FStart)
        self->FFailed = true;
}
