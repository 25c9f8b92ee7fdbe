// The library's process-wide state.
#include "supportlib/Library.h"

#include "platform/folders/FolderSource.h"

namespace km::qm {

// Holds the single library object with its lazily built configuration and resource-based settings.
// The text and setting lookups expand macros with the configuration, which is read from the
// program file on first use; reset() drops it all so that the next call loads afresh.
Library& Library::instance()
{
    static Library library;
    return library;
}

TqmConfiguration& Library::configuration()
{
    std::lock_guard lock(m_configLock);
    if (!m_configuration) {
        auto configuration = std::make_unique<TqmConfiguration>();
        SetDefaults(*configuration);
        ReadVersionInfo(*configuration, folders::systemFolderSource().programFile());
        // Stored only once fully filled, so an exception while reading leaves nothing half-built.
        m_configuration = std::move(configuration);
    }
    return *m_configuration;
}

std::string Library::LoadResourceText(std::string_view name)
{
    const auto data = resourceData(name);
    if (!data)
        return {};
    return expandMacros(linesWithCrLf(*data), configuration());
}

std::string Library::GetConfigValue(std::string_view name, std::string_view defaultValue)
{
    // configuration() takes m_configLock itself, so it is called before the block below locks it.
    auto& config = configuration();
    std::optional<std::string> value;
    {
        std::lock_guard lock(m_configLock);
        // If the resource cannot be read the list stays unset, and the next call tries again.
        if (!m_configList) {
            if (const auto text = m_resources.read("Configuration"))
                m_configList.emplace(*text);
        }
        if (m_configList)
            value = m_configList->find(name);
    }
    return value ? expandMacros(*value, config) : std::string(defaultValue);
}

std::int32_t Library::GetConfigNumber(std::string_view name, std::int32_t defaultValue)
{
    return configNumber(GetConfigValue(name)).value_or(defaultValue);
}

void Library::reset()
{
    versionTextBuffer.clear();
    errorDescriptionBuffer.clear();
    std::lock_guard lock(m_configLock);
    // References handed out earlier by configuration() end here.
    m_configuration.reset();
    m_configList.reset();
    m_resources.unload();
}

} // namespace km::qm
