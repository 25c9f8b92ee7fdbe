// The agreement's run and its acceptance record.
#include "supportlib/LicenceAgreement.h"

#include "supportlib/Context.h"
#include "supportlib/ErrorCodes.h"

#include <exception>

namespace km::qm {

TqmLicenceAgreement::TqmLicenceAgreement(Library& library, folders::KeyStore& keys, AgreementDialog& dialog)
    : m_library(library), m_keys(keys), m_dialog(dialog)
{
}

std::string TqmLicenceAgreement::GetAcceptedValueName() const
{
    std::string name = "LicenseAccepted";
    if ((m_options & kAgreementNamedValue) != 0)
        name += m_resourceName;
    return name;
}

bool TqmLicenceAgreement::IsAccepted() const
{
    try {
        const auto key = GetRegistryKey(m_library.configuration());
        if (!m_keys.keyExists(key))
            return false;
        const auto value = m_keys.readInteger(key, GetAcceptedValueName());
        return value && *value > 0;
    } catch (const std::exception&) {
        return false; // an unreadable record shows the agreement again
    }
}

void TqmLicenceAgreement::StoreAccepted()
{
    m_keys.writeInteger(GetRegistryKey(m_library.configuration()), GetAcceptedValueName(), 1);
}

std::int32_t TqmLicenceAgreement::Execute(std::string_view resourceName, std::int32_t options)
{
    m_resourceName = resourceName;
    m_options = options;
    if ((options & kAgreementRemember) != 0 && IsAccepted())
        return qmNoError;
    const auto agreement = m_library.resourceData(resourceName.empty() ? "LicenseAgreement" : resourceName);
    if (!agreement)
        return qmResourceError;
    if (!m_dialog.run(*agreement, options))
        return qmCancelled;
    if ((options & kAgreementRemember) != 0) {
        // The user accepted: a record that cannot be written must not end
        // the program, so the failure is only kept as the last error.
        try {
            StoreAccepted();
        } catch (const std::exception& e) {
            m_library.setLastError(std::string("ShowLicenseAgreement: ") + e.what());
        }
    }
    return qmNoError;
}

} // namespace km::qm
