#include "base/regedit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "childrun.h"
#include "error_recorder.h"

namespace {

class RegEdit : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        setenv("XDG_CONFIG_HOME", FDir.path().toUtf8().constData(), 1);
    }
    QString Company() const { return FDir.path() + "/Torvik Group"; }
    QString IniFile(const QString& app) const { return Company() + "/" + app + ".ini"; }
    QByteArray IniBytes(const QString& app) const
    {
        QFile f(IniFile(app));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString IniText(const QString& app) const
    {
        QFile f(Company() + "/" + app + ".ini");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void WriteIni(const QString& app, const QByteArray& text)
    {
        QDir().mkpath(Company());
        QFile f(Company() + "/" + app + ".ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(RegEdit, ReadingMissingThingsGivesDefaultsAndCreatesNothing)
{
    TUserRegistry r("wavelet");
    EXPECT_FALSE(r.OpenApplicationKey(false));
    EXPECT_EQ(r.DefReadInteger("Count", 7), 7);
    EXPECT_EQ(r.DefReadFloat("X", 2.5), 2.5);
    EXPECT_EQ(r.DefReadString("S", "d"), "d");
    EXPECT_TRUE(r.DefReadBool("B", true));
    EXPECT_EQ(ReadAppInteger("wavelet", "Count", 3), 3);
    EXPECT_EQ(ReadAppFloat("wavelet", "F", 1.5f), 1.5f);
    EXPECT_FALSE(QFileInfo::exists(Company()));

    // An existing key without the value: still the default, file unchanged.
    ASSERT_TRUE(WriteAppInteger("wavelet", "Other", 1));
    const QString before = IniText("wavelet");
    TUserRegistry r2("wavelet");
    ASSERT_TRUE(r2.OpenApplicationKey(false));
    EXPECT_EQ(r2.DefReadInteger("Count", 7), 7);
    EXPECT_FALSE(r2.OpenApplicationSubKey("Missing", false));
    r2.CloseKey();
    EXPECT_EQ(IniText("wavelet"), before);
}

TEST_F(RegEdit, ValuesRoundTripWithTheirTypesInTheIniFile)
{
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        EXPECT_TRUE(QFileInfo::exists(Company() + "/wavelet.ini"));   // the key exists once opened for writing
        w.WriteInteger("Count", -42);
        w.WriteBool("Flag", true);
        w.WriteString("Name", QString::fromUtf8("Grüße, \"quoted\" = x"));
        w.WriteFloat("Pi", M_PI);
        w.WriteFloat("Tiny", 1e-310);
        EXPECT_TRUE(w.Flush());
    }
    const QString ini = IniText("wavelet");
    EXPECT_TRUE(ini.contains("Count=-42\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Flag=1\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Pi=@ByteArray(")) << ini.toStdString();

    TUserRegistry r("wavelet");
    ASSERT_TRUE(r.OpenApplicationKey(false));
    EXPECT_EQ(r.DefReadInteger("count", 0), -42);   // names ignore case
    EXPECT_TRUE(r.DefReadBool("FLAG", false));
    EXPECT_EQ(r.DefReadString("Name", ""), QString::fromUtf8("Grüße, \"quoted\" = x"));
    EXPECT_EQ(r.DefReadFloat("Pi", 0), M_PI);   // bit for bit
    EXPECT_EQ(r.DefReadFloat("Tiny", 0), 1e-310);
    float f = 0;
    EXPECT_TRUE(TryReadAppFloat("wavelet", "Pi", f));
    EXPECT_EQ(f, float(M_PI));
    EXPECT_EQ(ReadAppInteger("wavelet", "Count", 0), -42);

    // Writing under another case replaces the value, it does not add one.
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        w.WriteInteger("COUNT", 5);
    }
    EXPECT_EQ(ReadAppInteger("wavelet", "Count", 0), 5);
    EXPECT_EQ(IniText("wavelet").count("ount="), 1);
}

TEST_F(RegEdit, WrongTypesRaiseInReadersAndGiveFalseInTryReaders)
{
    WriteIni("tralux", "[General]\nText=abc\nNum=12\nBig=99999999999\nList=a,b\nF=@ByteArray(abc)\n");
    TUserRegistry r("tralux");
    ASSERT_TRUE(r.OpenApplicationKey(false));
    EXPECT_THROW(r.DefReadInteger("Text", 0), ERegistryException);
    EXPECT_THROW(r.DefReadInteger("Big", 0), ERegistryException);
    EXPECT_THROW(r.DefReadFloat("Num", 0), ERegistryException);
    EXPECT_THROW(r.DefReadFloat("F", 0), ERegistryException);   // binary, but not 8 bytes
    EXPECT_THROW(r.DefReadString("F", ""), ERegistryException);
    EXPECT_EQ(r.DefReadString("Num", ""), "12");
    EXPECT_EQ(r.DefReadString("List", ""), "a,b");
    try {
        r.DefReadBool("Text", false);
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Text'");
    }
    int32_t i = 0;
    float f = 0;
    EXPECT_FALSE(TryReadAppInteger("tralux", "Text", i));
    EXPECT_FALSE(TryReadAppFloat("tralux", "Num", f));
    EXPECT_EQ(ReadAppFloat("tralux", "Num", 4.0f), 4.0f);
    EXPECT_TRUE(TryReadAppInteger("tralux", "Num", i));
    EXPECT_EQ(i, 12);
    // A key opened for reading takes no writes.
    EXPECT_THROW(r.WriteInteger("Num", 1), ERegistryException);
}

TEST_F(RegEdit, GeneralSettingsSubKeysAndApplicationTitle)
{
    EXPECT_EQ(TUserRegistry::GeneralSubKey(TUserRegistry::kAcq), "General Settings\\Acquisition Settings");
    EXPECT_EQ(TUserRegistry::GeneralSubKey(TUserRegistry::kPrint), "General Settings\\Print Settings");
    {
        auto g = TUserRegistry::CreateGeneral("Print Settings", true);
        ASSERT_TRUE(g->HasOpenKey());
        g->WriteInteger("PrnLeft", 20);
        TUserRegistry b("General Settings");
        ASSERT_TRUE(b.OpenApplicationSubKey("Bitmap Export", true));
        b.WriteBool("ShowLegend", false);
    }
    EXPECT_TRUE(IniText("General Settings").contains("PrnLeft=20"));
    auto g = TUserRegistry::CreateGeneral("print settings", false);
    ASSERT_TRUE(g->HasOpenKey());
    EXPECT_EQ(g->CurrentSubKey(), "Print Settings");
    EXPECT_EQ(g->DefReadInteger("PrnLeft", 0), 20);
    EXPECT_FALSE(g->ValueExists("ShowLegend"));
    TUserRegistry acq("General Settings");
    EXPECT_FALSE(acq.OpenApplicationSubKey(TUserRegistry::kAcq, false));

    QCoreApplication::setApplicationName("dispersion");
    TUserRegistry app;
    EXPECT_EQ(app.Application(), "dispersion");
    EXPECT_EQ(app.Company(), "Torvik Group");
    ASSERT_TRUE(app.OpenApplicationKey(true));
    EXPECT_TRUE(QFileInfo::exists(Company() + "/dispersion.ini"));

    // Names that are no key names are refused.
    for (const char* bad : {"../escape", "a/b", "a\\b", ".."}) {
        TUserRegistry r(bad);
        EXPECT_FALSE(r.OpenApplicationKey(true)) << bad;
    }
    EXPECT_FALSE(QFileInfo::exists(FDir.path() + "/escape.ini"));
}

TEST_F(RegEdit, DeletingTheLastApplicationKeyRemovesTheCompanyKey)
{
    ASSERT_TRUE(WriteAppInteger("wavelet", "A", 1));
    ASSERT_TRUE(WriteAppInteger("tralux", "A", 1));
    TUserRegistry w("wavelet");
    EXPECT_TRUE(w.DeleteApplicationKey());
    EXPECT_TRUE(QFileInfo::exists(Company()));
    EXPECT_FALSE(w.DeleteApplicationKey());   // already gone
    EXPECT_EQ(ReadAppInteger("wavelet", "A", 0), 0);
    TUserRegistry t("tralux");
    EXPECT_TRUE(t.DeleteApplicationKey());
    EXPECT_FALSE(QFileInfo::exists(Company()));
    EXPECT_EQ(ReadAppInteger("tralux", "A", 0), 0);
}

TEST(RegEditCommand, ReduceOpenCommand)
{
    struct Case {
        const char* command;
        const char* program;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\Reader\\reader.exe\" \"%1\"", "C:\\Program Files\\Reader\\reader.exe"},
        {"reader.exe %1", "reader.exe"},
        {"\"reader.exe\"", "reader.exe"},
        {"/usr/bin/viewer %U", "/usr/bin/viewer"},
        {"viewer --new-window %f", "viewer --new-window"},
        {"a \"b\" c   ", "a b c"},
        {"", ""},
        {"%1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReduceOpenCommand(c.command), c.program) << c.command;
    EXPECT_EQ(GetOpenCommandProgram("pdf"), "");        // not an extension
    EXPECT_EQ(GetOpenCommandProgram(".p;rm"), "");
}

namespace {

// A settings file as the settings store of earlier releases (Qt's INI
// settings format) wrote it, byte for byte: groups, nested keys, escaped
// names, quoted and escaped strings, numbers and binary doubles.
const char kEarlierFile[] = R"INI([General]
At=@@home
Big=4294967295
Count=-42
Flag=1
Gr%F6%DFe=3
Lead="  blanks  "
Lines=a\tb\nc
Name="Grüße, \"quoted\" = x"
Path="C:\\data\\run 7;a.tra"
Percent=100%
Pi=@ByteArray(\x18-DT\xfb!\t@)

[Dialogs]
Position-Setup\Left=10
Position-Setup\Maximized=0

[MRU-Files-Wave]
MRU-01="/data/Mess ß/a,b.tra"
MRU-02=/data/x.tra
MRU-Count=2
MRU-InitialDir=/data/

[Print%20Settings]
PrnLeft=20
Zero=@ByteArray(\0\0\0\0\0\0\0\0)

[%General]
Inner=5
)INI";

// Every value of a file as Qt's own INI reader sees it.
QMap<QString, QVariant> QtValues(const QString& file)
{
    QSettings s(file, QSettings::IniFormat);
    QMap<QString, QVariant> m;
    for (const QString& k : s.allKeys())
        m[k] = s.value(k);
    return m;
}

}  // namespace

TEST_F(RegEdit, FilesOfEarlierReleasesReadWithTheSameValues)
{
    WriteIni("wavelet", kEarlierFile);
    {
        TUserRegistry r("wavelet");
        ASSERT_TRUE(r.OpenApplicationKey(false));
        EXPECT_EQ(r.ReadString("At"), "@home");
        EXPECT_EQ(r.ReadInteger("Big"), -1) << "an unsigned DWORD's bit pattern";
        EXPECT_EQ(r.ReadInteger("count"), -42);
        EXPECT_TRUE(r.ReadBool("Flag"));
        EXPECT_EQ(r.ReadInteger(QString::fromUtf8("GRÖßE")), 3);
        EXPECT_EQ(r.ReadString("Lead"), "  blanks  ");
        EXPECT_EQ(r.ReadString("Lines"), "a\tb\nc");
        EXPECT_EQ(r.ReadString("Name"), QString::fromUtf8("Grüße, \"quoted\" = x"));
        EXPECT_EQ(r.ReadString("Path"), "C:\\data\\run 7;a.tra");
        EXPECT_EQ(r.ReadString("Percent"), "100%");
        EXPECT_EQ(r.ReadFloat("Pi"), M_PI);
        EXPECT_EQ(r.GetKeyNames(), QStringList({"Dialogs", "General", "MRU-Files-Wave", "Print Settings"}));
        ASSERT_TRUE(r.OpenApplicationSubKey("dialogs\\POSITION-setup", false));
        EXPECT_EQ(r.CurrentSubKey(), "Dialogs\\Position-Setup");
        EXPECT_EQ(r.ReadInteger("Left"), 10);
        EXPECT_FALSE(r.ReadBool("Maximized"));
        ASSERT_TRUE(r.OpenApplicationSubKey("MRU-Files-Wave", false));
        EXPECT_EQ(r.GetValueNames(), QStringList({"MRU-01", "MRU-02", "MRU-Count", "MRU-InitialDir"}));
        EXPECT_EQ(r.ReadString("MRU-01"), QString::fromUtf8("/data/Mess ß/a,b.tra"));
        EXPECT_EQ(r.ReadInteger("MRU-Count"), 2);
        ASSERT_TRUE(r.OpenApplicationSubKey("Print Settings", false));
        EXPECT_EQ(r.ReadInteger("PrnLeft"), 20);
        EXPECT_EQ(r.ReadFloat("Zero"), 0.0);
        ASSERT_TRUE(r.OpenApplicationSubKey("General", false));
        EXPECT_EQ(r.ReadInteger("Inner"), 5);
    }
    // One value changed: every other line stays as it stood, and Qt's own
    // reader sees the same values as before but the changed one.
    const auto before = QtValues(IniFile("wavelet"));
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        w.WriteInteger("COUNT", 7);
        ASSERT_TRUE(w.Flush());
    }
    QByteArray expected(kEarlierFile);
    expected.replace("Count=-42\n", "Count=7\n");
    EXPECT_EQ(IniBytes("wavelet"), expected);
    auto after = QtValues(IniFile("wavelet"));
    EXPECT_EQ(after.take("Count"), QVariant("7"));
    auto was = before;
    was.remove("Count");
    EXPECT_EQ(after, was);
}

TEST_F(RegEdit, WrittenValuesReadBackHereAndInQtsReader)
{
    const QString strings[] = {
        "", "@x", "@@x", "@ByteArray(x)", "a,b", " lead", "trail ", "tab\there", QString("nul") + QChar(0) + "1f",
        "\x7f", QString::fromUtf8("é€😀"), "quote\"", "back\\slash", ";semi", "=eq", "\\x41", "line\r\nbreak",
        "100%", "[Section]", "a, \"b\", c"};
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += char(i);
    const QString names[] = {"Plain", "with blank", QString::fromUtf8("Größe"), "per%cent", "dot.dash-under_"};
    {
        TUserRegistry w("tralux");
        ASSERT_TRUE(w.OpenApplicationSubKey(QString::fromUtf8("Sub Key\\Ünter"), true));
        for (int i = 0; i < int(std::size(strings)); ++i)
            w.WriteString(QStringLiteral("S%1").arg(i), strings[i]);
        for (const QString& n : names)
            w.WriteInteger(n, int32_t(n.size()));
        w.WriteFloat("NaN", std::numeric_limits<double>::quiet_NaN());
        w.WriteFloat("Min", -std::numeric_limits<double>::denorm_min());
        w.WriteInteger("Low", INT32_MIN);
        ASSERT_TRUE(w.Flush());
    }
    TUserRegistry r("tralux");
    ASSERT_TRUE(r.OpenApplicationSubKey(QString::fromUtf8("sub key\\ünter"), false));
    QSettings qt(IniFile("tralux"), QSettings::IniFormat);
    qt.beginGroup(QString::fromUtf8("Sub Key/Ünter"));
    for (int i = 0; i < int(std::size(strings)); ++i) {
        const QString n = QStringLiteral("S%1").arg(i);
        EXPECT_EQ(r.ReadString(n), strings[i]) << i;
        EXPECT_EQ(qt.value(n), QVariant(strings[i])) << i;
    }
    for (const QString& n : names) {
        EXPECT_EQ(r.ReadInteger(n), n.size()) << n.toStdString();
        EXPECT_EQ(qt.value(n).toString(), QString::number(n.size())) << n.toStdString();
    }
    EXPECT_TRUE(std::isnan(r.ReadFloat("NaN")));
    EXPECT_EQ(r.ReadFloat("Min"), -std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(qt.value("Min").toByteArray().size(), 8);
    EXPECT_EQ(r.ReadInteger("Low"), INT32_MIN);
    // The bytes of a binary value, each of the 256.
    {
        TUserRegistry w("tralux");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        w.WriteString("Bytes", "x");
    }
    QByteArray text = IniBytes("tralux");
    QByteArray encoded = TRegStore::EncodeBytes(allBytes);
    EXPECT_EQ(TRegStore::Decode(encoded).Bytes, allBytes);
    text.replace("Bytes=x", "Bytes=" + encoded);
    WriteIni("tralux", text);
    QSettings qt2(IniFile("tralux"), QSettings::IniFormat);
    EXPECT_EQ(qt2.value("Bytes").toByteArray(), allBytes);
}

TEST_F(RegEdit, LookupsStayCorrectInALargeStore)
{
    // 5,000 values: half in the application key, half in two sub-keys that
    // share their value names.
    const int n = 5000;
    auto name = [](int i) { return QStringLiteral("Value-%1").arg(i, 5, 10, QLatin1Char('0')); };
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        for (int i = 0; i < n / 2; ++i)
            w.WriteInteger(name(i), i);
        for (const char* sub : {"Alpha", "Beta"}) {
            ASSERT_TRUE(w.OpenApplicationSubKey(sub, true));
            for (int i = 0; i < n / 4; ++i)
                w.WriteString(name(i), QString::fromLatin1(sub) + QString::number(i));
        }
        ASSERT_TRUE(w.Flush());
    }
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        EXPECT_EQ(w.GetValueNames().size(), n / 2);
        for (int i = 0; i < n / 2; ++i) {
            ASSERT_EQ(w.ReadInteger(i % 2 ? name(i).toUpper() : name(i).toLower()), i) << i;
            if (i % 3 == 0) {
                ASSERT_TRUE(w.DeleteValue(name(i)));
            }
        }
        for (int i = 0; i < n / 2; ++i)
            ASSERT_EQ(w.ValueExists(name(i)), i % 3 != 0) << i;
        // Re-added under another spelling: found under any spelling, written
        // under the new one; the others keep theirs.
        for (int i = 0; i < n / 2; i += 6)
            w.WriteInteger(name(i).toUpper(), -i);
        w.WriteInteger(name(1).toLower(), 100);
        EXPECT_FALSE(w.DeleteValue("Missing"));
    }
    TUserRegistry r("wavelet");
    ASSERT_TRUE(r.OpenApplicationKey(false));
    for (int i = 0; i < n / 2; ++i) {
        const bool present = i % 3 != 0 || i % 6 == 0;
        ASSERT_EQ(r.ValueExists(name(i)), present) << i;
        if (present) {
            ASSERT_EQ(r.ReadInteger(name(i)), i % 6 == 0 ? -i : i == 1 ? 100 : i) << i;
        }
    }
    const QString text = IniText("wavelet");
    EXPECT_TRUE(text.contains("\nVALUE-00006=-6\n"));
    EXPECT_TRUE(text.contains("\nValue-00001=100\n"));
    EXPECT_FALSE(text.contains("value-00001", Qt::CaseSensitive));
    for (const char* sub : {"beta", "ALPHA"}) {
        ASSERT_TRUE(r.OpenApplicationSubKey(sub, false));
        EXPECT_EQ(r.GetValueNames().size(), n / 4);
        for (int i = 0; i < n / 4; i += 7)
            ASSERT_EQ(r.ReadString(name(i)), QString::fromLatin1(sub).toLower() == "beta" ? "Beta" + QString::number(i)
                                                                                          : "Alpha" + QString::number(i));
    }
    // Clearing a key removes its values and sub-keys at once.
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationSubKey("Alpha", true));
        EXPECT_TRUE(w.ClearKey());
        w.WriteInteger("Only", 1);
    }
    ASSERT_TRUE(r.OpenApplicationSubKey("Alpha", false));
    EXPECT_EQ(r.GetValueNames(), QStringList({"Only"}));
    ASSERT_TRUE(r.OpenApplicationSubKey("Beta", false));
    EXPECT_EQ(r.GetValueNames().size(), n / 4);
}

// A long run stores its unchanged options at every step on the GUI thread:
// values that are in the file already leave it as it is (no new file, no
// wait for the disk); a changed value still replaces it.
TEST_F(RegEdit, ValuesStoredAgainUnchangedLeaveTheFileAsItIs)
{
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(IniFile("General Settings")).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto store = [&](int32_t Left, const QString& Folder) {
        TUserRegistry w("General Settings");
        EXPECT_TRUE(w.OpenApplicationSubKey("Print Settings", true));
        w.WriteInteger("PrnLeft", Left);
        w.WriteString("Folder", Folder);
        return w.Flush();
    };
    ASSERT_TRUE(store(1, "/data/run 1"));
    const ino_t first = inode();
    const QByteArray bytes = IniBytes("General Settings");
    ASSERT_NE(first, ino_t(0));
    // held open, so that a replaced file's inode is not given out again
    QFile held(IniFile("General Settings"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_TRUE(store(1, "/data/run 1"));
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(IniBytes("General Settings"), bytes);
    ASSERT_TRUE(store(2, "/data/run 1"));
    EXPECT_NE(inode(), first);
    TUserRegistry r("General Settings");
    ASSERT_TRUE(r.OpenApplicationSubKey("Print Settings", false));
    EXPECT_EQ(r.ReadInteger("PrnLeft"), 2);
    EXPECT_EQ(r.ReadString("Folder"), "/data/run 1");
}

TEST_F(RegEdit, WritersOfOneFileKeepEachOthersChanges)
{
    TUserRegistry a("General Settings"), b("General Settings");
    ASSERT_TRUE(a.OpenApplicationSubKey("Print Settings", true));
    ASSERT_TRUE(b.OpenApplicationSubKey("Bitmap Export", true));
    a.WriteInteger("PrnLeft", 1);
    b.WriteInteger("ShowLegend", 0);
    ASSERT_TRUE(a.Flush());
    ASSERT_TRUE(b.Flush());
    a.WriteInteger("PrnTop", 2);
    ASSERT_TRUE(a.Flush());
    TUserRegistry r("General Settings");
    ASSERT_TRUE(r.OpenApplicationSubKey("Bitmap Export", false));
    EXPECT_EQ(r.ReadInteger("ShowLegend"), 0);
    ASSERT_TRUE(r.OpenApplicationSubKey("Print Settings", false));
    EXPECT_EQ(r.ReadInteger("PrnLeft"), 1);
    EXPECT_EQ(r.ReadInteger("PrnTop"), 2);
}

TEST_F(RegEdit, SavingNeverWritesThroughALinkAndLeavesTheFileWholeWhenTheDiskIsFull)
{
    // A link at the settings file: the settings take its place, the file it
    // points to stays as it was.
    const QString notes = FDir.filePath("notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private notes\n");
    }
    ASSERT_TRUE(QDir().mkpath(Company()));
    ASSERT_TRUE(QFile::link(notes, IniFile("wavelet")));
    EXPECT_TRUE(WriteAppInteger("wavelet", "A", 1));
    QFile n(notes);
    ASSERT_TRUE(n.open(QIODevice::ReadOnly));
    EXPECT_EQ(n.readAll(), "private notes\n");
    EXPECT_FALSE(QFileInfo(IniFile("wavelet")).isSymLink());
    // (what the link led to was read as the settings: its line that holds
    // no value is kept)
    EXPECT_EQ(IniBytes("wavelet"), "[General]\nprivate notes\nA=1\n");

    // The disk full while saving (a file-size limit in a child process):
    // the save fails and the file stays whole, with nothing left beside it.
    const QByteArray before = IniBytes("wavelet");
    EXPECT_TRUE(childrun::ChildSucceeds([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return false;
        TUserRegistry w("wavelet");
        if (!w.OpenApplicationKey(true))
            return false;
        w.WriteString("Big", QString(64 * 1024, QLatin1Char('x')));
        return !w.Flush();
    }));
    EXPECT_EQ(IniBytes("wavelet"), before);
    EXPECT_EQ(QDir(Company()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"wavelet.ini"}));

    // Something that is no file at the name (a FIFO): neither read nor
    // written, and nothing waits for a writer of the FIFO.
    ASSERT_EQ(::mkfifo(QFile::encodeName(IniFile("tralux")).constData(), 0600), 0);
    EXPECT_TRUE(childrun::ChildSucceeds(
        [] {
            TUserRegistry r("tralux");
            return !r.OpenApplicationKey(false) && !WriteAppInteger("tralux", "A", 1);
        },
        10));
}

// A value with an unbalanced quote (a file edited by hand or cut short)
// reads to the end of its line; it is written back in the store's own form,
// so the lines after it, in its section or in a later one, and the values
// saved after it read back, here and in Qt's reader, and a second save does
// not add them again.
TEST_F(RegEdit, AnUnbalancedQuoteNeverSwallowsTheValuesSavedAfterIt)
{
    struct Case {
        const char* what;
        const char* file;
        const char* name;      // the value with the quote, in [General]
        const char* value;     // as it reads
    } cases[] = {
        {"open quote on the last line", "[General]\nTitle=\"My plot\n", "Title", "My plot"},
        {"open quote in an earlier section", "[General]\nTitle=\"My plot\n[Later]\nKeep=1\n", "Title", "My plot"},
        {"open quote before a value", "[General]\nTitle=\"My; plot\nWidth=\"640\"\n", "Title", "My; plot"},
        {"open quote in a list", "[General]\nList=a, \"b\n", "List", "a,b"},
        {"a backslash at the end", "[General]\nEnd=\"x\\", "End", "x"},
        // a value ends at its line, whatever its last character
        {"a backslash before a value", "[General]\nDir=a\\\nWidth=\"640\"\n", "Dir", "a"},
        {"a backslash before a section", "[General]\nDir=a\\\n[Later]\nKeep=1\n", "Dir", "a"},
        {"a backslash before CR LF", "[General]\r\nDir=a\\\r\nWidth=640\r\n[Later]\r\nKeep=1\r\n", "Dir", "a"},
        {"a quoted backslash before a section", "[General]\nDir=\"a\\\n[Later]\nKeep=1\n", "Dir", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni("quote", c.file);
        for (int save = 1; save <= 2; ++save) {
            TUserRegistry w("quote");
            ASSERT_TRUE(w.OpenApplicationKey(true));
            EXPECT_EQ(w.ReadString(c.name), c.value);
            w.WriteInteger("After", save);
            ASSERT_TRUE(w.OpenApplicationSubKey("Later", true));
            w.WriteInteger("Saved", 10 + save);
            EXPECT_TRUE(w.Flush());
            EXPECT_EQ(w.FlushError(), "");
        }
        TUserRegistry r("quote");
        ASSERT_TRUE(r.OpenApplicationKey(false));
        EXPECT_EQ(r.ReadString(c.name), c.value);
        EXPECT_EQ(r.ReadInteger("After"), 2);
        if (QByteArray(c.file).contains("Width")) {
            EXPECT_EQ(r.ReadInteger("Width"), 640);
        }
        ASSERT_TRUE(r.OpenApplicationSubKey("Later", false));
        EXPECT_EQ(r.ReadInteger("Saved"), 12);
        if (QByteArray(c.file).contains("Keep")) {
            EXPECT_EQ(r.ReadInteger("Keep"), 1);
        }
        QSettings qt(IniFile("quote"), QSettings::IniFormat);
        EXPECT_EQ(qt.value("After").toString(), "2");
        EXPECT_EQ(qt.value("Later/Saved").toString(), "12");
        EXPECT_EQ(IniText("quote").count("After="), 1);
        QFile::remove(IniFile("quote"));
    }
}

// Lines of a file edited by hand that hold no value (comments, notes, a
// value without a name) are kept as they were, in their place in their
// section, when another value is saved, and read back so at the next save.
// A line of any shape never blocks a save: a lone backslash, blanks and a
// backslash, one before CR LF or at the end of the file, in any section,
// is kept (escaped, so that it reads back and joins no line in a reader
// that continues lines), and Qt's reader reads the values after it.
TEST_F(RegEdit, LinesThatHoldNoValueAreKeptInTheirPlace)
{
    struct Case {
        const char* what;
        const char* file;
        const char* expected;  // after "Saved=1" is written into [Later]
    } cases[] = {
        {"notes, comments and sections after an open quote",
         "; written by hand\n[General]\nTitle=\"My plot\nnot a setting\n=orphan\nWidth=640\n\n"
         "[Later]\nKeep=1\n  indented note\t\n; a comment\nNote=x ;after it\n[Other]\nDeep=\"2\"\n",
         "[General]\n; written by hand\nTitle=My plot\nnot a setting\n=orphan\nWidth=640\n\n"
         "[Later]\nKeep=1\n  indented note\t\n; a comment\nNote=x\n;after it\nSaved=1\n\n[Other]\nDeep=2\n"},
        {"a section of notes only", "[Later]\njust a note\n[Other]\nx\n",
         "[Later]\njust a note\nSaved=1\n\n[Other]\nx\n"},
        // the line break after a kept line must not be escaped by it
        {"a note cut short after a backslash", "[Later]\nnote\\", "[Later]\nnote\nSaved=1\n"},
        {"a note ending in a backslash before a section", "[Later]\nnote\\\n[Other]\nx=1\n",
         "[Later]\nnote\nSaved=1\n\n[Other]\nx=1\n"},
        {"a lone backslash", "[Later]\n\\\nKeep=1\n", "[Later]\n\\\\\nKeep=1\nSaved=1\n"},
        {"blanks and a backslash", "[Later]\n  \t\\\nKeep=1\n", "[Later]\n  \t\\\\\nKeep=1\nSaved=1\n"},
        {"a lone backslash before CR LF", "[Later]\r\n\\\r\nKeep=1\r\n", "[Later]\n\\\\\nKeep=1\nSaved=1\n"},
        {"blanks and a backslash at the end", "[Later]\nKeep=1\n \\", "[Later]\nKeep=1\n \\\\\nSaved=1\n"},
        {"a lone backslash in [General]", "[General]\n\\\nA=2\n[Later]\nKeep=1\n",
         "[General]\n\\\\\nA=2\n\n[Later]\nKeep=1\nSaved=1\n"},
        {"three backslashes", "[Later]\n\\\\\\\nKeep=1\n", "[Later]\n\\\\\nKeep=1\nSaved=1\n"},
        {"two, kept as they are", "[Later]\n\\\\\nKeep=1\n", "[Later]\n\\\\\nKeep=1\nSaved=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni("notes", c.file);
        for (int save = 0; save < 2; ++save) {
            TUserRegistry w("notes");
            ASSERT_TRUE(w.OpenApplicationSubKey("Later", true));
            w.WriteInteger("Saved", 1);
            ASSERT_TRUE(w.Flush()) << w.FlushError().toStdString();
            EXPECT_EQ(IniBytes("notes"), c.expected) << save;
        }
        TUserRegistry r("notes");
        ASSERT_TRUE(r.OpenApplicationSubKey("Later", false));
        EXPECT_TRUE(r.GetValueNames().contains("Saved"));
        QSettings qt(IniFile("notes"), QSettings::IniFormat);
        EXPECT_EQ(qt.value("Later/Saved").toString(), "1");
        if (QByteArray(c.file).contains("Keep=1")) {
            EXPECT_EQ(r.ReadInteger("Keep"), 1);
            EXPECT_EQ(qt.value("Later/Keep").toString(), "1");
        }
        QFile::remove(IniFile("notes"));
    }
    WriteIni("notes", cases[0].file);
    TUserRegistry r("notes");
    ASSERT_TRUE(r.OpenApplicationKey(false));
    EXPECT_EQ(r.GetValueNames(), QStringList({"Title", "Width"}));
    EXPECT_EQ(r.GetKeyNames(), QStringList({"Later", "Other"}));
    ASSERT_TRUE(r.OpenApplicationSubKey("Other", false));
    EXPECT_EQ(r.ReadInteger("Deep"), 2);
}

// Whatever a file holds, the text the store writes of it reads back as the
// same values and kept lines (the check every save makes), and writing that
// again gives the same text: files of random lines made of the characters
// that shape a line.
TEST(RegStore, EveryReadFileWritesTextThatReadsBack)
{
    const char alphabet[] = {'\\', ' ', '\t', '\r', '\n', '=', ';', '"', ',', '[', ']', 'a', 'B', '%', '@', '/'};
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 20000; ++round) {
        QByteArray file;
        const uint32_t length = next() % 24;
        for (uint32_t i = 0; i < length; ++i)
            file += alphabet[next() % sizeof alphabet];
        TRegStore read;
        read.Parse(file);
        const QByteArray text = read.Text();
        TRegStore back;
        back.Parse(text);
        QString difference;
        ASSERT_TRUE(read.SameValues(back, difference))
            << difference.toStdString() << " in " << testing::PrintToString(file.toStdString());
        ASSERT_EQ(back.Text(), text) << testing::PrintToString(file.toStdString());
    }
}

// Every string is read back as it was written, whatever it holds; a
// character whose escape ends a run of UTF-8 (a control character, a
// quote, a backslash) may be followed by any other, U+FEFF included.
TEST_F(RegEdit, EveryCodePointReadsBackAsWritten)
{
    const QChar bom(0xFEFF);
    std::vector<std::pair<QString, QString>> values = {
        {"BOM alone", QString(bom)},
        {"BOM at the start", bom + QString("a")},
        {"BOM at the end", "a" + QString(bom)},
        {"two BOMs", QString(bom) + bom},
        {"BOM after a TAB", "a\t" + QString(bom) + "b"},
        {"BOM after a line break in quotes", "x;\n" + QString(bom) + "y"},
        {"CR LF in quotes", "a=b\r\nc"},
        {"BOM after a quote", "\"" + QString(bom) + "\""},
        {"BOM after a backslash", "\\" + QString(bom)},
        {"BOM after a comma", "a," + QString(bom) + "b"},
        {"BOM after a NUL", QString(QChar(0)) + bom + "1"},
        {"BOM between blanks", " " + QString(bom) + " "},
        {"BOM after @", "@" + QString(bom)},
        {"non-BMP after a TAB", QString::fromUtf8("\t\U0001F600\U0010FFFF")},
        {"noncharacters", QString(QChar(0xFFFE)) + QChar(0xFFFF) + "\t" + QChar(0xFFFE)},
        {"lone surrogates after a TAB", QString("\t") + QChar(0xD800) + bom + QChar(0xDFFF)},
    };
    // Every ASCII character and the edges of the UTF-8 forms, around a BOM.
    for (char16_t c = 0; c < 0x80; ++c)
        values.push_back({QStringLiteral("U+%1").arg(uint(c), 4, 16, QChar('0')), QChar(c) + QString(bom) + QChar(c)});
    for (char16_t c : {0x80, 0xFF, 0x100, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF})
        values.push_back({QStringLiteral("U+%1").arg(uint(c), 4, 16, QChar('0')), QChar(c) + QString(bom) + QChar(c)});
    // Every code point, in runs of 4096 (each half of a surrogate pair
    // alone, between two letters, so that no two make a pair).
    for (char32_t from = 0; from < 0x110000; from += 0x1000) {
        QString run;
        for (char32_t c = from; c < from + 0x1000; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                run += QChar(char16_t(c)) + QString("x");
            else
                run += QString::fromUcs4(&c, 1);
        }
        values.push_back({QStringLiteral("run from U+%1").arg(uint(from), 4, 16, QChar('0')), run});
    }
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        for (size_t i = 0; i < values.size(); ++i)
            w.WriteString(QStringLiteral("S%1").arg(i), values[i].second);
        ASSERT_TRUE(w.Flush()) << w.FlushError().toStdString();
    }
    {
        TUserRegistry r("wavelet");
        ASSERT_TRUE(r.OpenApplicationKey(false));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(r.ReadString(QStringLiteral("S%1").arg(i)), values[i].second) << values[i].first.toStdString();
    }
    // Later saves of other values go on.
    EXPECT_TRUE(WriteAppInteger("wavelet", "Later", 1));
    // A BOM at the start of a run in a file written by hand or by an
    // earlier release: after a TAB, a quote, a list's comma.
    TRegStore s;
    s.Parse("[General]\nTab=a\\t\xEF\xBB\xBF" "b\nQuoted=\"\xEF\xBB\xBF;\"\nList=a, \xEF\xBB\xBF" "b\n");
    const TRegStore::TKey* root = s.Root();
    EXPECT_EQ(TRegStore::Decode(TRegStore::Value(root, "Tab")->Raw).Text, "a\t" + QString(bom) + "b");
    EXPECT_EQ(TRegStore::Decode(TRegStore::Value(root, "Quoted")->Raw).Text, bom + QString(";"));
    EXPECT_EQ(TRegStore::Decode(TRegStore::Value(root, "List")->Raw).List, QStringList({"a", bom + QString("b")}));
}

// A text that would not read back as the values it was made from is found
// before it is written (Flush refuses such a save with the value's name).
TEST(RegStore, TextThatWouldNotReadBackIsFound)
{
    TRegStore s;
    TRegStore::TKey* k = s.Make({"Plot"});
    ASSERT_NE(k, nullptr);
    s.Set(k, "Later", "1");
    s.Set(k, "Title", "\"My plot");   // a text as read, not the store's own
    TRegStore back;
    back.Parse(s.Text());
    QString difference;
    EXPECT_FALSE(s.SameValues(back, difference));
    EXPECT_TRUE(difference == "Plot/Later" || difference == "Plot/Title") << difference.toStdString();

    s.Set(k, "Title", TRegStore::Canonical("\"My plot"));
    back.Parse(s.Text());
    EXPECT_TRUE(s.SameValues(back, difference)) << difference.toStdString();
    EXPECT_EQ(TRegStore::Decode(TRegStore::Value(back.Find({"Plot"}), "Title")->Raw).Text, "My plot");
}

// A string that holds half of a surrogate pair is written so that it reads
// back as it was (UTF-8 has no form for it).
TEST_F(RegEdit, LoneSurrogatesReadBackAsWritten)
{
    const QString values[] = {QString(QChar(0xD800)) + "1", QString("a") + QChar(0xDC00), QString(QChar(0xDBFF))};
    {
        TUserRegistry w("wavelet");
        ASSERT_TRUE(w.OpenApplicationKey(true));
        for (int i = 0; i < int(std::size(values)); ++i)
            w.WriteString(QStringLiteral("S%1").arg(i), values[i]);
        ASSERT_TRUE(w.Flush()) << w.FlushError().toStdString();
    }
    TUserRegistry r("wavelet");
    ASSERT_TRUE(r.OpenApplicationKey(false));
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(r.ReadString(QStringLiteral("S%1").arg(i)), values[i]) << i;
}

// Keys nested deeper than the store keeps (64 levels) are left out when the
// file is read, with a message that names them; a 200,000-level section and
// value name neither crash nor take memory or time beyond the file's size
// (in a child, so that a stack overflow fails the test instead of ending
// it), and the other values are read, saved and read again.
TEST_F(RegEdit, DeepKeysAreRefusedWithAMessage)
{
    auto path = [](const char* part, int levels) {
        QByteArray p;
        for (int i = 0; i < levels; ++i)
            p += (i ? "\\" : "") + QByteArray(part);
        return p;
    };
    const int deep = 200000;
    WriteIni("deep", "[" + path("k", deep) + "]\nX=1\n[Ok]\nY=2\n[" + path("m", 64) + "]\nAtLimit=3\n[" +
                         path("n", 65) + "]\nBeyond=4\n[General]\n" + path("d", deep) + "\\Z=5\nTop=6\n");
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            ErrorRecorder errors;
            bool ok = true;
            auto check = [&](bool AOk, const char* AWhat) {
                if (!AOk)
                    std::fprintf(stderr, "failed: %s\n", AWhat);
                ok = ok && AOk;
            };
            {
                TUserRegistry w("deep");
                check(w.OpenApplicationKey(true), "open");
                check(w.ReadInteger("Top") == 6, "Top");
                check(w.GetKeyNames() == QStringList({"Ok", "m"}), "key names");
                w.WriteInteger("Saved", 7);
                check(w.Flush(), "flush");
            }
            check(errors.Texts.size() == 1, "one message");
            const QString text = errors.Texts.value(0);
            check(text.contains(IniFile("deep")), "the file named");
            check(text.contains("The section [k/k/k/k/...] is nested 200000 keys deep (at most 64)"), "section");
            check(text.contains("The section [n/n/n/n/...] is nested 65 keys deep"), "section beyond");
            check(text.contains("The value d/d/d/d/... is nested 200000 keys deep"), "value");
            TUserRegistry r("deep");
            check(r.OpenApplicationKey(false) && r.ReadInteger("Saved") == 7 && r.ReadInteger("Top") == 6, "read");
            check(r.OpenApplicationSubKey("ok", false) && r.ReadInteger("Y") == 2, "Ok");
            check(r.OpenApplicationSubKey(QString::fromLatin1(path("m", 64)), false) && r.ReadInteger("AtLimit") == 3,
                  "at the limit");
            check(!r.OpenApplicationSubKey(QString::fromLatin1(path("n", 65)), true), "beyond the limit");
            return ok;
        },
        120));
}
