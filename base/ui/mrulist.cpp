/*
 * Keeps a program's recently used files, its window positions and its start commands. The list and
 * the positions are written through WriteSettingsKey, which asks for the write-access warning when
 * a key cannot be opened or flushed. A stored window position is fitted to the screens now present
 * before the window takes it. Start arguments and requests from later starts end in one queue,
 * which ProcessCommand hands to the program's handlers. InitCommandLine fixes the order: handlers,
 * decoding, the choice between serving and forwarding, and last the notice to the program.
 */
#include "base/ui/mrulist.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/fileclas.h"
#include "base/regedit.h"
#include "base/ui/instancechannel.h"
#include "base/ui/nyimagelist.h"
#include "base/ui/prompt.h"
#include "base/ui/resimages.h"
#include "base/ui/shell95.h"

namespace {

// Placeholder entry that SetMRUFile and MRUFileValid do not accept as a file.
const QString kNone = QStringLiteral("<none>");

// The folder part of a name with its trailing "/" ("" for a bare name).
QString FolderOf(const QString& Name)
{
    // Without a slash lastIndexOf gives -1, so left(0) yields the empty text.
    return Name.left(Name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool gWriteWarningShown = false;

// Opens Key below the program's settings key for writing, lets Write fill
// it and writes it out; on failure shows the write-access warning (once
// per run) and returns false.
bool WriteSettingsKey(const QString& Key, const std::function<void(TUserRegistry&)>& Write);

}  // namespace

// ================================================================ warning

QString WriteAccessWarningText(const QString& AApplication)
{
    const TUserRegistry r(AApplication);
    // Both values go in with one arg call, so a "%2" inside the folder name is not taken for a
    // placeholder.
    return QStringLiteral("You do not have the necessary user access rights for write access in \"%1\".\n"
                          "You can continue to use this program but some program settings cannot be saved or loaded.\n"
                          "Please contact your system administrator to modify the access rights of the settings file\n"
                          "\"%2\" for your user as soon as possible.")
        .arg(QDir::toNativeSeparators(TUserRegistry::CompanyFolder()), QDir::toNativeSeparators(r.ApplicationFile()));
}

namespace {

// Write runs before this returns, so callers may pass lambdas that capture their locals by
// reference.
bool WriteSettingsKey(const QString& Key, const std::function<void(TUserRegistry&)>& Write)
{
    TUserRegistry r;
    if (!r.OpenApplicationSubKey(Key, true)) {
        // The reason is noted first because ShowWriteAccessWarning stays silent while failures are
        // being collected.
        TSettingsSaveFailures::Note(QStringLiteral("The settings file %1 could not be opened for writing.")
                                        .arg(r.ApplicationFile()));
        ShowWriteAccessWarning();
        return false;
    }
    Write(r);
    if (!r.Flush()) {
        ShowWriteAccessWarning();
        return false;
    }
    return true;
}

}  // namespace

QString SettingsNotSavedText(const QStringList& AReasons)
{
    return QStringLiteral("Your settings could not be saved.\n\n%1").arg(AReasons.join(QLatin1Char('\n')));
}

// Shows the reasons that came in since the last report, and only from the outermost collector.
// With three reasons and FTold 1, the last two are shown and FTold becomes 3, so a second call is
// silent.
void TAskedSettingsSave::Report()
{
    if (!FFailures.Outermost() || FFailures.Reasons().size() <= FTold)
        return;
    const QStringList reasons = FFailures.Reasons().mid(FTold);
    // Moved on before the box opens, so a Report made while it is up does not repeat the same
    // reasons.
    FTold = FFailures.Reasons().size();
    MessageDlg(SettingsNotSavedText(reasons), TMsgDlgType::mtWarning, mbOK);
}

// Tells what no explicit Report has told yet; the members still exist while this body runs.
TAskedSettingsSave::~TAskedSettingsSave()
{
    Report();
}

void ShowWriteAccessWarning(const QString& AApplication)
{
    // During a collection the flag stays unset, so a later failure outside one can still bring the
    // warning.
    if (gWriteWarningShown || TSettingsSaveFailures::Active())
        return;
    // Set before the box opens, so another failed save while it is up opens no second one.
    gWriteWarningShown = true;
    MessageDlg(WriteAccessWarningText(AApplication), TMsgDlgType::mtWarning, mbOK);
}

bool WriteAccessWarningShown()
{
    return gWriteWarningShown;
}

void ResetWriteAccessWarning()
{
    gWriteWarningShown = false;
}

// ================================================================ TMRUList

bool SameFileName(const QString& A, const QString& B)
{
    // Where LongPathName gives nothing, the cleaned absolute path stands in, so "/a/../b.txt"
    // still equals "/b.txt".
    auto canonical = [](const QString& n) {
        const QString c = LongPathName(n);
        return c.isEmpty() ? QDir::cleanPath(QFileInfo(n).absoluteFilePath()) : c;
    };
    // Equal texts are settled without the path lookups.
    return A == B || canonical(A) == canonical(B);
}

// Builds the hidden menu slots once; UpdateMenu later only fills, shows and hides them. Without a
// menu or reference item there are no slots, but the list and its images work all the same.
TMRUList::TMRUList(QObject* AOwner, QMenu* AMenu, QAction* ARefItem, const QString& AID)
    : FMenu(AMenu), FRefItem(ARefItem), FID(AID)
{
    if (AMenu && ARefItem) {
        FEndLine = new QAction(AMenu);
        FEndLine->setSeparator(true);
        FEndLine->setVisible(false);
        AMenu->insertAction(ARefItem, FEndLine);
        for (int i = 0; i < FMaxVisible; ++i) {
            auto* item = new QAction(AMenu);
            item->setVisible(false);
            QObject::connect(item, &QAction::triggered, item, [this, i] { MenuClick(i); });
            // Inserting each slot before the separator keeps them in rising order: slot 0, slot 1
            // and so on, the separator, then ARefItem.
            AMenu->insertAction(FEndLine, item);
            FMenuList.push_back(item);
        }
    }
    FImages = new TNyImageList(AOwner);
    FImgExplorer = AddMaskedBmpResource(QStringLiteral("resbmpstdBrowse"));
    FImgInfo = AddMaskedBmpResource(QStringLiteral("resbmpstdInfo"));
    FImgHelp = AddMaskedBmpResource(QStringLiteral("resbmpstdHelp"));
    FImgFldClose = AddMaskedBmpResource(QStringLiteral("resbmpstdFldClose"));
    FImgFldOpen = AddMaskedBmpResource(QStringLiteral("resbmpstdFldOpen"));
    FImgHelpBook = AddMaskedBmpResource(QStringLiteral("resbmpstdHelpBook"));
    FImgHelpOnHelp = AddMaskedBmpResource(QStringLiteral("resbmpstdHelpOnHelp"));
    FImgOpen = AddMaskedBmpResource(QStringLiteral("resbmpstdFileOpen"));
    FImgSave = AddMaskedBmpResource(QStringLiteral("resbmpstdFileSave"));
    FImgNew = AddMaskedBmpResource(QStringLiteral("resbmpstdNew"));
    FImgPrint = AddMaskedBmpResource(QStringLiteral("resbmpstdPrint"));
    FImgReport = AddMaskedBmpResource(QStringLiteral("resbmpstdReport"));
    FImgCut = AddMaskedBmpResource(QStringLiteral("resbmpstdClipCut"));
    FImgCopy = AddMaskedBmpResource(QStringLiteral("resbmpstdClipCopy"));
    FImgPaste = AddMaskedBmpResource(QStringLiteral("resbmpstdClipPaste"));
}

// The slots' click handlers hold this object, so the slots must go with it when the menu lives on.
TMRUList::~TMRUList()
{
    delete FImages.data();
    if (FMenu) {
        for (QAction* a : FMenuList)
            delete a;
        delete FEndLine;
    }
}

// An ID keeps several lists of one program apart: "Docs" gives "MRU-Files-Docs".
QString TMRUList::KeyName() const
{
    return FID.isEmpty() ? QStringLiteral("MRU-Files") : QStringLiteral("MRU-Files-") + FID;
}

QString TMRUList::MRUFile() const
{
    return FFileList.isEmpty() ? QString() : FFileList.first();
}

// Puts a file at the top of the list. With A, B, C stored, setting C gives C, A, B.
void TMRUList::SetMRUFile(const QString& Value)
{
    if (FMenu)
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    if (QFileInfo(Value).fileName() == kNone) {
        UpdateMenu(false);
        return;
    }
    // Done before the early return below, so the folder follows even when the file is already on
    // top.
    FInitialDir = FolderOf(Value);
    if (!FFileList.isEmpty() && SameFileName(FFileList.first(), Value))
        return;
    // An older entry for the same file goes first, which keeps the list free of duplicates; the
    // menu waits for the update below.
    DeleteMRUFile(Value, false);
    FFileList.prepend(Value);
    while (FFileList.size() > FMaxList)
        FFileList.removeLast();
    // Without menu slots UpdateMenu asks for no icon, so the file type's image is added here.
    FileImageIndex(Value);
    UpdateMenu(false);
}

void TMRUList::SetInitialDir(const QString& AFolder)
{
    FInitialDir = AFolder;
    // Gives the folder the same trailing slash as FolderOf; an empty folder becomes "/".
    if (!FInitialDir.endsWith(QLatin1Char('/')))
        FInitialDir += QLatin1Char('/');
}

void TMRUList::Clear()
{
    FFileList.clear();
    UpdateMenu(false);
}

void TMRUList::DeleteMRUFile(const QString& AFileName, bool MenuUpdate)
{
    const qsizetype before = FFileList.size();
    FFileList.removeIf([&](const QString& e) { return SameFileName(e, AFileName); });
    // The menu is rebuilt only when an entry really went.
    if (MenuUpdate && FFileList.size() != before)
        UpdateMenu(false);
}

bool TMRUList::MRUFileValid() const
{
    const QString f = MRUFile();
    return !f.isEmpty() && f != kNone && QFileInfo(f).isFile();
}

void TMRUList::EnableMRUClick(bool IsEnabled)
{
    for (QAction* a : FMenuList)
        a->setEnabled(IsEnabled);
}

// Index counts from 1; 0 or a number past the end gives an empty name.
QString TMRUList::GetFileName(int Index) const
{
    return (Index >= 1 && Index <= FFileList.size()) ? FFileList[Index - 1] : QString();
}

int TMRUList::GetIconImageIndex(int Index)
{
    const QString f = GetFileName(Index);
    return f.isEmpty() ? -1 : FileImageIndex(f);
}

int TMRUList::AddMaskedBmpResource(const QString& AName)
{
    return FImages ? FImages->AddMaskedBmpResource(AName) : -1;
}

int TMRUList::AddGlyphBmpResource(const QString& AName)
{
    return FImages ? FImages->Add(AName, ResourceImageOnly(AName)) : -1;
}

// Returns the index of the file type's image, adding it on first use, or -1 when there is no list
// or no icon. "A.PDF" and "b.pdf" share ".pdf", so the first file's icon serves its whole type; a
// name without an extension uses ".".
int TMRUList::FileImageIndex(const QString& FileName)
{
    if (!FImages)
        return -1;
    // One image per file type, named after the extension.
    const QString name = QLatin1Char('.') + QFileInfo(FileName).suffix().toLower();
    const int i = FImages->IndexOf(name);
    if (i >= 0)
        return i;
    const QIcon icon = GetFileIconHandle(FileName, false, false);
    if (icon.isNull())
        return -1;
    // Both sizes go to the collection; the list draws the one it needs.
    TImageCollection::Shared().Add(name, icon.pixmap(32).toImage());
    return FImages->Add(name, icon.pixmap(16).toImage());
}

// Index 0 with "R&D.txt" gives "&1 R&&D.txt", shown as "1 R&D.txt" with 1 as the shortcut. The
// signs are doubled after shortening, so they do not count towards the 40 passed there.
QString TMRUList::MenuCaption(int i, const QString& FileName)
{
    QString shown = ShortenPathText(FileName, 40);
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QLatin1Char('&') + QString::number(i + 1) + QLatin1Char(' ') + shown;
}

void TMRUList::UpdateImages(bool NeedUpdateImages)
{
    UpdateMenu(NeedUpdateImages);
}

void TMRUList::UpdateMenu(bool NeedUpdateImages)
{
    // Covers the entries beyond the visible slots too, which the loop below does not reach.
    if (NeedUpdateImages)
        for (const QString& f : FFileList)
            FileImageIndex(f);
    bool any = false;
    for (size_t i = 0; i < FMenuList.size(); ++i) {
        QAction* item = FMenuList[i];
        // Slots past the end of the list are hidden but kept for later use.
        if (int(i) < FFileList.size()) {
            const QString& f = FFileList[int(i)];
            item->setText(MenuCaption(int(i), f));
            const int img = FileImageIndex(f);
            item->setIcon(img >= 0 ? FImages->Icon(img) : QIcon());
            item->setVisible(true);
            any = true;
        } else {
            item->setVisible(false);
        }
    }
    // The separator shows only while at least one entry stands above it.
    if (FEndLine)
        FEndLine->setVisible(any);
}

// Index is the slot counted from 0, whereas GetFileName counts from 1.
void TMRUList::MenuClick(int Index)
{
    // A copy, so it stays valid if the handler changes the list.
    const QString entry = GetFileName(Index + 1);
    if (entry.isEmpty() || !FOnMRUClick)
        return;
    // True means the file was opened and moves it to the top; false drops it from the list.
    if (FOnMRUClick(entry)) {
        SetMRUFile(entry);
    } else {
        DeleteMRUFile(entry, false);
        UpdateMenu(true);
    }
}

bool TMRUList::SaveToRegistry()
{
    return WriteSettingsKey(KeyName(), [this](TUserRegistry& r) {
        // The key holds exactly the list: values of an earlier, longer list go.
        r.ClearKey();
        r.WriteString(QStringLiteral("MRU-InitialDir"), FInitialDir);
        r.WriteInteger(QStringLiteral("MRU-Count"), int32_t(FFileList.size()));
        // The number is padded to two digits, giving "MRU-01" and "MRU-12"; LoadFromRegistry has
        // to build the names the same way.
        for (int i = 0; i < FFileList.size(); ++i)
            r.WriteString(QStringLiteral("MRU-%1").arg(i + 1, 2, 10, QLatin1Char('0')), FFileList[i]);
    });
}

// Replaces the list with the stored files that still exist. When none remain, the files matching
// DefaultBrowse fill it instead.
void TMRUList::LoadFromRegistry(const QStringList& DefaultBrowse)
{
    FFileList.clear();
    {
        TUserRegistry r;
        const QString dirName = QStringLiteral("MRU-InitialDir"), countName = QStringLiteral("MRU-Count");
        // Both values must be there, otherwise the key counts as not saved and the defaults apply.
        if (r.OpenApplicationSubKey(KeyName(), false) && r.ValueExists(dirName) && r.ValueExists(countName)) {
            try {
                FInitialDir = r.ReadString(dirName);
                // The cap keeps an oversized stored count from stretching the loop; with zero or a
                // negative count the loop does not run.
                const int32_t n = std::min<int32_t>(r.ReadInteger(countName), FMaxList);
                // Checking files on network mounts may be slow: after two
                // seconds such entries go unchecked (and are dropped).
                QElapsedTimer clock;
                clock.start();
                for (int i = 1; i <= n; ++i) {
                    const QString f = r.DefReadString(QStringLiteral("MRU-%1").arg(i, 2, 10, QLatin1Char('0')), QString());
                    if (f.isEmpty())
                        continue;
                    if (clock.elapsed() > 2000 && (f.startsWith(QLatin1String("//")) || f.startsWith(QLatin1String("\\\\"))))
                        continue;
                    if (QFileInfo(f).isFile())
                        FFileList.append(f);
                }
            } catch (const ERegistryException&) {
                // A value of the wrong type: what was read so far stays.
            }
        }
    }
    if (FFileList.isEmpty()) {
        for (const QString& mask : DefaultBrowse)
            FindFiles(mask, FFileList, false, true);
        // Names that differ only in case are ordered by the exact comparison, so the result does
        // not depend on the order found: "b", "a", "A" become "A", "a", "b".
        std::sort(FFileList.begin(), FFileList.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        // Cut after sorting, so the first names in the order are the ones kept.
        while (FFileList.size() > FMaxList)
            FFileList.removeLast();
    }
    // A stored folder that is gone gives way to that of the first file, or to the empty text when
    // the list is empty.
    if (!QFileInfo(FInitialDir).isDir())
        FInitialDir = FolderOf(MRUFile());
    UpdateMenu(true);
}

// ================================================================ TPositionSaver

QString TPositionSaver::KeyName(const QString& AID, const QString& AppTitle)
{
    QString id = AID;
    // The program's own title in front is dropped: with the title "App", "App\Main" becomes
    // "Main".
    if (!AppTitle.isEmpty() && id.startsWith(AppTitle + QLatin1Char('\\'), Qt::CaseInsensitive))
        id = id.mid(AppTitle.size() + 1);
    // Only the last part gets the prefix: "Dlg\Find" becomes "Dlg\Position-Find", "Dlg\" becomes
    // "Dlg\Position", and plain "Main" becomes "Position-Main".
    const qsizetype p = id.lastIndexOf(QLatin1Char('\\'));
    const QString rest = id.mid(p + 1);
    return id.left(p + 1) + (rest.isEmpty() ? QStringLiteral("Position") : QStringLiteral("Position-") + rest);
}

QString TPositionSaver::Key() const
{
    return KeyName(FID, QCoreApplication::applicationName());
}

namespace {

// Stored coordinates are kept far from the int range so rectangle
// arithmetic cannot overflow.
int32_t Coord(int32_t v)
{
    // The limits are 16777216 either way, so a stored 2000000000 is read as 16777216.
    return std::clamp<int32_t>(v, -(1 << 24), 1 << 24);
}

// Overlapping ranges give 0; [0,99] and [150,200] give 150 - 99 = 51. The subtraction is done in
// 64 bits.
int64_t Gap(int a1, int a2, int b1, int b2)   // between [a1,a2] and [b1,b2]
{
    return std::max<int64_t>({0, int64_t(b1) - a2, int64_t(a1) - b2});
}

// Left and top are corrected after right and bottom, so they win when r is too large. With d from
// 0 to 99 and r from 50 to 169, r moves to -20..99, then to 0..119, and is cut to 0..99.
QRect MoveInto(QRect r, const QRect& d)
{
    if (r.right() > d.right())
        r.moveRight(d.right());
    if (r.left() < d.left())
        r.moveLeft(d.left());
    if (r.bottom() > d.bottom())
        r.moveBottom(d.bottom());
    if (r.top() < d.top())
        r.moveTop(d.top());
    return r.intersected(d);
}

QList<QRect> ScreenRects()
{
    QList<QRect> rects;
    // The available area leaves out space the desktop reserves, such as panels.
    for (QScreen* s : QGuiApplication::screens())
        rects << s->availableGeometry();
    return rects;
}

}  // namespace

// Moves R into the rectangle around all screens, and onto one screen if it would still lie where
// none shows. Partly visible is enough to stay. Without screens R comes back unchanged.
QRect FitRectToScreens(const QRect& R, const QList<QRect>& Screens)
{
    if (Screens.isEmpty())
        return R;
    QRect desk;
    for (const QRect& s : Screens)
        desk |= s;
    const QRect r = MoveInto(R, desk);
    for (const QRect& s : Screens)
        if (s.intersects(r))
            return r;
    // In a part of the desktop no screen shows: onto the nearest screen.
    const QRect* nearest = nullptr;
    // Take screens at 0..1919 by 0..1079 and 1920..3839 by 500..1579, with R at (3000, 100) sized
    // 200 x 200. The first is 1081 away across, the second 500 - 299 = 201 down, so the second
    // wins and R moves to top 500.
    int64_t best = 0;
    for (const QRect& s : Screens) {
        const int64_t dx = Gap(R.left(), R.right(), s.left(), s.right());
        const int64_t dy = Gap(R.top(), R.bottom(), s.top(), s.bottom());
        // Squared distances order the same as real ones, so no root is needed.
        const int64_t d = dx * dx + dy * dy;
        // At equal distance the earlier screen stays chosen.
        if (!nearest || d < best) {
            nearest = &s;
            best = d;
        }
    }
    return MoveInto(R, *nearest);
}

bool TPositionSaver::SaveToRegistry(QWidget* AControl, TPositionSaverFlags AFlags)
{
    if (!AControl)
        return false;
    // For a child widget this is relative to its parent. Sides not asked for in AFlags are not
    // written, and their old stored values stay.
    const QRect g = AControl->geometry();
    return WriteSettingsKey(Key(), [&](TUserRegistry& r) {
        if (AFlags & psLeft)
            r.WriteInteger(QStringLiteral("Left"), g.x());
        if (AFlags & psTop)
            r.WriteInteger(QStringLiteral("Top"), g.y());
        if (AFlags & psWidth)
            r.WriteInteger(QStringLiteral("Width"), g.width());
        if (AFlags & psHeight)
            r.WriteInteger(QStringLiteral("Height"), g.height());
    });
}

void TPositionSaver::LoadFromRegistry(QWidget* AControl, TPositionSaverFlags AFlags)
{
    if (!AControl)
        return;
    TUserRegistry r;
    if (!r.OpenApplicationSubKey(Key(), false))
        return;
    // Starting from the current geometry keeps each side that is not asked for or not stored.
    QRect g = AControl->geometry();
    try {
        // moveLeft and moveTop shift without resizing, and setWidth and setHeight leave the corner
        // alone, so the four steps do not disturb each other.
        if (AFlags & psLeft)
            g.moveLeft(Coord(r.DefReadInteger(QStringLiteral("Left"), g.x())));
        if (AFlags & psTop)
            g.moveTop(Coord(r.DefReadInteger(QStringLiteral("Top"), g.y())));
        if (AFlags & psWidth)
            g.setWidth(Coord(r.DefReadInteger(QStringLiteral("Width"), g.width())));
        if (AFlags & psHeight)
            g.setHeight(Coord(r.DefReadInteger(QStringLiteral("Height"), g.height())));
    } catch (const ERegistryException&) {
        return;   // a damaged value: the control stays as it is
    }
    AControl->setGeometry(g);
}

bool TPositionSaver::SaveToRegistry(QWidget* AForm)
{
    if (!AForm)
        return false;
    // The geometry of the normal state, also while maximized or minimized.
    QRect g = AForm->isWindow() ? AForm->normalGeometry() : AForm->geometry();
    // There may be no usable normal geometry, and then the current one is saved.
    if (!g.isValid())
        g = AForm->geometry();
    return WriteSettingsKey(Key(), [&](TUserRegistry& r) {
        r.WriteInteger(QStringLiteral("Maximized"), AForm->isMaximized() ? 1 : 0);
        r.WriteInteger(QStringLiteral("Left"), g.x());
        r.WriteInteger(QStringLiteral("Top"), g.y());
        r.WriteInteger(QStringLiteral("Width"), g.width());
        r.WriteInteger(QStringLiteral("Height"), g.height());
    });
}

void TPositionSaver::LoadFromRegistry(QWidget* AForm)
{
    if (!AForm)
        return;
    TUserRegistry r;
    if (!r.OpenApplicationSubKey(Key(), false))
        return;
    // All values are read before the window is touched, so a damaged one cannot leave it half
    // restored.
    int32_t w = 0, h = 0, top = 0, left = 0, maximized = 0;
    try {
        w = Coord(r.DefReadInteger(QStringLiteral("Width"), AForm->width()));
        h = Coord(r.DefReadInteger(QStringLiteral("Height"), AForm->height()));
        top = Coord(r.DefReadInteger(QStringLiteral("Top"), 0));
        left = Coord(r.DefReadInteger(QStringLiteral("Left"), 0));
        maximized = r.DefReadInteger(QStringLiteral("Maximized"), 0);
    } catch (const ERegistryException&) {
        return;   // a damaged value: the window stays where it is
    }
    // A width of zero or less skips the placement, but the maximized state below is still applied.
    if (w > 0) {
        QRect rect(left, top, w, h > 0 ? h : AForm->height());
        // Equal minimum and maximum sizes mean a fixed window: only its position is restored, as
        // the stored size may no longer suit it.
        if (AForm->minimumSize() == AForm->maximumSize())   // not sizeable
            rect.setSize(AForm->size());
        AForm->setGeometry(FitRectToScreens(rect, ScreenRects()));
    }
    // Comes after setGeometry, so the window has its normal place to return to; the other state
    // bits are kept.
    if (maximized != 0)
        AForm->setWindowState(AForm->windowState() | Qt::WindowMaximized);
}

void LoadFormPosition(QWidget* AForm, const QString& ID)
{
    TPositionSaver(ID).LoadFromRegistry(AForm);
}

bool SaveFormPosition(QWidget* AForm, const QString& ID)
{
    return TPositionSaver(ID).SaveToRegistry(AForm);
}

void LoadMainFormPosition(QWidget* AForm)
{
    LoadFormPosition(AForm, QStringLiteral("Main"));
}

bool SaveMainFormPosition(QWidget* AForm)
{
    return SaveFormPosition(AForm, QStringLiteral("Main"));
}

// ================================================================ TCommandLine

TCommandLine::TCommandLine() : FTrustedUid(uint32_t(::geteuid())) {}

TCommandLine::~TCommandLine()
{
    // The server's handler calls back into this object and must not outlive it.
    delete FServer.data();
}

// Commands that go to the front pass everything already waiting, so of two waiting openings the
// later one stands first.
void TCommandLine::Queue(TCmd Cmd, const QString& Info, int32_t Tag)
{
    // Opening, pasting and quitting come before the switches queued so far.
    if (Cmd == cmd_Unknown || Cmd == cmd_Switch || Cmd == cmd_Window)
        FQueue.push_back({Cmd, Tag, Info});
    else
        FQueue.push_front({Cmd, Tag, Info});
}

void TCommandLine::NotifyNew()
{
    if (!FQueue.empty() && OnNewCmd)
        OnNewCmd();
}

void TCommandLine::DecodeCmdLine(bool AcceptNewFiles)
{
    DecodeCmdLine(AcceptNewFiles, QCoreApplication::arguments());
}

void TCommandLine::DecodeCmdLine(bool AcceptNewFiles, const QStringList& Params)
{
    // Only the first usable path is taken; later ones are passed over, while switches are still
    // read to the end.
    bool taken = false;
    // Element 0 is the program itself.
    for (int i = 1; i < Params.size(); ++i) {
        const QString& p = Params[i];
        // Only "-" starts a switch: "/" starts absolute paths here.
        if (p.startsWith(QLatin1Char('-'))) {
            const QString rest = p.mid(1);
            // The loop does not stop at the first match: with "a" and "ab" known, "-abc" queues
            // both, with "bc" and "c" as their text.
            for (const TCmdSwitch& s : FSwitches)
                if (rest.startsWith(s.Switch, Qt::CaseInsensitive))
                    Queue(cmd_Switch, rest.mid(s.Switch.size()), s.Tag);
            continue;
        }
        if (taken)
            continue;
        const QFileInfo fi(p);
        if (!p.isEmpty() && fi.isFile()) {
            Queue(cmd_FileOpen, LongPathName(p));
            taken = true;
        } else if (!p.isEmpty() && fi.isDir()) {
            Queue(cmd_FolderOpen, LongPathName(p));
            taken = true;
        } else if (AcceptNewFiles && !p.isEmpty()) {
            // The file need not exist yet, so its path is only made absolute and cleaned.
            Queue(cmd_FileOpen, QDir::cleanPath(fi.absoluteFilePath()));
            taken = true;
        } else if (OnInvalidFile) {
            // A refused name does not count as taken, so a later argument can still supply the
            // path.
            OnInvalidFile(p);
        }
    }
    NotifyNew();
}

// Decodes one bracketed line such as [fileopen("/a/b.txt")] and queues its command. False means
// that nothing was queued.
bool TCommandLine::ExecuteRequest(const QString& Request)
{
    qsizetype end = Request.indexOf(QLatin1Char('\n'));
    const qsizetype cr = Request.indexOf(QLatin1Char('\r'));
    if (cr >= 0 && (end < 0 || cr < end))
        end = cr;
    const QString line = (end >= 0 ? Request.left(end) : Request).trimmed();
    // The length test keeps a lone bracket from counting as a whole command.
    if (line.size() < 2 || !line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')))
        return false;
    const QString cmd = line.mid(1, line.size() - 2);
    // The program's own window commands must match in full and are tried before the built-in
    // names.
    for (const TCmdSwitch& w : FWindowCmds)
        if (cmd.compare(w.Switch, Qt::CaseInsensitive) == 0) {
            Queue(cmd_Window, QString(), w.Tag);
            NotifyNew();
            return true;
        }
    // The position in this table is the case number in the switch below, so both must change
    // together.
    static const char* const kNames[] = {"fileopen", "folderopen", "paste", "quit"};
    int k = 0;
    while (k < 4 && !cmd.startsWith(QLatin1String(kNames[k]), Qt::CaseInsensitive))
        ++k;
    if (k == 4)
        return false;
    const QString rest = cmd.mid(qsizetype(qstrlen(kNames[k])));
    // Without parentheses the argument stays the whole command text, which is no absolute path, so
    // the two open commands fail on it; paste and quit ignore it.
    QString arg = cmd;
    if (rest.size() >= 2 && rest.startsWith(QLatin1Char('(')) && rest.endsWith(QLatin1Char(')'))) {
        arg = rest.mid(1, rest.size() - 2);
        // Undoes the quoting of RequestText: "/a/x""y.txt" in quotes becomes /a/x"y.txt.
        if (arg.size() >= 2 && arg.startsWith(QLatin1Char('"')) && arg.endsWith(QLatin1Char('"')))
            arg = arg.mid(1, arg.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    // Paths from another process: absolute, of a sane length, existing.
    const bool pathOk = arg.size() <= kMaxArgument && QDir::isAbsolutePath(arg);
    switch (k) {
    case 0:
        if (!pathOk || !QFileInfo(arg).isFile())
            return false;
        Queue(cmd_FileOpen, LongPathName(arg));
        break;
    case 1:
        if (!pathOk || !QFileInfo(arg).isDir())
            return false;
        Queue(cmd_FolderOpen, LongPathName(arg));
        break;
    case 2:
        Queue(cmd_Paste, QString());
        break;
    default:
        Queue(cmd_QuitApp, QString());
        break;
    }
    NotifyNew();
    return true;
}

// Writes an opening in the form ExecuteRequest reads, with inner quotes doubled. Any command other
// than cmd_FolderOpen would be written as a file opening, so Forward passes openings only.
QString TCommandLine::RequestText(const TCommand& C)
{
    QString quoted = C.Info;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    const QString name = C.Cmd == cmd_FolderOpen ? QStringLiteral("folderopen") : QStringLiteral("fileopen");
    return QStringLiteral("[%1(\"%2\")]").arg(name, quoted);
}

QString TCommandLine::InstanceSocketName() const
{
    if (!FSocketName.isEmpty())
        return FSocketName;
    const QString folder = GetAppTempFolder();
    // Without a folder the name is empty, and EnableDDEOpen then neither serves nor forwards.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("instance");
}

// Hands the queued openings to the running instance and drops those it took. True only when at
// least one went and no opening is left, since otherwise this process still has work.
bool TCommandLine::Forward(const QString& Name)
{
    std::vector<size_t> sent;
    for (size_t i = 0; i < FQueue.size(); ++i) {
        const TCommand& c = FQueue[i];
        if (c.Cmd != cmd_FileOpen && c.Cmd != cmd_FolderOpen)
            continue;
        // A request is a single line, so a name with a line break cannot be sent. The first
        // failure ends the sending, and that opening and those after it stay here.
        if (c.Info.contains(QLatin1Char('\n')) || c.Info.contains(QLatin1Char('\r')) ||
            !SendInstanceRequest(Name, RequestText(c)))
            break;
        sent.push_back(i);
    }
    // Erased from the back, so the remaining indexes stay right: for 0 and 2, entry 2 goes first.
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        FQueue.erase(FQueue.begin() + std::ptrdiff_t(*it));
    return !sent.empty() &&
           std::none_of(FQueue.begin(), FQueue.end(),
                        [](const TCommand& c) { return c.Cmd == cmd_FileOpen || c.Cmd == cmd_FolderOpen; });
}

TInstanceStart TCommandLine::EnableDDEOpen()
{
    // The role is settled once; later calls get the same answer.
    if (FDDEEnabled)
        return FStart;
    FDDEEnabled = true;
    FStart = TInstanceStart::isAlone;
    const QString name = InstanceSocketName();
    if (name.isEmpty() || !QCoreApplication::instance())
        return FStart;
    // Starts that come at the same moment decide one after the other who
    // serves; the lock goes with the descriptor.
    const int lock = ::open(QFile::encodeName(name + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Waits until another start has finished deciding. If the lock file could not be opened, the
    // choice goes on without it.
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    // Must come before Listen, which replaces a socket file it finds in use.
    if (InstanceServerRunning(name)) {
        FOtherInstance = true;
        const bool any = std::any_of(FQueue.begin(), FQueue.end(), [](const TCommand& c) {
            return c.Cmd == cmd_FileOpen || c.Cmd == cmd_FolderOpen;
        });
        // With nothing to open, or when forwarding fails, the start stays isAlone although another
        // instance runs.
        if (any && Forward(name))
            FStart = TInstanceStart::isForwarded;
    } else {
        auto* server = new TInstanceServer(FTrustedUid, [this](const QString& r) { ExecuteRequest(r); },
                                           QCoreApplication::instance());
        if (server->Listen(name)) {
            FServer = server;
            FStart = TInstanceStart::isServer;
        } else {
            delete server;
        }
    }
    // Released only now, when the server already listens, so the next start finds it.
    if (lock >= 0)
        ::close(lock);
    return FStart;
}

QString TCommandLine::Application() const
{
    return QCoreApplication::applicationFilePath();
}

// Runs the waiting commands in order. The result is that of the last handler called, false when
// none was; a command without a handler is dropped.
bool TCommandLine::ProcessCommand()
{
    std::deque<TCommand> q;
    // The queue is emptied first, so commands that arrive while a handler runs wait for the next
    // call instead of changing the loop's container.
    q.swap(FQueue);
    bool result = false;
    for (const TCommand& c : q) {
        switch (c.Cmd) {
        case cmd_FileOpen:
            if (OnOpen)
                result = OnOpen(c.Info);
            break;
        case cmd_FolderOpen:
            if (OnFldOpen)
                result = OnFldOpen(c.Info);
            break;
        case cmd_Switch:
            if (OnCmdSwitch)
                result = OnCmdSwitch(c.Tag, c.Info);
            break;
        case cmd_Paste:
            if (OnPaste)
                result = OnPaste(QString());
            break;
        case cmd_QuitApp:
            if (OnQuitApp)
                result = OnQuitApp(QString());
            break;
        case cmd_Window:
            if (OnWindowCmd)
                result = OnWindowCmd(c.Tag);
            break;
        case cmd_Unknown:
            break;
        }
    }
    return result;
}

bool TCommandLine::GetInfo(TCmd Cmd, QString& Info, int Index) const
{
    // Index is a place in the whole queue, not a count of matches: with open A, a switch and open
    // B queued, Index 1 finds B. A negative one starts at 0.
    for (size_t i = size_t(std::max(Index, 0)); i < FQueue.size(); ++i)
        if (FQueue[i].Cmd == Cmd) {
            Info = FQueue[i].Info;
            return true;
        }
    Info.clear();
    return false;
}

bool TCommandLine::GetFileName(QString& AFileName, int Index) const
{
    return GetInfo(cmd_FileOpen, AFileName, Index);
}

bool TCommandLine::GetFolder(QString& AFolder, int Index) const
{
    return GetInfo(cmd_FolderOpen, AFolder, Index);
}

TCommandLine& CommandLine()
{
    // Created on first use, so it does not depend on the order in which globals are set up.
    static std::unique_ptr<TCommandLine> instance = std::make_unique<TCommandLine>();
    return *instance;
}

TInstanceStart InitCommandLine(TNotifyEvent OnNewCmd, TOnFileEvent OnOpen, TOnFileEvent OnPaste,
                               TOnFileEvent OnFldOpen, TOnFileEvent OnInvalidFile, TOnFileEvent OnQuitApp,
                               TOnCmdLineArg OnCmdSwitch)
{
    TCommandLine& c = CommandLine();
    // The handlers are set before decoding because OnInvalidFile is called during it.
    c.OnOpen = std::move(OnOpen);
    c.OnPaste = std::move(OnPaste);
    c.OnFldOpen = std::move(OnFldOpen);
    c.OnInvalidFile = std::move(OnInvalidFile);
    c.OnQuitApp = std::move(OnQuitApp);
    c.OnCmdSwitch = std::move(OnCmdSwitch);
    // The program hears of its commands only once it is known whether they
    // stay here or went to the running instance.
    c.OnNewCmd = nullptr;
    c.DecodeCmdLine(false);
    const TInstanceStart start = c.EnableDDEOpen();
    c.OnNewCmd = std::move(OnNewCmd);
    // After forwarding, switches may still be queued here, but the program is not notified of
    // them.
    if (start != TInstanceStart::isForwarded && c.Count() > 0 && c.OnNewCmd)
        c.OnNewCmd();
    return start;
}

void ProcessPendingCommands()
{
    // Repeats because a handler may queue further commands while the taken ones run.
    while (CommandLine().Count() > 0)
        CommandLine().ProcessCommand();
}

// Returns the index of the first argument that starts with "-" and Text, in any case, else -1.
// Being a prefix match, "log" also finds "-LogFile".
int FindCmdSwitch(const QString& Text, const QStringList& Params)
{
    for (int i = 1; i < Params.size(); ++i)
        if (Params[i].startsWith(QLatin1Char('-')) && Params[i].mid(1).startsWith(Text, Qt::CaseInsensitive))
            return i;
    return -1;
}

int FindCmdSwitch(const QString& Text)
{
    return FindCmdSwitch(Text, QCoreApplication::arguments());
}

bool GetCmdSwitchValue(const QString& Text, QString& Value)
{
    const QStringList params = QCoreApplication::arguments();
    const int i = FindCmdSwitch(Text, params);
    // The value is the whole argument without its "-": asking for "log" with "-log=x" gives
    // "log=x", not "x".
    Value = i < 0 ? QString() : params[i].mid(1);
    return i >= 0;
}

bool HasCmdSwitch(const QString& Text)
{
    return FindCmdSwitch(Text) >= 0;
}
