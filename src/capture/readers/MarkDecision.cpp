// The software mark decision of the NCS family: darkness values become the
// field's character by the dark, difference, summing, inverse and cancel
// rules.
#include "capture/readers/NCSScan.h"

#include "capture/Fields.h"
#include "foundation/text/StringUtils.h"

namespace km {

// Rows are counted from the far end of the side: with sideCode 48, a field at Row 3 and rowStep 1
// has position 2 on row 48 - 5 + 1 = 44.
int TNCSScanner::RowOfPosition(const TBufferScanField& field, int sideCode, int rowStep, int i) const
{
    return sideCode - (field.Row + rowStep * i) + 1;
}

int TNCSScanner::TrackOfPosition(const TBufferScanField& field, int trackStep, int i) const
{
    return field.Track + trackStep * i;
}

// Must pass before GridAt is called; each position outside the grid raises its own message, and
// the callers then count it as darkness 0.
bool TNCSScanner::markInGrid(int row, int track, const char* prefix)
{
    if (inGrid(row, track))
        return true;
    m_context.messages.show(MessageType::Error,
                            std::string(prefix) + std::to_string(row) + ", Track " + std::to_string(track),
                            {MessageButton::OK}, kNoHelpContext);
    return false;
}

int TNCSScanner::ReadDarkness(const TBufferScanField& field, int sideCode, int trackStep, int rowStep, int i)
{
    // The rear side's rows follow the front's in the same grid, kSideRows further on.
    const int row = RowOfPosition(field, sideCode, rowStep, i) + (field.Side == kSideRear ? kSideRows : 0);
    const int track = TrackOfPosition(field, trackStep, i);
    if (!markInGrid(row, track, "Row "))
        return 0;
    return HexDigitValue(GridAt(row, track));
}

int TNCSScanner::ReadCancelDarkness(const TBufferScanField& field, int sideCode, int trackStep, int rowStep, int i)
{
    const bool alongRows = field.has(kFieldAlongRows);
    const int baseRow = alongRows ? field.Row : field.Row + 1;
    const int baseTrack = alongRows ? field.Track + 1 : field.Track;
    const int row = (field.Side == kSideRear ? kSideRows : 0) + sideCode - (baseRow + rowStep * i) - 1;
    const int track = baseTrack + trackStep * i;
    if (!markInGrid(row, track, "Cancel Row "))
        return 0;
    return HexDigitValue(GridAt(row, track));
}

// The character and darkness already in the field are the starting point and are not reset here,
// so the field must come in with a blank Character to be decided afresh.
void TNCSScanner::DecodeMark(TBufferScanField& field, int sideCode)
{
    const bool alongRows = field.has(kFieldAlongRows);
    // Exactly one of the two steps is non-zero, so a field runs along rows or along tracks.
    const int rowStep = alongRows ? 1 : 0;
    const int trackStep = alongRows ? 0 : (field.Side == kSideFront && field.has(kFieldAlongTracks) ? -1 : 1);
    try {
        for (int i = 0; i < static_cast<int>(field.Characters.size()); ++i) {
            const char c = field.Characters[static_cast<std::size_t>(i)];
            const int row = RowOfPosition(field, sideCode, rowStep, i);
            // A position off the side reads as unmarked without a message; on the rear side, row 0
            // plus kSideRows would otherwise land among the front's rows.
            const bool onSide = row >= 1 && row <= sideCode;
            int d = onSide ? ReadDarkness(field, sideCode, trackStep, rowStep, i) : 0;
            if (field.has(kFieldCancel)) {
                const int k = onSide ? ReadCancelDarkness(field, sideCode, trackStep, rowStep, i) : 0;
                // With thresholds dark 6 and difference 5, a cancel mark of 7 wipes a mark of 12
                // (7 >= 12 - 5) but not one of 13.
                if (k > m_darkThreshold && k >= d - m_diffThreshold)
                    d = 0;
            }
            if (d <= m_darkThreshold) {
                // An inverse field takes the character of its first unmarked position.
                if (field.has(kFieldInverse) && field.Character == ' ')
                    field.Character = c;
                continue;
            }
            if (field.has(kFieldInverse))
                continue;
            if (field.Character == ' ') {
                field.Character = c;
                field.Darkness = static_cast<std::uint8_t>(d);
            } else if (field.Character == c) {
                // the same character twice: nothing changes
            } else if (field.has(kFieldSumming)) {
                // Hex digits add up, so 3 and 4 give 7; Darkness keeps the first mark's value.
                field.Character = HexDigitChar(HexDigitValue(field.Character) + HexDigitValue(c));
            } else if (c != ' ') {
                // With difference 5 and a held darkness of 8, a mark of 14 replaces the character,
                // while 13 is too close and gives '>'. Held at 13, a mark of 7 is ignored.
                // Darkness is unchanged by '>', so a clearly darker mark can still win later.
                if (field.Darkness + m_diffThreshold < d) {
                    field.Character = c;
                    field.Darkness = static_cast<std::uint8_t>(d);
                } else if (field.Darkness - m_diffThreshold <= d) {
                    field.Character = '>';
                }
            }
        }
    } catch (const Error& e) {
        // The error ends here, and the field keeps whatever was decided before it.
        m_context.errorCode = kFieldDecodeError;
        ShowErrorDetails(m_context.messages, "An error occurred during decoding", &e, kNoHelpContext);
    }
}

} // namespace km
