/*
 * Keeps an XML document in memory and moves it between bytes, streams and files, with optional
 * compression and scrambling on the way. Saving calls BeforeSave, renders the DOM, then compresses
 * and scrambles; loading undoes these steps in reverse, parses and calls AfterLoad. A derived
 * layer uses the two hooks to keep a title, version and save details in step with the document and
 * to check them on loading. It can also carry arbitrary bytes as Base64 text in a Content node,
 * and so nest one document in another. Failures come back as false or empty bytes, often with a
 * message text.
 */
#include "base/xmlstream.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include "base/errorhook.h"
#include "base/scramble.h"
#include "base/vstreams.h"

// --- TXMLStream ------------------------------------------------------------------------

TXMLStream::TXMLStream()
{
    StartXMLDoc();
}

TXMLStream::~TXMLStream() = default;

void TXMLStream::StartXMLDoc()
{
    // QDomDocument is a shared handle, so this detaches from the old tree instead of clearing it;
    // elements fetched earlier still belong to the old document.
    FXMLDoc = QDomDocument();
    FFormatNeeded = false;
}

// Returns the root element and creates it on first use, so callers never get a null root from an
// empty document.
QDomElement TXMLStream::RootNode()
{
    QDomElement root = FXMLDoc.documentElement();
    if (root.isNull()) {
        root = FXMLDoc.createElement(FRootName);
        // The root must be attached before BeforeSave runs: an override that calls RootNode again,
        // as TXMLFileDocProp does, then finds it and the recursion ends.
        FXMLDoc.appendChild(root);
        BeforeSave();
    }
    return root;
}

// Sets the indentation for later saves and drops the current document, so call it before filling
// in content.
void TXMLStream::SetFormatOptions(bool AIndent, const QString& AIndentText)
{
    FIndent = AIndent;
    // The sign carries the kind of indent: four blanks give 4, two tabs give -2. The first
    // character decides for the whole text.
    FIndentWidth = AIndentText.startsWith(QLatin1Char('\t')) ? -int(AIndentText.size()) : int(AIndentText.size());
    StartXMLDoc();
}

TXMLSerializer& TXMLStream::Serializer()
{
    // Created on first use and then kept, so its messages and target file carry over from one load
    // or save to the next.
    if (!FSerializer)
        FSerializer = std::make_unique<TXMLSerializer>();
    return *FSerializer;
}

QByteArray TXMLStream::DocumentBytes()
{
    // The writer always lays the elements out afresh, so the re-indented
    // copy that FormatNeeded asks for is what it writes anyway.
    return XMLDocumentBytes(FXMLDoc, FIndent, FIndentWidth);
}

// Replaces the document with the one in ABytes. AKey and ADecompress must match what was used for
// saving. On failure the document is left empty, not as it was before.
bool TXMLStream::LoadFrom(const QByteArray& ABytes, bool ADecompress, uint16_t AKey)
{
    try {
        QByteArray bytes = ABytes;
        // Unscrambling comes first because SaveTo scrambles the already compressed bytes; a key of
        // 0 means not scrambled.
        if (AKey != 0)
            UnscrambleByteArray(bytes, AKey);
        if (ADecompress)
            bytes = DecompressBytes(bytes, {}, XMLMaxDecompressedSize);
        // Parsed into a local document so that FXMLDoc takes over a tree only after it was
        // accepted.
        QDomDocument doc;
        if (bytes.isEmpty() || !ParseXMLDocument(doc, bytes)) {
            StartXMLDoc();
            return false;
        }
        FXMLDoc = doc;
        // The hook reads FXMLDoc, so the new document must be in place by now. An exception from
        // it counts as a failed load and empties the document again.
        AfterLoad();
        return true;
    } catch (...) {
        StartXMLDoc();
        return false;
    }
}

bool TXMLStream::LoadFromStream(TStream& AStream, bool ADecompress, uint16_t AKey)
{
    QByteArray bytes;
    try {
        bytes = ReadStreamRest(AStream);
    } catch (...) {
        StartXMLDoc();
        return false;
    }
    return LoadFrom(bytes, ADecompress, AKey);
}

// Returns the document as bytes. An empty result means failure, with the reason in FSaveError;
// exceptions do not get out.
QByteArray TXMLStream::SaveTo(bool ACompress, uint16_t AKey)
{
    FSaveError.clear();
    try {
        // Lets a derived class put its data into the tree before the tree is turned into text.
        BeforeSave();
        QByteArray bytes = DocumentBytes();
        if (ACompress)
            bytes = CompressBytes(bytes, FCompLevel);
        if (AKey != 0)
            ScrambleByteArray(bytes, AKey);
        return bytes;
    } catch (const Exception& e) {
        FSaveError = e.Message();
    } catch (const std::exception& e) {
        FSaveError = QString::fromUtf8(e.what());
    } catch (...) {
        FSaveError = QStringLiteral("The XML document could not be written.");
    }
    return QByteArray();
}

bool TXMLStream::SaveToStream(TStream& AStream, bool ACompress, uint16_t AKey)
{
    const QByteArray bytes = SaveTo(ACompress, AKey);
    // Nothing is written to the stream when SaveTo failed.
    return !bytes.isEmpty() && WriteStreamBytes(AStream, bytes);
}

bool TXMLStream::LoadFromFile(const QString& AFileName, bool ADecompress, uint16_t AKey)
{
    // A missing file leaves the current document untouched, whereas a failure after this point
    // empties it.
    if (!QFileInfo(AFileName).isFile())
        return false;
    FFileName = AFileName;
    // Set before loading because AfterLoad may already read through this serializer.
    Serializer().SetTargetFile(AFileName);
    try {
        TFileStream f(AFileName, TFileStream::TMode::fmOpenRead);
        return LoadFromStream(f, ADecompress, AKey);
    } catch (...) {
        StartXMLDoc();
        return false;
    }
}

bool TXMLStream::SaveToFile(const QString& AFileName)
{
    const QByteArray bytes = SaveTo();
    if (bytes.isEmpty() || !SaveStringToFile(AFileName, bytes))
        return false;
    // The name is taken over only once the file is written, so a failed save keeps the previous
    // one.
    FFileName = AFileName;
    return true;
}

// Stores ABytes in the Content node below the root: compressed if asked, scrambled if AKey is not
// 0, then Base64. GetBinWrap reverses this and needs the same flag and key.
void TXMLStream::QuickSetBinWrap(const QByteArray& ABytes, bool ACompress, uint16_t AKey)
{
    QByteArray bytes = ACompress ? CompressBytes(ABytes, TZCompressionLevel::zcDefault) : ABytes;
    if (AKey != 0)
        ScrambleByteArray(bytes, AKey);
    // RootNode may create the root here and run BeforeSave, so root name and document properties
    // should be set before this call. The last argument asks for the node to be created if absent.
    QDomElement content = FindXMLNodeByPath(RootNode(), QStringLiteral("Content"), true).toElement();
    // Old content is removed first, so a second call replaces the payload instead of appending to
    // it. The first child is fetched anew each round because removal changes it.
    while (!content.firstChild().isNull())
        content.removeChild(content.firstChild());
    content.appendChild(FXMLDoc.createTextNode(QString::fromLatin1(EncodeBase64String(bytes))));
}

void TXMLStream::QuickSetBinWrap(TStream& AStream, bool ACompress, uint16_t AKey)
{
    QuickSetBinWrap(ReadStreamRest(AStream), ACompress, AKey);
}

// --- document properties ----------------------------------------------------------------

void TXMLAppInfo::DescribeType(TTypeBuilder<TXMLAppInfo>& b)
{
    b.Name(QStringLiteral("TXMLAppInfo"));
    b.Field<&TXMLAppInfo::Title>(QStringLiteral("Title"), TXMLPersistAttribute(QStringLiteral("Title")));
    b.Field<&TXMLAppInfo::Version>(QStringLiteral("Version"), TXMLPersistAttribute(QStringLiteral("Version")));
}

void TXMLSaveInfo::DescribeType(TTypeBuilder<TXMLSaveInfo>& b)
{
    b.Name(QStringLiteral("TXMLSaveInfo"));
    // SaveDate is held as a plain number of days; describing it as TDateTimeValue makes the
    // serializer treat it as a date and time.
    b.FieldAs<&TXMLSaveInfo::SaveDate>(QStringLiteral("SaveDate"), &TypeInfoOf<TDateTimeValue>,
                                       TXMLPersistAttribute(QStringLiteral("SaveDate"), xfDateTime, 15, {}));
    b.Field<&TXMLSaveInfo::Author>(QStringLiteral("Author"), TXMLPersistAttribute(QStringLiteral("Author")));
    b.Field<&TXMLSaveInfo::Company>(QStringLiteral("Company"), TXMLPersistAttribute(QStringLiteral("Company")));
    // The node name differs from the member name; renaming the node would break reading of files
    // already saved.
    b.Field<&TXMLSaveInfo::AppInfo>(QStringLiteral("AppInfo"), TXMLPersistAttribute(QStringLiteral("ApplicationInfo")));
}

void TXMLDocProps::DescribeType(TTypeBuilder<TXMLDocProps>& b)
{
    // The annotation on the type names its node, which is why XMLIn and XMLOut are called without
    // a path for it. BeforeSave spells out the same name and must change with it.
    b.Name(QStringLiteral("TXMLDocProps")).Annotate(TXMLPersistAttribute(QStringLiteral("DocumentProperties")));
    b.Field<&TXMLDocProps::FTitle>(QStringLiteral("FTitle"), TXMLPersistAttribute(QStringLiteral("Title")));
    b.Field<&TXMLDocProps::FVersion>(QStringLiteral("FVersion"),
                                     TXMLPersistAttribute(QStringLiteral("Version"), xfVersion, 15, {}));
    b.Field<&TXMLDocProps::SaveInfo>(QStringLiteral("SaveInfo"), TXMLPersistAttribute(QStringLiteral("SaveInfo")));
}

QString TXMLDocProps::VersionText(uint16_t AVersion)
{
    // High byte, dot, low byte, each as two hex digits: 0x010A gives "01.0A", not "01.10".
    return QString::asprintf("%02X.%02X", (AVersion >> 8) & 0xFF, AVersion & 0xFF);
}

// Starts a new set of properties stamped with the current time and application. Author and Company
// fall back to their defaults, so set them afterwards.
void TXMLDocProps::Setup(const QString& ATitle, uint16_t AVersion)
{
    FTitle = ATitle;
    FVersion = AVersion;
    SaveInfo = TXMLSaveInfo();
    // Milliseconds since 1970 become days, then shift to a count starting on 30 December 1899.
    // Noon UTC on 1 January 1970 is 43200000 ms, so 0.5 + 25569 = 25569.5. The value is in UTC.
    SaveInfo.SaveDate = double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
    SaveInfo.AppInfo.Title = QCoreApplication::applicationName();
    SaveInfo.AppInfo.Version = QCoreApplication::applicationVersion();
}

void TXMLDocProps::Assign(const TXMLDocProps& ASource)
{
    Setup(ASource.FTitle, ASource.FVersion);
    // Overwrites the stamp Setup has just made, so the copy keeps the save date of the source.
    SaveInfo = ASource.SaveInfo;
}

bool TXMLDocProps::Check(const QString& ATitle, uint16_t AVersion) const
{
    return FTitle.compare(ATitle, Qt::CaseInsensitive) == 0 && FVersion == AVersion;
}

// Accepts any version in the list; an empty list matches nothing.
bool TXMLDocProps::Check(const QString& ATitle, std::initializer_list<uint16_t> AVersions) const
{
    if (FTitle.compare(ATitle, Qt::CaseInsensitive) != 0)
        return false;
    for (uint16_t v : AVersions)
        if (v == FVersion)
            return true;
    return false;
}

bool TXMLDocProps::Check(const QString& ATitle, uint16_t AMin, uint16_t AMax) const
{
    // Both limits are included.
    return FTitle.compare(ATitle, Qt::CaseInsensitive) == 0 && FVersion >= AMin && FVersion <= AMax;
}

// Explains a failed check in AMessage, which is empty on success. A wrong title is reported ahead
// of a wrong version, since versions of different formats cannot be compared. Expecting 0x0100 and
// finding 0x0200 gives "version expected 01.00, found 02.00".
bool TXMLDocProps::CheckMessage(const QString& ATitle, uint16_t AVersion, QString& AMessage) const
{
    AMessage.clear();
    if (Check(ATitle, AVersion))
        return true;
    if (FTitle.compare(ATitle, Qt::CaseInsensitive) != 0)
        AMessage = QStringLiteral("unexpected format");
    else
        AMessage = QStringLiteral("version mismatch (version expected %1, found %2)")
                       .arg(VersionText(AVersion), VersionText(FVersion));
    return false;
}

bool TXMLDocProps::CheckMessage(const QString& ATitle, uint16_t AVersion) const
{
    QString msg;
    if (CheckMessage(ATitle, AVersion, msg))
        return true;
    ReportError(QStringLiteral("Information"), msg);
    return false;
}

// --- TXMLFileDocProp -----------------------------------------------------------------------

void TXMLFileDocProp::AfterLoad()
{
    // Starts from fresh properties so that no value of the previously loaded document survives.
    // XMLIn does not raise, so a document with poor properties still loads and is left to the
    // title and version check.
    FDocProp = TXMLDocProps();
    Serializer().XMLIn(FDocProp, FXMLDoc.documentElement());
}

void TXMLFileDocProp::BeforeSave()
{
    // When called from RootNode, the root is already attached and is simply returned here.
    const QDomElement root = RootNode();
    if (FDocProp.IsEmpty())
        FindXMLNodeByPath(root, QStringLiteral("DocumentProperties"), true);
    else
        Serializer().XMLOut(FDocProp, root);
}

bool TXMLFileDocProp::Check(const QString& ATitle, uint16_t AVersion, bool ASilent)
{
    QString msg;
    if (FDocProp.CheckMessage(ATitle, AVersion, msg))
        return true;
    if (!ASilent)
        ReportError(QStringLiteral("Error"), msg);
    return false;
}

QString TXMLFileDocProp::FileMessage(const QString& AFileName, const QString& AReason)
{
    return QStringLiteral("File \"%1\": %2").arg(AFileName, AReason);
}

// Loads a document and checks its title and version. With the byte wrapper two documents pass
// through this object: the outer one is loaded and checked, then its content replaces it and is
// checked against the same title and version.
bool TXMLFileDocProp::LoadChecked(TStream& AStream, bool AUseByteWrapper, bool ADecompress, uint16_t AKey,
                                  const QString& ATitle, uint16_t AVersion, QString& AReason)
{
    bool ok;
    if (AUseByteWrapper) {
        // No decompression or key here: QuickSaveToBytes applies both to the inner document, so
        // LoadFrom undoes them below.
        const QByteArray content = GetBinWrap(AStream, false, 0, ATitle, AVersion, AReason);
        if (content.isEmpty())
            return false;
        ok = LoadFrom(content, ADecompress, AKey);
    } else {
        ok = LoadFromStream(AStream, ADecompress, AKey);
    }
    if (!ok) {
        AReason = QStringLiteral("invalid format");
        return false;
    }
    // On a mismatch the result is false, yet the document stays loaded.
    return FDocProp.CheckMessage(ATitle, AVersion, AReason);
}

bool TXMLFileDocProp::QuickLoadAndCheck(TStream& AStream, bool AUseByteWrapper, bool ADecompress, uint16_t AKey,
                                        const QString& ATitle, uint16_t AVersion)
{
    QString reason;
    const bool ok = LoadChecked(AStream, AUseByteWrapper, ADecompress, AKey, ATitle, AVersion, reason);
    FErrorMessage = ok ? QString() : reason;
    return ok;
}

bool TXMLFileDocProp::QuickLoadAndCheck(const QString& AFileName, bool AUseByteWrapper, bool ADecompress,
                                        uint16_t AKey, const QString& ATitle, uint16_t AVersion)
{
    FErrorMessage.clear();
    if (!QFileInfo(AFileName).isFile()) {
        FErrorMessage = FileMessage(AFileName, QStringLiteral("not found."));
        // Unlike LoadFromFile, a missing file also empties the document.
        StartXMLDoc();
        return false;
    }
    FFileName = AFileName;
    Serializer().SetTargetFile(AFileName);
    QString reason;
    bool ok = false;
    try {
        TFileStream f(AFileName, TFileStream::TMode::fmOpenRead);
        ok = LoadChecked(f, AUseByteWrapper, ADecompress, AKey, ATitle, AVersion, reason);
    } catch (const Exception& e) {
        reason = e.Message();
        StartXMLDoc();
    }
    if (!ok)
        FErrorMessage = FileMessage(AFileName, reason);
    return ok;
}

// Renders the document under a freshly stamped title and version. With AUseByteWrapper the
// finished bytes become the Content of a second, plain document, so the file stays readable XML
// even when the payload is compressed or scrambled.
QByteArray TXMLFileDocProp::QuickSaveToBytes(bool AUseByteWrapper, bool ACompress, uint16_t AKey,
                                             const QString& ATitle, uint16_t AVersion)
{
    FErrorMessage.clear();
    try {
        FDocProp.Setup(ATitle, AVersion);
        // Saved plainly, because compression and scrambling follow as separate steps; doing them
        // in both places would apply them twice.
        QByteArray bytes = SaveTo(false, 0);
        if (bytes.isEmpty()) {
            FErrorMessage = SaveError();
            return bytes;
        }
        if (ACompress)
            bytes = CompressBytes(bytes, FCompLevel);
        if (AKey != 0)
            ScrambleByteArray(bytes, AKey);
        if (AUseByteWrapper) {
            TXMLFileDocProp wrapper;
            // Assign instead of Setup gives both documents the same save date. Properties and root
            // name must be set before QuickSetBinWrap, which creates the root.
            wrapper.FDocProp.Assign(FDocProp);
            wrapper.SetRootName(FRootName);
            wrapper.QuickSetBinWrap(bytes, false, 0);
            bytes = wrapper.SaveTo(false, 0);
            if (bytes.isEmpty())
                FErrorMessage = wrapper.SaveError();
        }
        return bytes;
    } catch (...) {
        FErrorMessage = QStringLiteral("The XML document could not be written.");
        return QByteArray();
    }
}

bool TXMLFileDocProp::QuickSaveToFile(const QString& AFileName, bool AUseByteWrapper, bool ACompress, uint16_t AKey,
                                      const QString& ATitle, uint16_t AVersion)
{
    const QByteArray bytes = QuickSaveToBytes(AUseByteWrapper, ACompress, AKey, ATitle, AVersion);
    if (bytes.isEmpty()) {
        FErrorMessage = FileMessage(AFileName, FErrorMessage);
        return false;
    }
    if (!SaveStringToFile(AFileName, bytes))
        return false;
    FFileName = AFileName;
    return true;
}

// Loads the wrapper document into this object, replacing the current one, and returns its decoded
// payload. An empty result means failure, with the cause in AReason.
QByteArray TXMLFileDocProp::GetBinWrap(TStream& AStream, bool ADecompress, uint16_t AKey, const QString& ATitle,
                                       uint16_t AVersion, QString& AReason)
{
    if (!LoadFromStream(AStream, false, 0)) {
        AReason = QStringLiteral("invalid format");
        return QByteArray();
    }
    if (!FDocProp.CheckMessage(ATitle, AVersion, AReason))
        return QByteArray();
    QByteArray bytes;
    try {
        // Without a Content node the element is null and its text empty, so this ends in the
        // decoding error below. An empty payload is reported the same way.
        const QString text = FXMLDoc.documentElement().firstChildElement(QStringLiteral("Content")).text();
        bytes = DecodeBase64String(text.toLatin1());
        if (AKey != 0)
            UnscrambleByteArray(bytes, AKey);
        if (ADecompress)
            bytes = DecompressBytes(bytes, {}, XMLMaxDecompressedSize);
    } catch (...) {
        // Drops partly processed bytes, such as unscrambled data that then failed to inflate, so
        // they are not taken for a result.
        bytes.clear();
    }
    if (bytes.isEmpty())
        AReason = QStringLiteral("error decoding content");
    return bytes;
}

QByteArray TXMLFileDocProp::QuickGetBinWrap(TStream& AStream, bool ADecompress, uint16_t AKey, const QString& ATitle,
                                            uint16_t AVersion)
{
    QString reason;
    const QByteArray bytes = GetBinWrap(AStream, ADecompress, AKey, ATitle, AVersion, reason);
    FErrorMessage = bytes.isEmpty() ? reason : QString();
    return bytes;
}

QByteArray TXMLFileDocProp::QuickGetBinWrap(const QString& AFileName, bool ADecompress, uint16_t AKey,
                                            const QString& ATitle, uint16_t AVersion)
{
    FErrorMessage.clear();
    if (!QFileInfo(AFileName).isFile()) {
        FErrorMessage = FileMessage(AFileName, QStringLiteral("not found."));
        // The document in memory is not touched when the file is missing.
        return QByteArray();
    }
    QString reason;
    QByteArray bytes;
    try {
        TFileStream f(AFileName, TFileStream::TMode::fmOpenRead);
        bytes = GetBinWrap(f, ADecompress, AKey, ATitle, AVersion, reason);
    } catch (const Exception& e) {
        reason = e.Message();
    }
    if (bytes.isEmpty())
        FErrorMessage = FileMessage(AFileName, reason);
    return bytes;
}

bool TXMLFileDocProp::QuickGetBinWrap(TStream& AStream, TStream& AOutput, bool ADecompress, uint16_t AKey,
                                      const QString& ATitle, uint16_t AVersion)
{
    const QByteArray bytes = QuickGetBinWrap(AStream, ADecompress, AKey, ATitle, AVersion);
    return !bytes.isEmpty() && WriteStreamBytes(AOutput, bytes);
}

bool TXMLFileDocProp::xcQuickSaveBinWrap(const QString& AFileName, const QByteArray& ABytes, bool ACompress,
                                         uint16_t AKey, const QString& ATitle, uint16_t AVersion)
{
    try {
        // Starts empty so that nodes of an earlier document do not end up in the file. Setup has
        // to precede QuickSetBinWrap, whose RootNode call already writes the properties.
        StartXMLDoc();
        FDocProp.Setup(ATitle, AVersion);
        QuickSetBinWrap(ABytes, ACompress, AKey);
    } catch (...) {
        return false;
    }
    // The payload is wrapped once; the document itself is saved plainly.
    return QuickSaveToFile(AFileName, false, false, 0, ATitle, AVersion);
}
