// One offscreen application, for fuzz targets whose code makes widgets.
#pragma once

#include <QApplication>
#include <QtGlobal>

namespace fuzzsupport {

// One offscreen application for the whole run. It is never destroyed: libFuzzer ends the process
// from inside its own loop, and the web engine's clean-up cannot run once the process is exiting.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "brintavelo-fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication& app = [&]() -> QApplication& {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return *new QApplication(argc, argv);
    }();
    return app;
}

}  // namespace fuzzsupport
