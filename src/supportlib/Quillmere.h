/* The C interface of libQuillmere.so: the splash and About window, the
 * agreement, version texts, error descriptions and the update check.
 *
 * Every text argument is a zero-terminated 8-bit text, copied at once (NULL
 * reads as empty). Texts handed back through an out pointer belong to the
 * library: GetVersionText's and GetErrorDescription's stay valid until the
 * next call of the same function, GetLastError's until the next trapped
 * failure. A window handle is a top-level window's native id (0 for none).
 * This header compiles as C and as C++. */
#ifndef QUILLMERE_H
#define QUILLMERE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QM_API __attribute__((visibility("default")))

typedef void (*QmSplashButtonCallback)(void* splash);
typedef void (*QmUpdateCallback)(int32_t userData, int32_t flags, const char* message, int32_t result);

QM_API int32_t ShowSplashAbout(intptr_t owner, int32_t flags);
QM_API int32_t HideSplashAbout(int32_t fade);
QM_API int32_t SetSplashCredits(const char* text);
QM_API int32_t SetSplashImageResource(const char* text);
QM_API int32_t SetSplashBeta(const char* text);
QM_API int32_t SetSplashModules(const char* text);
/* Exported under the name " SetSplashCopyright", with one leading blank. */
QM_API int32_t SetSplashCopyright(const char* text) __asm__("\" SetSplashCopyright\"");
QM_API int32_t SetSplashVersion(const char* text);
QM_API int32_t SetSplashButtonCallback(QmSplashButtonCallback callback);
QM_API int32_t SetAppName(const char* text);
QM_API int32_t SetAppVersion(const char* text);
QM_API int32_t SetVendor(const char* text);
QM_API int32_t SetResourceLibrary(const char* path);
QM_API int32_t SetUpdateAppCode(const char* text);
QM_API int32_t SetUpdateVersion(const char* text);
QM_API int32_t SetUpdateCallback(QmUpdateCallback callback);
QM_API int32_t GetVersionText(const char* key, const char** text);
QM_API int32_t GetLastError(const char** text);
QM_API int32_t GetErrorDescription(int32_t code, const char** text);
QM_API int32_t ShowLicenseAgreement(const char* resource, int32_t options);
QM_API int32_t CheckForUpdates(int32_t userData, intptr_t owner, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif
