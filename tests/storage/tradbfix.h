#pragma once
// Test-only writer of ".tradb" fixtures: the tables, indices and the view
// are made by literal SQL text through the raw sqlite3 API and the blobs by
// zlib and libFLAC called directly, sharing nothing with the production
// writer, so a wrong column or encoding cannot be written and read back the
// same way.
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tradbfix {

struct Param {
    int32_t ID = 1;
    int32_t SetupID = 1;
    int32_t Chan = 1;
    double ADCuV = 15.2587890625;
    double TRmV = 0.0152587890625;
};

struct Set {
    int64_t Time = 0;
    int32_t TRAI = 1;
    int32_t Status = 0;
    int32_t ParamID = 1;
    int32_t Chan = 1;
    int32_t Pretrigger = 0;
    int32_t Thr = 0;
    int32_t MinVal = 0;
    int32_t MaxVal = 0;
    int32_t SampleRate = 10000000;
    int32_t Samples = 0;
    int32_t Format = 0;
    std::vector<uint8_t> Blob;
};

using InfoRows = std::vector<std::pair<std::string, std::string>>;

struct Spec {
    bool MinMax = false;
    bool ExtraColumn = false;       // an unknown column "Extra" after "Data"
    bool GlobalInfo = true;         // make tr_globalinfo
    InfoRows Info;                  // rows of tr_globalinfo, in order
    std::vector<Param> Params;
    std::vector<Set> Sets;
    // A further tr_fieldinfo row (field, Unit, Parameter), e.g. naming a
    // parameter column that tr_params lacks.
    std::vector<std::vector<std::string>> ExtraFieldInfo;
    // Extra tr_fieldinfo columns (names used verbatim, quoted in the DDL).
    std::vector<std::string> ExtraFieldInfoColumns;
};

// The information rows our writer makes: FileID, FileStatus, WriterID,
// BytesPerSample, TimeBase, Version, ValidSets.
InfoRows DefaultInfo(int64_t TimeBase, int64_t ValidSets);
// Replaces (or appends) one row.
void SetInfo(InfoRows& rows, const std::string& key, const std::string& value);

// Writes the file; false (with the SQL error on stderr) when a statement fails.
bool MakeTradb(const QString& path, const Spec& spec);

std::vector<uint8_t> RawBlob(const std::vector<int16_t>& samples);
// zlib (level 1, Huffman only) or, with gzip, gzip framing.
std::vector<uint8_t> ZlibBlob(const std::vector<int16_t>& samples, bool gzip = false);
// A FLAC stream of one channel at bps bits (16 or 24), level 8, block 4096,
// apodization "rectangle". Empty when libFLAC cannot be loaded.
std::vector<uint8_t> FlacBlob(const std::vector<int32_t>& samples, unsigned bps = 16);
std::vector<uint8_t> FlacBlob16(const std::vector<int16_t>& samples);

// Runs one SQL text (statements apart by ";") on the file; false on
// error. keepLog: the connection closes without a checkpoint, so a
// write-ahead log it wrote stays, as a writer that stopped leaves it.
bool ExecSQL(const QString& path, const std::string& sql, bool keepLog = false);
// A writer of the file that dies inside a transaction (a process of its
// own that changes every set and adds pages through a small cache, then
// ends without commit or close): its rollback journal stays beside the
// file. False when it could not be left.
bool LeaveCrashJournal(const QString& path);
// The rows of a query as texts ("NULL" for null), columns joined by "|".
std::vector<std::string> Query(const QString& path, const std::string& sql);

}  // namespace tradbfix
