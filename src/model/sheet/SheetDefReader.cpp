// The sheet-definition text: sections, keys and defaults, read in a fixed
// order so that the first faulty value is the one reported.
#include "model/sheet/SheetDefReader.h"

#include "foundation/text/Numbers.h"

#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace km {

namespace {

const char* const kDecodeFile = "Decode File";

// The most entries a coded list holds.
constexpr int kMaxCodedValues = 32767;

// n when `name` is `prefix` (in any letter case) followed by n as the key of
// list entry n is written ("Value12"): 1 to `count`, no sign, no leading
// zero. 0 for any other name. It runs for every line of a long list: the
// prefix is a literal, so its exact spelling is compared in place.
template <std::size_t N>
[[gnu::always_inline]] inline int listEntry(std::string_view name, const char (&prefix)[N], int count) noexcept
{
    constexpr std::size_t size = N - 1;
    if (name.size() <= size || name.size() > size + 5)
        return 0;
    if (std::memcmp(name.data(), prefix, size) != 0 && !sameNameCaseBlind(name.substr(0, size), {prefix, size}))
        return 0;
    const std::string_view digits(name.data() + size, name.size() - size);
    if (digits.front() == '0')
        return 0;
    int n = 0;
    for (const char c : digits) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9)
            return 0;
        n = n * 10 + static_cast<int>(digit);
    }
    return n <= count ? n : 0;
}

// A list line as a writer of sheet definitions puts it, "Value<n>=text" or
// "Export Value<n>=text" from the first byte, taken apart in one pass: the
// entry's number and its value as a key read gives it. Any other line
// (blanks before the name or the "=", another spelling, a number out of
// range) gives nullopt and is read by the general rules, which agree with
// this wherever this answers.
struct PlainEntry {
    int n = 0;
    bool exported = false;
    std::string_view value;
};

[[gnu::always_inline]] inline std::optional<PlainEntry> plainEntryLine(std::string_view raw) noexcept
{
    constexpr std::string_view value = "Value";
    constexpr std::string_view exportValue = "Export Value";
    PlainEntry entry;
    std::size_t at = 0;
    if (raw.starts_with(value))
        at = value.size();
    else if (raw.starts_with(exportValue))
        at = exportValue.size(), entry.exported = true;
    else
        return std::nullopt;
    const std::size_t digits = at;
    if (at == raw.size() || raw[at] == '0')
        return std::nullopt;
    int n = 0;
    for (; at < raw.size() && at - digits < 5; ++at) {
        const auto digit = static_cast<unsigned>(raw[at] - '0');
        if (digit > 9)
            break;
        n = n * 10 + static_cast<int>(digit);
    }
    if (at == digits || at == raw.size() || raw[at] != '=' || n > kMaxCodedValues)
        return std::nullopt;
    entry.n = n;
    entry.value = ini::line::unquoted(ini::line::trim(std::string_view(raw.data() + at + 1, raw.size() - at - 1)));
    return entry;
}

// A coded list's entries "Value<n>" and "Export Value<n>" as a walk over its
// section finds them, at [n]; the first line of a name is the one kept.
class CodedEntries {
public:
    // Entries are kept as places in `text`, which the values must lie in.
    explicit CodedEntries(std::string_view text) noexcept : m_base(text.data()) {}

    // Kept small, as a long list has two of these per entry.
    struct Entry {
        std::uint32_t at = 0; // + 1 (0: not found) from the start of the text
        std::uint32_t size = 0;
        bool found() const noexcept { return at != 0; }
    };

    // Room for a section of `lines` lines, each at most one entry.
    void expect(std::size_t lines)
    {
        const std::size_t most = std::min<std::size_t>(lines, kMaxCodedValues) + 1;
        m_values.reserve(most);
        m_exports.reserve(most);
    }
    void keepValue(int n, std::string_view text) { keep(m_values, n, text); }
    void keepExport(int n, std::string_view text) { keep(m_exports, n, text); }
    Entry value(std::size_t n) const noexcept { return n < m_values.size() ? m_values[n] : Entry{}; }
    Entry exported(std::size_t n) const noexcept { return n < m_exports.size() ? m_exports[n] : Entry{}; }
    std::string_view text(Entry entry) const noexcept { return {m_base + entry.at - 1, entry.size}; }

private:
    // Inline, as it runs for every entry of a long list; growing is not.
    [[gnu::always_inline]] void keep(std::vector<Entry>& entries, int n, std::string_view text)
    {
        const auto at = static_cast<std::size_t>(n);
        if (at >= entries.size())
            grow(entries, at);
        if (!entries[at].found())
            entries[at] = {static_cast<std::uint32_t>(text.data() - m_base + 1), static_cast<std::uint32_t>(text.size())};
    }

    [[gnu::noinline]] static void grow(std::vector<Entry>& entries, std::size_t at)
    {
        entries.resize(std::min<std::size_t>(std::max(at + 1, 2 * entries.size()), kMaxCodedValues + 1));
    }

    const char* m_base;
    std::vector<Entry> m_values;
    std::vector<Entry> m_exports;
};

// Reads keys with the definition's rules and raises, naming the file, for a
// value that does not fit its field.
class DefinitionText {
public:
    // `text` must outlive this object: its lines are read where they are.
    DefinitionText(std::string_view text, std::filesystem::path source)
        : m_text(text), m_ini(ini::IniDocument::parseInPlace(text)), m_source(std::move(source))
    {
    }

    std::string string(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const
    {
        return m_ini.readString(section, key, defaultValue);
    }

    std::int32_t integer(std::string_view section, std::string_view key, std::int32_t defaultValue) const
    {
        return m_ini.readInteger(section, key, defaultValue);
    }

    // An integer key: non-zero is true.
    bool boolean(std::string_view section, std::string_view key, bool defaultValue = false) const
    {
        return m_ini.readBool(section, key, defaultValue);
    }

    // A "Y"/"N" key: true only for exactly "Y".
    bool yesNo(std::string_view section, std::string_view key, bool defaultValue) const
    {
        return m_ini.readString(section, key, defaultValue ? "Y" : "N") == "Y";
    }

    std::int32_t ranged(std::string_view section, std::string_view key, std::int32_t defaultValue,
                        std::int32_t minimum, std::int32_t maximum) const
    {
        const auto value = integer(section, key, defaultValue);
        if (value < minimum || value > maximum)
            fail(section, key, value, "is not a number from " + std::to_string(minimum) + " to " + std::to_string(maximum));
        return value;
    }

    std::int16_t int16(std::string_view section, std::string_view key, std::int16_t defaultValue = 0) const
    {
        return static_cast<std::int16_t>(ranged(section, key, defaultValue, -32768, 32767));
    }

    std::uint16_t uint16(std::string_view section, std::string_view key, std::uint16_t defaultValue = 0) const
    {
        return static_cast<std::uint16_t>(ranged(section, key, defaultValue, 0, 65535));
    }

    std::uint8_t byte(std::string_view section, std::string_view key, std::uint8_t defaultValue = 0) const
    {
        return static_cast<std::uint8_t>(ranged(section, key, defaultValue, 0, 255));
    }

    // A count the model holds at most `limit` of.
    std::int32_t count(std::string_view section, std::string_view key, std::int32_t limit, std::string_view what) const
    {
        const auto value = integer(section, key, 0);
        if (value > limit)
            fail(section, key, value, "names more " + std::string(what) + " than the " + std::to_string(limit) + " a sheet can have");
        return std::max(value, 0);
    }

    float single(std::string_view section, std::string_view key, float defaultValue) const
    {
        return static_cast<float>(m_ini.readFloat(section, key, defaultValue));
    }

    char character(std::string_view section, std::string_view key, char defaultValue) const
    {
        const auto value = string(section, key, std::string(1, defaultValue));
        if (value.empty())
            failText("[" + std::string(section) + "] " + std::string(key) + " is empty");
        return value.front();
    }

    [[noreturn]] void fail(std::string_view section, std::string_view key, std::int64_t value,
                           const std::string& problem) const
    {
        failText("[" + std::string(section) + "] " + std::string(key) + "=" + std::to_string(value) + " " + problem);
    }

    [[noreturn]] void failText(const std::string& problem) const { throw FileFormatError(m_source, problem); }

    const std::filesystem::path& source() const noexcept { return m_source; }

    // The text read in place; empty for a section taken apart.
    std::string_view text() const noexcept { return m_text; }

    // Takes a section in one walk: the entries of a coded list go into
    // `entries`, made on text(), every other key into a text of its own that
    // is returned, to be read like this one. A long list then costs no index
    // of its keys for the few other keys read from the section.
    DefinitionText sectionApart(const std::string& section, CodedEntries& entries) const
    {
        std::string rest = "[" + section + "]\r\n";
        const auto keyLine = [&](std::string_view name, std::string_view value) {
            if (const int n = listEntry(name, "Value", kMaxCodedValues))
                entries.keepValue(n, value);
            else if (const int e = listEntry(name, "Export Value", kMaxCodedValues))
                entries.keepExport(e, value);
            else {
                // Quoted, so the value reads back as it is, quotes and blanks
                // at its ends included: a read strips one pair of quotes.
                rest += name;
                rest += "=\"";
                rest += value;
                rest += "\"\r\n";
            }
        };
        m_ini.document().forEachLine(
            section, [&](std::size_t lines) { entries.expect(lines); },
            [&](std::string_view raw) {
                if (const auto entry = plainEntryLine(raw)) {
                    if (entry->exported)
                        entries.keepExport(entry->n, entry->value);
                    else
                        entries.keepValue(entry->n, entry->value);
                    return;
                }
                const auto parts = ini::line::partsOf(raw);
                if (parts.kind == ini::line::LineParts::Kind::Pair)
                    keyLine(parts.name, ini::line::unquoted(parts.value));
            });
        return DefinitionText(ini::MemIniFile(rest), m_source);
    }

private:
    DefinitionText(ini::MemIniFile ini, std::filesystem::path source)
        : m_ini(std::move(ini)), m_source(std::move(source))
    {
    }

    std::string_view m_text;
    ini::MemIniFile m_ini;
    std::filesystem::path m_source;
};

void checkPaperSpec(const DefinitionText& in, const std::string& section, const TPaperSpec& spec)
{
    if (spec.MaxResps < 0 || spec.MaxResps > kMaxResponses)
        in.fail(section, "MaxResps", spec.MaxResps,
                "is not a number of response positions from 0 to " + std::to_string(kMaxResponses));
    if (spec.Parts < 0 || spec.Parts > kMaxItemsPerQuestion)
        in.fail(section, "Parts", spec.Parts, "is not a number of parts from 0 to " + std::to_string(kMaxItemsPerQuestion));
}

TOmrGeometry readGeometry(const DefinitionText& in, const std::string& section)
{
    TOmrGeometry g;
    g.Overprint = in.boolean(section, "Overprint");
    if (!g.Overprint)
        return g;
    g.OMR = in.boolean(section, "OMR");
    g.Side = in.integer(section, "Side", 1);
    g.Top = in.single(section, "Top", 0);
    g.Left = in.single(section, "Left", 0);
    g.Bottom = in.single(section, "Bottom", 0);
    g.Right = in.single(section, "Right", 0);
    g.Track = in.integer(section, "Track", 0);
    g.RowPitch = static_cast<float>(in.integer(section, "RowPitch", 0));
    g.TrackPitch = in.single(section, "TrackPitch", 1);
    g.Digits = in.integer(section, "Digits", 0);
    g.DigitPos = in.single(section, "DigitPos", 0);
    g.RowOffset = in.integer(section, "RowOffset", 0);
    g.TrackOffset = in.integer(section, "TrackOffset", 0);
    g.Length = in.integer(section, "Length", 0);
    g.Mask = in.string(section, "Mask");
    g.Chars = in.string(section, "Chars");
    g.CharRows = in.integer(section, "CharRows", 0);
    return g;
}

void readDecodeFileHead(const DefinitionText& in, TSheetDefInfo& info)
{
    info.ShortDescription = in.string(kDecodeFile, "ShortDescription");
    info.LongDescription = in.string(kDecodeFile, "LongDescription");
    info.Questions = in.int16(kDecodeFile, "Questions");
    if (info.Questions < 0 || info.Questions > kMaxQuestions)
        in.fail(kDecodeFile, "Questions", info.Questions,
                "is not a number of questions from 0 to " + std::to_string(kMaxQuestions));
    info.CM = in.boolean(kDecodeFile, "CM");
    info.CMBonus = in.boolean(kDecodeFile, "CM Bonus");
    info.CMLevels = in.ranged(kDecodeFile, "CM Options", 5, 1, kMaxCertaintyLevels);
    info.CMTags = in.string(kDecodeFile, "CM Tags", std::string("12345").substr(0, static_cast<std::size_t>(info.CMLevels)));
    info.PaperNoInFile = in.yesNo(kDecodeFile, "PaperNoInFile", false);
    info.TrueChar = in.character(kDecodeFile, "TrueChar", 'T');
    info.FalseChar = in.character(kDecodeFile, "FalseChar", 'F');
    info.DontKnowChar = in.character(kDecodeFile, "DontKnowChar", 'D');
}

void readSubTestParts(const DefinitionText& in, TSheetDefInfo& info)
{
    const auto parts = in.count(kDecodeFile, "SubTests", kMaxPapers, "sub-tests");
    int firstNumber = 1;
    for (int i = 1; i <= parts; ++i) {
        const auto section = "SubTest" + std::to_string(i);
        TSheetDefInfo part;
        part.ShortDescription = in.string(section, "ShortDescription", section);
        part.LongDescription = in.string(section, "LongDescription", section);
        part.Questions = in.int16(section, "Questions");
        if (part.Questions < 0 || part.Questions > kMaxQuestions)
            in.fail(section, "Questions", part.Questions,
                    "is not a number of questions from 0 to " + std::to_string(kMaxQuestions));
        TPaperSpec spec;
        spec.SheetStyle = in.byte(section, "SheetStyle");
        spec.Parts = in.int16(section, "Parts");
        spec.MaxResps = in.int16(section, "MaxResps");
        spec.FirstNumber = static_cast<std::int16_t>(std::min(firstNumber, 32767));
        spec.FirstPage = in.int16(section, "FirstPage", 1);
        spec.NumPages = in.int16(section, "NumPages", 1);
        checkPaperSpec(in, section, spec);
        part.PaperCount = 1;
        part.Papers.push_back(spec);
        firstNumber += part.Questions;
        info.SubTestParts.push_back(std::move(part));
    }
}

void readPapers(const DefinitionText& in, TSheetDefInfo& info)
{
    const auto papers = in.byte(kDecodeFile, "Papers");
    if (papers > kMaxPapers)
        in.fail(kDecodeFile, "Papers", papers,
                "names more papers than the " + std::to_string(kMaxPapers) + " a sheet can have");
    if (papers == 0) {
        TPaperSpec spec;
        spec.SheetStyle = in.byte(kDecodeFile, "SheetStyle");
        spec.Parts = in.int16(kDecodeFile, "Parts");
        spec.MaxResps = in.int16(kDecodeFile, "MaxResps");
        checkPaperSpec(in, kDecodeFile, spec);
        info.Papers.push_back(spec);
        info.PaperCount = 1;
        return;
    }
    for (int i = 1; i <= papers; ++i) {
        const auto section = "Paper" + std::to_string(i);
        TPaperSpec spec;
        spec.SheetStyle = in.byte(section, "SheetStyle");
        spec.Parts = in.int16(section, "Parts");
        spec.MaxResps = in.int16(section, "MaxResps");
        spec.FirstNumber = in.int16(section, "FirstNumber", 1);
        spec.FirstPage = in.int16(section, "FirstPage", 1);
        spec.NumPages = in.int16(section, "NumPages", 1);
        checkPaperSpec(in, section, spec);
        info.Papers.push_back(spec);
    }
    info.PaperCount = papers;
}

// All papers (or parts) together must fit in one candidate's response string.
void checkTotalResponses(const DefinitionText& in, const TSheetDefInfo& info)
{
    int total = 0;
    const auto& specs = info.Papers;
    for (const auto& spec : specs)
        total += spec.MaxResps;
    int partsTotal = 0;
    for (const auto& part : info.SubTestParts)
        for (const auto& spec : part.Papers)
            partsTotal += spec.MaxResps;
    const int largest = std::max(total, partsTotal);
    if (largest > kMaxResponses)
        in.failText("the papers of the sheet have " + std::to_string(largest) + " response positions, more than the "
                    + std::to_string(kMaxResponses) + " a candidate can have");
}

void readCandidateKeys(const DefinitionText& in, TSheetDefInfo& info)
{
    info.CandNoLen = in.byte(kDecodeFile, "CandNoLen", 12);
    info.CandNoVariable = in.boolean(kDecodeFile, "CandNoVariable");
    info.CandNoMissingSymbols = in.string(kDecodeFile, "CandNoMissingSymbols", " ");
    info.CandNameLen = in.byte(kDecodeFile, "CandNameLen", 50);
    info.CandNameTrim = in.byte(kDecodeFile, "CandNameTrim", 0);
    info.CandNoVarIgnore = SplitCommaText(in.string(kDecodeFile, "CandNoVarIgnore"));
}

std::string digitsOf(std::int32_t value)
{
    return std::to_string(value);
}

// The coded list of entries 1 to `count`: a missing value reads "????", a
// missing export value is the whole value. The data length is the longest
// export value without blanks at its ends.
void readCodedList(const CodedEntries& found, int count, TLookupSpec& l)
{
    const auto entries = static_cast<std::size_t>(std::max(count, 0));
    // Sized first, so a long list is copied in once.
    std::size_t valueBytes = 0;
    std::size_t exportBytes = 0;
    for (std::size_t n = 1; n <= entries; ++n) {
        const auto value = found.value(n);
        const std::size_t size = value.found() ? value.size : 4;
        valueBytes += std::min(size, kGradeTextLength);
        const auto exported = found.exported(n);
        exportBytes += exported.found() ? exported.size : size;
    }
    l.ValueTexts.reserve(entries + 2, valueBytes + 16);
    l.ExportValues.reserve(entries + 2, exportBytes + 2);
    l.ValueTexts.push_back("<<<<<<<<");
    l.ValueTexts.push_back(">>>>>>>>");
    l.ExportValues.push_back("<");
    l.ExportValues.push_back(">");
    std::size_t longest = 1; // "<" and ">"
    for (std::size_t n = 1; n <= entries; ++n) {
        const auto entry = found.value(n);
        const std::string_view value = entry.found() ? found.text(entry) : "????";
        l.ValueTexts.push_back(std::string_view(value.data(), std::min(value.size(), kGradeTextLength)));
        const auto exported = found.exported(n);
        std::string_view stored = exported.found() ? found.text(exported) : value;
        l.ExportValues.push_back(stored);
        while (!stored.empty() && stored.front() == ' ')
            stored.remove_prefix(1);
        while (!stored.empty() && stored.back() == ' ')
            stored.remove_suffix(1);
        longest = std::max(longest, stored.size());
    }
    l.DataLength = static_cast<std::int32_t>(longest);
}

// `in` holds the section's keys apart from the coded list's entries.
TLookupSpec readLookup(const DefinitionText& in, const std::string& section, const CodedEntries& entries)
{
    TLookupSpec l;
    l.Label = in.string(section, "Label");
    l.Type = in.byte(section, "Type", kLookupCoded);
    l.Required = in.boolean(section, "Required");
    l.BufferStart = in.uint16(section, "BufferStart");
    l.BufferLen = in.byte(section, "BufferLen");
    l.Undefined = in.string(section, "Undefined", "?????");
    l.Visible = in.boolean(section, "Visible");
    l.InGrid = in.boolean(section, "In Grid");
    l.Sortable = in.boolean(section, "Sortable");
    l.Imported = in.boolean(section, "Imported");
    l.Exported = in.boolean(section, "Exported");
    l.Narrative = in.boolean(section, "Narrative");
    l.Feedback = in.boolean(section, "Feedback");
    l.VersionPaper = in.ranged(section, "Version", 0, 0, kMaxPapers);
    l.Selection = in.boolean(section, "Selection");
    l.NamePanel = in.boolean(section, "Name Panel");
    l.Batch = in.boolean(section, "Batch");
    l.Classify = in.boolean(section, "Classify");
    l.PaperNo = in.ranged(section, "PaperNo", 0, 0, kMaxPapers);
    l.Editable = in.boolean(section, "Editable");
    l.Geometry = readGeometry(in, section);
    const auto values = in.integer(section, "Values", 0);
    if (in.yesNo(section, "Numeric", false))
        l.Type = kLookupNumber;

    switch (l.Type) {
    case kLookupCoded: {
        // A count no one could list is a damaged definition, not a long
        // list of "????".
        if (values > kMaxCodedValues)
            in.fail(section, "Values", values, "is not a number of values from 0 to 32767");
        readCodedList(entries, values, l);
        break;
    }
    case kLookupNumber:
        l.MaxValue = values;
        l.DataLength = static_cast<std::int32_t>(digitsOf(values).size());
        break;
    case kLookupDate:
        l.MinYear = in.integer(section, "Min Year", 2000);
        l.MaxYear = in.integer(section, "Max Year", 2099);
        l.DataLength = 10; // dates in data are dd/mm/yyyy
        break;
    case kLookupText:
        // The length becomes the width of the file's USER column: 1 to 254.
        l.MaxValue = in.ranged(section, "Length", 20, 1, 254);
        l.DataLength = l.MaxValue;
        l.EMail = in.boolean(section, "EMail");
        break;
    default:
        break;
    }
    return l;
}

void readLookups(const DefinitionText& in, TSheetDef& sheet)
{
    const auto lookups = in.count("Fields", "NumberLookups", kMaxLookups, "user fields");
    for (int i = 1; i <= lookups; ++i) {
        const auto section = "Lookup" + std::to_string(i);
        CodedEntries entries(in.text());
        const DefinitionText keys = in.sectionApart(section, entries);
        auto lookup = readLookup(keys, section, entries);
        if (lookup.Batch) {
            sheet.BatchField = i;
            sheet.BatchValuesLength = static_cast<std::int32_t>(keys.string(section, "Values").size());
            sheet.BatchLabel = lookup.Label;
        }
        if (lookup.Classify)
            sheet.HasClassify = true;
        if (lookup.EMail)
            sheet.HasEMail = true;
        if (lookup.Geometry.Overprint)
            sheet.HasOverprint = true;
        sheet.Info.Lookups.push_back(std::move(lookup));
    }
}

void readChecksum(const DefinitionText& in, TSheetDef& sheet)
{
    const char* const section = "Checksum";
    auto& rule = sheet.Checksum;
    rule.Custom = in.yesNo(section, "Custom", false);
    if (rule.Custom) {
        rule.Name = in.string(section, "Name");
        rule.Length = sheet.Info.CandNoLen;
    } else {
        rule.Modulus = in.int16(section, "Modulus");
        rule.Length = in.int16(section, "Length");
        const auto mults = in.string(section, "Mults");
        // Two characters a weight; reading stops at the first pair that is
        // not a number or not whole (a lone last character is no weight).
        for (std::size_t i = 0; i < rule.Mults.size() && 2 * i + 2 <= mults.size(); ++i) {
            const auto pair = std::string_view(mults).substr(2 * i, 2);
            std::size_t at = 0;
            while (at < pair.size() && pair[at] == ' ')
                ++at;
            if (at == pair.size() || !std::all_of(pair.begin() + static_cast<std::ptrdiff_t>(at), pair.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; }))
                break;
            rule.Mults[i] = static_cast<std::int16_t>(*parseIntStr(pair.substr(at)));
        }
    }
    rule.Level = in.byte(section, "Level");
    if (!rule.Custom && rule.Length != 0 && rule.Level != 0 && rule.Modulus == 0)
        in.failText("[Checksum] Modulus is 0, so no candidate number could be checked");
}

void readValidationAndFields(const DefinitionText& in, TSheetDef& sheet)
{
    const char* const validation = "Validation";
    auto& v = sheet.Validation;
    v.FieldName = in.string(validation, "FieldName");
    v.FieldLength = in.byte(validation, "FieldLength");
    v.FieldMask = in.string(validation, "FieldMask");
    v.FieldStart = in.uint16(validation, "FieldStart");
    v.MinValue = in.integer(validation, "MinValue", 0);
    v.MaxValue = in.integer(validation, "MaxValue", 0);
    v.ActionOnFail = in.byte(validation, "ActionOnFail");
    v.BasedOnFileName = in.boolean(validation, "BasedOnFileName");
    v.BasedOnTestNo = in.boolean(validation, "BasedOnTestNo");
    v.IgnoreAtStartIfAnswers = in.byte(validation, "IgnoreAtStartIfAnswers");
    v.IgnoreAtEndIfAnswers = in.byte(validation, "IgnoreAtEndIfAnswers");
    sheet.ValidateCandName = in.boolean(validation, "CandName");

    sheet.ImportRule.FieldName = in.string("Import", "FieldName");
    sheet.ImportRule.FieldLength = in.byte("Import", "FieldLength");
    sheet.ImportRule.BasedOnTestNo = in.boolean("Import", "BasedOnTestNo");

    sheet.TestNumber.Length = in.byte("Test Number", "Length");
    sheet.TestNumber.Mask = in.string("Test Number", "Mask");
    sheet.TestNumber.Required = in.yesNo("Test Number", "Required", false);
    sheet.TestNumber.Description = in.string("Test Number", "Description", "Test Number");

    sheet.Subject.Length = in.byte("Subject", "Length");
    sheet.Subject.Mask = in.string("Subject", "Mask");
    sheet.Subject.Required = in.boolean("Subject", "Required");
    sheet.Subject.Description = in.string("Subject", "Description", "Subject");
}

void readSwitches(const DefinitionText& in, TSheetDef& sheet)
{
    sheet.AllowTestQns = in.yesNo("Custom", "AllowTestQns", false);
    sheet.HideCorrectAnswers = in.yesNo("Custom", "HideCorrectAnswers", false);
    sheet.AllowNonContig = in.yesNo("Custom", "AllowNonContig", true);
    sheet.ShowSubTestsReport = in.boolean("Custom", "ShowSubTestsReport");
    const bool allowCustomExport = in.yesNo("Custom", "AllowCustomExport", false);

    sheet.OMRSheet = in.yesNo(kDecodeFile, "OMRSheet", true);
    sheet.ImportWizard = in.yesNo(kDecodeFile, "ImportWizard", false);
    sheet.Versions = in.yesNo(kDecodeFile, "Versions", false);
    sheet.Selections = in.boolean(kDecodeFile, "Selections");
    sheet.SelectionLength = in.integer(kDecodeFile, "SelectionLength", 0);
    sheet.MaxSelections = in.integer(kDecodeFile, "MaxSelections", 0);
    sheet.NumericSelections = in.boolean(kDecodeFile, "NumericSelections");
    sheet.Scanner = in.string(kDecodeFile, "Scanner");
    const auto papers = in.integer(kDecodeFile, "Papers", 0);
    const auto subTests = in.integer(kDecodeFile, "SubTests", 0);
    if (papers != 1 || subTests > 0)
        sheet.ExamPercent = in.byte(kDecodeFile, "ExamPercent");

    sheet.CustomExport = allowCustomExport || in.yesNo("Export", "Custom", false);
    sheet.ExportName = in.string("Export", "Name");
    sheet.ExportDescription = in.string("Export", "Description", "Custom Export");

    sheet.CustomReport = in.yesNo("Report", "Custom", false);
    sheet.ReportName = in.string("Report", "Name");
    sheet.ReportDescription = in.string("Report", "Description", "Custom Report");
    sheet.ReportShortName = in.string("Report", "Short Name", sheet.ReportDescription);
}

bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

} // namespace

std::vector<std::string> SplitCommaText(std::string_view text)
{
    std::vector<std::string> items;
    const auto isBlank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at]))
            ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        std::string item;
        if (text[at] == '"') {
            ++at;
            while (at < text.size()) {
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        item += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                item += text[at++];
            }
        } else {
            while (at < text.size() && !isBlank(text[at]) && text[at] != ',')
                item += text[at++];
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (at < text.size() && text[at] == ',') {
            ++at;
            if (at == text.size())
                items.emplace_back();
            skipBlanks();
        }
    }
    return items;
}

namespace {

// Parses `text` and keeps it as the sheet's definition text without a copy.
void parseOwnedText(TSheetDef& sheet, std::string text, const std::filesystem::path& source)
{
    const DefinitionText in(text, source);
    TSheetDef parsed(sheet.FileName);
    auto& info = parsed.Info;

    readDecodeFileHead(in, info);
    readSubTestParts(in, info);
    readPapers(in, info);
    checkTotalResponses(in, info);
    readCandidateKeys(in, info);

    info.CandNoGeometry = readGeometry(in, "Cand No");
    info.CandNameGeometry = readGeometry(in, "Cand Name");
    info.ExamNoGeometry = readGeometry(in, "Exam No");
    info.ExamNameGeometry = readGeometry(in, "Exam Name");
    info.ExamDateGeometry = readGeometry(in, "Exam Date");
    parsed.HasOverprint = info.CandNoGeometry.Overprint || info.CandNameGeometry.Overprint
        || info.ExamNoGeometry.Overprint || info.ExamNameGeometry.Overprint || info.ExamDateGeometry.Overprint;

    readLookups(in, parsed);
    readChecksum(in, parsed);
    readValidationAndFields(in, parsed);
    readSwitches(in, parsed);

    parsed.DefinitionText = std::move(text); // `in` reads it no more
    sheet = std::move(parsed);
}

// The whole file as text, read straight into the string that is kept.
std::string readDefinitionFile(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(file, "open", errno);
    struct stat st {};
    std::string text;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.resize(static_cast<std::size_t>(st.st_size));
    const std::size_t asked = text.size();
    const auto got = readAt(fd.get(), 0, {reinterpret_cast<std::uint8_t*>(text.data()), asked}, file);
    text.resize(got);
    if (got == asked) {
        // Whatever the file gained since it was measured. Read at the end of
        // what is held: the reads above leave the file position at 0.
        std::uint8_t more[4096];
        for (std::size_t n = sizeof more; n == sizeof more;) {
            n = readAt(fd.get(), text.size(), more, file);
            text.append(reinterpret_cast<const char*>(more), n);
        }
    }
    return text;
}

} // namespace

void ParseSheetDefinition(TSheetDef& sheet, std::string_view text, const std::filesystem::path& source)
{
    parseOwnedText(sheet, std::string(text), source);
}

bool LoadSheetDefinition(TSheetDef& sheet, const std::filesystem::path& dataFolder, const SdfDescrambler& descrambler)
{
    if (!isPlainFileName(sheet.FileName))
        throw Error("The sheet definition name \"" + sheet.FileName + "\" is not the name of a file in the data folder.");

    const std::filesystem::path plainName = sheet.FileName;
    if (const auto plain = resolveExisting(dataFolder / plainName);
        plain && std::filesystem::is_regular_file(*plain)) {
        parseOwnedText(sheet, readDefinitionFile(*plain), *plain);
        return true;
    }

    auto scrambledName = plainName;
    scrambledName.replace_extension(".sdf");
    if (const auto scrambled = resolveExisting(dataFolder / scrambledName);
        scrambled && std::filesystem::is_regular_file(*scrambled)) {
        // Unscrambled in memory only: a plain copy on disk would outlive a
        // crash and be preferred over the real definition next time.
        const auto bytes = readFileBytes(*scrambled);
        const auto contents = ReadSdfFile(bytes, *scrambled, descrambler);
        parseOwnedText(sheet, contents.text(), *scrambled);
        return true;
    }
    return false;
}

} // namespace km
