// The input-device catalogue: missing file, ids with gaps and duplicates,
// missing members, rejected ids, round trip, foreign documents, and a
// single read through the process-wide instance.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/vstreams.h"
#include "tralux/core/dktinpdev.h"

namespace {

// Builds a whole catalogue document around the given device elements. The default title and
// version are the ones the loader accepts, so a test passes others only to have the document
// refused.
QByteArray Catalogue(const QByteArray& devices, const QByteArray& title = "Dekt-2 Input Devices",
                     const QByteArray& version = "01.00")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Torvik_XML>\n"
           "  <DocumentProperties><Title>" + title + "</Title><Version>" + version + "</Version></DocumentProperties>\n"
           "  <InputDeviceList>\n" + devices + "  </InputDeviceList>\n"
           "</Torvik_XML>\n";
}

// The default gain of 40 dB differs from the default device's 34, so a test can tell whether a
// value came from the file.
QByteArray Device(int id, const QByteArray& name, const QByteArray& extra = "<PreampGaindB>40</PreampGaindB>")
{
    return "    <InputDevice><ID>" + QByteArray::number(id) + "</ID><Name>" + name + "</Name>" + extra +
           "</InputDevice>\n";
}

// The catalogue instance and its path are shared by the whole process, so the fixture resets both
// around each test. The instance loads on first use, which lets a test write its file after SetUp
// and before the first lookup.
class InputDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDktInputDevicesList::ResetInstance();
        FPath = FDir.filePath("Dekt2InputDevices.xml");
        TDktInputDevicesList::SetCatalogPath(FPath);
    }
    void TearDown() override
    {
        // Dropping the instance and the path keeps later tests from seeing devices or a file name
        // from this test's temporary folder, which is deleted with the fixture.
        TDktInputDevicesList::ResetInstance();
        TDktInputDevicesList::SetCatalogPath(QString());
    }
    // A failed ASSERT leaves only this helper, not the calling test; the test is marked as failed
    // but runs on.
    void Write(const QByteArray& text) { ASSERT_TRUE(SaveStringToFile(FPath, text)); }

    QTemporaryDir FDir;
    QString FPath;
};

} // namespace

TEST_F(InputDevices, NoFileGivesTheDefaultRecord)
{
    // A lookup returns a record whatever the id, so callers need no null check; without a file it
    // is the built-in default device, whose id is 0 and not the 5 asked for.
    const TDktInputDeviceRec* d = InputDeviceByID(5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DevID(), 0);
    EXPECT_EQ(d->Name(), "<undefined>");
    EXPECT_EQ(d->PreampGaindB(), 34.0f);
    EXPECT_EQ(d->InpMode(), TDktInputMode::dktim_Mode2_AC0V100kOhm);
    EXPECT_EQ(d->PulsingModes(), TPulsingModes{TPulsingMode::pmNone});
    EXPECT_EQ(TDktInputDevicesList::Instance().ErrorMessage(), QStringLiteral("File \"%1\": not found.").arg(FPath));
    EXPECT_EQ(TDktInputDevicesList::Instance().Count(), 1);
}

TEST_F(InputDevices, DefaultPathIsInTheSuiteBinaryFolder)
{
    TDktInputDevicesList::SetCatalogPath(QString());
    qputenv("TORVIK_BIN", FDir.path().toUtf8());
    // The path is worked out when it is asked for, so the variable may be set after
    // SetCatalogPath. It is removed again below because the environment is shared with later
    // tests.
    EXPECT_EQ(TDktInputDevicesList::CatalogPath(), FDir.path() + "/Dekt2InputDevices.xml");
    qunsetenv("TORVIK_BIN");
}

TEST_F(InputDevices, IdsWithGapsAndDuplicates)
{
    Write(Catalogue(Device(3, "Three") + Device(1, "One") + Device(3, "Three again")));
    TDktInputDevicesList& list = TDktInputDevicesList::Instance();
    EXPECT_TRUE(list.ErrorMessage().isEmpty()) << list.ErrorMessage().toStdString();
    ASSERT_EQ(list.Count(), 4);   // the default in front, then the file's three
    // The index runs from 0 to the highest id, 3, so it has 4 entries. That equals the device
    // count only by chance: the duplicate 3 adds a device but no index entry.
    EXPECT_EQ(list.IndexLength(), 4);
    EXPECT_EQ(list[0]->Name(), "<undefined>");
    // Id 2 is a gap inside the index and 200 lies beyond its end; both lead to the default device.
    EXPECT_EQ(list.GetDevice(2), list[0]);
    EXPECT_EQ(list.GetDevice(200), list[0]);
    EXPECT_EQ(list.GetDevice(1)->Name(), "One");
    EXPECT_EQ(list.GetDevice(3)->Name(), "Three again");   // the later one wins
    EXPECT_EQ(list[1]->Name(), "Three");                  // both stay in the list
    EXPECT_EQ(list.GetDevice(3)->PreampGaindB(), 40.0f);
}

TEST_F(InputDevices, MissingMembersAndSetMembers)
{
    Write(Catalogue("    <InputDevice><ID>0</ID><Name>Zero</Name></InputDevice>\n" +
                    Device(7, "Seven", "<vf_Dekt-2>True</vf_Dekt-2><pm_AST>True</pm_AST><DC>1.25</DC>"
                                       "<InputMode>1</InputMode><ProgGain>True</ProgGain><GroupName>G</GroupName>")));
    TDktInputDevicesList& list = TDktInputDevicesList::Instance();
    ASSERT_EQ(list.Count(), 2);   // the file has a device 0: no default added
    const TDktInputDeviceRec* zero = list.GetDevice(0);
    EXPECT_EQ(zero->Name(), "Zero");
    EXPECT_EQ(zero->PreampGaindB(), 0.0f);   // missing: 0, not the default 34
    EXPECT_EQ(zero->InpMode(), TDktInputMode::dktim_NA);
    const TDktInputDeviceRec* d = list.GetDevice(7);
    EXPECT_EQ(d->ValidFor(), THWChannelCodes{THWChannelCode::hwccDekt2});
    // pmNone is in the set although the file does not name it: a new record starts with it and the
    // pm_ members only add to it.
    EXPECT_EQ(d->PulsingModes(), (TPulsingModes{TPulsingMode::pmNone, TPulsingMode::pmASTPulse}));
    EXPECT_FLOAT_EQ(d->DC(), 1.25f);
    EXPECT_EQ(d->InpMode(), TDktInputMode::dktim_Mode1_DC28V50Ohm);
    EXPECT_TRUE(d->ProgGainKrev3());
    EXPECT_EQ(d->GrpName(), "G");
}

// 300 cut to 8 bits would be 44, so a loader that truncated ids would file this device under the
// number of a real one. The refusal is reported as a message and does not stop the loading of the
// devices after it.
TEST_F(InputDevices, AnIdAbove255IsRefused)
{
    Write(Catalogue(Device(300, "Too big") + Device(44, "Real 44")));
    TDktInputDevicesList& list = TDktInputDevicesList::Instance();
    EXPECT_EQ(list.LoadMessages(), QStringList{"Invalid value \"300\" for \"ID\"."});
    // The default device and the real 44; the refused device is not kept under any id.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetDevice(44)->Name(), "Real 44");
}

TEST_F(InputDevices, ForeignTitleOrVersionGivesTheDefaultOnly)
{
    // Each pair changes one property and keeps the other valid, so title and version are shown to
    // be checked independently.
    for (const auto& [title, version] : {std::pair<QByteArray, QByteArray>{"Other Devices", "01.00"},
                                         std::pair<QByteArray, QByteArray>{"Dekt-2 Input Devices", "02.00"}}) {
        Write(Catalogue(Device(1, "One"), title, version));
        // A list of its own instead of the process-wide instance, so each document is loaded
        // afresh and the return value of LoadFromFile can be seen.
        TDktInputDevicesList list;
        EXPECT_FALSE(list.LoadFromFile(FPath));
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetDevice(1)->Name(), "<undefined>");
        EXPECT_TRUE(list.ErrorMessage().startsWith(QStringLiteral("File \"%1\": ").arg(FPath)));
    }
    Write("<not xml");
    TDktInputDevicesList list;
    EXPECT_FALSE(list.LoadFromFile(FPath));
    EXPECT_EQ(list.ErrorMessage(), QStringLiteral("File \"%1\": invalid format").arg(FPath));
    // After a failed load the list still holds the default device, so lookups go on working.
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(InputDevices, SaveAndLoadKeepEveryFieldButPmNoneAndPmCCT)
{
    TDktInputDevicesList out;
    auto* a = out.AddNewItem();
    // Values unlike those of a new record, so that a member lost on the way through the file would
    // show. pmCCT is included because it is the one that cannot be saved.
    a->Setup(2, "Pre A", "Group", 40.5f, true, 0.25f, TDktInputMode::dktim_Mode4_DCxV50Ohm, TPulsingMode::pmPulseThru,
             TPulsingModes{TPulsingMode::pmPulseThru, TPulsingMode::pmCCT},
             THWChannelCodes{THWChannelCode::hwccDektP, THWChannelCode::hwccDekt4});
    auto* b = out.AddNewItem();
    b->Setup(5, "Pre B", "", 26.0f, false, 0, TDktInputMode::dktim_NA, TPulsingMode::pmNone, TPulsingModes{},
             THWChannelCodes{THWChannelCode::hwccDekt2});
    const QString name = FDir.filePath("saved.xml");
    ASSERT_TRUE(out.SaveToFile(name));

    TDktInputDevicesList in;
    ASSERT_TRUE(in.LoadFromFile(name)) << in.ErrorMessage().toStdString();
    // The two saved devices and a device 0.
    ASSERT_EQ(in.Count(), 3);
    const TDktInputDeviceRec* ra = in.GetDevice(2);
    EXPECT_EQ(ra->Name(), "Pre A");
    EXPECT_EQ(ra->GrpName(), "Group");
    EXPECT_FLOAT_EQ(ra->PreampGaindB(), 40.5f);
    EXPECT_TRUE(ra->ProgGainKrev3());
    EXPECT_FLOAT_EQ(ra->DC(), 0.25f);
    EXPECT_EQ(ra->InpMode(), TDktInputMode::dktim_Mode4_DCxV50Ohm);
    EXPECT_EQ(ra->PulsingMode(), TPulsingMode::pmPulseThru);
    // pmCCT has no XML form; pmNone comes from the defaults of a new record.
    EXPECT_EQ(ra->PulsingModes(), (TPulsingModes{TPulsingMode::pmNone, TPulsingMode::pmPulseThru}));
    EXPECT_EQ(ra->ValidFor(), (THWChannelCodes{THWChannelCode::hwccDektP, THWChannelCode::hwccDekt4}));
    const TDktInputDeviceRec* rb = in.GetDevice(5);
    EXPECT_EQ(rb->PulsingModes(), TPulsingModes{TPulsingMode::pmNone});
    EXPECT_EQ(rb->ValidFor(), THWChannelCodes{THWChannelCode::hwccDekt2});

    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("<Title>Dekt-2 Input Devices</Title>"));
    EXPECT_TRUE(text.contains("<Version>01.00</Version>"));
    // Pins the element order, the indentation and the number format as text, which a round trip
    // alone would not catch. Flags that are off are written as False, not left out.
    EXPECT_TRUE(text.contains("<InputDevice>\n      <ID>2</ID>\n      <Name>Pre A</Name>\n      <GroupName>Group</GroupName>\n"
                              "      <PreampGaindB>40.5</PreampGaindB>\n      <ProgGain>True</ProgGain>\n"
                              "      <DC>0.25</DC>\n      <InputMode>4</InputMode>\n      <PulsingMode>1</PulsingMode>\n"
                              "      <pm_PulseThrough>True</pm_PulseThrough>\n      <pm_AST>False</pm_AST>\n"
                              "      <vf_DektP>True</vf_DektP>\n      <vf_Dekt-2>False</vf_Dekt-2>\n"
                              "      <vf_Dekt-4>True</vf_Dekt-4>\n    </InputDevice>"))
        << text.constData();
}

TEST_F(InputDevices, TheFileIsReadAtMostOnceThroughInstance)
{
    Write(Catalogue(Device(1, "One")));
    InputDeviceByID(1);
    // Id 2 is not in the catalogue; a failed lookup must not cause a second read of the file.
    InputDeviceByID(2);
    TDktInputDevicesList::Instance();
    EXPECT_EQ(TDktInputDevicesList::InstanceLoadCount(), 1);

    // The reset also clears the load count, so the 1 expected below counts the new instance's
    // attempt alone.
    TDktInputDevicesList::ResetInstance();
    ASSERT_TRUE(QFile::remove(FPath));
    InputDeviceByID(1);
    InputDeviceByID(1);
    EXPECT_EQ(TDktInputDevicesList::InstanceLoadCount(), 1);   // a missing file too
}
