// The sub-test selection dialog of the exam-file import.
#include "model/forms/SubTestSelection.h"

#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"

#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

namespace km {

// Starts with "change the number" checked and the list disabled to match. The radio handlers react
// to clicks only, not to setChecked(), so a new starting choice must set the list's state here as
// well.
TfrmSubTestSelection::TfrmSubTestSelection(QWidget* parent) : TfrmBase("TfrmSubTestSelection", parent)
{
    setObjectName("frmSubTestSelection");
    setWindowTitle("Sub-Test Selection");

    auto* heading = new QLabel(
        "The number of questions in the import file does not match the number of questions in the examination.", this);
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    edtQnsInImport = new QLineEdit(this);
    edtQnsInImport->setObjectName("edtQnsInImport");
    edtQnsInImport->setReadOnly(true);
    edtQnsInExam = new QLineEdit(this);
    edtQnsInExam->setObjectName("edtQnsInExam");
    edtQnsInExam->setReadOnly(true);
    rbUpdate = new QRadioButton("Change the number of questions in the examination.", this);
    rbUpdate->setObjectName("rbUpdate");
    rbUpdate->setChecked(true);
    rbSubTest = new QRadioButton("Import the scores to the following sub-test.", this);
    rbSubTest->setObjectName("rbSubTest");
    lbSubTest = new QListWidget(this);
    lbSubTest->setObjectName("lbSubTest");
    lbSubTest->setEnabled(false);
    fraButtons = new TfraButtons(this);
    fraButtons->setObjectName("fraButtons");
    fraButtons->btnOK->setProperty("modalResult", 0);

    connect(rbUpdate, &QRadioButton::clicked, this, [this] {
        lbSubTest->setEnabled(false);
        updateOk();
    });
    connect(rbSubTest, &QRadioButton::clicked, this, [this] {
        lbSubTest->setEnabled(true);
        updateOk();
    });
    connect(lbSubTest, &QListWidget::currentRowChanged, this, [this] { updateOk(); });
    // The choice is stored before accept() ends exec(), because the caller reads SubTest() right
    // afterwards.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        fraButtonsbtnOKClick();
        accept();
    });

    auto* counts = new QFormLayout;
    counts->addRow("Questions in Import File", edtQnsInImport);
    counts->addRow("Questions in Examination", edtQnsInExam);
    auto* column = new QVBoxLayout(this);
    column->addWidget(heading);
    column->addLayout(counts);
    column->addWidget(rbUpdate);
    column->addWidget(rbSubTest);
    column->addWidget(lbSubTest, 1);
    column->addWidget(fraButtons);
}

void TfrmSubTestSelection::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    FormShow();
}

// Fills the list and m_nodes together, so that row i of the list is m_nodes[i]; updateOk() and
// fraButtonsbtnOKClick() depend on it. The nodes are pointers into the caller's tree, which must
// not be changed while the dialog is open.
void TfrmSubTestSelection::FormShow()
{
    edtQnsInImport->setText(QString::number(m_importQuestions));
    edtQnsInExam->setText(QString::number(m_examQuestions));
    lbSubTest->clear();
    m_nodes.clear();
    if (m_root) {
        // A std::function because the lambda calls itself. It adds a node before its children,
        // indented two spaces per level: a root with child A, which has child B, gives rows 0, 1
        // and 2 with 0, 2 and 4 spaces.
        const std::function<void(TExamInfo&, int)> add = [&](TExamInfo& node, int level) {
            lbSubTest->addItem(QString(2 * level, ' ') + toQString(node.ExamName));
            m_nodes.push_back(&node);
            for (auto& child : node.Children)
                add(child, level + 1);
        };
        add(*m_root, 0);
    }
    // Row 0 is the root, so a sub-test exists only from the second row on.
    rbSubTest->setEnabled(lbSubTest->count() > 1);
    updateOk();
}

// OK needs a target it can use: with the sub-test choice, a selected node
// over a range of responses (a non-contiguous sub-test has no place in the
// grid to take the questions).
void TfrmSubTestSelection::updateOk()
{
    bool usable = true;
    if (rbSubTest->isChecked()) {
        const int row = lbSubTest->currentRow();
        // The bounds come first: with nothing selected the row is -1, and the node is looked at
        // only once the row is known to be valid.
        usable = row >= 0 && static_cast<std::size_t>(row) < m_nodes.size() && m_nodes[static_cast<std::size_t>(row)]->isContiguous();
    }
    fraButtons->btnOK->setEnabled(usable);
}

// Leaves null when the number of questions is to be changed. The reset at the start keeps a choice
// from an earlier OK from remaining.
void TfrmSubTestSelection::fraButtonsbtnOKClick()
{
    m_subTest = nullptr;
    const int row = lbSubTest->currentRow();
    if (rbSubTest->isChecked() && row >= 0 && static_cast<std::size_t>(row) < m_nodes.size())
        m_subTest = m_nodes[static_cast<std::size_t>(row)];
}

std::optional<SubTestChoice> QtSubTestChooser::choose(int examQuestions, int importQuestions, TExamInfo& root)
{
    TfrmSubTestSelection dialog(m_parent);
    dialog.SetImportQuestions(importQuestions);
    dialog.SetExamQuestions(examQuestions);
    dialog.SetRootExam(&root);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // A null sub-test sets the first field to true, meaning the examination itself is to be
    // changed. The pointer leads into `root`, not into the dialog, so it is still valid after the
    // dialog is gone.
    return SubTestChoice{dialog.SubTest() == nullptr, dialog.SubTest()};
}

} // namespace km
