#pragma once
// libFLAC, loaded at run time: the library is optional. When it is present
// ("libFLAC.so.12", found by the library loader of base/delaydll.h) sample
// blobs can be written and read as FLAC streams; without it every set is
// written raw and FLAC blobs cannot be decoded.
//
// Only the entry points named in TLibFlac are used. Their types come from
// the published headers; nothing is linked.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <QString>
#include <QStringList>
#include <cstdint>

class TStream;
class TMemoryStream;

// The entry points of the loaded library.
struct TLibFlac {
    decltype(&FLAC__stream_encoder_new) EncoderNew = nullptr;
    decltype(&FLAC__stream_encoder_delete) EncoderDelete = nullptr;
    decltype(&FLAC__stream_encoder_set_channels) EncoderSetChannels = nullptr;
    decltype(&FLAC__stream_encoder_set_bits_per_sample) EncoderSetBitsPerSample = nullptr;
    decltype(&FLAC__stream_encoder_set_compression_level) EncoderSetCompressionLevel = nullptr;
    decltype(&FLAC__stream_encoder_set_apodization) EncoderSetApodization = nullptr;
    decltype(&FLAC__stream_encoder_set_blocksize) EncoderSetBlocksize = nullptr;
    decltype(&FLAC__stream_encoder_set_total_samples_estimate) EncoderSetTotalSamplesEstimate = nullptr;
    decltype(&FLAC__stream_encoder_init_stream) EncoderInitStream = nullptr;
    decltype(&FLAC__stream_encoder_process) EncoderProcess = nullptr;
    decltype(&FLAC__stream_encoder_finish) EncoderFinish = nullptr;
    decltype(&FLAC__stream_decoder_new) DecoderNew = nullptr;
    decltype(&FLAC__stream_decoder_delete) DecoderDelete = nullptr;
    decltype(&FLAC__stream_decoder_init_stream) DecoderInitStream = nullptr;
    decltype(&FLAC__stream_decoder_process_until_end_of_stream) DecoderProcessUntilEndOfStream = nullptr;
    decltype(&FLAC__stream_decoder_finish) DecoderFinish = nullptr;
    QString Version;
    QString Path;
};

// The shared-object name asked for.
inline constexpr const char* LibFlacName = "libFLAC.so.12";

// Loads libFLAC once per process and caches the result; any failure
// (missing library or entry point) means "not available". On the first
// success the information lines ("-", the version, "Full path: ...") are
// kept for LibFlacInfo.
bool LoadLibFlac();
// The entry points; nullptr when the library is not available.
const TLibFlac* LibFlac();
// "-", "libFLAC <version>", "Full path: <path>" once loaded; empty otherwise.
QStringList LibFlacInfo();
// Tests: makes LoadLibFlac report "not available" while set (the library
// itself stays loaded).
void SetLibFlacDisabled(bool Disabled);

// Decodes a FLAC stream of one channel of 16-bit samples from ASource into
// ADest (appended at its position) as signed 16-bit little-endian values.
// A frame of another width or channel count makes DecodeUntilEOS fail.
// Errors the stream reports after its first samples (stray bytes after the
// last frame, a damaged later frame) are ignored and the samples kept; an
// error before any sample fails. With MaxBytes >= 0 the output stops at
// MaxBytes: the rest of the stream is not decoded.
class TFlacStream16bit1ChDecoder {
public:
    TFlacStream16bit1ChDecoder(TStream& ASource, TMemoryStream& ADest, int64_t MaxBytes = -1);
    ~TFlacStream16bit1ChDecoder();
    TFlacStream16bit1ChDecoder(const TFlacStream16bit1ChDecoder&) = delete;
    TFlacStream16bit1ChDecoder& operator=(const TFlacStream16bit1ChDecoder&) = delete;

    bool DecodeUntilEOS();

private:
    static FLAC__StreamDecoderReadStatus ReadCB(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* client);
    static FLAC__StreamDecoderWriteStatus WriteCB(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* client);
    static void ErrorCB(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client);

    const TLibFlac* FLib = nullptr;
    FLAC__StreamDecoder* fdecoder = nullptr;
    TStream& freader;
    TMemoryStream& fwriter;
    int64_t FMaxBytes;
    int64_t FStart = 0;
    bool FInitOK = false;
    bool FFailed = false;
    bool FFull = false;  // the output reached MaxBytes; decoding stopped there
};
