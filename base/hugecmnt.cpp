/*
 * Stores a caption and a longer comment, with their visibility and alignment, either as a binary
 * block or as XML attributes. The binary form is a fixed-size header that holds the caption and
 * the flags, followed by the comment text. Loading checks the header before it reads that text,
 * and out-of-range alignments fall back to left in both forms.
 */
#include "base/hugecmnt.h"

#include <QDomElement>

#include "base/fileclas.h"
#include "base/hugestrg.h"
#include "base/lebytes.h"
#include "base/unicodes.h"
#include "base/vxmlwrap.h"

namespace {

constexpr const char* kIdent = "THugeComment";
constexpr uint16_t kVersion = 260;
constexpr int kHeaderSize = 512;
constexpr int kCaptionOffset = 32;

// Guards the cast against stored numbers outside the enum, so a byte of 7 becomes taLeftJustify.
TAlignment AlignOf(int v) { return v >= 0 && v <= 2 ? TAlignment(v) : taLeftJustify; }

} // namespace

void THugeComment::Assign(const THugeComment& Source)
{
    if (&Source == this)
        return;
    FCaptionVisible = Source.FCaptionVisible;
    FCaptionAlign = Source.FCaptionAlign;
    FCaption = Source.FCaption;
    FCommentVisible = Source.FCommentVisible;
    FCommentAlign = Source.FCommentAlign;
    FComment = Source.FComment;
}

void THugeComment::Clear()
{
    // Only the texts are emptied; the visibility flags and alignments stay as they were.
    FCaption.clear();
    FComment.clear();
}

bool THugeComment::Save(TFile& AFile)
{
    uint8_t h[kHeaderSize] = {};
    StrCopyAnsi(h, BlockIdentSize, kIdent);
    le::PutU16(h, BlockVersionOffset, kVersion);
    le::PutU16(h, BlockHeaderSizeOffset, kHeaderSize);
    h[24] = FCaptionVisible ? 1 : 0;
    h[25] = FCommentVisible ? 1 : 0;
    h[26] = uint8_t(FCaptionAlign);
    h[27] = uint8_t(FCommentAlign);
    StringToUtf8Short(h + kCaptionOffset, 255, FCaption);
    // The header has to go out before the comment text, because Load reads them in that order.
    bool ok = AFile.WriteMarkHeader(h, kHeaderSize);
    if (ok)
        ok = WriteHugeString(AFile, FComment);
    // Called even after a failed write, which is why its result is kept apart and combined only at
    // the end.
    const bool updated = AFile.UpdateHeader(h + BlockTotalSizeOffset);
    return ok && updated;
}

bool THugeComment::Load(TFile& AFile)
{
    // Empties the comment up front, so a rejected block does not leave the former text behind.
    Clear();
    uint8_t h[kHeaderSize] = {};
    const bool read = AFile.Read(h, kHeaderSize);
    // Identifier, header size and version must all match exactly; a block with another version
    // number is refused.
    const bool match = read && CompareIdentField(h, BlockIdentSize, kIdent) == 0 &&
                       le::GetU16(h, BlockHeaderSizeOffset) == kHeaderSize &&
                       le::GetU16(h, BlockVersionOffset) == kVersion;
    if (!match)
        std::fill(std::begin(h), std::end(h), uint8_t(0));   // nothing of a foreign block is taken
    // These lines also run for a rejected block, where the zeroed header resets the caption and
    // both flags before false is returned.
    FCaption = Utf8ShortToString(h + kCaptionOffset);
    FCaptionVisible = h[24] != 0;
    FCommentVisible = h[25] != 0;
    FCaptionAlign = AlignOf(h[26]);
    FCommentAlign = AlignOf(h[27]);
    if (!match)
        return false;
    return ReadHugeString(AFile, FComment);
}

bool THugeComment::XMLSave(const QDomNode& ANode) const
{
    if (ANode.isNull())
        return false;
    // An empty text writes nothing; a node saved into before must not keep
    // its former text then.
    for (const char* e : {"Caption", "Comment"}) {
        // QDomNode is a shared handle, so removing the attribute here changes the caller's
        // document although ANode is const.
        QDomElement old = ANode.firstChildElement(e);
        if (!old.isNull())
            old.removeAttribute("Text");
    }
    WriteXMLText(ANode, "Caption/@Text", FCaption);
    WriteXMLBool(ANode, "Caption/@Visible", FCaptionVisible);
    WriteXMLInt(ANode, "Caption/@Align", FCaptionAlign);
    WriteXMLText(ANode, "Comment/@Text", FComment);
    WriteXMLBool(ANode, "Comment/@Visible", FCommentVisible);
    WriteXMLInt(ANode, "Comment/@Align", FCommentAlign);
    return true;
}

bool THugeComment::XMLLoad(const QDomNode& ANode)
{
    // A null node leaves the object untouched, unlike a failed binary Load, which resets it.
    if (ANode.isNull())
        return false;
    // The empty default matters: XMLSave leaves out empty texts, and a missing attribute must
    // replace whatever the object held before.
    FCaption = ReadXMLTextDef(ANode, "Caption/Text", QString());
    FComment = ReadXMLTextDef(ANode, "Comment/Text", QString());
    FCaptionVisible = ReadXMLBoolDef(ANode, "Caption/Visible", false);
    FCommentVisible = ReadXMLBoolDef(ANode, "Comment/Visible", false);
    FCaptionAlign = AlignOf(ReadXMLIntRange(ANode, "Caption/Align", 0, 0, 2));
    FCommentAlign = AlignOf(ReadXMLIntRange(ANode, "Comment/Align", 0, 0, 2));
    return true;
}
