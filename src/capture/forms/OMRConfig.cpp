// The reader settings dialog.
#include "capture/forms/OMRConfig.h"

#include "capture/ScanSummary.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/TvdButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

// The spin box clamps to 0..15, so a larger stored threshold, say 20, shows as 15 and is saved as
// 15 on OK.
QSpinBox* threshold(QWidget* parent, const char* name)
{
    auto* spin = named(new QSpinBox(parent), name);
    spin->setRange(0, 15);
    return spin;
}

QComboBox* choice(QWidget* parent, const char* name, const QStringList& items)
{
    auto* box = named(new QComboBox(parent), name);
    box->addItems(items);
    return box;
}

// A control's label is shown and hidden with it.
void apply(QWidget* control, const ControlState& state)
{
    // Visibility and enabling are set separately, so a rule can show a control greyed out.
    control->setVisible(state.visible);
    control->setEnabled(state.enabled);
    // A control without the "label" property yields a null pointer here and is skipped. That is
    // the case for the check boxes, which carry their own caption.
    if (auto* label = qobject_cast<QLabel*>(control->property("label").value<QObject*>()))
        label->setVisible(state.visible);
}

} // namespace

TfrmOMRConfig::TfrmOMRConfig(MessageService& messages, QWidget* parent)
    : TfrmOMRConfig(messages, ReaderSettingsSource::current(), parent)
{
}

// Builds the controls and puts them in the default states; the stored values come later, through
// LoadControls.
TfrmOMRConfig::TfrmOMRConfig(MessageService& messages, ReaderSettingsSource source, QWidget* parent)
    : TfrmBase("TfrmOMRConfig", parent), m_messages(messages), m_source(std::move(source))
{
    setObjectName(QStringLiteral("frmOMRConfig"));
    setWindowTitle(QStringLiteral("Configure Optical Mark Reader"));

    UltimateParentPanel = named(new QWidget(this), "UltimateParentPanel");
    auto* form = new QFormLayout;
    modelComboBox = named(new QComboBox(UltimateParentPanel), "modelComboBox");
    modelLabel = new QLabel(kModelCaption, UltimateParentPanel);
    modelLabel->setBuddy(modelComboBox);
    form->addRow(modelLabel, modelComboBox);
    minDarkSpinBox = threshold(UltimateParentPanel, "minDarkSpinBox");
    minDiffSpinBox = threshold(UltimateParentPanel, "minDiffSpinBox");
    minAddSpinBox = threshold(UltimateParentPanel, "minAddSpinBox");
    // These captions are the values themselves: LoadControls finds them by text and OkButtonClick
    // converts the text back with toInt. The clock track list differs, as its index serves as the
    // value.
    headsComboBox = choice(UltimateParentPanel, "headsComboBox", {"1", "2"});
    tracksComboBox = choice(UltimateParentPanel, "tracksComboBox", {"40", "48"});
    clockTrackComboBox = choice(UltimateParentPanel, "clockTrackComboBox", {"0", "1"});
    // Each label is kept as a property of its control so that apply can show and hide the two
    // together. The casts give all the pairs one type, which the braced list needs.
    for (const auto& [caption, control] : {std::pair{kMinDarkCaption, static_cast<QWidget*>(minDarkSpinBox)},
                                           std::pair{kMinDiffCaption, static_cast<QWidget*>(minDiffSpinBox)},
                                           std::pair{kMinAddCaption, static_cast<QWidget*>(minAddSpinBox)},
                                           std::pair{"Read &Heads", static_cast<QWidget*>(headsComboBox)},
                                           std::pair{"&Tracks", static_cast<QWidget*>(tracksComboBox)},
                                           std::pair{"&Clock mark track", static_cast<QWidget*>(clockTrackComboBox)}}) {
        auto* label = new QLabel(caption, UltimateParentPanel);
        label->setBuddy(control);
        control->setProperty("label", QVariant::fromValue<QObject*>(label));
        form->addRow(label, control);
    }
    printerCheckBox = named(new QCheckBox(kPrinterCaption, UltimateParentPanel), "printerCheckBox");
    swapOutputCheckBox = named(new QCheckBox(kSwapOutputCaption, UltimateParentPanel), "swapOutputCheckBox");
    ncsConfigCheckBox = named(new QCheckBox(kNcsConfigCaption, UltimateParentPanel), "ncsConfigCheckBox");
    autoStartCheckBox = named(new QCheckBox(kAutoStartCaption, UltimateParentPanel), "autoStartCheckBox");
    auto* panelColumn = new QVBoxLayout(UltimateParentPanel);
    panelColumn->addLayout(form);
    for (auto* box : {printerCheckBox, swapOutputCheckBox, ncsConfigCheckBox, autoStartCheckBox})
        panelColumn->addWidget(box);
    panelColumn->addStretch();
    fraButtons = new TfraButtons(UltimateParentPanel);
    fraButtons->btnOK->setProperty("modalResult", 0);
    // A failed save returns false and skips accept, so the settings can be confirmed again.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        if (OkButtonClick())
            accept();
    });
    panelColumn->addWidget(fraButtons);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(UltimateParentPanel);

    // Refilling the list would fire this several times before the parameters are loaded, hence
    // m_loading. Clearing the list reports index -1, which is no model.
    connect(modelComboBox, &QComboBox::currentIndexChanged, this, [this](int model) {
        if (!m_loading && model >= 0)
            modelChanged(model);
    });
    applyStates();
}

void TfrmOMRConfig::GetCurrentParams()
{
    m_params.Load(m_source);
}

// Writes the parameters as they stand and does not look at the controls; OkButtonClick copies
// those over first.
bool TfrmOMRConfig::SetCurrentParams()
{
    return m_params.Save(m_source, m_messages);
}

std::vector<std::string> TfrmOMRConfig::GetSettingsText() const
{
    return m_params.GetSettingsText(m_source);
}

// Takes effect at the next LoadControls, and replaces the stored model only while the dialog is
// not editable. An empty name means that no model is required.
void TfrmOMRConfig::SetFixedScanner(const std::string& name)
{
    m_fixedModel = name;
}

// Like the fixed model, the flag is only stored here; the controls follow when modelChanged next
// runs.
void TfrmOMRConfig::SetEditable(bool editable)
{
    m_editable = editable;
}

QString TfrmOMRConfig::modelText() const
{
    return modelComboBox->currentText();
}

void TfrmOMRConfig::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // As a window of its own the dialog reloads on each show; embedded, it leaves loading to its
    // host.
    if (isWindow())
        LoadControls();
}

// Reads the settings, fills the controls, then runs the model rules once over the result. The
// rules come last because they may overrule the stored number of heads.
void TfrmOMRConfig::LoadControls()
{
    // Set before the list is cleared and reset only after the last control is filled, so
    // modelChanged does not act on half-loaded values.
    m_loading = true;
    modelComboBox->clear();
    for (const auto& name : TOMRParams::ModelList())
        modelComboBox->addItem(QString::fromStdString(name));
    GetCurrentParams();
    // A sheet that names a model the list does not know leaves the settings'
    // model chosen, but still locked.
    auto model = m_params.Model();
    // An unknown name falls back through value_or to the stored model.
    if (!m_editable && !m_fixedModel.empty())
        model = ReaderModelByName(m_fixedModel).value_or(model);
    modelComboBox->setCurrentIndex(model);
    minDarkSpinBox->setValue(m_params.MinDark());
    minDiffSpinBox->setValue(m_params.MinDiff());
    minAddSpinBox->setValue(m_params.MinAdd());
    printerCheckBox->setChecked(m_params.Printer());
    swapOutputCheckBox->setChecked(m_params.SwapOutput());
    // Any nonzero configuration shows as checked, and OkButtonClick writes it back as 1.
    ncsConfigCheckBox->setChecked(m_params.Config() != 0);
    autoStartCheckBox->setChecked(m_params.AutoStart());
    // A stored count that has no item gives -1 and leaves the list blank; OkButtonClick then keeps
    // the stored value. Tracks and clock track behave alike.
    headsComboBox->setCurrentIndex(headsComboBox->findText(QString::number(m_params.Heads())));
    tracksComboBox->setCurrentIndex(tracksComboBox->findText(QString::number(m_params.Tracks())));
    clockTrackComboBox->setCurrentIndex(m_params.ClockTrack() < 2 ? m_params.ClockTrack() : -1);
    m_loading = false;
    // Called directly because the signal was ignored during loading, and because setCurrentIndex
    // sends none when the index stays the same.
    modelChanged(model);
    fraButtons->pnlHelp->setVisible(applicationHelp() != nullptr);
    fraButtons->show();
}

// The model's rules come first and the edit lock second, so the lock works on the states the model
// has just set. Both only change m_states; applyStates carries them over to the widgets.
void TfrmOMRConfig::modelChanged(int model)
{
    ApplyModelRules(m_states, static_cast<std::uint8_t>(model));
    ApplyEditLock(m_states, m_editable, !m_fixedModel.empty());
    // A request made once by the rules: the parameter and the list (index 0 is "1") are both set
    // to one head, then the flag is cleared so that it counts as handled.
    if (m_states.forceOneHead) {
        m_params.SetHeads(1);
        headsComboBox->setCurrentIndex(0);
        m_states.forceOneHead = false;
    }
    applyStates();
}

void TfrmOMRConfig::applyStates()
{
    apply(modelComboBox, m_states.model);
    apply(minDarkSpinBox, m_states.minDark);
    apply(minDiffSpinBox, m_states.minDiff);
    apply(minAddSpinBox, m_states.minAdd);
    apply(printerCheckBox, m_states.printer);
    apply(swapOutputCheckBox, m_states.swapOutput);
    apply(ncsConfigCheckBox, m_states.ncsConfig);
    apply(autoStartCheckBox, m_states.autoStart);
    apply(headsComboBox, m_states.heads);
    apply(tracksComboBox, m_states.tracks);
    apply(clockTrackComboBox, m_states.clockTrack);
}

// Copies each control into m_params, hidden and disabled ones included, and then saves.
bool TfrmOMRConfig::OkButtonClick()
{
    // No selection counts as model 0. Without the max, -1 would become 255 in the cast.
    m_params.SetModel(static_cast<std::uint8_t>(std::max(modelComboBox->currentIndex(), 0)));
    m_params.SetConfig(ncsConfigCheckBox->isChecked() ? 1 : 0);
    // A blank list must not overwrite the stored value: its empty text would convert to 0. With 3
    // heads stored, the list shows nothing and 3 is saved again.
    if (headsComboBox->currentIndex() >= 0)
        m_params.SetHeads(static_cast<std::uint8_t>(headsComboBox->currentText().toInt()));
    if (tracksComboBox->currentIndex() >= 0)
        m_params.SetTracks(static_cast<std::uint8_t>(tracksComboBox->currentText().toInt()));
    // The index is the value here, so "1" at index 1 is stored as 1.
    if (clockTrackComboBox->currentIndex() >= 0)
        m_params.SetClockTrack(static_cast<std::uint8_t>(clockTrackComboBox->currentIndex()));
    m_params.SetMinDark(static_cast<std::uint8_t>(minDarkSpinBox->value()));
    m_params.SetMinDiff(static_cast<std::uint8_t>(minDiffSpinBox->value()));
    m_params.SetMinAdd(static_cast<std::uint8_t>(minAddSpinBox->value()));
    m_params.SetPrinter(printerCheckBox->isChecked());
    m_params.SetSwapOutput(swapOutputCheckBox->isChecked());
    m_params.SetAutoStart(autoStartCheckBox->isChecked());
    return SetCurrentParams();
}

} // namespace km
