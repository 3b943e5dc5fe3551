#pragma once
// Copying the texts of a diagram container to and from the two text objects
// of its comment dialog: the top header is the caption, the comment label
// the comment of a THugeComment; the left, right and bottom headers and the
// plane legend's switch are a TDiagramLegend.
class TDiagramContainer;
class TDiagramLegend;
class THugeComment;

// The container's texts, alignments and visibilities into the two objects.
void ReadContainerTexts(TDiagramContainer* AContainer, THugeComment& AComment, TDiagramLegend& ALegend);
// The reverse. The comment becomes the outermost bottom band; a visible
// bottom legend goes right below a visible bottom header and a visible right
// legend right of a visible right header; the macro labels are repainted.
void CopyContainerTexts(TDiagramContainer* AContainer, const THugeComment& AComment, const TDiagramLegend& ALegend);
