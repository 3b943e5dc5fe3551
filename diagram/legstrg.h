#pragma once
// The header and axis texts of a diagram container beside its caption and
// comment: three headers (left, right, bottom), three axis texts and the
// switch of the plane legend, kept in one fixed 4096-byte block.
//
// Block "TDiagramLegend" (little-endian, every byte not listed is zero):
//   0     16  identifier "TDiagramLegend", zero-padded
//   16     2  version 256
//   18     2  header size 4096
//   20     4  total size 4096
//   24     1  legend visible (0 or 1)
//   1024 384  HeaderLeft
//   1408 384  HeaderRight
//   1792 384  HeaderBot
//   2176 768  reserved
//   2944 384  AxisTextX
//   3328 384  AxisTextY
//   3712 384  AxisTextZ
// Each 384-byte text record: a length byte L and L bytes of UTF-8 (L <= 255,
// cut at a whole character) at 0, visible (0 or 1) at 256, alignment
// (0 left, 1 right, 2 centre) at 258.
#include <QString>
#include <cstdint>

#include "base/hugecmnt.h"

class TFile;

class TLegendString {
public:
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& v) { FCaption = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { FAlignment = v; }
    // Copies all fields; nullptr does nothing.
    void Assign(const TLegendString* Source);
    bool operator==(const TLegendString&) const = default;

private:
    QString FCaption;
    bool FVisible = false;
    TAlignment FAlignment = taLeftJustify;
};

class TDiagramLegend {
public:
    static constexpr int BlockSize = 4096;

    TLegendString& HeaderLeft() { return FHeaderLeft; }
    TLegendString& HeaderRight() { return FHeaderRight; }
    TLegendString& HeaderBot() { return FHeaderBot; }
    TLegendString& AxisTextX() { return FAxisTextX; }
    TLegendString& AxisTextY() { return FAxisTextY; }
    TLegendString& AxisTextZ() { return FAxisTextZ; }
    const TLegendString& HeaderLeft() const { return FHeaderLeft; }
    const TLegendString& HeaderRight() const { return FHeaderRight; }
    const TLegendString& HeaderBot() const { return FHeaderBot; }
    const TLegendString& AxisTextX() const { return FAxisTextX; }
    const TLegendString& AxisTextY() const { return FAxisTextY; }
    const TLegendString& AxisTextZ() const { return FAxisTextZ; }
    bool LegendVisible() const { return FLegendVisible; }
    void SetLegendVisible(bool v) { FLegendVisible = v; }

    // Copies all fields; nullptr does nothing.
    void Assign(const TDiagramLegend* Source);
    bool operator==(const TDiagramLegend&) const = default;

    // The block as written by Save.
    void ToBlock(uint8_t (&Block)[BlockSize]) const;
    // Writes the 4096 bytes; the write's result.
    bool Save(TFile& AFile) const;
    // Reads 4096 bytes; false, with the legend unchanged, when the read fails
    // or the identifier, version or header size differ.
    bool Load(TFile& AFile);

private:
    TLegendString FHeaderLeft;
    TLegendString FHeaderRight;
    TLegendString FHeaderBot;
    TLegendString FAxisTextX;
    TLegendString FAxisTextY;
    TLegendString FAxisTextZ;
    bool FLegendVisible = true;
};
