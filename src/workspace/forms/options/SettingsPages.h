// The pages of the options dialog, one class each; every page makes its
// controls under their classic object names and loads and stores its own
// part of the settings record.
#pragma once

#include "model/reporting/ReportOptions.h"
#include "workspace/forms/options/SettingsPage.h"
#include "workspace/options/OptionsModel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace km {

class FolderPicker;

// The colour and font choosers the dialog offers its pages.
using ColourChooser = std::function<std::optional<std::int32_t>(std::int32_t current)>;
using FontChooser = std::function<std::optional<TReportFont>(const TReportFont& current)>;

// Shows a report font in its sample edit: the face, size and style, and the
// words that describe it.
void ShowFontSample(QLineEdit* edit, const TReportFont& font);

class StartupPage final : public SettingsPage {
    Q_OBJECT
public:
    StartupPage(const char* name, QWidget* parent);
    void load(const TSystemRec& settings) override;
    void store(TSystemRec& settings) const override;

private:
    QComboBox* cboCandOrder;
    QCheckBox* cboShowFullNames;
    QCheckBox* chkQueryOnExit;
    QCheckBox* cbReopenRecent;
    QWidget* pnlTips;
    QCheckBox* cbShowTips;
};

class ExamSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    ExamSettingsPage(const char* name, QWidget* parent);
    void load(const TSystemRec& settings) override;
    void store(TSystemRec& settings) const override;

private:
    QCheckBox* chkNegativeScoring;
    QCheckBox* chkZero;
    QCheckBox* cbAllowTestQn;
    QCheckBox* cbCheckCorrectAnswers;
};

class CapturePage final : public SettingsPage {
    Q_OBJECT
public:
    // "Advanced" edits the thresholds of `settings` at once.
    CapturePage(const char* name, TSystemRec& settings, QWidget* parent);
    void load(const TSystemRec& settings) override;
    void store(TSystemRec& settings) const override;

private:
    TSystemRec& m_settings;
    QCheckBox* cbStopOnError;
    QCheckBox* cbStopOnMissing;
    QPushButton* btnAdvanced;
    QCheckBox* cbRejectCandNoErrors;
    QCheckBox* cbAutoOverwrite;
    QSpinBox* spCandWarningLimit;
    QCheckBox* chkForceImport;
    QCheckBox* chkShowScanSummary;
    QCheckBox* cbStopOnBlank;
};

class DisplayPage final : public SettingsPage {
    Q_OBJECT
public:
    DisplayPage(const char* name, const ColourChooser& chooseColour, QWidget* parent);
    void load(const TSystemRec& settings) override;
    void store(TSystemRec& settings) const override;

private:
    void pickColour(QFrame* sample);

    const ColourChooser& m_chooseColour;
    QLineEdit* txCandNoLabel;
    QLineEdit* txCandNameLabel;
    QFrame* pnlErrorColour;
    QFrame* pnlAuditColour;
    QCheckBox* cbSingleClickCand;
};

class FoldersPage final : public SettingsPage {
    Q_OBJECT
public:
    FoldersPage(const char* name, FolderPicker& folders, QWidget* parent);
    void load(const TSystemRec& settings) override;
    void store(TSystemRec& settings) const override;

private:
    FolderPicker& m_folders;
    QLineEdit* edtDatabaseDir;
    QPushButton* databaseBrowseButton;
    QLineEdit* txResponseFileDir;
    QLineEdit* txImportFileDir;
    QLineEdit* edtIVLTDir;
    QLineEdit* txImportExtension;
    QLineEdit* txExportExtension;
    QCheckBox* chkForceExtension;
};

class ReportingPage final : public SettingsPage {
    Q_OBJECT
public:
    ReportingPage(const char* name, const FontChooser& chooseFont, QWidget* parent);
    void load(const TSystemRec& settings) override;
    void store(TSystemRec& settings) const override;

private:
    void pickFont(QLineEdit* sample);

    const FontChooser& m_chooseFont;
    std::vector<TReportFont> m_fonts; // header, body: what the samples show
    QLineEdit* txKMReportHeader;
    QLineEdit* txHeaderFont;
    QLineEdit* txBodyFont;
    QCheckBox* cbReportFooter;
    QCheckBox* cbOpenReportFiles;
};

class CertaintyPage final : public SettingsPage {
    Q_OBJECT
public:
    CertaintyPage(const char* name, QWidget* parent);
    void load(const TSystemRec& settings) override;
    // Stores the marks as `check` assembled them (it found no problem).
    void store(TSystemRec& settings) const override;
    // The marks as typed, assembled and checked; the dialog stores nothing
    // while one of them is wrong.
    CertaintyMarkResult check() const;

private:
    CertaintyMarkEdits edits() const;
    void setEdits(const CertaintyMarkEdits& edits);
    void showLevels();

    QSpinBox* speLevels;
    std::array<QLineEdit*, kCertaintyLevelSlots> edtCorrect{};
    std::array<QLineEdit*, kCertaintyLevelSlots> edtWrong{};
    QGridLayout* m_levelGrid = nullptr;
    QLabel* mostSureLabel;
    QCheckBox* chkCorrectNoResponse;
    QLineEdit* edtCorrectNoResponse;
    QCheckBox* chkNoResponse;
    QLineEdit* edtNoResponse;
    QSpinBox* seSAMaxIncorrect;
    QGroupBox* rgShowRaw;
    QRadioButton* percentageRadioButton;
    QRadioButton* rawRadioButton;
};

// The capture method is kept in the reader settings file, not the settings
// record: the dialog shows and reads it through this page.
class CaptureMethodPage final : public SettingsPage {
    Q_OBJECT
public:
    CaptureMethodPage(const char* name, FolderPicker& folders, QWidget* parent);
    void load(const TSystemRec&) override {}
    void store(TSystemRec&) const override {}

    // Shows the method (1 OMR, 2 OCR or file, 3 online test) with the
    // reader's model and the two folders, without raising methodChosen.
    void showMethod(const CaptureMethodSettings& capture, const QString& readerModel);
    // The method the radios show and the folders the edits show.
    CaptureMethodSettings shownMethod() const;

signals:
    // The operator chose a method or a folder.
    void methodChosen();
    // "Configure..." of the reader.
    void configureReader();

private:
    void updateEnabling();
    void browse(QLineEdit* edit, const QString& caption);

    FolderPicker& m_folders;
    bool m_showing = false;
    QRadioButton* rbOMR;
    QLineEdit* edOmrType;
    QPushButton* btnConfigOmr;
    QRadioButton* rbOCR;
    QLineEdit* edOcrFolder;
    QPushButton* btnOcrBrowse;
    QRadioButton* rbWebex;
    QLineEdit* edWebexFolder;
    QPushButton* btnWebexBrowse;
};

} // namespace km
