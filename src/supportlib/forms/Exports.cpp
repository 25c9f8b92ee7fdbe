// The library's C exports: each one traps every exception. The four that
// show windows or check for updates return 6 with the last-error text; the
// others return 3.
#include "supportlib/Quillmere.h"

#include "platform/Error.h"
#include "platform/folders/KeyStore.h"
#include "supportlib/ErrorCodes.h"
#include "supportlib/Library.h"
#include "supportlib/LicenceAgreement.h"
#include "supportlib/UpdateChecker.h"
#include "supportlib/forms/LicenceAgreementForm.h"
#include "supportlib/forms/SplashAbout.h"
#include "supportlib/forms/UpdateUi.h"

#include <QCoreApplication>

#include <exception>
#include <string>

namespace {

using namespace km::qm;

// Forms the C boundary of the library: each export runs its body inside trapped or guarded, so no
// C++ exception reaches the calling program. The setters only store values in the configuration of
// the one Library instance, and later calls such as ShowSplashAbout read them from there, so a
// program sets its texts first. Texts handed back are pointers into storage on the library's side,
// not copies the caller must free. A static object ties the start and the orderly end of the
// shared parts to the loading and unloading of the library.
template <typename Body>
std::int32_t trapped(const char* exportName, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        // Building or storing the text can itself throw, for example when memory runs out. In a
        // noexcept function that would end the process, so the text is given up and the result
        // code alone reports the failure.
        try {
            Library::instance().setLastError(std::string(exportName) + ": " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Library::instance().setLastError(std::string("Unknown exception in ") + exportName);
        } catch (...) {
        }
    }
    return qmUnhandledException;
}

// Unlike trapped, this leaves the last-error text alone, so a failing setter or getter does not
// overwrite the message of an earlier failure.
template <typename Body>
std::int32_t guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return qmInternalError;
    }
}

std::string textOf(const char* text)
{
    // A std::string must not be built from a null pointer. Passing null to a text setter therefore
    // clears the field.
    return text ? std::string(text) : std::string();
}

// Call this inside a trapped body: the exception it throws is what turns a negative argument into
// the qmUnhandledException result.
void requireNonNegative(std::int32_t value)
{
    if (value < 0)
        throw km::Error("Range check error");
}

// The member pointer selects which configuration text to replace, so one body serves all the plain
// text setters. The text is copied, and the caller may free its buffer after the call.
std::int32_t setField(std::string TqmConfiguration::*field, const char* text)
{
    return guarded([&] {
        Library::instance().configuration().*field = textOf(text);
        return qmNoError;
    });
}

// Load creates the locks and nothing else; unload ends a running check,
// frees the windows and then the configuration and the bundle.
struct LibraryLifetime {
    LibraryLifetime()
    {
        // Whichever of these are function-local statics finish construction before g_lifetime does
        // and are destroyed after it, so they still exist when the destructor below uses them.
        Library::instance();
        UpdateCheck::instance();
        updateEnvironment();
    }
    ~LibraryLifetime()
    {
        // An exception leaving a destructor would end the process during unload. A step that
        // throws also skips the steps after it.
        try {
            // The background check has to be over first, so that its thread no longer works with
            // the windows and the library data released below.
            UpdateCheck::instance().shutdown();
            updateEnvironment().closeWindows();
            // Widgets depend on the Qt application object. If the host program has already
            // destroyed it, the splash window is left alone.
            if (QCoreApplication::instance())
                freeSplash();
            Library::instance().reset();
        } catch (...) {
        }
    }
};
// Has no other user; it exists for its constructor and destructor.
const LibraryLifetime g_lifetime;

} // namespace

extern "C" {

QM_API int32_t ShowSplashAbout(intptr_t owner, int32_t flags)
{
    return trapped("ShowSplashAbout", [&] {
        requireNonNegative(flags);
        auto& library = Library::instance();
        const auto& configuration = library.configuration();
        SplashTexts texts;
        texts.copyright = configuration.SplashCopyright;
        texts.version = configuration.SplashVersion;
        texts.beta = configuration.SplashBeta;
        texts.modules = configuration.SplashModules;
        // Credits set by the program win; an empty field falls back to the text resource of that
        // name.
        texts.credits = configuration.SplashCredits.empty() ? library.LoadResourceText("SplashCredits")
                                                            : configuration.SplashCredits;
        texts.pictureResource = configuration.SplashImageResource;
        texts.buttonAction = configuration.SplashButtonAction;
        ShowSplashAboutWindow(library, owner, flags, texts);
        return qmNoError;
    });
}

QM_API int32_t HideSplashAbout(int32_t fade)
{
    return trapped("HideSplashAbout", [&] {
        requireNonNegative(fade);
        HideSplashAboutWindow(fade);
        return qmCancelled; // the classic result of this export is 1
    });
}

QM_API int32_t SetSplashCredits(const char* text)
{
    return setField(&TqmConfiguration::SplashCredits, text);
}

QM_API int32_t SetSplashImageResource(const char* text)
{
    return setField(&TqmConfiguration::SplashImageResource, text);
}

QM_API int32_t SetSplashBeta(const char* text)
{
    return setField(&TqmConfiguration::SplashBeta, text);
}

QM_API int32_t SetSplashModules(const char* text)
{
    return setField(&TqmConfiguration::SplashModules, text);
}

// The export's name holds a blank, which the assembler takes only in the
// quoted form the header gives: a part of it split off by the optimiser
// (".cold") would be named without the quotes. The body therefore lives in
// a function of its own and the export only calls it.
[[gnu::noinline]] static int32_t setSplashCopyright(const char* text)
{
    return setField(&TqmConfiguration::SplashCopyright, text);
}

QM_API [[gnu::noipa]] int32_t SetSplashCopyright(const char* text)
{
    return setSplashCopyright(text);
}

QM_API int32_t SetSplashVersion(const char* text)
{
    return setField(&TqmConfiguration::SplashVersion, text);
}

QM_API int32_t SetSplashButtonCallback(QmSplashButtonCallback callback)
{
    return guarded([&] {
        Library::instance().configuration().SplashButtonAction = callback; // none: the credits dialog
        return qmNoError;
    });
}

QM_API int32_t SetAppName(const char* text)
{
    return setField(&TqmConfiguration::AppName, text);
}

QM_API int32_t SetAppVersion(const char* text)
{
    return setField(&TqmConfiguration::AppVersion, text);
}

QM_API int32_t SetVendor(const char* text)
{
    return setField(&TqmConfiguration::Vendor, text);
}

QM_API int32_t SetResourceLibrary(const char* path)
{
    return guarded([&] {
        // A null path arrives here as an empty one, and a load that returns false is reported by
        // its own code rather than by an exception.
        return Library::instance().resources().load(textOf(path)) ? qmNoError : qmResourceLoadFailed;
    });
}

QM_API int32_t SetUpdateAppCode(const char* text)
{
    return setField(&TqmConfiguration::UpdateAppCode, text);
}

QM_API int32_t SetUpdateVersion(const char* text)
{
    return setField(&TqmConfiguration::UpdateVersion, text);
}

QM_API int32_t SetUpdateCallback(QmUpdateCallback callback)
{
    return guarded([&] {
        // Null removes the callback, and the outcome of later checks then goes to the user.
        Library::instance().configuration().UpdateCallback = callback;
        return qmNoError;
    });
}

QM_API int32_t GetVersionText(const char* key, const char** text)
{
    return guarded([&] {
        auto& library = Library::instance();
        const auto& configuration = library.configuration();
        // Cleared first so that both failures, no version information (qmResourceError) and an
        // unknown key (qmInvalidKey), hand back an empty text rather than the value of the
        // previous call.
        library.versionTextBuffer.clear();
        std::int32_t result = qmResourceError;
        if (configuration.versionInfo) {
            const auto value = versionValue(*configuration.versionInfo, textOf(key));
            result = value ? qmNoError : qmInvalidKey;
            if (value)
                library.versionTextBuffer = *value;
        }
        // A caller may pass null to learn only the result code. The pointer stays good until the
        // next GetVersionText call changes the buffer, so the text must be copied if it is needed
        // longer.
        if (text)
            *text = library.versionTextBuffer.c_str();
        return result;
    });
}

QM_API int32_t GetLastError(const char** text)
{
    return guarded([&] {
        if (text)
            *text = Library::instance().lastError().c_str();
        return qmNoError;
    });
}

QM_API int32_t GetErrorDescription(int32_t code, const char** text)
{
    return guarded([&] {
        auto& library = Library::instance();
        // A buffer of its own keeps a pointer from GetVersionText valid across this call.
        library.errorDescriptionBuffer = ErrorDescription(code);
        if (text)
            *text = library.errorDescriptionBuffer.c_str();
        return qmNoError;
    });
}

QM_API int32_t ShowLicenseAgreement(const char* resource, int32_t options)
{
    return trapped("ShowLicenseAgreement", [&] {
        requireNonNegative(options);
        auto& library = Library::instance();
        auto keys = km::folders::KeyStore::forCurrentUser();
        QtAgreementDialog dialog(library);
        // The key store and the dialog are declared before the agreement object that works with
        // them, so they are destroyed after it.
        TqmLicenceAgreement agreement(library, keys, dialog);
        return agreement.Execute(textOf(resource), options);
    });
}

QM_API int32_t CheckForUpdates(int32_t userData, intptr_t owner, int32_t flags)
{
    return trapped("CheckForUpdates", [&] {
        requireNonNegative(flags);
        auto& environment = updateEnvironment();
        // The environment is attached before Check receives it, because Check gets its view of the
        // GUI thread from there. As an example, flags 6 (2 + 4) asks for a background check, but
        // only if one is due: the result is 1 when it is not and 0 once it has started.
        environment.attachToGuiThread();
        return UpdateCheck::instance().Check(Library::instance(), environment, userData, owner, flags);
    });
}

} // extern "C"
