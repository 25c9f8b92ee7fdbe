/* A C program that includes the library's header, links it by name and
 * calls every export. It has no version block and no application object,
 * so the windows and the update check fail the way the library says. */
#include "supportlib/Quillmere.h"

#include <stdio.h>
#include <string.h>

/* A mismatch is counted and the run goes on, so one run reports all of them; main turns the count
   into the exit code. */
static int failures = 0;

static void expectResult(const char* what, int32_t got, int32_t expected)
{
    if (got != expected) {
        fprintf(stderr, "%s: result %d, expected %d\n", what, (int)got, (int)expected);
        ++failures;
    }
}

/* With prefixOnly set, only the length of expected is compared, so an empty expected would match
   any text. */
static void expectText(const char* what, const char* got, const char* expected, int prefixOnly)
{
    const int same = prefixOnly ? strncmp(got, expected, strlen(expected)) == 0 : strcmp(got, expected) == 0;
    if (!same) {
        fprintf(stderr, "%s: \"%s\", expected \"%s\"\n", what, got, expected);
        ++failures;
    }
}

int main(void)
{
    /* Set by the library through the out parameter; the client never frees it. */
    const char* text = NULL;

    expectResult("GetErrorDescription", GetErrorDescription(34, &text), 0);
    expectText("description of 34", text, "Error 34: Update error", 0);
    /* An unknown code is no failure: the result is 0 and the text still carries the number. */
    expectResult("GetErrorDescription 99", GetErrorDescription(99, &text), 0);
    expectText("description of 99", text, "Error 99: Unknown error", 0);

    expectResult("GetVersionText without a block", GetVersionText("FileVersion", &text), 10);
    /* The failed GetVersionText just before has left no last error, so the text is still empty. */
    expectResult("GetLastError at first", GetLastError(&text), 0);
    expectText("last error at first", text, "", 0);

    expectResult("SetSplashCredits", SetSplashCredits("credits"), 0);
    /* NULL is a valid argument here, as it is for the two callbacks below. */
    expectResult("SetSplashImageResource", SetSplashImageResource(NULL), 0);
    expectResult("SetSplashBeta", SetSplashBeta("beta"), 0);
    expectResult("SetSplashModules", SetSplashModules("modules"), 0);
    expectResult("SetSplashCopyright", SetSplashCopyright("copyright"), 0);
    expectResult("SetSplashVersion", SetSplashVersion("1.2"), 0);
    expectResult("SetSplashButtonCallback", SetSplashButtonCallback(NULL), 0);
    expectResult("SetAppName", SetAppName("Client"), 0);
    expectResult("SetAppVersion", SetAppVersion("1.2"), 0);
    expectResult("SetVendor", SetVendor("Tollvane"), 0);
    expectResult("SetUpdateCallback", SetUpdateCallback(NULL), 0);

    expectResult("SetResourceLibrary missing", SetResourceLibrary("/nonexistent/QuillmereResources.zip"), 8);
    /* A bare file name, unlike the missing path above, is found. This must come before the next
       check, which asks for a resource the loaded file does not have. */
    expectResult("SetResourceLibrary beside the library", SetResourceLibrary("QuillmereResources.zip"), 0);
    expectResult("ShowLicenseAgreement unknown resource", ShowLicenseAgreement("NoSuchAgreement", 0), 10);

    /* No app code and version: nothing is requested. */
    expectResult("CheckForUpdates without app code", CheckForUpdates(0, 0, 0), 11);
    expectResult("SetUpdateAppCode", SetUpdateAppCode("KM"), 0);
    expectResult("SetUpdateVersion", SetUpdateVersion(""), 0);
    /* The app code is set by now but the version is empty, and the result is still 11: both are
       needed. */
    expectResult("CheckForUpdates without version", CheckForUpdates(0, 0, 0), 11);

    /* Negative flags give 6, and the last error then joins the export's name to the description of
       the code. */
    expectResult("ShowSplashAbout negative flags", ShowSplashAbout(0, -1), 6);
    expectResult("GetLastError", GetLastError(&text), 0);
    expectText("last error", text, "ShowSplashAbout: Range check error", 0);
    /* The flags are valid this time; the same 6 now comes from the missing application object. */
    expectResult("ShowSplashAbout without application", ShowSplashAbout(0, 1), 6);
    expectResult("HideSplashAbout with no window", HideSplashAbout(0), 1);
    expectResult("ShowLicenseAgreement without application", ShowLicenseAgreement("", 0), 6);
    expectResult("CheckForUpdates negative flags", CheckForUpdates(0, 0, -7), 6);
    /* The text names CheckForUpdates and no longer ShowSplashAbout: the latest failure replaces
       the one before. */
    expectResult("GetLastError kept", GetLastError(&text), 0);
    expectText("last error kept", text, "CheckForUpdates: Range check error", 0);
    /* SetAppVersion and SetUpdateVersion do not stand in for a version block, so this is still 10.
       The out pointer may be NULL on this path. */
    expectResult("GetVersionText after setters", GetVersionText("FileVersion", NULL), 10);

    if (failures == 0)
        printf("all exports answered as expected\n");
    return failures == 0 ? 0 : 1;
}
