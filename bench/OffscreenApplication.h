// The offscreen QApplication of a benchmark program that opens windows,
// made on first use, since KM_BENCHMARK_MAIN owns main().
#pragma once

#include <QApplication>

#include <cstdlib>

namespace km::bench {

class OffscreenApplication {
    // Set before the application is made, which reads it; a benchmark
    // never puts a window on a real screen.
    struct OffscreenPlatform {
        OffscreenPlatform() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    };

    OffscreenPlatform m_platform;
    int m_argc = 1;
    char m_name[6] = "bench";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_app{m_argc, m_argv};
};

// Makes the application on the first call; every benchmark that makes a
// widget calls it first. It is never destroyed: at exit Qt's own global
// objects go first, and an application destroyed after them crashes in the
// destructors of its input devices. The end of the process releases it.
inline void needOffscreenApplication()
{
    union NeverDestroyed {
        OffscreenApplication application;
        NeverDestroyed() : application() {}
        ~NeverDestroyed() {}
    };
    static NeverDestroyed made;
}

} // namespace km::bench
