#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <memory>
#include <vector>

#include "base/ui/nyimagelist.h"
#include "diagram/arrange.h"

namespace {

// An arranger of 300 x 200 holding named placeholder clients.
struct ArrangerFixture : ::testing::Test {
    std::unique_ptr<TArranger> outer = std::make_unique<TArranger>();
    std::vector<TFocusControl*> clients;

    void MakeClients(int n)
    {
        outer->resize(300, 200);
        for (int i = 0; i < n; ++i) {
            auto* c = new TFocusControl(outer.get());
            c->setObjectName(QString(QChar('A' + i)));
            clients.push_back(c);
        }
        outer->SetNoOfClients(n);
    }
    TFocusControl* Client(char name) const { return clients[size_t(name - 'A')]; }
    // The flattened order as the clients' names.
    QString Flat() const
    {
        std::vector<TFocusControl*> list;
        outer->BuildControlList(list);
        QString s;
        for (TFocusControl* c : list)
            s += c->objectName();
        return s;
    }
    QString Coding() const
    {
        TArrangeCodeRawArray codes;
        outer->RecursiveGetCoding(codes);
        return ArrangeCodesToStr(codes);
    }
    // A client's rectangle in the outermost arranger.
    QRect Place(char name) const
    {
        TFocusControl* c = Client(name);
        return QRect(c->mapTo(outer.get(), QPoint(0, 0)), c->size());
    }
    QString Visible() const
    {
        QString s;
        for (TFocusControl* c : clients)
            if (c->isVisibleTo(outer.get()))
                s += c->objectName();
        return s;
    }
};

// Three cells in auto lines; cell 1 holds an arranger of two fixed columns.
const QString NestedCode = QStringLiteral("02000103 01030002");

}  // namespace

TEST_F(ArrangerFixture, NestedBuildKeepsOrderAndCodesItself)
{
    MakeClients(4);
    outer->BuildByCodeStrKeepClients(NestedCode);
    EXPECT_EQ(Flat(), QStringLiteral("ABCD"));
    EXPECT_EQ(Coding(), NestedCode);
    EXPECT_EQ(outer->NoOfArrangers(), 1);
    EXPECT_EQ(outer->RecursiveNoOfClients(), 4);
    EXPECT_EQ(outer->RecursiveNoOfClientsInUse(), 4);
    // The nested arranger fills cell 1 (0, 0, 150, 100) with two columns.
    EXPECT_EQ(Place('A'), QRect(0, 0, 75, 100));
    EXPECT_EQ(Place('B'), QRect(75, 0, 75, 100));
    EXPECT_EQ(Place('C'), QRect(150, 0, 150, 100));
    EXPECT_EQ(Place('D'), QRect(0, 100, 300, 100));
    EXPECT_EQ(Visible(), QStringLiteral("ABCD"));

    // Exchange across the nesting, then shift A to C's place.
    outer->PosExchangeClients(Client('B'), Client('D'));
    EXPECT_EQ(Flat(), QStringLiteral("ADCB"));
    EXPECT_EQ(Place('D'), QRect(75, 0, 75, 100));
    EXPECT_EQ(Place('B'), QRect(0, 100, 300, 100));
    EXPECT_EQ(Coding(), NestedCode);
    outer->PosShiftClients(Client('A'), Client('C'));
    EXPECT_EQ(Flat(), QStringLiteral("DCAB"));
    outer->PosShiftClients(Client('B'), Client('D'));
    EXPECT_EQ(Flat(), QStringLiteral("BDCA"));
    outer->SetGlobalPosition(Client('B'), 3);
    EXPECT_EQ(Flat(), QStringLiteral("DCAB"));
    outer->SetGlobalPosition(Client('B'), 4);  // outside: unchanged
    EXPECT_EQ(Flat(), QStringLiteral("DCAB"));
    EXPECT_EQ(Coding(), NestedCode);
    EXPECT_EQ(Visible(), QStringLiteral("ABCD"));
}

TEST_F(ArrangerFixture, MoreClientsThanCellsGetCellsOfTheirOwn)
{
    MakeClients(5);
    int layoutChanged = 0;
    outer->OnLayoutChanged = [&](TBasicControl*) { ++layoutChanged; };
    outer->BuildByCodeStrKeepClients(QStringLiteral("01000002"));
    EXPECT_EQ(layoutChanged, 1);
    EXPECT_EQ(Flat(), QStringLiteral("ABCDE"));
    EXPECT_EQ(outer->NoOfClients(), 5);
    // Five in auto lines: a row of 3 and a row of 2.
    EXPECT_EQ(Place('C'), QRect(200, 0, 100, 100));
    EXPECT_EQ(Place('E'), QRect(150, 100, 150, 100));
    // Fewer clients than cells: the cells stay, the last ones empty.
    outer->BuildByCodeStrKeepClients(QStringLiteral("01020007"));
    EXPECT_EQ(outer->NoOfClients(), 7);
    EXPECT_EQ(outer->GetClient(5), Client('E'));
    EXPECT_EQ(outer->GetClient(6), nullptr);
    EXPECT_EQ(Place('A'), QRect(0, 0, 300, 29));
}

TEST_F(ArrangerFixture, InconsistentCodesGiveTheDefaultLayout)
{
    MakeClients(5);
    const QString bad[] = {
        QStringLiteral("03000201 01000001 01000001"),  // more arrangers than clients
        QStringLiteral("02000102 00000002"),           // a nested code counting 0 codes
        QStringLiteral("02000102 03000102 01000001"),  // a subtree past the codes in use
        QStringLiteral("0100000"),                     // no code at all
    };
    for (const QString& text : bad) {
        SCOPED_TRACE(text.toStdString());
        outer->BuildByCodeStrKeepClients(NestedCode);
        ASSERT_EQ(outer->NoOfArrangers(), 1);
        outer->BuildByCodeStrKeepClients(text);
        EXPECT_EQ(Coding(), QStringLiteral("01000005"));
        EXPECT_EQ(Flat(), QStringLiteral("ABCDE"));
        EXPECT_EQ(outer->NoOfArrangers(), 0);
    }
    // The same sets handed over as codes, past the text parser.
    TArrangeCodeRawArray raw{};
    raw[0] = {1, 2, aoAutoLines, 3};
    raw[1] = raw[2] = {1, 0, aoAutoLines, 1};
    outer->BuildByCodeKeepClients(raw);
    EXPECT_EQ(Coding(), QStringLiteral("01000005"));
    raw = {};
    raw[0] = {2, 1, aoAutoLines, 2};
    raw[1] = {2, 0, aoAutoLines, 0};
    outer->BuildByCodeKeepClients(raw);
    EXPECT_EQ(Coding(), QStringLiteral("01000005"));
    EXPECT_EQ(Flat(), QStringLiteral("ABCDE"));
}

TEST_F(ArrangerFixture, ZoomOfANestedClientAndBack)
{
    MakeClients(4);
    outer->BuildByCodeStrKeepClients(NestedCode);
    auto* nested = qobject_cast<TArranger*>(outer->GetClient(1));
    ASSERT_NE(nested, nullptr);
    int zoomEvents = 0;
    outer->OnZoomChanged = [&](TBasicControl*) { ++zoomEvents; };

    nested->ZoomClient(Client('B'));
    EXPECT_EQ(Visible(), QStringLiteral("B"));
    EXPECT_EQ(Place('B'), QRect(0, 0, 300, 200));
    EXPECT_TRUE(nested->IsClientZoomed(Client('B')));
    EXPECT_TRUE(outer->IsClientZoomed(nested));
    EXPECT_EQ(zoomEvents, 1);

    nested->UnZoomClient();
    EXPECT_EQ(Visible(), QStringLiteral("ABCD"));
    EXPECT_EQ(Place('B'), QRect(75, 0, 75, 100));
    EXPECT_EQ(Place('D'), QRect(0, 100, 300, 100));
    EXPECT_FALSE(outer->Zoomed());
    EXPECT_EQ(zoomEvents, 2);

    // Ending the zoom at the outermost arranger ends it along the chain.
    nested->ZoomClient(Client('A'));
    outer->UnZoomClient();
    EXPECT_FALSE(nested->Zoomed());
    EXPECT_EQ(Visible(), QStringLiteral("ABCD"));
    EXPECT_EQ(Place('A'), QRect(0, 0, 75, 100));

    // A plain client of the outer arranger; a control that is no client.
    outer->ZoomClient(Client('D'));
    EXPECT_EQ(Visible(), QStringLiteral("D"));
    EXPECT_EQ(Place('D'), QRect(0, 0, 300, 200));
    TFocusControl stranger;
    outer->UnZoomClient();
    outer->ZoomClient(&stranger);
    EXPECT_FALSE(outer->Zoomed());
}

TEST_F(ArrangerFixture, CellCountFollowsTheClients)
{
    MakeClients(2);
    outer->SetNoOfClients(0);
    EXPECT_EQ(outer->NoOfClients(), 2);  // never below the clients
    TArranger lone;
    lone.SetNoOfClients(-3);
    EXPECT_EQ(lone.NoOfClients(), 1);

    // A child that arrives later joins at the end after the queued recount.
    int orderChanged = 0;
    outer->OnOrderChanged = [&](TBasicControl*) { ++orderChanged; };
    outer->SetNoOfClients(4);
    auto* late = new TFocusControl(outer.get());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(orderChanged, 1);
    EXPECT_EQ(outer->NoOfClients(), 3);
    EXPECT_EQ(outer->GetClientIndex(late), 3);
    EXPECT_EQ(late->geometry(), QRect(0, 100, 300, 100));
    outer->SetPosition(late, 1);
    EXPECT_EQ(outer->GetClient(1), late);
    EXPECT_EQ(late->geometry(), QRect(0, 0, 150, 100));
    delete late;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(outer->NoOfClients(), 2);
    EXPECT_EQ(outer->GetClientIndex(late), -1);

    // Nested arrangers without clients go.
    TArrangeCodeRawArray codes{};
    codes[0] = {3, 1, aoAutoLines, 2};
    codes[1] = {2, 0, aoFixCols, 1};
    outer->BuildByCodeInsertClients(codes, {});
    EXPECT_EQ(outer->NoOfArrangers(), 1);
    EXPECT_TRUE(outer->KillUnusedWindows());
    EXPECT_EQ(outer->NoOfArrangers(), 0);
    EXPECT_EQ(outer->NoOfClients(), 1);
}

TEST(ArrangeThumbnail, FramesAndOneImageACode)
{
    TArrangeCodeRawArray two;
    DefaultArrangeCodes(2, two);
    constexpr QRgb navy = 0xFF000080, white = 0xFFFFFFFF;
    // Cells of 98 x 73 inside the border: (1..49) and (50..98).
    QImage single(100, 75, QImage::Format_RGB32);
    single.fill(Qt::white);
    DrawArrangeCodes(single, two, false);
    EXPECT_EQ(single.pixel(1, 30), navy);
    EXPECT_EQ(single.pixel(25, 30), white);
    EXPECT_EQ(single.pixel(49, 30), white);
    EXPECT_EQ(single.pixel(50, 30), navy);  // the shared line
    EXPECT_EQ(single.pixel(98, 30), navy);
    EXPECT_EQ(single.pixel(25, 73), navy);
    QImage twin(100, 75, QImage::Format_RGB32);
    twin.fill(Qt::white);
    DrawArrangeCodes(twin, two, true);
    EXPECT_EQ(twin.pixel(49, 30), navy);
    EXPECT_EQ(twin.pixel(50, 30), navy);

    TNyImageList list;
    list.SetSize(100, 75);
    const int a = DrawArrangeThumbnail(&list, two, false);
    TArrangeCodeRawArray nested;
    ASSERT_TRUE(StrToArrangeCodes(NestedCode, nested));
    const int b = DrawArrangeThumbnail(&list, nested, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(DrawArrangeThumbnail(&list, two, false), a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Name(b), NestedCode);
    // The nested arranger's two columns show inside cell 1.
    const QImage img = list.Image(b);
    EXPECT_EQ(img.pixel(25, 20), navy);
}

TEST_F(ArrangerFixture, LayoutsPast64CodesAreCodedAsTheDefault)
{
    MakeClients(2);
    // 70 nested arrangers need 71 codes.
    for (int i = 0; i < 70; ++i)
        new TArranger(outer.get());
    TArrangeCodeRawArray codes;
    EXPECT_FALSE(outer->RecursiveGetCoding(codes));
    EXPECT_EQ(ArrangeCodesToStr(codes), QStringLiteral("01000002"));
}
