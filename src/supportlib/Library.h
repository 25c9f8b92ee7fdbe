// The library's process-wide state: the configuration object with its lock,
// the resource bundle with the cached "Configuration" list, the last-error
// text and the buffers of the texts handed back.
#pragma once

#include "supportlib/Configuration.h"
#include "supportlib/Resources.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace km::qm {

class Library {
public:
    static Library& instance();

    // The configuration, created on first use with the defaults and the host
    // program's version block.
    TqmConfiguration& configuration();

    ResourceLibrary& resources() noexcept { return m_resources; }
    // The raw bytes of a resource; nullopt when missing.
    std::optional<std::string> resourceData(std::string_view name) { return m_resources.read(name); }
    // The resource's lines each ended by CR LF, macros expanded; empty when missing.
    std::string LoadResourceText(std::string_view name);
    // The "Configuration" value of a name with the macros expanded, or the
    // default. The list is loaded once; while it is missing each call tries again.
    std::string GetConfigValue(std::string_view name, std::string_view defaultValue = {});
    // A configured number, or the default when absent or not a number.
    std::int32_t GetConfigNumber(std::string_view name, std::int32_t defaultValue);

    // The last-error text: replaced by each trapped exception, cleared by nothing else.
    const std::string& lastError() const noexcept { return m_lastError; }
    void setLastError(std::string text) { m_lastError = std::move(text); }

    // Buffers of the texts handed back, each valid until the next call of its export.
    std::string versionTextBuffer;
    std::string errorDescriptionBuffer;

    // Frees the configuration, the cached list and the bundle (unload; tests
    // that need a fresh process state).
    void reset();

private:
    Library() = default;
    std::mutex m_configLock;
    std::unique_ptr<TqmConfiguration> m_configuration;
    std::optional<ConfigList> m_configList;
    ResourceLibrary m_resources;
    std::string m_lastError;
};

} // namespace km::qm
