#pragma once
// XML documents on streams, files and bytes, with optional zlib compression
// and scrambling (base/scramble.h, obfuscation only); document properties
// with title and version checks; one-call load, check and save; and a byte
// wrapper that keeps any bytes Base64-encoded in an XML document.
//
// Documents are UTF-8 with the declaration standalone="yes". They are
// written from the DOM by our own writer: the DOM keeps attributes in a
// hash, so the writer puts them in name order, and the same document always
// gives the same bytes. Save: document -> (deflate) -> (scramble); load:
// (unscramble) -> (inflate, at most XMLMaxDecompressedSize) -> parse.
// Loading and saving return a Boolean and never raise.
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "base/streams.h"
#include "base/typeregistry.h"
#include "base/vxmlwrap.h"
#include "base/xmlserializer.h"
#include "base/zlibex.h"

class TXMLStream {
public:
    TXMLStream();
    virtual ~TXMLStream();
    TXMLStream(const TXMLStream&) = delete;
    TXMLStream& operator=(const TXMLStream&) = delete;

    // A fresh empty document; FormatNeeded is cleared.
    void StartXMLDoc();
    QDomDocument& XMLDoc() { return FXMLDoc; }
    // The document element, made with RootName when missing (BeforeSave
    // then runs).
    QDomElement RootNode();
    // Indentation on or off and its text (blanks or one tab); starts a new
    // document.
    void SetFormatOptions(bool AIndent, const QString& AIndentText = QStringLiteral("  "));

    bool LoadFromStream(TStream& AStream, bool ADecompress = false, uint16_t AKey = 0);
    bool SaveToStream(TStream& AStream, bool ACompress = false, uint16_t AKey = 0);
    // False for a missing file and on any error.
    bool LoadFromFile(const QString& AFileName, bool ADecompress = false, uint16_t AKey = 0);
    bool SaveToFile(const QString& AFileName);
    bool LoadFrom(const QByteArray& ABytes, bool ADecompress = false, uint16_t AKey = 0);
    // The saved bytes; empty on failure, with the reason in SaveError (a
    // value holding a character XML cannot store is named there).
    QByteArray SaveTo(bool ACompress = false, uint16_t AKey = 0);
    const QString& SaveError() const { return FSaveError; }
    QByteArray XMLString() { return SaveTo(); }
    bool SetXMLString(const QByteArray& AText) { return LoadFrom(AText); }

    template <class T>
    void XMLOut(T& AObject, const QString& ARootPath = QString())
    {
        Serializer().XMLOut(AObject, RootNode(), ARootPath);
    }
    template <class T>
    void XMLIn(T& AObject, const QString& ARootPath = QString())
    {
        Serializer().XMLIn(AObject, RootNode(), ARootPath);
    }

    // The root's child "Content" receives the bytes as Base64 text (lines of
    // 76 characters), compressed at the default level first when asked,
    // then scrambled when the key is not 0.
    void QuickSetBinWrap(const QByteArray& ABytes, bool ACompress = false, uint16_t AKey = 0);
    void QuickSetBinWrap(TStream& AStream, bool ACompress = false, uint16_t AKey = 0);

    TXMLSerializer& Serializer();
    bool FormatNeeded() const { return FFormatNeeded; }
    void SetFormatNeeded(bool v) { FFormatNeeded = v; }
    const QString& RootName() const { return FRootName; }
    void SetRootName(const QString& v) { FRootName = v; }
    const QString& FileName() const { return FFileName; }
    TZCompressionLevel CompLevel() const { return FCompLevel; }
    void SetCompLevel(TZCompressionLevel v) { FCompLevel = v; }

protected:
    virtual void AfterLoad() {}
    virtual void BeforeSave() {}
    // The document as UTF-8 bytes.
    QByteArray DocumentBytes();

    QString FRootName = QStringLiteral("Torvik_XML");
    QDomDocument FXMLDoc;
    bool FFormatNeeded = false;
    QString FFileName;
    std::unique_ptr<TXMLSerializer> FSerializer;
    TZCompressionLevel FCompLevel = TZCompressionLevel::zcDefault;
    QString FSaveError;
    bool FIndent = true;
    int FIndentWidth = 2;   // negative: tabs
};

struct TXMLAppInfo {
    QString Title;
    QString Version;
    static void DescribeType(TTypeBuilder<TXMLAppInfo>& b);
};

struct TXMLSaveInfo {
    double SaveDate = 0;   // days since 1899-12-30, UTC
    QString Author;
    QString Company;
    TXMLAppInfo AppInfo;
    static void DescribeType(TTypeBuilder<TXMLSaveInfo>& b);
};

// "DocumentProperties": Title, Version ("HH.LL"), SaveInfo.
class TXMLDocProps {
public:
    // Stores title and version and fills the save information: the date is
    // now (UTC), author and company empty, the application's name and
    // version (QCoreApplication).
    void Setup(const QString& ATitle, uint16_t AVersion);
    void Assign(const TXMLDocProps& ASource);
    // Title equal without regard to case, version equal / in the list / in
    // the range.
    bool Check(const QString& ATitle, uint16_t AVersion) const;
    bool Check(const QString& ATitle, std::initializer_list<uint16_t> AVersions) const;
    bool Check(const QString& ATitle, uint16_t AMin, uint16_t AMax) const;
    // "unexpected format" or "version mismatch (version expected %s, found %s)".
    bool CheckMessage(const QString& ATitle, uint16_t AVersion, QString& AMessage) const;
    // The message goes to the error hook (base/errorhook.h).
    bool CheckMessage(const QString& ATitle, uint16_t AVersion) const;
    bool IsEmpty() const { return FTitle.isEmpty(); }

    const QString& Title() const { return FTitle; }
    uint16_t Version() const { return FVersion; }
    TXMLSaveInfo SaveInfo;

    static void DescribeType(TTypeBuilder<TXMLDocProps>& b);
    static QString VersionText(uint16_t AVersion);

private:
    QString FTitle;
    uint16_t FVersion = 0;
};

class TXMLFileDocProp : public TXMLStream {
public:
    TXMLDocProps& DocumentProperties() { return FDocProp; }
    const QString& ErrorMessage() const { return FErrorMessage; }

    // CheckMessage; the message also goes to the error hook unless silent.
    bool Check(const QString& ATitle, uint16_t AVersion, bool ASilent);

    // "File "<name>": <reason>" in ErrorMessage on failure ("not found.",
    // "invalid format", "unexpected format", a version mismatch).
    bool QuickLoadAndCheck(const QString& AFileName, bool AUseByteWrapper, bool ADecompress, uint16_t AKey,
                           const QString& ATitle, uint16_t AVersion);
    // The reason alone in ErrorMessage on failure.
    bool QuickLoadAndCheck(TStream& AStream, bool AUseByteWrapper, bool ADecompress, uint16_t AKey,
                           const QString& ATitle, uint16_t AVersion);
    // The document (with the document properties set up) as bytes,
    // compressed with CompLevel when asked, scrambled when the key is not 0,
    // and with the byte wrapper stored in a wrapper document. Empty on
    // failure, with the reason in ErrorMessage.
    QByteArray QuickSaveToBytes(bool AUseByteWrapper, bool ACompress, uint16_t AKey, const QString& ATitle,
                                uint16_t AVersion);
    QByteArray QuickSaveToString(bool AUseByteWrapper, bool ACompress, uint16_t AKey, const QString& ATitle,
                                 uint16_t AVersion)
    {
        return QuickSaveToBytes(AUseByteWrapper, ACompress, AKey, ATitle, AVersion);
    }
    bool QuickSaveToFile(const QString& AFileName, bool AUseByteWrapper, bool ACompress, uint16_t AKey,
                         const QString& ATitle, uint16_t AVersion);
    // The payload of a byte-wrapper document; empty with "error decoding
    // content" (or the check's reason) in ErrorMessage on failure.
    QByteArray QuickGetBinWrap(TStream& AStream, bool ADecompress, uint16_t AKey, const QString& ATitle,
                               uint16_t AVersion);
    QByteArray QuickGetBinWrap(const QString& AFileName, bool ADecompress, uint16_t AKey, const QString& ATitle,
                               uint16_t AVersion);
    bool QuickGetBinWrap(TStream& AStream, TStream& AOutput, bool ADecompress, uint16_t AKey, const QString& ATitle,
                         uint16_t AVersion);
    // The bytes stored once through QuickSetBinWrap in a document with these
    // properties, saved to the file; QuickGetBinWrap reads it back.
    bool xcQuickSaveBinWrap(const QString& AFileName, const QByteArray& ABytes, bool ACompress, uint16_t AKey,
                            const QString& ATitle, uint16_t AVersion);

    // One call: the object serialized at the root path and saved, or the
    // file loaded, checked and read into the object. AErrorMessage (when
    // given) receives the message of a failure.
    template <class T>
    static bool cQuickSaveToFile(T& AObject, const QString& AFileName, const QString& ATitle, uint16_t AVersion,
                                 const QString& ARootPath, bool AUseByteWrapper, bool ACompress, uint16_t AKey,
                                 QString* AErrorMessage = nullptr)
    {
        TXMLFileDocProp doc;
        try {
            doc.XMLOut(AObject, ARootPath);
        } catch (const std::exception& e) {
            if (AErrorMessage)
                *AErrorMessage = QString::fromUtf8(e.what());
            return false;
        }
        const bool ok = doc.QuickSaveToFile(AFileName, AUseByteWrapper, ACompress, AKey, ATitle, AVersion);
        if (AErrorMessage)
            *AErrorMessage = doc.ErrorMessage();
        return ok;
    }
    template <class T>
    static bool cQuickLoadAndCheck(T& AObject, const QString& AFileName, const QString& ATitle, uint16_t AVersion,
                                   const QString& ARootPath, bool AUseByteWrapper, bool ADecompress, uint16_t AKey,
                                   QString* AErrorMessage = nullptr)
    {
        TXMLFileDocProp doc;
        const bool ok = doc.QuickLoadAndCheck(AFileName, AUseByteWrapper, ADecompress, AKey, ATitle, AVersion);
        if (ok)
            doc.XMLIn(AObject, ARootPath);
        if (AErrorMessage)
            *AErrorMessage = doc.ErrorMessage();
        return ok;
    }

protected:
    void AfterLoad() override;
    void BeforeSave() override;

private:
    bool LoadChecked(TStream& AStream, bool AUseByteWrapper, bool ADecompress, uint16_t AKey, const QString& ATitle,
                     uint16_t AVersion, QString& AReason);
    QByteArray GetBinWrap(TStream& AStream, bool ADecompress, uint16_t AKey, const QString& ATitle, uint16_t AVersion,
                          QString& AReason);
    static QString FileMessage(const QString& AFileName, const QString& AReason);

    TXMLDocProps FDocProp;
    QString FErrorMessage;
};
