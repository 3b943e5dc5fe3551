/*
 * Describes the columns of a waveform record, packs and unpacks its 16-bit samples with zlib or
 * FLAC, and maps set kinds and hit feature names. A record's Format tells how its Data is encoded,
 * and Samples bounds what unpacking may produce. TTRRecord can unpack itself, while
 * TTRCompressHandler keeps its encoder state and FTempStream from record to record. Setup must
 * select the format before Compress; each result lands in FTempStream and is copied into the
 * record before the next call overwrites it.
 */
#include "storage/storage_ae.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "base/vstreams.h"

#include <zlib.h>

namespace {

// Checked before Samples is doubled into a byte limit, so a damaged count cannot ask for a
// negative size or one beyond MaxTRSamples.
bool SamplesSane(int32_t Samples)
{
    return Samples >= 0 && Samples <= MaxTRSamples;
}

// Samples are little-endian whatever the platform: bytes FE FF give 0xFFFE, which is -2. The
// unsigned casts keep a low byte above 7F from spreading its sign into the high byte. The caller
// ensures that i is below half the size of d.
int16_t SampleAt(const QByteArray& d, int32_t i)
{
    const auto lo = static_cast<uint8_t>(d[2 * i]);
    const auto hi = static_cast<uint8_t>(d[2 * i + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

// Inflates a zlib or gzip blob in one pass into Out, which receives at most
// MaxOut bytes; a stream that would give more, or is damaged or cut, fails.
// The buffer grows no further than zlib's largest ratio allows for the blob.
bool InflateBounded(const void* Blob, int64_t BlobSize, int64_t MaxOut, QByteArray& Out)
{
    if (BlobSize <= 0 || MaxOut < 0 || BlobSize > UINT32_MAX)
        return false;
    // For a blob of 100 bytes the ratio allows 103264 bytes: a MaxOut of 20000 gives a buffer of
    // 20000, a MaxOut of 1000000 only 103264.
    const int64_t room = std::min<int64_t>(MaxOut, BlobSize * 1032 + 64);
    Out.resize(static_cast<qsizetype>(room));
    z_stream z{};
    // 15 is the largest window; adding 32 makes zlib detect a zlib or gzip header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return false;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(Blob));
    z.avail_in = static_cast<uInt>(BlobSize);
    z.next_out = reinterpret_cast<Bytef*>(Out.data());
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_FINISH);
    const int64_t got = static_cast<int64_t>(z.total_out);
    inflateEnd(&z);
    // With Z_FINISH only Z_STREAM_END means that the whole stream was read and its checksum
    // matched. Output that does not fit and input that is cut both end with another code.
    if (rc != Z_STREAM_END)
        return false;
    Out.resize(static_cast<qsizetype>(got));
    return true;
}

}  // namespace

// The attribute strings differ from the member names in places, such as TRAI for TRIndex, and must
// stay as they are to match existing tables. MinVal and MaxVal are optional, so a record info can
// leave them out. RawSize is the one field without a StorageAttribute.
void TTRRecord::DescribeType(TTypeBuilder<TTRRecord>& b)
{
    b.Name(QStringLiteral("TTRRecord"));
    b.Field<&TTRRecord::Time>(QStringLiteral("Time"), StorageAttribute(QStringLiteral("Time")),
                              StorageMetaUnit(QStringLiteral("[s]")));
    b.Field<&TTRRecord::TRIndex>(QStringLiteral("TRIndex"), StorageAttribute(QStringLiteral("TRAI")));
    b.Field<&TTRRecord::Status>(QStringLiteral("Status"), StorageAttribute(QStringLiteral("Status")));
    b.Field<&TTRRecord::ParamID>(QStringLiteral("ParamID"), StorageAttribute(QStringLiteral("ParamID")));
    b.Field<&TTRRecord::Channel>(QStringLiteral("Channel"), StorageAttribute(QStringLiteral("Chan")));
    b.Field<&TTRRecord::PreTriggerSamples>(QStringLiteral("PreTriggerSamples"),
                                           StorageAttribute(QStringLiteral("Pretrigger")));
    b.Field<&TTRRecord::Threshold>(QStringLiteral("Threshold"), StorageAttribute(QStringLiteral("Thr")),
                                   StorageMetaUnit(QStringLiteral("[µV]")), AEParamAttribute(QStringLiteral("ADC_µV")));
    b.Field<&TTRRecord::MinVal>(QStringLiteral("MinVal"),
                                StorageAttribute(QStringLiteral("MinVal"), {TStorageFlag::sfOptional}),
                                StorageMetaUnit(QStringLiteral("[mV]")), AEParamAttribute(QStringLiteral("TR_mV")));
    b.Field<&TTRRecord::MaxVal>(QStringLiteral("MaxVal"),
                                StorageAttribute(QStringLiteral("MaxVal"), {TStorageFlag::sfOptional}),
                                StorageMetaUnit(QStringLiteral("[mV]")), AEParamAttribute(QStringLiteral("TR_mV")));
    b.Field<&TTRRecord::SampleRate>(QStringLiteral("SampleRate"), StorageAttribute(QStringLiteral("SampleRate")),
                                    StorageMetaUnit(QStringLiteral("[Hz]")));
    b.Field<&TTRRecord::Samples>(QStringLiteral("Samples"), StorageAttribute(QStringLiteral("Samples")));
    b.Field<&TTRRecord::RawSize>(QStringLiteral("RawSize"));
    b.Field<&TTRRecord::Format>(QStringLiteral("Format"), StorageAttribute(QStringLiteral("DataFormat")));
    b.Field<&TTRRecord::Data>(QStringLiteral("Data"), StorageAttribute(QStringLiteral("Data")),
                              AEParamAttribute(QStringLiteral("TR_mV")));
}

// Makes Data two bytes per sample: 1024 samples give 2048 bytes, and a count of zero or less
// empties it. Bytes gained by growing are not initialised, and RawSize is left alone.
void TTRRecord::SetSamples(int32_t ASamples)
{
    Samples = ASamples;
    const qsizetype want = ASamples > 0 ? static_cast<qsizetype>(ASamples) * 2 : 0;
    if (Data.size() != want)
        Data.resize(want);
}

void TTRRecord::SetRawSize(uint32_t ARawSize)
{
    if (static_cast<uint32_t>(Data.size()) != ARawSize)
        Data.resize(static_cast<qsizetype>(ARawSize));
    RawSize = ARawSize;
}

// With a null AData only the size is set. AData must not point into Data, because the resize may
// move that buffer.
void TTRRecord::SetRawData(const void* AData, uint32_t ARawSize)
{
    SetRawSize(ARawSize);
    if (ARawSize > 0 && AData)
        std::memcpy(Data.data(), AData, ARawSize);
}

void TTRRecord::ScanMinMax()
{
    // The limits start reversed, so the first sample replaces both. Without samples they stay that
    // way, and MinVal 32767 above MaxVal -32768 marks an empty set.
    int32_t lo = 32767, hi = -32768;
    // Reads no further than both Samples and Data allow. Format is not checked, so Data must
    // already be unpacked.
    const int32_t n = std::min<int64_t>(Samples, Data.size() / 2);
    for (int32_t i = 0; i < n; ++i) {
        const int16_t s = SampleAt(Data, i);
        lo = std::min<int32_t>(lo, s);
        hi = std::max<int32_t>(hi, s);
    }
    MinVal = static_cast<int16_t>(lo);
    MaxVal = static_cast<int16_t>(hi);
}

// Samples and Format keep their values.
void TTRRecord::ClearData()
{
    Data.clear();
    RawSize = 0;
}

// Unpacks Data in place. On failure Data and Format are unchanged, but RawSize may already hold
// the packed size. A zlib set keeps its inflated length, which can be less than Samples x 2, while
// a FLAC set is padded to it.
bool TTRRecord::Decompress()
{
    if (Format == TWaveCompressType::bcNone)
        return true;
    if (Data.isEmpty() || !SamplesSane(Samples))
        return false;
    RawSize = static_cast<uint32_t>(Data.size());
    const int64_t want = static_cast<int64_t>(Samples) * 2;
    if (Format == TWaveCompressType::bcZLib) {
        QByteArray out;
        if (!InflateBounded(Data.constData(), Data.size(), want, out))
            return false;
        Data = std::move(out);
        RawSize = static_cast<uint32_t>(Data.size());
        Format = TWaveCompressType::bcNone;
        return true;
    }
    if (Format != TWaveCompressType::bcFlac)
        return false;
    try {
        if (!LoadLibFlac())
            return false;
        // The decoder keeps no more than the set's samples; the set is then
        // made exactly Samples x 2 bytes, the missing tail zero, in one
        // buffer (a short stream claiming a huge set is extended once, never
        // copied again).
        TMemoryStream out;
        {
            // src reads straight from Data, so this scope ends the decoder and its source before
            // Data is replaced.
            TMemoryReadStream src(Data.data(), Data.size());
            TFlacStream16bit1ChDecoder dec(src, out, want);
            if (!dec.DecodeUntilEOS())
                return false;
        }
        const int64_t got = std::min<int64_t>(out.GetSize(), want);
        QByteArray set(static_cast<qsizetype>(want), Qt::Uninitialized);
        if (got > 0)
            std::memcpy(set.data(), out.Memory(), static_cast<size_t>(got));
        // With 1000 samples, want is 2000; if 1500 bytes were decoded, the last 500 are zeroed
        // here.
        std::memset(set.data() + got, 0, static_cast<size_t>(want - got));
        out.Clear();
        Data = std::move(set);
    } catch (...) {
        return false;
    }
    RawSize = static_cast<uint32_t>(Data.size());
    Format = TWaveCompressType::bcNone;
    return true;
}

// ---------------------------------------------------------------------------

TTRCompressHandler::TTRCompressHandler() : FTempStream(std::make_unique<TMemoryStream>())
{
    // The result is not needed here: without the library, Setup refuses bcFlac later.
    LoadLibFlac();
}

TTRCompressHandler::~TTRCompressHandler()
{
    DeleteEncoder();
    // Frees what zlib allocated inside the state; the smart pointer releases only the z_stream
    // itself.
    if (FZStream)
        deflateEnd(FZStream.get());
}

void TTRCompressHandler::DeleteEncoder()
{
    if (FFlEncoder && FLib)
        FLib->EncoderDelete(FFlEncoder);
    FFlEncoder = nullptr;
}

// Selects the routine that CompressData calls. Asking for the current format returns at once and
// keeps the encoder.
bool TTRCompressHandler::Setup(TWaveCompressType ACompressionFormat)
{
    if (ACompressionFormat == FCompressionFormat)
        return true;
    // Stays in force until a case below installs its own routine; bcNone installs none.
    FCompFn = &TTRCompressHandler::FailFn;
    DeleteEncoder();
    bool accepted = false;
    switch (ACompressionFormat) {
    case TWaveCompressType::bcNone:
        accepted = true;
        break;
    case TWaveCompressType::bcZLib:
        FCompFn = &TTRCompressHandler::ZLibFn;
        accepted = true;
        break;
    case TWaveCompressType::bcFlac:
        FLib = LibFlac();
        if (FLib) {
            FFlEncoder = FLib->EncoderNew();
            FCompFn = &TTRCompressHandler::FlacFn;
        }
        // Creating the encoder can fail even when the library is loaded; the routine set above is
        // then taken back below.
        accepted = FFlEncoder != nullptr;
        break;
    }
    if (accepted)
        FCompressionFormat = ACompressionFormat;
    else
        FCompFn = &TTRCompressHandler::FailFn;
    return accepted;
}

bool TTRCompressHandler::CompressData(const void* Data, int64_t DataSize)
{
    // The stream is rewound, not recreated, so its memory serves the next record.
    FTempStream->SetPosition(0);
    FStopped = false;
    try {
        return (this->*FCompFn)(Data, DataSize);
    } catch (...) {
        return false;
    }
}

// True does not mean that the record is now packed: if packing does not save space, the record
// stays as bcNone. For 2048 bytes, a result of 900 replaces Data and one of 2100 is dropped.
// Callers must look at Format. A record in another packed format is unpacked first, and stays
// unpacked if the packing then fails.
bool TTRCompressHandler::Compress(TTRRecord& TRRec)
{
    FStopped = false;
    if (TRRec.Format == FCompressionFormat)
        return true;
    if (TRRec.Format != TWaveCompressType::bcNone && !Decompress(TRRec))
        return false;
    const bool r = CompressData(TRRec.Data.constData(), TRRec.Data.size());
    if (r && ResultSize() < TRRec.Data.size())
        SetDataInto(TRRec);
    return r;
}

// Leaves the result in FTempStream. For zlib a negative MaxOutput means no limit; otherwise a
// stream that would give more fails. bcNone is refused, since there is nothing to unpack.
bool TTRCompressHandler::Decompress(TWaveCompressType SrcFormat, const void* Data, int64_t DataSize, int64_t MaxOutput)
{
    FTempStream->SetPosition(0);
    try {
        TMemoryReadStream src(const_cast<void*>(Data), DataSize);
        switch (SrcFormat) {
        case TWaveCompressType::bcZLib:
            if (MaxOutput >= 0) {
                QByteArray out;
                if (!InflateBounded(Data, DataSize, MaxOutput, out))
                    return false;
                FTempStream->WriteBuffer(out.constData(), out.size());
            } else {
                DecompressStream(src, *FTempStream);
            }
            return true;
        case TWaveCompressType::bcFlac: {
            if (!LoadLibFlac())
                return false;
            TFlacStream16bit1ChDecoder dec(src, *FTempStream, MaxOutput);
            return dec.DecodeUntilEOS();
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

// Unlike the record's own Decompress, a short FLAC stream is not padded: Data gets just the
// decoded length.
bool TTRCompressHandler::Decompress(TTRRecord& TRRec)
{
    if (TRRec.Format == TWaveCompressType::bcNone)
        return true;
    if (!SamplesSane(TRRec.Samples))
        return false;
    TRRec.RawSize = static_cast<uint32_t>(TRRec.Data.size());
    const int64_t limit = static_cast<int64_t>(TRRec.Samples) * 2;
    if (!Decompress(TRRec.Format, TRRec.Data.constData(), TRRec.Data.size(), limit))
        return false;
    TRRec.SetRawData(FTempStream->Memory(), static_cast<uint32_t>(ResultSize()));
    TRRec.Format = TWaveCompressType::bcNone;
    return true;
}

// Valid only straight after a successful CompressData, while FTempStream still holds that result.
void TTRCompressHandler::SetDataInto(TTRRecord& TRRec)
{
    TRRec.SetRawData(FTempStream->Memory(), static_cast<uint32_t>(ResultSize()));
    TRRec.Format = FCompressionFormat;
}

bool TTRCompressHandler::ZLibFn(const void* Data, int64_t DataSize)
{
    // zlib counts in 32 bits here. Half of that range leaves room for the output bound, which is
    // larger than the input.
    if (DataSize < 0 || DataSize > UINT32_MAX / 2)
        return false;
    // One deflate state for all records, reset for each: zlib framing,
    // level 1, Huffman only.
    if (!FZStream) {
        FZStream = std::make_unique<z_stream>();
        *FZStream = z_stream{};
        if (deflateInit2(FZStream.get(), 1, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK) {
            FZStream.reset();
            return false;
        }
    } else if (deflateReset(FZStream.get()) != Z_OK) {
        return false;
    }
    z_stream& z = *FZStream;
    // A buffer of this size lets a single deflate call with Z_FINISH complete, so any other
    // outcome below is an error and needs no loop.
    const uLong bound = deflateBound(&z, static_cast<uLong>(DataSize));
    uint8_t* out = GetStreamMemory(*FTempStream, static_cast<int64_t>(bound));
    if (!out)
        return false;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(Data));
    z.avail_in = static_cast<uInt>(DataSize);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    // deflate wrote straight into the stream's memory, so the position has to be moved past the
    // result by hand.
    FTempStream->SetPosition(static_cast<int64_t>(z.total_out));
    return true;
}

FLAC__StreamEncoderWriteStatus TTRCompressHandler::EncoderWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                                size_t bytes, uint32_t, uint32_t, void* client)
{
    auto* self = static_cast<TTRCompressHandler*>(client);
    // Called from the C library, through which no exception may pass; the failure is kept in
    // FWriteFailed for FlacFn to report.
    try {
        self->FTempStream->WriteBuffer(buffer, static_cast<int64_t>(bytes));
    } catch (...) {
        self->FWriteFailed = true;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The encoder takes settings only while it is not initialised, so EncoderInitStream comes last.
// The first refusal ends the chain.
bool TTRCompressHandler::InitEncoder()
{
    return FLib->EncoderSetChannels(FFlEncoder, 1) && FLib->EncoderSetBitsPerSample(FFlEncoder, 16) &&
           FLib->EncoderSetCompressionLevel(FFlEncoder, 8) && FLib->EncoderSetApodization(FFlEncoder, "rectangle") &&
           FLib->EncoderSetBlocksize(FFlEncoder, 4096) &&
           FLib->EncoderInitStream(FFlEncoder, &EncoderWrite, nullptr, nullptr, nullptr, this) ==
               FLAC__STREAM_ENCODER_INIT_STATUS_OK;
}

bool TTRCompressHandler::FlacFn(const void* Data, int64_t DataSize)
{
    if (!FFlEncoder || !FLib)
        return false;
    // An odd last byte is ignored: 5 bytes give 2 samples.
    const int64_t samples = DataSize / 2;
    FWriteFailed = false;
    // Without a seek callback the encoder cannot go back to correct the stream header, so the
    // sample count has to be known before the first write.
    if (!FLib->EncoderSetTotalSamplesEstimate(FFlEncoder, static_cast<FLAC__uint64>(samples)))
        return false;
    // The library cannot restart a finished stream on an initialised
    // encoder, so every record initialises it anew.
    if (!InitEncoder()) {
        // Returns the encoder to its uninitialised state, so the next record can set it up again.
        FLib->EncoderFinish(FFlEncoder);
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(Data);
    bool ok = true;
    for (int64_t done = 0; done < samples && ok;) {
        // 64 K samples are a few milliseconds of the encoder's work.
        if (FStop && done % 65536 == 0 && FStop()) {
            FStopped = true;
            break;
        }
        // FTempSamples must hold at least 1024 values. 2500 samples go out as blocks of 1024, 1024
        // and 452.
        const int64_t n = std::min<int64_t>(1024, samples - done);
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t* b = p + 2 * (done + i);
            // The cast to int16_t restores the sign before the value widens to the encoder's
            // 32-bit input.
            FTempSamples[i] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
        }
        const FLAC__int32* chans[1] = {FTempSamples};
        ok = FLib->EncoderProcess(FFlEncoder, chans, static_cast<uint32_t>(n)) != 0;
        done += n;
    }
    // Also runs after a stop or an error, to reset the encoder for the next record. It flushes the
    // last data through EncoderWrite, so FWriteFailed is tested only afterwards.
    const bool finished = FLib->EncoderFinish(FFlEncoder) != 0;
    return ok && finished && !FWriteFailed && !FStopped;
}

// --- set kinds and hit features ----------------------------------------------

namespace {

// The position in this array is the index of a kind. Moving an entry would change the meaning of
// indexes already handed out, so new kinds belong at the end.
constexpr TPrimarySets KSetOfIndex[] = {TPrimarySets::dsNone,   TPrimarySets::dsParametric, TPrimarySets::dsHit,
                                        TPrimarySets::dsStatus, TPrimarySets::dsLabel,      TPrimarySets::dsDateTime,
                                        TPrimarySets::dsSection};

} // namespace

// The search starts at 1, as 0 stands both for dsNone and for a value that is not in the table,
// such as a combination of kinds. dsHit gives 2.
int32_t PrimarySetIndex(TPrimarySets AKind)
{
    for (int32_t i = 1; i < int32_t(std::size(KSetOfIndex)); ++i)
        if (KSetOfIndex[i] == AKind)
            return i;
    return 0;
}

// The reverse of PrimarySetIndex; a negative or too large index gives dsNone.
TPrimarySets PrimarySetOfIndex(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= int32_t(std::size(KSetOfIndex)))
        return TPrimarySets::dsNone;
    return KSetOfIndex[AIndex];
}

// Replaces what AList held. The 15 fixed names come first, so parameter i sits at position 15 + i:
// a count of 2 gives 17 names ending in PA0 and PA1. A count of zero or less adds none.
void FillHitFeatureNames(QStringList& AList, int32_t AParamCount)
{
    AList = QStringList{"Thr",    "Amp",   "RiseT", "Dur", "Eny", "SS",   "TRAI", "RMS",
                        "Counts", "CCnt",  "CHits", "CEny", "CSS", "PCTD", "PCTA"};
    for (int32_t i = 0; i < AParamCount; ++i)
        AList << QStringLiteral("PA%1").arg(i);
}
