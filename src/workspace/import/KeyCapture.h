// The answer key taken from a correct-answers record of an OCR data file,
// for the answer-key editor's Capture. (A correct-answers sheet read by the
// reader goes through sheet acceptance in key capture mode instead.)
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace km {

class AnswerKeyEditorModel;
class FilePicker;
class MessageService;

// Every line whose number field marks a correct-answers record fills the
// grid of its paper: the paper digit in front when the sheet puts one in
// the file, else the paper shown. A line naming a paper the exam does not
// have is passed over. False when no line was a correct-answers record.
bool CaptureKeyFromRecords(AnswerKeyEditorModel& key, const std::vector<std::string>& lines);

// The whole capture: the pending record when there is one, else the lines
// of the file the operator picks (Cancel ends it quietly). Says so when no
// line was a correct-answers record; true when the key was taken.
bool CaptureKeyFromOcrFile(AnswerKeyEditorModel& key, const std::string& pendingRecord, FilePicker& picker,
                           const std::filesystem::path& folder, MessageService& messages);

} // namespace km
