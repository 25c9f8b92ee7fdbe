// Drawing on pre-printed OMR sheets: sheet positions (hundredths of an inch,
// track numbers, line numbers) turned into page inches corrected by the
// printer alignment, and the drawing operations of overprinting on the
// report canvas: lines, boxes, OMR marks, texts, grids of marks that encode
// digits and characters, and the alignment marks of the printer test page.
#pragma once

#include "capture/overprint/OvpSheet.h"
#include "platform/Error.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/RtfText.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
namespace canvas {
class ReportCanvas;
struct Picture;
}

class EOvpErr : public Error {
public:
    using Error::Error;
};

inline constexpr std::string_view kPrinterAlignmentSection = "Printer Alignment";

// Justification codes of the text operations.
inline constexpr int kJustCentre = 0;
inline constexpr int kJustStart = 1;
inline constexpr int kJustEnd = 2;
inline constexpr int kJustBlock = 3;

// Directions of the repeating operations.
inline constexpr int kDirDown = 1;
inline constexpr int kDirAcross = 2;

// Rotation codes of OverpText.
inline constexpr int kRot90 = 2;
inline constexpr int kRot180 = 3;
inline constexpr int kRot270 = 4;

// A plain memo: its text (lines end at CR LF, LF or CR) and the alignment
// each of its lines is printed with.
struct TOvpMemo {
    std::string Text;
    canvas::Justify Alignment = canvas::Justify::Left;
};

// The grey of a shade: percent of black mixed with white.
canvas::Color shadeColor(int shade) noexcept;
// The canvas font of a stored overprint font (system colours print black).
canvas::Font ovpCanvasFont(const TOvpFont& font);

class TOverprintPrint {
public:
    std::string AlignIniFile = "tollomr.ini";
    std::int32_t LeftOffset = 0;
    std::int32_t TopOffset = 0;
    std::int32_t AcrossScale = 1000;
    std::int32_t DownScale = 1000;
    TOverprintSheet* OverprintSheet = nullptr;
    std::int32_t PrintBlockWidth = 0;
    // Draws the test page in place of the standard one when set.
    std::function<void(canvas::ReportCanvas&)> OnAlignOvp;
    // The last aligned printer and the tray to align (not stored).
    std::string PrinterName;
    std::string TrayName;
    // The item being drawn, named in the message when it cannot be drawn.
    std::string FieldName;
    // Told why an item draws nothing (outside the page, a picture that
    // cannot be read); without it such a fault raises EOvpErr.
    std::function<void(const std::string&)> OnFault;

    // Conversions (hundredths of an inch).
    double TracksTo100ths(double track) const;
    double LPitchTo100ths(double line) const;
    // A sheet position across or down in hundredths.
    double AcrossTo100ths(double across) const;
    double DownTo100ths(double down) const;
    // Hundredths to page inches, with the alignment.
    double PageX(double x100) const;
    double PageY(double y100) const;
    double ScaleWidth(double w100) const;
    double ScaleHeight(double h100) const;

    void PrintTextJust(canvas::ReportCanvas& c, std::string_view text, int justify) const;
    void DrawLine(canvas::ReportCanvas& c, int penWidth, double x1, double y1, double x2, double y2) const;
    void DrawRectangle(canvas::ReportCanvas& c, canvas::PenStyle penStyle, int shade, int penWidth, double left,
                       double top, double width, double height) const;
    void OverpLine(canvas::ReportCanvas& c, double x1, double y1, double x2, double y2) const;
    void OverpDottedLine(canvas::ReportCanvas& c, double x1, double y1, double x2, double y2, double dash,
                         double gap, bool stopShort) const;
    void OverpBox(canvas::ReportCanvas& c, double x, double y, double width, double height, int shade,
                  canvas::PenStyle penStyle, int penWidth) const;
    void OverpAcrossBox(canvas::ReportCanvas& c, double x, double y) const;
    void OverpOMRMark(canvas::ReportCanvas& c, double x, double y) const;
    void OverpString(canvas::ReportCanvas& c, std::string_view text, double x, double y, int justify) const;
    void OverpFontString(canvas::ReportCanvas& c, std::string_view text, double x, double y, int justify,
                         const canvas::Font& font) const;
    void OverpRotString(canvas::ReportCanvas& c, std::string_view text, double x, double y, int justify,
                        double angle) const;
    void OverpRotFontString(canvas::ReportCanvas& c, std::string_view text, double x, double y, int justify,
                            double angle, const canvas::Font& font) const;
    void OverpJustString(canvas::ReportCanvas& c, std::string_view text, double x1, double x2, double y,
                         int justify) const;
    void OverpJustFontString(canvas::ReportCanvas& c, std::string_view text, double x1, double x2, double y,
                             int justify, const canvas::Font& font) const;
    void OverpClipString(canvas::ReportCanvas& c, std::string_view text, double x, double clipX, double y) const;
    void OverpClipFontString(canvas::ReportCanvas& c, std::string_view text, double x, double clipX, double y,
                             const canvas::Font& font) const;
    void OverpRectString(canvas::ReportCanvas& c, std::string_view text, int left, int top, int right,
                         int bottom) const;
    void OverpRectFontString(canvas::ReportCanvas& c, std::string_view text, const canvas::Font& font, int left,
                             int top, int right, int bottom) const;

    // Pictures and boxes of text. Each draws nothing, and reports the fault,
    // when its box does not lie on the page.
    //
    // The picture fitted into the box (hundredths of an inch), never enlarged,
    // centred in it; its pixels count as hundredths.
    void OvpImageInRect(canvas::ReportCanvas& c, std::shared_ptr<const canvas::Picture> picture, double left,
                        double top, double width, double height) const;
    // The same from a picture file; one that cannot be read draws nothing.
    void OvpImageInRect(canvas::ReportCanvas& c, const std::filesystem::path& picture, double left, double top,
                        double width, double height) const;
    // The text wrapped into the box from (x, y), width and height in sheet
    // units, turned by the rotation code; leaves the canvas font turned.
    void OverpText(canvas::ReportCanvas& c, std::string_view text, double x, double y, double width, double height,
                   int justify, int rotation, const canvas::Font& font);
    // The memo's lines from the top of the box, as many as fit above its
    // bottom. With printAll a line longer than the box wraps onto the next
    // ones, so every word shows; without, each memo line takes one printed
    // line, cut at the box's right edge.
    void OverpMemo(canvas::ReportCanvas& c, const TOvpMemo& memo, bool printAll, double left, double right,
                   double top, double bottom);
    void OverpFontMemo(canvas::ReportCanvas& c, const TOvpMemo& memo, bool printAll, double left, double right,
                       double top, double bottom, const canvas::Font& font);
    // Formatted memo text (paragraphs with bold, italic and underline; plain
    // text when it is not formatted), wrapped so that every line prints.
    void OverpRtfMemo(canvas::ReportCanvas& c, const TOvpMemo& memo, double left, double right, double top,
                      double bottom);
    // The formatted content of a rich-text editor; nothing when its text is blank.
    void OverpRte(canvas::ReportCanvas& c, const std::vector<canvas::StyledParagraph>& content, double left,
                  double right, double top, double bottom);

    int OverpBin(canvas::ReportCanvas& c, std::int64_t value, double x, double y, double step, int direction) const;
    int OverpBCDNumbers(canvas::ReportCanvas& c, std::int64_t value, double x, double y, double step,
                        int direction) const;
    void OverpNumeric(canvas::ReportCanvas& c, std::int64_t value, int count, double x, double y, double step,
                      int direction) const;
    void OverpDecimal(canvas::ReportCanvas& c, std::int64_t value, int count, double x, double y,
                      double acrossStep, double downStep, int direction) const;
    void OverpBCD(canvas::ReportCanvas& c, std::int64_t value, int count, double x, double y, double acrossStep,
                  double downStep, int direction) const;
    void OverpMask(canvas::ReportCanvas& c, std::string_view text, std::string_view mask, std::string_view alphabet,
                   int alphabetRows, double x0, double y0, double acrossStep, double downStep, int layout,
                   int printStyle, double printPos, const canvas::Font& font, double rowOffset,
                   double trackOffset) const;
    void OverpBoxedText(canvas::ReportCanvas& c, std::string_view text, int count, double x, double y, double step,
                        int direction) const;
    void OverpTextMarks(canvas::ReportCanvas& c, std::string_view text, std::string_view alphabet, int count,
                        double x, double y, double acrossStep, double downStep, int direction) const;
    void OverpAlignText(canvas::ReportCanvas& c) const;
    void OverpAlignMark(canvas::ReportCanvas& c, int which) const;

    // The file of [Printer Alignment]: "tollomr.ini" when AlignIniFile has no
    // file name, ".ini" added when it has no extension, the program's folder
    // when it has no folder.
    std::filesystem::path AlignIniFileName(const std::filesystem::path& programFile) const;
    bool LoadAlignment(const std::filesystem::path& programFile);
    // Writes the section; a failed write shows the privileges box and gives false.
    bool SaveAlignment(const std::filesystem::path& programFile, MessageService& messages) const;

    // Whether a box in page inches lies on the canvas's page; reports the
    // fault naming FieldName when it does not.
    bool OnPage(const canvas::ReportCanvas& c, const canvas::Rect& box) const;
    // Reports why the current item draws nothing.
    void Fault(const std::string& text) const;

private:
    const TOverprintSheet& sheet() const;
    canvas::Rect sheetBox(double left, double right, double top, double bottom) const;
    void printAt(canvas::ReportCanvas& c, std::string_view text, double x100, double y100, int justify) const;
    void clipAt(canvas::ReportCanvas& c, std::string_view text, double x, double clipX, double y) const;
};

} // namespace km
