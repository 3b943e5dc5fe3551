#pragma once
// The caption and free comment text of a diagram container, a page or a
// dispersion-curve set, each with its own visibility and alignment. Stored
// as a block of our binary files and as a small XML fragment.
//
// Block "THugeComment" (512-byte header, little-endian), followed directly
// by one "THugeString" block (base/hugestrg.h) with the comment text:
//   0   16  identifier "THugeComment", zero-padded
//   16   2  version 260
//   18   2  header size 512
//   20   4  total size: 512 + the whole nested block
//   24   1  caption visible (0 or 1)
//   25   1  comment visible (0 or 1)
//   26   1  caption alignment (0 left, 1 right, 2 centre)
//   27   1  comment alignment
//   28   4  zero
//   32 256  caption: length byte L, then L bytes of UTF-8 (L <= 255), rest zero
//   288 224 zero
//
// XML form (below the owner's node): elements Caption and Comment, each with
// the attributes Text, Visible ("True"/"False") and Align (0 to 2).
#include <QDomNode>
#include <QString>
#include <cstdint>

class TFile;

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

class THugeComment {
public:
    // Caption visible and centred; comment hidden and left-aligned; both empty.
    THugeComment() = default;
    virtual ~THugeComment() = default;
    THugeComment(const THugeComment& o) { Assign(o); }
    THugeComment& operator=(const THugeComment& o)
    {
        Assign(o);
        return *this;
    }

    // Both texts, both flags and both alignments.
    void Assign(const THugeComment& Source);
    // Empties both texts; flags and alignments stay.
    void Clear();

    // Writes the block with its nested text block; true when all was written.
    bool Save(TFile& AFile);
    // Reads the block written by Save. False for another identifier, version
    // or header size and for a short or damaged file; the comment is then
    // empty, hidden and left-aligned, and so is the caption.
    bool Load(TFile& AFile);
    // The six attributes below ANode; true when a node was given.
    bool XMLSave(const QDomNode& ANode) const;
    // Missing texts are empty, missing flags false, missing or out-of-range
    // alignments left.
    bool XMLLoad(const QDomNode& ANode);

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& v) { FCaption = v; }
    bool CaptionVisible() const { return FCaptionVisible; }
    void SetCaptionVisible(bool v) { FCaptionVisible = v; }
    TAlignment CaptionAlign() const { return FCaptionAlign; }
    void SetCaptionAlign(TAlignment v) { FCaptionAlign = v; }
    bool CommentVisible() const { return FCommentVisible; }
    void SetCommentVisible(bool v) { FCommentVisible = v; }
    TAlignment CommentAlign() const { return FCommentAlign; }
    void SetCommentAlign(TAlignment v) { FCommentAlign = v; }
    // The comment.
    const QString& Text() const { return FComment; }
    void SetText(const QString& v) { FComment = v; }

    friend bool operator==(const THugeComment& a, const THugeComment& b)
    {
        return a.FCaptionVisible == b.FCaptionVisible && a.FCaptionAlign == b.FCaptionAlign &&
               a.FCaption == b.FCaption && a.FCommentVisible == b.FCommentVisible &&
               a.FCommentAlign == b.FCommentAlign && a.FComment == b.FComment;
    }

private:
    bool FCaptionVisible = true;
    TAlignment FCaptionAlign = taCenter;
    QString FCaption;
    bool FCommentVisible = false;
    TAlignment FCommentAlign = taLeftJustify;
    QString FComment;
};
