/*
 * Lets the user switch two limits for blank responses on or off and set their values. The
 * constructor copies the limits from the caller's settings into the widgets, the ticks then enable
 * or disable the number fields, and OK alone writes back, through MissingThreshold. The settings
 * are held by reference, so they must outlive the dialog.
 */
#include "workspace/forms/options/AdvancedDefaultsDialog.h"

#include "model/settings/KMGlob.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

TfrmAdvancedDefaults::TfrmAdvancedDefaults(TSystemRec& settings, QWidget* parent)
    : TfrmBase("TfrmAdvancedDefaults", parent), m_settings(settings)
{
    setObjectName(QStringLiteral("frmAdvancedDefaults"));
    setWindowTitle(QStringLiteral("Missing Mark Validation"));
    // Only a title bar is asked for, without system menu or close button, so the dialog is left by
    // its own buttons or the keyboard.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(417, 192);

    auto* title = new QLabel(QStringLiteral("Missing Mark Validation Options"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);

    const auto spin = [this](const char* name) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        // The upper limit also keeps the cast to an eight-bit number in MissingThreshold lossless,
        // since 100 is below 255.
        s->setRange(0, 100);
        return s;
    };
    cbFirstMissing = new QCheckBox(QStringLiteral("Stop if first"), this);
    cbFirstMissing->setObjectName(QStringLiteral("cbFirstMissing"));
    seFirstMissing = spin("seFirstMissing");
    cbPercentMissing = new QCheckBox(QStringLiteral("Stop if"), this);
    cbPercentMissing->setObjectName(QStringLiteral("cbPercentMissing"));
    sePercentMissing = spin("sePercentMissing");

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));

    auto* grid = new QGridLayout;
    grid->addWidget(cbFirstMissing, 0, 0);
    grid->addWidget(seFirstMissing, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("responses are blank."), this), 0, 2);
    grid->addWidget(cbPercentMissing, 1, 0);
    grid->addWidget(sePercentMissing, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("% or more responses are blank."), this), 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    // Zero stands for off, so the tick is derived from the value: 5 gives a ticked box with 5
    // beside it, 0 an unticked box with 0.
    cbFirstMissing->setChecked(settings.FirstMissing != 0);
    seFirstMissing->setValue(settings.FirstMissing);
    cbPercentMissing->setChecked(settings.PercentMissing != 0);
    sePercentMissing->setValue(settings.PercentMissing);
    // The toggled signals are not connected yet, so the enabled state has to be set once by a
    // direct call.
    OptionsChanged();

    connect(cbFirstMissing, &QCheckBox::toggled, this, [this] { OptionsChanged(); });
    connect(cbPercentMissing, &QCheckBox::toggled, this, [this] { OptionsChanged(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
}

void TfrmAdvancedDefaults::OptionsChanged()
{
    seFirstMissing->setEnabled(cbFirstMissing->isChecked());
    sePercentMissing->setEnabled(cbPercentMissing->isChecked());
}

void TfrmAdvancedDefaults::btnOKClick()
{
    // An unticked box stores 0 whatever its number field still shows, for example 12. A ticked box
    // left at 0 also stores 0 and comes back unticked the next time.
    m_settings.FirstMissing = MissingThreshold(cbFirstMissing->isChecked(), seFirstMissing->value());
    m_settings.PercentMissing = MissingThreshold(cbPercentMissing->isChecked(), sePercentMissing->value());
    accept();
}

} // namespace km
