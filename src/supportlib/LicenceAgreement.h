// The run of the agreement: skip it when accepted before, show it, record
// the acceptance in the key store.
#pragma once

#include "platform/folders/KeyStore.h"
#include "supportlib/Library.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace km::qm {

// Options of ShowLicenseAgreement.
inline constexpr std::int32_t kAgreementRemember = 1;
inline constexpr std::int32_t kAgreementNamedValue = 2;
inline constexpr std::int32_t kAgreementScrollToEnd = 4;

// The dialog: shows the agreement text (rich or plain) modally and tells
// whether the user accepted it.
class AgreementDialog {
public:
    virtual ~AgreementDialog() = default;
    virtual bool run(const std::string& agreement, std::int32_t options) = 0;
};

class TqmLicenceAgreement {
public:
    TqmLicenceAgreement(Library& library, folders::KeyStore& keys, AgreementDialog& dialog);

    // 0 accepted (now, or before with option 1), 1 declined, 10 the text
    // cannot be loaded. An acceptance that cannot be recorded still gives 0;
    // the failure goes to the last-error text.
    std::int32_t Execute(std::string_view resourceName, std::int32_t options);

    bool IsAccepted() const;
    void StoreAccepted();
    std::string GetAcceptedValueName() const;

private:
    Library& m_library;
    folders::KeyStore& m_keys;
    AgreementDialog& m_dialog;
    std::string m_resourceName;
    std::int32_t m_options = 0;
};

} // namespace km::qm
