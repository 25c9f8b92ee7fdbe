// Embedding a dialog in another dialog's page.
#include "foundation/forms/FormParts.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace km {

void EmbedFormInPage(QWidget* form, QWidget* page)
{
    form->setParent(page, Qt::Widget);
    if (!page->layout()) {
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    page->layout()->addWidget(form);
}

} // namespace km
