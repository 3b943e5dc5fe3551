/*
 * Builds small SQLite databases for tests and offers helpers to damage, edit and query them. A
 * caller fills a Spec, encodes sample blobs with RawBlob, ZlibBlob or FlacBlob, and passes it to
 * MakeTradb, which creates tables, rows and view in one transaction. ExecSQL and LeaveCrashJournal
 * then alter a finished file by path, and Query reads it back as text. No connection outlives the
 * call that opened it, so the file on disk is the shared state; the one thing kept in memory is
 * the table of libFLAC functions.
 */
#include "tradbfix.h"

#include <FLAC/stream_encoder.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>
#include <zlib.h>

#include <QFile>
#include <cstdio>
#include <cstring>

namespace tradbfix {

namespace {

// The %s after the last column takes the text of an optional further column, comma included, or
// nothing. This variant differs from kData only in having MinVal and MaxVal.
const char* kDataMinMax =
    "create table tr_data (\"SetID\" INTEGER PRIMARY KEY,\"Time\" INT,\"TRAI\" INT,\"Status\" INT,\"ParamID\" INT,"
    "\"Chan\" INT,\"Pretrigger\" INT,\"Thr\" INT,\"MinVal\" INT,\"MaxVal\" INT,\"SampleRate\" INT,\"Samples\" INT,"
    "\"DataFormat\" INT,\"Data\" BLOB%s)";
const char* kData =
    "create table tr_data (\"SetID\" INTEGER PRIMARY KEY,\"Time\" INT,\"TRAI\" INT,\"Status\" INT,\"ParamID\" INT,"
    "\"Chan\" INT,\"Pretrigger\" INT,\"Thr\" INT,\"SampleRate\" INT,\"Samples\" INT,\"DataFormat\" INT,\"Data\" BLOB%s)";
const char* kIndexTRAI = "create index idx_TRAI on tr_data (TRAI)";
const char* kGlobalInfo = "create table tr_globalinfo(Key UNIQUE, Value)";
// Key is UNIQUE, so a key that occurs twice in Spec.Info does not fail: the later row replaces the
// earlier.
const char* kGlobalInsert = "insert or replace into tr_globalinfo (Key,Value) values (?,?)";
const char* kParams =
    "create table tr_params (\"ID\" INTEGER PRIMARY KEY,\"SetupID\" INT,\"Chan\" INT,\"ADC_\xC2\xB5V\" REAL,\"TR_mV\" REAL)";
const char* kParamsIndex = "create index idx_SetupID_Chan on tr_params (SetupID,Chan)";
// The first %s is the time factor, the second the MinVal and MaxVal columns with a trailing comma,
// or nothing. The left join keeps sets whose ParamID has no row in tr_params; their scaled columns
// are NULL.
const char* kView =
    "create view view_tr_data as select (d.SetID) as SetID,(d.Time*%s) as Time,(d.TRAI) as TRAI,(d.Status) as Status,"
    "(d.Chan) as Chan,(d.Pretrigger) as Pretrigger,(d.Thr*p.ADC_\xC2\xB5V) as Thr,%s"
    "(d.SampleRate) as SampleRate,(d.Samples) as Samples,(d.DataFormat) as DataFormat,p.TR_mV as TR_mV,(d.Data) as Data"
    " from tr_data d  left join tr_params p on p.ID=d.ParamID ";

// Runs all statements in the text and stops at the first that fails. SQLite allocates the message,
// so it has to be released with sqlite3_free.
bool Exec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "fixture SQL failed: %s\n  %s\n", err ? err : "?", sql.c_str());
        sqlite3_free(err);
        return false;
    }
    return true;
}

// Fills one or two %s in a pattern. The buffer holds the pattern plus both arguments, so nothing
// is cut off; a pattern with a single %s ignores b.
std::string Fmt(const char* pattern, const std::string& a, const std::string& b = std::string())
{
    std::vector<char> buf(std::strlen(pattern) + a.size() + b.size() + 16);
    std::snprintf(buf.data(), buf.size(), pattern, a.c_str(), b.c_str());
    return buf.data();
}

// Doubles embedded quotes so that any name stays one identifier: a"b becomes "a""b".
std::string QuoteIdent(const std::string& s)
{
    std::string r = "\"";
    for (char c : s) {
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

}  // namespace

InfoRows DefaultInfo(int64_t TimeBase, int64_t ValidSets)
{
    return {{"FileID", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"},
            {"FileStatus", "0"},
            {"WriterID", "-"},
            {"BytesPerSample", "2"},
            {"TimeBase", std::to_string(TimeBase)},
            {"Version", "1"},
            {"ValidSets", std::to_string(ValidSets)}};
}

// Changes the first row with this key in place, which keeps the row order; an unknown key goes to
// the end.
void SetInfo(InfoRows& rows, const std::string& key, const std::string& value)
{
    for (auto& r : rows)
        if (r.first == key) {
            r.second = value;
            return;
        }
    rows.emplace_back(key, value);
}

// Every step is chained through ok: after the first failure the later statements are skipped, but
// handles are still released and the function returns false.
bool MakeTradb(const QString& path, const Spec& spec)
{
    // An existing file would already hold these tables, and the create statements would fail.
    QFile::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, so it must be closed here
        // too; closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    // Everything up to the commit is one transaction, so a failed fixture leaves no half-filled
    // tables, and many inserts cost one sync instead of one each.
    bool ok = Exec(db, "begin");
    const std::string extra = spec.ExtraColumn ? ",\"Extra\" TEXT" : "";
    ok = ok && Exec(db, Fmt(spec.MinMax ? kDataMinMax : kData, extra)) && Exec(db, kIndexTRAI);
    if (ok && spec.GlobalInfo) {
        ok = Exec(db, kGlobalInfo);
        sqlite3_stmt* st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, kGlobalInsert, -1, &st, nullptr) == SQLITE_OK;
        for (const auto& [k, v] : spec.Info) {
            if (!ok)
                break;
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the call.
            sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            // A stepped statement must be reset before it can be bound and run for the next row.
            sqlite3_reset(st);
        }
        // Also reached when the prepare failed, as finalizing null does nothing. A statement left
        // open would keep sqlite3_close from closing the connection.
        sqlite3_finalize(st);
    }
    // Field information.
    std::string fiCols = "field,Unit,Parameter";
    for (const std::string& c : spec.ExtraFieldInfoColumns)
        fiCols += "," + QuoteIdent(c);
    ok = ok && Exec(db, "create table tr_fieldinfo (" + fiCols + ")");
    // Rows are field, unit and the tr_params column that scales the field. An empty string is
    // stored as NULL below.
    std::vector<std::vector<std::string>> fi = {{"Time", "[s]", ""}, {"Thr", "[\xC2\xB5V]", "ADC_\xC2\xB5V"}};
    if (spec.MinMax) {
        fi.push_back({"MinVal", "[mV]", "TR_mV"});
        fi.push_back({"MaxVal", "[mV]", "TR_mV"});
    }
    fi.push_back({"SampleRate", "[Hz]", ""});
    fi.push_back({"Data", "", "TR_mV"});
    for (const auto& r : spec.ExtraFieldInfo)
        fi.push_back(r);
    for (const auto& r : fi) {
        if (!ok)
            break;
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db, "insert into tr_fieldinfo (field,Unit,Parameter) values (?,?,?)", -1, &st,
                                nullptr) == SQLITE_OK;
        // Reads exactly three strings, so a row in ExtraFieldInfo needs at least three. Columns
        // from ExtraFieldInfoColumns are not named in the insert and stay NULL.
        for (int i = 0; i < 3 && ok; ++i) {
            if (r[i].empty())
                sqlite3_bind_null(st, i + 1);
            else
                sqlite3_bind_text(st, i + 1, r[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    // Parameters.
    ok = ok && Exec(db, kParams) && Exec(db, kParamsIndex);
    for (const Param& p : spec.Params) {
        if (!ok)
            break;
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db,
                                "insert into tr_params (\"ID\",\"SetupID\",\"Chan\",\"ADC_\xC2\xB5V\",\"TR_mV\") "
                                "values (?,?,?,?,?)",
                                -1, &st, nullptr) == SQLITE_OK;
        // If the prepare failed, st is null: the binds only return an error, and the false ok
        // skips the step.
        sqlite3_bind_int(st, 1, p.ID);
        sqlite3_bind_int(st, 2, p.SetupID);
        sqlite3_bind_int(st, 3, p.Chan);
        sqlite3_bind_double(st, 4, p.ADCuV);
        sqlite3_bind_double(st, 5, p.TRmV);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    // Sets.
    const std::string ins = spec.MinMax
                                ? "insert into tr_data (\"Time\",\"TRAI\",\"Status\",\"ParamID\",\"Chan\",\"Pretrigger\","
                                  "\"Thr\",\"SampleRate\",\"Samples\",\"DataFormat\",\"Data\",\"MinVal\",\"MaxVal\") "
                                  "values (?,?,?,?,?,?,?,?,?,?,?,?,?)"
                                : "insert into tr_data (\"Time\",\"TRAI\",\"Status\",\"ParamID\",\"Chan\",\"Pretrigger\","
                                  "\"Thr\",\"SampleRate\",\"Samples\",\"DataFormat\",\"Data\") "
                                  "values (?,?,?,?,?,?,?,?,?,?,?)";
    // SetID is left out of the insert, so SQLite numbers the rows of the new table 1, 2, 3 in the
    // order of spec.Sets. Tests address sets by these numbers.
    for (const Set& s : spec.Sets) {
        if (!ok)
            break;
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db, ins.c_str(), -1, &st, nullptr) == SQLITE_OK;
        sqlite3_bind_int64(st, 1, s.Time);
        sqlite3_bind_int(st, 2, s.TRAI);
        sqlite3_bind_int(st, 3, s.Status);
        sqlite3_bind_int(st, 4, s.ParamID);
        sqlite3_bind_int(st, 5, s.Chan);
        sqlite3_bind_int(st, 6, s.Pretrigger);
        sqlite3_bind_int(st, 7, s.Thr);
        sqlite3_bind_int(st, 8, s.SampleRate);
        sqlite3_bind_int(st, 9, s.Samples);
        sqlite3_bind_int(st, 10, s.Format);
        if (s.Blob.empty())
            sqlite3_bind_null(st, 11);
        else
            sqlite3_bind_blob(st, 11, s.Blob.data(), static_cast<int>(s.Blob.size()), SQLITE_TRANSIENT);
        // MinVal and MaxVal stand last in the longer insert, so parameters 1 to 11 mean the same
        // in both variants.
        if (spec.MinMax) {
            sqlite3_bind_int(st, 12, s.MinVal);
            sqlite3_bind_int(st, 13, s.MaxVal);
        }
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    // The view, with 1 / TimeBase as the time factor.
    double tb = 1e7;
    // The last TimeBase row with a positive number wins, otherwise 1e7 stays. For example,
    // 40000000 gives the factor 2.5e-08 and the default gives 1e-07.
    for (const auto& [k, v] : spec.Info)
        if (k == "TimeBase" && std::atof(v.c_str()) > 0)
            tb = std::atof(v.c_str());
    char factor[64];
    std::snprintf(factor, sizeof factor, "%.12g", 1.0 / tb);
    ok = ok && Exec(db, Fmt(kView, factor, spec.MinMax ? "(d.MinVal*p.TR_mV) as MinVal,(d.MaxVal*p.TR_mV) as MaxVal," : ""));
    ok = ok && Exec(db, "commit");
    // After a failure the transaction is still open, and closing rolls it back.
    sqlite3_close(db);
    return ok;
}

// Stores each sample low byte first whatever the host's byte order: -2 is 0xFFFE and becomes FE
// FF.
std::vector<uint8_t> RawBlob(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<uint16_t>(samples[i]);
        b[2 * i] = static_cast<uint8_t>(u & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    return b;
}

std::vector<uint8_t> ZlibBlob(const std::vector<int16_t>& samples, bool gzip)
{
    const std::vector<uint8_t> raw = RawBlob(samples);
    z_stream z{};
    // Window bits of 15 select the zlib wrapper; adding 16, hence 31, selects gzip with the same
    // window.
    deflateInit2(&z, 1, Z_DEFLATED, gzip ? 31 : 15, 8, Z_HUFFMAN_ONLY);
    // deflateBound needs the initialised stream, as the bound depends on its settings. With that
    // much room a single deflate call with Z_FINISH can write the whole stream.
    std::vector<uint8_t> out(deflateBound(&z, raw.size()) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer from the upper bound to the bytes really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

namespace {

// Function pointers whose types come from the FLAC header through decltype, which names the
// functions without calling them, so the program need not link against libFLAC.
struct FlacApi {
    void* h = nullptr;
    decltype(&FLAC__stream_encoder_new) New = nullptr;
    decltype(&FLAC__stream_encoder_delete) Delete = nullptr;
    decltype(&FLAC__stream_encoder_set_channels) Channels = nullptr;
    decltype(&FLAC__stream_encoder_set_bits_per_sample) Bps = nullptr;
    decltype(&FLAC__stream_encoder_set_compression_level) Level = nullptr;
    decltype(&FLAC__stream_encoder_set_apodization) Apod = nullptr;
    decltype(&FLAC__stream_encoder_set_blocksize) Block = nullptr;
    decltype(&FLAC__stream_encoder_init_stream) Init = nullptr;
    decltype(&FLAC__stream_encoder_process) Process = nullptr;
    decltype(&FLAC__stream_encoder_finish) Finish = nullptr;
};

// Loads the library on the first call and keeps the result for the whole run, a failed load
// included. The handle is never closed, which keeps the pointers valid.
const FlacApi* Api()
{
    static FlacApi api = [] {
        FlacApi a;
        a.h = dlopen("libFLAC.so.12", RTLD_NOW | RTLD_LOCAL);
        if (!a.h)
            return a;
        // Casts the untyped address from dlsym to the type of the field it is stored in.
        auto sym = [&](auto& f, const char* n) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(a.h, n)); };
        sym(a.New, "FLAC__stream_encoder_new");
        sym(a.Delete, "FLAC__stream_encoder_delete");
        sym(a.Channels, "FLAC__stream_encoder_set_channels");
        sym(a.Bps, "FLAC__stream_encoder_set_bits_per_sample");
        sym(a.Level, "FLAC__stream_encoder_set_compression_level");
        sym(a.Apod, "FLAC__stream_encoder_set_apodization");
        sym(a.Block, "FLAC__stream_encoder_set_blocksize");
        sym(a.Init, "FLAC__stream_encoder_init_stream");
        sym(a.Process, "FLAC__stream_encoder_process");
        sym(a.Finish, "FLAC__stream_encoder_finish");
        return a;
    }();
    return api.h && api.Finish ? &api : nullptr;
}

// Write callback: client is the output vector passed to Init, and each piece of the stream is
// appended in the order the encoder delivers it.
FLAC__StreamEncoderWriteStatus Collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                       uint32_t, void* client)
{
    auto* out = static_cast<std::vector<uint8_t>*>(client);
    out->insert(out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

// Samples are 32-bit because the encoder takes them so at any depth; the values themselves must
// fit in bps bits.
std::vector<uint8_t> FlacBlob(const std::vector<int32_t>& samples, unsigned bps)
{
    const FlacApi* a = Api();
    std::vector<uint8_t> out;
    if (!a)
        return out;
    FLAC__StreamEncoder* e = a->New();
    a->Channels(e, 1);
    a->Bps(e, bps);
    a->Level(e, 8);
    a->Apod(e, "rectangle");
    a->Block(e, 4096);
    // The settings above must come before Init, since the encoder refuses changes afterwards.
    // Without a seek callback it cannot go back to complete the stream header, so the total sample
    // count there stays unknown.
    if (a->Init(e, &Collect, nullptr, nullptr, nullptr, &out) == FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const FLAC__int32* ch[1] = {samples.data()};
        a->Process(e, ch, static_cast<uint32_t>(samples.size()));
        // Writes out the last, partly filled block. A set of 2048 samples is shorter than the 4096
        // block, so its audio reaches Collect only here.
        a->Finish(e);
    }
    a->Delete(e);
    return out;
}

std::vector<uint8_t> FlacBlob16(const std::vector<int16_t>& samples)
{
    return FlacBlob(std::vector<int32_t>(samples.begin(), samples.end()), 16);
}

// Opens without the create flag, so a missing file is an error instead of a new empty database.
// Without its own "begin", each statement in the text commits by itself.
bool ExecSQL(const QString& path, const std::string& sql, bool keepLog)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok && keepLog)
        ok = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
    ok = ok && Exec(db, sql);
    sqlite3_close(db);
    return ok;
}

// The work runs in a child process because ending it abruptly skips SQLite's rollback, which would
// remove the journal.
bool LeaveCrashJournal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    // Should the child hang, the alarm kills it by signal after 20 seconds; WIFEXITED is then
    // false and the caller gets false.
    if (pid == 0) {
        ::alarm(20);
        // The connection is opened after the fork, as SQLite connections must not be carried into
        // a child. The 500 rows of 1000 bytes far exceed a one-page cache, so changed pages spill
        // into the database while the journal still holds the old ones.
        sqlite3* db = nullptr;
        bool ok = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        // A small cache writes the changed pages out before the commit.
        for (const char* sql : {"pragma cache_size=1", "begin", "update tr_data set TRAI = 99", "create table junk(a)",
                                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                                "insert into junk select randomblob(1000) from n"})
            ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        ::_exit(ok ? 0 : 1);   // no commit, no close
    }
    int status = 0;
    // Success needs both a child that ran every statement and a journal file that is really there.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           QFile::exists(path + "-journal");
}

// A failed open or prepare gives an empty result, just like a query without rows; only the failed
// prepare prints a message.
std::vector<std::string> Query(const QString& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string r;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    if (i)
                        r += "|";
                    // SQLite converts numbers to text here, so a real 250 reads "250.0" and an
                    // integer 2 reads "2". A null pointer means NULL, which keeps it apart from an
                    // empty string.
                    const auto* t = sqlite3_column_text(st, i);
                    r += t ? reinterpret_cast<const char*>(t) : "NULL";
                }
                rows.push_back(r);
            }
        } else {
            std::fprintf(stderr, "query failed: %s\n  %s\n", sqlite3_errmsg(db), sql.c_str());
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace tradbfix
