#include "base/regedit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

class RegEdit : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        setenv("XDG_CONFIG_HOME", FDir.path().toUtf8().constData(), 1);
    }
    QString Company() const { return FDir.path() + "/Torvik Group"; }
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
