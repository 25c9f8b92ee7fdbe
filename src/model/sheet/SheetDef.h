// A sheet definition: the layout of one kind of answer sheet, loaded from its
// ".sdn" text (or the scrambled ".sdf" form of it).
#pragma once

#include "model/sheet/ModelLimits.h"
#include "model/sheet/TextList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

// The response layout of one paper (or of the one paper of a sub-test part).
struct TPaperSpec {
    std::uint8_t SheetStyle = 0;   // 0 true/false parts, 1 single answer
    std::int16_t Parts = 0;        // responses per question
    std::int16_t MaxResps = 0;     // response positions
    std::int16_t FirstNumber = 1;  // first question number printed
    std::int16_t FirstPage = 1;
    std::int16_t NumPages = 1;

    bool operator==(const TPaperSpec&) const = default;
};

// Where a field is overprinted on the sheet. Positions are as the sheet
// definition gives them; the overprinting code interprets them. Only an
// overprinted field reads its geometry; the others stay all zero.
struct TOmrGeometry {
    bool Overprint = false;
    bool OMR = false;
    std::int32_t Side = 0;
    float Top = 0;
    float Left = 0;
    float Bottom = 0;
    float Right = 0;
    std::int32_t Track = 0;
    float RowPitch = 0;     // tenths
    float TrackPitch = 0;
    std::int32_t Digits = 0;
    float DigitPos = 0;
    std::int32_t RowOffset = 0;
    std::int32_t TrackOffset = 0;
    std::int32_t Length = 0;
    std::string Mask;
    std::string Chars;
    std::int32_t CharRows = 0;

    bool operator==(const TOmrGeometry&) const = default;
};

// Lookup types.
inline constexpr std::uint8_t kLookupCoded = 1;
inline constexpr std::uint8_t kLookupNumber = 2;
inline constexpr std::uint8_t kLookupDate = 3;
inline constexpr std::uint8_t kLookupText = 4;

// One user field of the sheet (column USERn of the response table).
struct TLookupSpec {
    std::string Label;
    std::uint8_t Type = kLookupCoded;
    bool Required = false;
    std::uint16_t BufferStart = 0;
    std::uint8_t BufferLen = 0;
    std::string Undefined = "?????";
    bool Visible = false;
    bool Sortable = false;
    bool Imported = false;
    bool Exported = false;
    bool Narrative = false;
    bool Feedback = false;
    std::int32_t VersionPaper = 0;
    bool Selection = false;
    bool EMail = false;
    bool Classify = false;
    bool InGrid = false;
    bool NamePanel = false;
    bool Batch = false;
    TOmrGeometry Geometry;
    std::int32_t MaxValue = 0;
    std::int32_t DataLength = 0;
    std::int32_t MinYear = 0;
    std::int32_t MaxYear = 0;
    std::int32_t PaperNo = 0;
    bool Editable = false;
    TextList ValueTexts;    // type 1: display texts
    TextList ExportValues;  // type 1: stored values, parallel

    bool operator==(const TLookupSpec&) const = default;
};

// The check-digit rule of candidate numbers. The check is made only when
// Length and Level are both non-zero.
struct TChecksum {
    bool Custom = false;
    std::string Name;
    std::int16_t Modulus = 0;
    std::int16_t Length = 0;
    std::array<std::int16_t, kChecksumWeights> Mults{};
    std::uint8_t Level = 0;

    bool operator==(const TChecksum&) const = default;
};

// The rule that checks a field of the captured data against a file name, the
// exam number or a range. ActionOnFail 0 means no validation is made.
struct TFieldValidation {
    std::string FieldName;
    std::uint8_t FieldLength = 0;
    std::string FieldMask;
    std::uint16_t FieldStart = 0;
    std::int32_t MinValue = 0;
    std::int32_t MaxValue = 0;
    std::uint8_t ActionOnFail = 0;
    bool BasedOnFileName = false;
    bool BasedOnTestNo = false;
    std::uint8_t IgnoreAtStartIfAnswers = 0;
    std::uint8_t IgnoreAtEndIfAnswers = 0;

    bool operator==(const TFieldValidation&) const = default;
};

// The layout of a sheet; a sub-test part is itself one, with one paper.
struct TSheetDefInfo {
    std::string LongDescription;
    std::string ShortDescription;
    std::uint8_t PaperCount = 1;
    std::int16_t Questions = 0;
    std::vector<TPaperSpec> Papers;
    std::vector<TLookupSpec> Lookups;
    std::vector<TSheetDefInfo> SubTestParts;
    std::uint8_t CandNoLen = 12;
    bool CandNoVariable = false;
    std::string CandNoMissingSymbols = " ";
    std::vector<std::string> CandNoVarIgnore;
    std::uint8_t CandNameLen = 50;
    std::uint8_t CandNameTrim = 0;
    TOmrGeometry CandNoGeometry;
    TOmrGeometry CandNameGeometry;
    TOmrGeometry ExamNoGeometry;
    TOmrGeometry ExamNameGeometry;
    TOmrGeometry ExamDateGeometry;
    char TrueChar = 'T';
    char FalseChar = 'F';
    char DontKnowChar = 'D';
    bool CM = false;
    bool CMBonus = false;
    std::int32_t CMLevels = 5;
    std::string CMTags = "12345";
    bool PaperNoInFile = false;

    bool hasSubTestParts() const noexcept { return !SubTestParts.empty(); }

    bool operator==(const TSheetDefInfo&) const = default;
};

// [Import] of a definition.
struct SheetImportRule {
    std::string FieldName;
    std::uint8_t FieldLength = 0;
    bool BasedOnTestNo = false;

    bool operator==(const SheetImportRule&) const = default;
};

// [Test Number] and [Subject]: a field of the sheet; Length 0 = not on the sheet.
struct SheetTextField {
    std::uint8_t Length = 0;
    std::string Mask;
    bool Required = false;
    std::string Description;

    bool operator==(const SheetTextField&) const = default;
};

struct TSheetDef {
    TSheetDef() = default;
    explicit TSheetDef(std::string fileName) : FileName(std::move(fileName)) {}

    std::string FileName;   // relative to the data folder, extension ".sdn"
    TSheetDefInfo Info;
    TChecksum Checksum;
    TFieldValidation Validation;
    SheetImportRule ImportRule;
    SheetTextField TestNumber{0, {}, false, "Test Number"};
    std::int32_t BatchValuesLength = 0;
    std::string BatchLabel;
    SheetTextField Subject{0, {}, false, "Subject"};
    bool CustomExport = false;
    std::string ExportName;
    std::string ExportDescription = "Custom Export";
    bool CustomReport = false;
    std::string ReportName;
    std::string ReportDescription = "Custom Report";
    std::string ReportShortName = "Custom Report";
    bool AllowTestQns = false;
    bool HideCorrectAnswers = false;
    bool AllowNonContig = true;
    bool ValidateCandName = false;
    bool OMRSheet = true;
    bool ImportWizard = false;
    bool Versions = false;
    bool Selections = false;
    std::int32_t SelectionLength = 0;
    std::int32_t MaxSelections = 0;
    bool NumericSelections = false;
    std::int32_t BatchField = 0;   // 1-based lookup marked Batch; 0 = none
    std::string Scanner;
    bool HasEMail = false;
    bool HasClassify = false;
    std::uint8_t ExamPercent = 0;
    bool ShowSubTestsReport = false;
    bool HasOverprint = false;
    // The plain definition text the sheet was read from. The overprinting
    // code reads its alignment sections from it, so no plain copy of a
    // scrambled definition ever has to be written to disk.
    std::string DefinitionText;

    bool operator==(const TSheetDef&) const = default;
};

// One installed sheet in the sheet registry.
struct TSheetsRegistered {
    std::string Description;   // short or long description, as the option says
    std::string DecodeFile;    // definition name with ".dec" (OMR) or ".sdf"
    std::uint8_t PaperCount = 0;
    std::array<std::int32_t, kMaxPapers> PaperResponses{};
    std::array<std::int32_t, kMaxPapers> PaperQuestions{};
    // Shared with the response windows bound to it, so a reload that drops
    // the entry never leaves a window with a freed definition.
    std::shared_ptr<TSheetDef> SheetDef;
};

// A registry entry for a definition loaded under `identifier` ("name.sd"):
// the description, the decode-file name and the responses and questions of
// each paper or sub-test part.
TSheetsRegistered MakeSheetRegistration(const std::string& identifier, std::unique_ptr<TSheetDef> sheet,
                                        bool useShortNames);

// True when the sheet has two or more papers and sub-test parts.
bool HasMultiPaperSubTests(const TSheetDefInfo& info) noexcept;

// Questions a paper spec holds: its positions on single-answer
// papers, else positions divided by parts (a Parts of 0 counting as 1).
// `singleAnswer` says how the caller reads the sheet style.
int SpecQuestions(const TPaperSpec& spec, bool singleAnswer) noexcept;

// The label of the subject field: the sheet's own description when the sheet
// has the field, else the program-wide label given.
std::string SheetSubjectLabel(const TSheetDef& sheet, const std::string& settingsSubjectLabel);
// The same for the test-number field.
std::string SheetTestNumberLabel(const TSheetDef& sheet, const std::string& settingsTestNoLabel);

} // namespace km
