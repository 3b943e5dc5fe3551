#pragma once
// The transient-record row TTRRecord and the compression of its sample
// blob: raw signed 16-bit little-endian samples, a zlib stream (level 1,
// Huffman only) or a FLAC stream (one channel, 16 bits, level 8, block size
// 4096). TTRCompressHandler packs and unpacks blobs for the database.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/streams.h"
#include "base/typeregistry.h"
#include "storage/aetypes.h"
#include "storage/libflac.h"
#include "storage/storage_gen.h"

struct z_stream_s;

// The encoding of a sample blob; stored as its ordinal in "DataFormat".
enum class TWaveCompressType : int32_t { bcNone = 0, bcZLib = 1, bcFlac = 2 };
inline void DescribeType(TTypeBuilder<TWaveCompressType>& b)
{
    b.Name(QStringLiteral("TWaveCompressType")).EnumNames({"bcNone", "bcZLib", "bcFlac"});
}

// The meta attribute "Parameter": the data column is scaled by the named
// column of its row's parameter record.
class AEParamAttribute : public StorageMetaPublicAttribute {
public:
    explicit AEParamAttribute(const QString& AValue) : StorageMetaPublicAttribute(QStringLiteral("Parameter"), AValue) {}
};

// The most samples a set may claim (2^27): a row asking for more is refused
// instead of allocating gigabytes.
inline constexpr int32_t MaxTRSamples = 1 << 27;

// One set of a transient-record database.
struct TTRRecord {
    int64_t Time = 0;               // ticks of the file's time base
    int32_t TRIndex = 0;            // transient-record index
    uint16_t Status = 0;            // hit flags
    int32_t ParamID = 0;            // parameter record that scales the set
    uint16_t Channel = 0;
    int32_t PreTriggerSamples = 0;
    int32_t Threshold = 0;          // converter steps
    int16_t MinVal = 0;
    int16_t MaxVal = 0;
    int32_t SampleRate = 0;         // Hz
    int32_t Samples = 0;            // sample count
    uint32_t RawSize = 0;           // byte size of Data as last set (no column)
    TWaveCompressType Format = TWaveCompressType::bcNone;
    QByteArray Data;                // the samples, raw or compressed

    THitFlags HFlags() const { return Status; }
    void SetSamples(int32_t ASamples);
    void SetRawSize(uint32_t ARawSize);
    void SetRawData(const void* AData, uint32_t ARawSize);
    void ScanMinMax();
    void ClearData();
    int32_t DataSize() const { return Samples * 2; }
    // Makes the blob raw without a handler: zlib inflated, FLAC decoded and
    // cut or zero-extended to exactly Samples x 2 bytes. True when the
    // record is raw now; a failed decode keeps the blob and its format.
    bool Decompress();

    static void DescribeType(TTypeBuilder<TTRRecord>& b);
};

class TTRCompressHandler {
public:
    // The compression routine of the active format.
    using TCompFn = bool (TTRCompressHandler::*)(const void* Data, int64_t DataSize);

    TTRCompressHandler();
    ~TTRCompressHandler();
    TTRCompressHandler(const TTRCompressHandler&) = delete;
    TTRCompressHandler& operator=(const TTRCompressHandler&) = delete;

    // False (and the old format kept) when the format cannot be had: FLAC
    // without libFLAC.
    bool Setup(TWaveCompressType ACompressionFormat);
    // The compressed bytes go to the result stream from position 0; its
    // position afterwards is the compressed size.
    bool CompressData(const void* Data, int64_t DataSize);
    // Compresses the record in place; it stays raw when the compressed form
    // is not smaller.
    bool Compress(TTRRecord& TRRec);
    // Decodes a blob into the result stream from position 0. MaxOutput >= 0
    // bounds the decoded size: a zlib stream that gives more fails, a FLAC
    // stream is cut there. Never throws.
    bool Decompress(TWaveCompressType SrcFormat, const void* Data, int64_t DataSize, int64_t MaxOutput = -1);
    bool Decompress(TTRRecord& TRRec);
    // Data := the last result, Format := the handler's format.
    void SetDataInto(TTRRecord& TRRec);

    // Asked between pieces of a FLAC encoding (a few milliseconds of work
    // each): true stops it, and the compression fails (the record stays
    // raw). Empty: never stopped.
    void SetStopCheck(std::function<bool()> AStop) { FStop = std::move(AStop); }
    // Whether the last compression was stopped so.
    bool Stopped() const { return FStopped; }

    TWaveCompressType CompressionFormat() const { return FCompressionFormat; }
    bool Active() const { return FCompressionFormat != TWaveCompressType::bcNone; }
    TMemoryStream& ResultStream() { return *FTempStream; }
    // The size of the last result (the result stream's position).
    int64_t ResultSize() { return FTempStream->GetPosition(); }

private:
    bool FailFn(const void*, int64_t) { return false; }
    bool ZLibFn(const void* Data, int64_t DataSize);
    bool FlacFn(const void* Data, int64_t DataSize);
    bool InitEncoder();
    void DeleteEncoder();
    static FLAC__StreamEncoderWriteStatus EncoderWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                       size_t bytes, uint32_t samples, uint32_t frame, void* client);

    TWaveCompressType FCompressionFormat = TWaveCompressType::bcNone;
    std::unique_ptr<TMemoryStream> FTempStream;
    std::unique_ptr<z_stream_s> FZStream;  // the deflate state, kept between records
    FLAC__int32 FTempSamples[1024];
    FLAC__StreamEncoder* FFlEncoder = nullptr;
    const TLibFlac* FLib = nullptr;
    bool FWriteFailed = false;
    std::function<bool()> FStop;
    bool FStopped = false;
    TCompFn FCompFn = &TTRCompressHandler::FailFn;
};

// --- set kinds and hit features ----------------------------------------------

// The compact index of a primary set kind: dsParametric 1, dsHit 2,
// dsStatus 3, dsLabel 4, dsDateTime 5, dsSection 6, every other kind 0.
int32_t PrimarySetIndex(TPrimarySets AKind);
// And back: 0 and every index outside 1..6 give dsNone.
TPrimarySets PrimarySetOfIndex(int32_t AIndex);

// Clears AList and fills it with the 15 hit-feature names ("Thr" ...
// "PCTA"), then the parametric names "PA0" .. "PA<AParamCount - 1>".
void FillHitFeatureNames(QStringList& AList, int32_t AParamCount);
